// Several FILEs at once: whatever order they finish in, the run says and
// returns what a run of one file after another would, an interrupt leaves
// every existing output as it was, and a terminal gets one progress line
// for the whole run.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include "ToolFixture.h"

namespace tandemvale::tooltest {
namespace {

using namespace cli;

// The kinds of FILE a batch meets, by what the tool makes of them.
enum class Kind { plain, good, otherPassword, damaged, notEncrypted };

class BatchTest : public ToolTest {
protected:
    void SetUp() override
    {
        writeFile(folder / "sample", sampleBytes(5000));
        ASSERT_EQ(encrypt(folder / "sample", "pw").status, 0);
        good_ = readFile(folder / "sample.aes");
        std::filesystem::remove(folder / "sample.aes");
        ASSERT_EQ(encrypt(folder / "sample", "other").status, 0);
        otherPassword_ = readFile(folder / "sample.aes");
        std::filesystem::remove(folder / "sample.aes");
        std::filesystem::remove(folder / "sample");
    }

    std::string contentOf(Kind kind) const
    {
        switch (kind) {
        case Kind::plain:
            return sampleBytes(5000);
        case Kind::good:
            return good_;
        case Kind::otherPassword:
            return otherPassword_;
        case Kind::damaged: {
            std::string damaged = good_;
            damaged[400] = static_cast<char>(damaged[400] ^ 1);
            return damaged;
        }
        case Kind::notEncrypted:
            break;
        }
        return "just some text, long enough to be read as a header by mistake.............................";
    }

    // Writes the files afresh (a run may have replaced them) and removes
    // every output an earlier run left; returns their names.
    std::vector<std::string> freshFiles(const std::vector<Kind>& kinds)
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            std::filesystem::remove(entry.path());
        std::vector<std::string> names;
        for (std::size_t index = 0; index < kinds.size(); ++index) {
            names.push_back(folder / ("file" + std::to_string(index) + ".aes"));
            writeFile(names.back(), contentOf(kinds[index]));
        }
        return names;
    }

    Outcome runOn(const std::vector<std::string>& options, const std::vector<std::string>& files)
    {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--password-file", passwordFile("pw\n")});
        if (options.front() == "--rekey") {
            writeFile(folder / "new-password", "new\n");
            args.insert(args.end(), {"--new-password-file", folder / "new-password"});
        }
        args.insert(args.end(), files.begin(), files.end());
        return runTool(args);
    }

    // What the files say when each runs alone, one after another.
    std::string saidInTurn(const std::vector<std::string>& options, const std::vector<Kind>& kinds)
    {
        std::string said;
        for (std::size_t index = 0; index < kinds.size(); ++index) {
            const std::vector<std::string> names = freshFiles(kinds);
            said += runOn(options, {names[index]}).err;
        }
        return said;
    }

    std::string good_;
    std::string otherPassword_;
};

TEST_F(BatchTest, FilesFinishOutOfOrderButSpeakInFileOrder)
{
    const std::vector<Kind> kinds{Kind::notEncrypted, Kind::good, Kind::otherPassword, Kind::damaged};
    const std::string expected = saidInTurn({"-t"}, kinds);
    const std::vector<std::string> files = freshFiles(kinds);

    // The first file waits until every other one is done.
    std::mutex mutex;
    std::condition_variable othersDone;
    std::vector<std::string> finishOrder;
    bool firstWaitedInVain = false;
    hooks.batchStep = [&](const std::string& file, bool done) {
        std::unique_lock<std::mutex> lock(mutex);
        if (done) {
            finishOrder.push_back(file);
            othersDone.notify_all();
        } else if (file == files[0]) {
            // Only a guard against a run that takes files one at a time.
            firstWaitedInVain = !othersDone.wait_for(lock, std::chrono::seconds(60),
                                                     [&] { return finishOrder.size() == files.size() - 1; });
        }
    };
    settings.filesAtOnce = 2;

    const Outcome outcome = runOn({"-t"}, files);

    EXPECT_FALSE(firstWaitedInVain);
    EXPECT_EQ(finishOrder, (std::vector<std::string>{files[1], files[2], files[3], files[0]}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, expected);
    EXPECT_NE(outcome.err.find(files[0]), std::string::npos) << outcome.err;
    EXPECT_LT(outcome.err.find(files[0]), outcome.err.find(files[2])) << outcome.err;
}

// Each case: the same messages, in the same order, as the files run alone,
// and the exit status a run of them in turn gives.
TEST_F(BatchTest, ExitStatusAndMessagesAreThoseOfARunInTurn)
{
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::vector<Kind> kinds;
        int status;
    } cases[] = {
        {"encrypting, all pass", {"-e"}, {Kind::plain, Kind::plain, Kind::plain}, 0},
        {"decrypting, one wrong password", {"-d"}, {Kind::good, Kind::otherPassword, Kind::good}, 1},
        {"testing, all pass", {"-t"}, {Kind::good, Kind::good, Kind::good, Kind::good, Kind::good}, 0},
        {"testing, the first fails", {"-t"}, {Kind::notEncrypted, Kind::good, Kind::damaged}, 1},
        {"salvaging a damaged file", {"-d", "--salvage"}, {Kind::good, Kind::damaged, Kind::good}, 3},
        {"salvaging, one damaged, one unreadable",
         {"-d", "--salvage"},
         {Kind::damaged, Kind::notEncrypted},
         1},
        {"rekeying, one wrong password", {"--rekey"}, {Kind::good, Kind::otherPassword, Kind::good}, 1},
        {"rekeying, all pass", {"--rekey"}, {Kind::good, Kind::good}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = saidInTurn(c.options, c.kinds);
        const std::vector<std::string> files = freshFiles(c.kinds);
        settings.filesAtOnce = static_cast<unsigned>(c.kinds.size());

        const Outcome outcome = runOn(c.options, files);

        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, expected);
        EXPECT_EQ(outcome.out, "");
    }
}

// Whichever file sees the interrupt first, at the last point before a
// commit: no file is committed, every existing output stays as it was, no
// temporary file is left, and the run stops at the first file, as in turn.
TEST_F(BatchTest, InterruptLeavesEveryExistingOutputUntouched)
{
    std::vector<std::string> files;
    for (int index = 0; index < 6; ++index) {
        files.push_back(folder / ("file" + std::to_string(index)));
        writeFile(files.back(), sampleBytes(20000));
        writeFile(files.back() + ".aes", "the user's copy " + std::to_string(index));
    }
    const std::string key = passwordFile("pw\n");
    const std::set<std::string> before = folderContents();
    hooks.reached = [this](Checkpoint where) {
        if (where == Checkpoint::beforeCommit)
            interruptedBy = SIGINT;
    };
    settings.filesAtOnce = 3;

    std::vector<std::string> args{"-e", "--force", "--password-file", key};
    args.insert(args.end(), files.begin(), files.end());
    const Outcome outcome = runTool(args);

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, files[0] + ": Interrupted; nothing was written.\n");
    EXPECT_EQ(folderContents(), before);
    for (int index = 0; index < 6; ++index)
        EXPECT_EQ(readFile(files[index] + ".aes"), "the user's copy " + std::to_string(index));
}

// One line for the whole run, rewritten in place: files done of all, bytes
// read, and the large file while it is the one in flight, its name escaped.
TEST_F(BatchTest, ProgressLineCoversTheWholeRun)
{
    const std::string large = folder / "large\x1b[2J";
    writeFile(large, sampleBytes(300000));
    writeFile(folder / "small1", sampleBytes(1000));
    writeFile(folder / "small2", sampleBytes(1000));
    settings.errIsTerminal = true;
    settings.progressThreshold = 100 * 1024;
    settings.filesAtOnce = 1;

    const Outcome outcome = encrypt(folder / "small1", "pw", {large, folder / "small2"});

    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.front(), '\r') << outcome.err;
    EXPECT_NE(outcome.err.find(" of 3 files, "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("; " + folder / "large\\x1B[2J: "), std::string::npos) << outcome.err;
    const std::string last = "\r3 of 3 files, 302.0 kB\n";
    ASSERT_GE(outcome.err.size(), last.size());
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - last.size()), last) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
}

// A message clears the line and the line comes back under it.
TEST_F(BatchTest, MessagesInterruptTheProgressLineCleanly)
{
    const std::vector<std::string> files = freshFiles({Kind::good, Kind::notEncrypted, Kind::good});
    settings.errIsTerminal = true;
    settings.filesAtOnce = 1;

    const Outcome outcome = runOn({"-t"}, files);

    EXPECT_EQ(outcome.status, 1);
    const std::string message = files[1] + ": File is corrupted or not an AES Crypt (or Vendrillon) file.\n";
    const std::size_t at = outcome.err.find(message);
    ASSERT_NE(at, std::string::npos) << outcome.err;
    // Blanked out and back to the start of the line before the message.
    EXPECT_EQ(outcome.err[at - 1], '\r');
    EXPECT_EQ(outcome.err[at - 2], ' ');
    EXPECT_EQ(outcome.err.substr(at + message.size(), 1), "\r") << outcome.err;
    EXPECT_EQ(outcome.err.back(), '\n');
}

}  // namespace
}  // namespace tandemvale::tooltest

namespace tandemvale::tooltest {
namespace {

// Two FILEs of one run that lead to one file, however the names are
// written: every output is decided before any FILE starts, the later FILE
// is refused (exit status 1) and the earlier one goes on, whatever order
// the workers would have finished in.
TEST_F(ToolTest, TheLaterOfTwoFilesThatLeadToOneFileIsRefused)
{
    namespace fs = std::filesystem;
    const std::string plain = sampleBytes(3000);
    const std::string f = folder.path().string();
    struct Case {
        const char* what;
        std::vector<std::string> args;             // the FILEs and options after the mode
        std::function<void()> prepare;             // beyond the plaintext "p" and its "p.aes"
        std::string refused;                       // the later FILE's line on standard error
        std::pair<std::string, std::string> kept;  // a file and what it must hold
    };
    const std::vector<Case> cases = {
        {"two names that decrypt to one",
         {"-d", f + "/p.aes", f + "/p.xyz"},
         [&] {
             fs::copy_file(f + "/p.aes", f + "/p.xyz");
             fs::remove(f + "/p");
         },
         f + "/p.xyz: \"" + f + "/p\" is already the output of \"" + f
             + "/p.aes\" in this run; give this FILE a run of its own with -o OUTPUT.\n",
         {f + "/p", plain}},
        {"the same with --salvage",
         {"-d", "--salvage", f + "/p.aes", f + "/p.xyz"},
         [&] { fs::copy_file(f + "/p.aes", f + "/p.xyz"); },
         f + "/p.xyz: \"" + f + "/p.salvaged\" is already the output of \"" + f
             + "/p.aes\" in this run; give this FILE a run of its own with -o OUTPUT.\n",
         {f + "/p.salvaged", plain}},
        {"one file written two ways",
         {"-e", f + "/p", f + "/./p"},
         [&] { fs::remove(f + "/p.aes"); },
         f + "/./p: \"" + f + "/./p.aes\" is already the output of \"" + f
             + "/p\" in this run; give this FILE a run of its own with -o OUTPUT.\n",
         {f + "/p", plain}},
        {"a new output through a linked folder",
         {"-e", f + "/p", f + "/link/p"},
         [&] {
             fs::remove(f + "/p.aes");
             fs::create_directory_symlink(f, f + "/link");
         },
         f + "/link/p: \"" + f + "/link/p.aes\" is already the output of \"" + f
             + "/p\" in this run; give this FILE a run of its own with -o OUTPUT.\n",
         {f + "/p", plain}},
        {"existing outputs that are hard links of one file",
         {"-d", "--force", f + "/p.aes", f + "/q.aes"},
         [&] {
             fs::copy_file(f + "/p.aes", f + "/q.aes");
             fs::create_hard_link(f + "/p", f + "/q");
         },
         f + "/q.aes: \"" + f + "/q\" is already the output of \"" + f
             + "/p.aes\" in this run; give this FILE a run of its own with -o OUTPUT.\n",
         {f + "/q", plain}},
        {"an output that another FILE reads",
         {"-e", "--force", f + "/p.aes", f + "/p"},
         {},
         f + "/p: \"" + f + "/p.aes\" is also FILE \"" + f
             + "/p.aes\" of this run, which it would replace; give this FILE a run of its own with -o "
               "OUTPUT.\n",
         {f + "/p", plain}},
        {"an input that another FILE writes",
         {"-e", "--force", f + "/p", f + "/p.aes"},
         {},
         f + "/p.aes: This file is the output of \"" + f
             + "/p\" in this run, which would replace it; give this FILE a run of its own.\n",
         {f + "/p", plain}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(folder.path()))
            fs::remove_all(entry.path());
        writeFile(folder / "p", plain);
        ASSERT_EQ(encrypt(folder / "p", "pw").status, 0);
        if (c.prepare)
            c.prepare();
        settings.filesAtOnce = 2;
        std::vector<std::string> args{c.args.front(), "--password-file", passwordFile("pw\n")};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());

        const Outcome outcome = runTool(args);

        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.refused);
        EXPECT_EQ(readFile(c.kept.first), c.kept.second);
    }
}

}  // namespace
}  // namespace tandemvale::tooltest
