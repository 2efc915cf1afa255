// The tool run in-process, as the tool's tests share it: a scripted
// terminal in place of /dev/tty, standard streams in memory, a scratch
// folder, and the run's exit status and output.
#pragma once

#include <atomic>
#include <csignal>
#include <deque>
#include <filesystem>
#include <new>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/PasswordIntake.h"
#include "cli/Tool.h"
#include "support/ScratchFolder.h"

namespace tandemvale::tooltest {

using testsupport::exists;
using testsupport::readFile;
using testsupport::sampleBytes;
using testsupport::ScratchFolder;
using testsupport::writeFile;

inline const std::string usage =
    "Usage: tandemvale-cli (-e | -d) [-o OUTPUT] [--password-file FILE] [--force] FILE...\n";

class ScriptedPrompt : public cli::PasswordPrompt {
public:
    std::optional<vendrillon::SecretString> ask(const std::string& prompt) override
    {
        asked.push_back(prompt);
        if (outOfMemory)
            throw std::bad_alloc();
        if (!hasTerminal)
            return std::nullopt;
        vendrillon::SecretString answer = cli::passwordBuffer();
        if (!answers.empty()) {
            answer.append(answers.front());
            answers.pop_front();
        }
        return answer;
    }

    bool hasTerminal = true;
    bool outOfMemory = false;  // asking fails to allocate
    std::deque<std::string> answers;
    std::vector<std::string> asked;
};

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class ToolTest : public ::testing::Test {
protected:
    Outcome runTool(const std::vector<std::string>& args)
    {
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in(standardInput);
        cli::ToolIo io(out, err, in, prompt);
        io.settings = settings;
        io.settings.interruptedBy = &interruptedBy;
        io.hooks = hooks;
        const int status = cli::run(args, io);
        return {status, out.str(), err.str()};
    }

    // A password file holding `content` exactly.
    std::string passwordFile(const std::string& content)
    {
        const std::string path = folder / "password";
        writeFile(path, content);
        return path;
    }

    // Runs `mode` ("-e" or "-d") on `file` with the password from a file.
    Outcome withPassword(const char* mode, const std::string& file, const std::string& password,
                         std::vector<std::string> extra)
    {
        std::vector<std::string> args{mode, "--password-file", passwordFile(password + "\n")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        return runTool(args);
    }
    Outcome encrypt(const std::string& file, const std::string& password, std::vector<std::string> extra = {})
    {
        return withPassword("-e", file, password, std::move(extra));
    }
    Outcome decrypt(const std::string& file, const std::string& password, std::vector<std::string> extra = {})
    {
        return withPassword("-d", file, password, std::move(extra));
    }

    // The names in the scratch folder, to show that a failed run left no
    // temporary or partial file behind.
    std::set<std::string> folderContents() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    ScratchFolder folder;
    ScriptedPrompt prompt;
    std::string standardInput;
    cli::ToolSettings settings;  // as the run is given them, but for the flag below
    cli::TestHooks hooks;
    std::atomic<int> interruptedBy{0};  // a signal's number once "caught"
};

// A misused command line: status 2, nothing on standard output, and the
// problem with the usage line first on standard error.
inline void expectMisuse(const Outcome& outcome, const std::string& problem)
{
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("tandemvale-cli: " + problem + "\n" + usage, 0), 0u) << outcome.err;
}

inline void expectSuccess(const Outcome& outcome)
{
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "");
}

}  // namespace tandemvale::tooltest
