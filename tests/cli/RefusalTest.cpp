// Refusals before any file is touched: misuse of the options (exit status 2
// and the usage), help and version, "--", and the passwords that are refused
// before any output exists.
#include <set>

#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "version.h"

namespace tandemvale::tooltest {
namespace {

// Every misuse in the list is run on its own, and each must give exit status 2, print nothing on
// standard output, and put the usage text somewhere in standard error.
TEST_F(ToolTest, MisuseShowsTheUsageOnStandardErrorAndExitsTwo)
{
    // The cases are: no arguments, no mode, a mode with no FILE, two modes, -o with two FILEs, -o
    // missing its value, --password-file missing its value at the end, -o given twice, an unknown
    // option, and combined short flags "-ed". The last one must be refused, not split into two
    // flags.
    const std::vector<std::vector<std::string>> misuses = {
        {},
        {"file"},
        {"-e"},
        {"-e", "-d", "file"},
        {"-e", "-o", "out", "a", "b"},
        {"-e", "-o"},
        {"-e", "file", "--password-file"},
        {"-e", "-o", "x", "-o", "y", "file"},
        {"-e", "--bogus", "file"},
        {"-ed", "file"},
    };
    for (const auto& args : misuses) {
        // On any failure inside the loop, SCOPED_TRACE prints the argument list, so the failing
        // case can be told apart from the others.
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome outcome = runTool(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // rfind with start position 0 can only match at the very beginning, so this checks that
        // standard error starts with the program name prefix.
        EXPECT_EQ(outcome.err.rfind("tandemvale-cli: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(usage), std::string::npos) << outcome.err;
    }
    // The prompt must not have been asked in any case: each misuse is refused before a password is
    // sought.
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(ToolTest, HelpAndVersionGoToStandardOutputAndExitZero)
{
    // Help is given even when a mode option such as -e comes before it.
    for (const char* help : {"-h", "--help"}) {
        const Outcome outcome = runTool({"-e", help});
        EXPECT_EQ(outcome.status, 0);
        // The usage must open standard output. The help must also mention --force, so it is more
        // than the bare usage.
        EXPECT_EQ(outcome.out.rfind(usage, 0), 0u);
        EXPECT_NE(outcome.out.find("--force"), std::string::npos);
        EXPECT_EQ(outcome.err, "");
    }
    const Outcome version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    // The output must be exactly the compiled-in version string followed by a single newline.
    EXPECT_EQ(version.out, TANDEMVALE_VERSION "\n");
}

TEST_F(ToolTest, DoubleDashEndsTheOptions)
{
    // The file is literally named "-e", which would be taken as the encrypt option if "--" did not
    // come before it.
    const std::string plain = folder / "-e";
    writeFile(plain, "odd name");
    // The tool runs from inside the folder, so the bare "-e" after "--" names the file created
    // there.
    const testsupport::WorkingFolder inside(folder.path());
    // Everything after "--" is taken as FILE, so the second "-e" is the input and its output
    // appears as "-e.aes" beside it.
    const Outcome outcome = runTool({"-e", "--password-file", passwordFile("pw"), "--", "-e"});
    expectSuccess(outcome);
    EXPECT_TRUE(exists(folder / "-e.aes"));
}

TEST_F(ToolTest, PasswordRefusalsStopBeforeAnyOutput)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    const std::string pw = folder / "password";
    // This path is never created; it feeds the missing password file case.
    const std::string missing = folder / "nowhere";

    // Each case gives the arguments, what the password file holds, the answers typed at the
    // prompt, whether a terminal exists, and the exact standard error expected.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string passwordFileContent;
        std::deque<std::string> typed;
        bool hasTerminal;
        std::string error;
    };
    // "empty first line" shows that only the first line of the file is used: a nonempty second
    // line does not save it. The last two cases expect the system's error text in parentheses
    // after the message.
    const Case cases[] = {
        {"empty password file",
         {"-e", "--password-file", pw, plain},
         "",
         {},
         true,
         "tandemvale-cli: Password can not be empty!\n"},
        {"empty first line",
         {"-d", "--password-file", pw, plain},
         "\nsecond line",
         {},
         true,
         "tandemvale-cli: Password can not be empty!\n"},
        {"empty typed password",
         {"-e", plain},
         "",
         {""},
         true,
         "tandemvale-cli: Password can not be empty!\n"},
        {"typed passwords differ",
         {"-e", plain},
         "",
         {"one", "One"},
         true,
         "tandemvale-cli: Passwords do not match!\n"},
        {"no terminal",
         {"-e", plain},
         "",
         {},
         false,
         "tandemvale-cli: No terminal to ask the password on; "
         "give it with --password-file FILE ('-' reads standard input).\n"},
        {"missing password file",
         {"-e", "--password-file", missing, plain},
         "",
         {},
         true,
         missing + ": Can not read the password file (No such file or directory).\n"},
        {"password file is a folder",
         {"-e", "--password-file", folder.path().string(), plain},
         "",
         {},
         true,
         folder.path().string() + ": Can not read the password file (Is a directory).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The password file is rewritten for every case, even when the case does not name it, so
        // the folder always holds the same two files.
        writeFile(pw, c.passwordFileContent);
        prompt.answers = c.typed;
        prompt.hasTerminal = c.hasTerminal;

        const Outcome outcome = runTool(c.args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.error);
        // Only the input and the password file may remain. No output, not even a partial one, may
        // be created.
        EXPECT_EQ(folderContents(), (std::set<std::string>{"a.txt", "password"}));
    }
}

TEST_F(ToolTest, MisuseOfTheNewOptionsSaysWhatIsWrongAndWritesNothing)
{
    const std::string plain = folder / "a.txt";
    writeFile(plain, "content");
    // This creates the "password" file in the folder, which is why the contents check below
    // expects it beside a.txt.
    const std::string pw = passwordFile("pw\n");
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    // The --format value must be exactly "2" or "3": "3.0" and the empty string are refused just
    // like 4 and 1. Neither -t nor --info takes -o or --force. Standard input may supply the
    // password or a FILE but not both, and may be read only once.
    std::vector<Case> cases = {
        {{"-e", "--format", "4", plain}, "Option --format takes 2 or 3."},
        {{"-e", "--format", "1", plain}, "Option --format takes 2 or 3."},
        {{"-e", "--format", "3.0", plain}, "Option --format takes 2 or 3."},
        {{"-e", "--format", "", plain}, "Option --format takes 2 or 3."},
        {{"-e", plain, "--format"}, "Option --format needs a value."},
        {{"-e", "--format", "3", "--format", "3", plain}, "Option --format is given twice."},
        {{"-d", "--format", "2", plain},
         "Option --format is for -e only; -d, -t and --info find the version in the file."},
        {{"-t", "--format", "3", plain},
         "Option --format is for -e only; -d, -t and --info find the version in the file."},
        {{"-e", "--iterations", "1000", plain}, "Option --iterations goes with --format 3 only."},
        {{"-e", "--format", "2", "--iterations", "1000", plain},
         "Option --iterations goes with --format 3 only."},
        {{"-d", "--iterations", "1000", plain}, "Option --iterations goes with --format 3 only."},
        {{"-t", "-o", folder / "out", plain}, "Option -o does not go with -t."},
        {{"-t", "--force", plain}, "Option --force does not go with -t."},
        {{"--info", "-o", folder / "out", plain}, "Option -o does not go with --info."},
        {{"--info", "--force", plain}, "Option --force does not go with --info."},
        {{"--info", "--password-file", pw, plain}, "Option --password-file does not go with --info."},
        {{"-e", "-t", plain}, "Choose only one of -e, -d, -t, --info and --rekey."},
        {{"--info", "-d", plain}, "Choose only one of -e, -d, -t, --info and --rekey."},
        {{"-e", "-d", plain}, "Choose only one of -e, -d, -t, --info and --rekey."},
        {{plain}, "Choose -e (encrypt), -d (decrypt), -t (test), --info or --rekey."},
        {{"-e", "--password-file", pw, "-"},
         "Reading standard input ('-') needs -o OUTPUT (-o - for standard output)."},
        {{"-d", "--password-file", pw, "-"},
         "Reading standard input ('-') needs -o OUTPUT (-o - for standard output)."},
        {{"-e", "--password-file", "-", "-o", folder / "out", "-"},
         "Standard input can not give both the password and a FILE; use --password-file with a file."},
        {{"-t", "--password-file", "-", "-"},
         "Standard input can not give both the password and a FILE; use --password-file with a file."},
        {{"-t", "--password-file", pw, "-", "-"}, "Standard input ('-') can be read only once."},
        {{"--info", "-", "-"}, "Standard input ('-') can be read only once."},
    };
    // Digits only, within the range.
    for (const char* count : {"0", "5000001", "-1", "+5", "1e6", " 5", "5 ", "", "18446744073709551617"})
        cases.push_back({{"-e", "--format", "3", "--iterations", count, plain},
                         "Option --iterations takes a whole number from 1 to 5,000,000."});
    // Every case, including the appended iteration counts, must be refused as misuse with its own
    // message and must write nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome outcome = runTool(c.args);
        expectMisuse(outcome, c.problem);
        EXPECT_EQ(folderContents(), (std::set<std::string>{"a.txt", "password"}));
    }
    // None of the cases above reaches the password prompt.
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(ToolTest, HelpDescribesTheNewOptions)
{
    const Outcome help = runTool({"--help"});
    // Each fragment is searched for separately, so a missing one is named in the failure message.
    for (const char* option : {"-t ", "--info", "--format 2|3", "--iterations N", "-o -", "FILE '-'",
                               "UTF-16", "Reads versions 0 to 3", "writes version 2, or version 3",
                               "discard what was written", "\"Key derivation\""})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace tandemvale::tooltest
