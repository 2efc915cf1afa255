// The command line as GNU tools take it: --opt=value, -oVALUE, bundled
// letters and unambiguous prefixes of long options; and the misuse texts
// that the new forms and options bring.
#include "ToolFixture.h"
#include "version.h"

namespace tandemvale::tooltest {
using namespace cli;
namespace {

class ParserTest : public ToolTest { };

// Each case spells the same request another way: the value attached with `=` or to `-o`, `-e`
// bundled with `-o`, options after the FILE, and long options cut to a prefix that fits only one
// option, such as `--password-fi`, `--form`, `--it` and `--forc`. Decrypting each output back to
// the 100 sample bytes shows that every spelling took effect, including the format and iteration
// values.
TEST_F(ParserTest, TheFormsOfGnuToolsAreAccepted)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, sampleBytes(100));
    const std::string pw = passwordFile("pw\n");
    const std::string out = folder / "out.aes";
    // `output` is where a case's ciphertext must appear; the fifth case gives no `-o`, so it must
    // land at the default name, plain + ".aes".
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"-e", "--password-file=" + pw, "-o", out, plain}, out},
        {{"-e", "--password-file", pw, "--format=3", "--iterations=1000", "-o" + out, plain}, out},
        {{"-eo", out, "--password-file", pw, plain}, out},
        {{"-eo" + out, "--password-fi=" + pw, plain}, out},
        {{"--password-f", pw, "-e", "--form", "3", "--it", "1000", "--forc", plain}, plain + ".aes"},
        {{plain, "-e", "--password-file", pw, "--form=2", "-o", out}, out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Both possible outputs are removed first, so each run starts with neither present and a
        // file left by an earlier case cannot pass for this one's output.
        std::filesystem::remove(out);
        std::filesystem::remove(plain + ".aes");
        expectSuccess(runTool(c.args));
        // The plaintext always goes to `back`, which every case after the first finds already
        // there, hence `--force`.
        const Outcome back = decrypt(c.output, "pw", {"-o", folder / "back", "--force"});
        expectSuccess(back);
        EXPECT_EQ(readFile(folder / "back"), sampleBytes(100));
    }
}

// Every misuse must be reported with its own text, leave only a.txt and the password file in the
// folder, and never echo the value given after `-p` or `--password`. The `-p` cases cover a
// separate value, an attached value, a bundle (`-ep`) and `-p` last with no value at all. Each
// ambiguity message lists every long option the prefix could stand for.
TEST_F(ParserTest, MisuseOfTheNewFormsSaysWhatIsWrong)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    const std::string pw = passwordFile("pw\n");
    // The shared tail that follows "Option -p" or "Option --password" in the refusal.
    const std::string refusedP =
        " is refused: a password on the command line can be seen by other users and stays in the shell's "
        "history; type it when asked, or use --password-file FILE ('-' reads standard input).";
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"-e", "-p", "secret", plain}, "Option -p" + refusedP},
        {{"-e", "-psecret", plain}, "Option -p" + refusedP},
        {{"-ep", "secret", plain}, "Option -p" + refusedP},
        {{"-e", plain, "-p"}, "Option -p" + refusedP},
        {{"-e", "--password=secret", plain}, "Option --password" + refusedP},
        {{"-e", "--password", "secret", plain}, "Option --password" + refusedP},
        {{"--i", plain}, "Option --i is ambiguous: it could be --info, --iterations."},
        {{"-e", "--f", plain}, "Option --f is ambiguous: it could be --force, --format."},
        {{"-e", "--pass", pw, plain}, "Option --pass is ambiguous: it could be --password-file, --password."},
        {{"-e", "--force=yes", plain}, "Option --force takes no value."},
        {{"--info=x", plain}, "Option --info takes no value."},
        {{"-e", "--bogus=1", plain}, "Unknown option --bogus."},
        {{"-ex", plain}, "Unknown option -x."},
        {{"-e", "--format=", plain}, "Option --format takes 2 or 3."},
        {{"-e", "-o", "x", "-oy", plain}, "Option -o is given twice."},
        {{"-e", "--salvage", plain}, "Option --salvage does not go with -e."},
        {{"-t", "--salvage", plain}, "Option --salvage does not go with -t."},
        {{"-d", "--new-password-file", pw, plain}, "Option --new-password-file does not go with -d."},
        {{"-d", "--rekey", plain}, "Choose only one of -e, -d, -t, --info and --rekey."},
        {{"--rekey", "--info", plain}, "Choose only one of -e, -d, -t, --info and --rekey."},
        {{"--rekey", "-"},
         "Option --rekey needs named files: it replaces its output only once the whole FILE "
         "has authenticated, which standard input and output ('-') can not wait for."},
        {{"--rekey", "-o", "-", plain},
         "Option --rekey needs named files: it replaces its output only once the "
         "whole FILE has authenticated, which standard input and output ('-') "
         "can not wait for."},
        {{"--rekey", "--password-file", "-", "--new-password-file", "-", plain},
         "Standard input can give only one of the two passwords; use a file for the other."},
        {{"--rekey", "--format", "2", "--iterations", "9", plain},
         "Option --iterations goes with --format 3 only."},
        {{"--rekey", "-o", folder / "x", plain, plain}, "Option -o is allowed with one FILE only."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome outcome = runTool(c.args);
        expectMisuse(outcome, c.problem);
        // The password typed after -p is never shown back.
        EXPECT_EQ(outcome.err.find("secret"), std::string::npos);
        // No output, not even a partial one, may appear for any of these misuses.
        EXPECT_EQ(folderContents(), (std::set<std::string>{"a.txt", "password"}));
    }
    // No case may fall back to asking for a password on the terminal.
    EXPECT_TRUE(prompt.asked.empty());
}

// Help wins over every other check: bundled as `-eh`, cut to `--he` or `--hel`, after a `-p` that
// alone would be refused, or after an unknown option, the run exits 0 with the usage text at the
// start of standard output and nothing on standard error.
TEST_F(ParserTest, HelpWinsInItsAbbreviatedAndBundledFormsToo)
{
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-eh"}, {"--he"}, {"-p", "x", "--hel"}, {"--bogus", "-dh"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome outcome = runTool(args);
        EXPECT_EQ(outcome.status, 0);
        // `rfind(usage, 0) == 0` holds only when standard output starts with the usage text.
        EXPECT_EQ(outcome.out.rfind(usage, 0), 0u);
        EXPECT_EQ(outcome.err, "");
    }
    // `--vers` is taken as a prefix of the version option and prints the version alone.
    const Outcome version = runTool({"--vers"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, TANDEMVALE_VERSION "\n");
}

}  // namespace
}  // namespace tandemvale::tooltest
