// The tool as the program and the tests run it: run() (in Run.cpp) and
// everything it reads and writes besides the files it is given.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "Vendrillon/secretstring.h"

namespace tandemvale::cli {

// Where an interactive password comes from. The real one reads the
// controlling terminal without echo; tests hand in their own answers.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // The line typed after `prompt`, without its line ending, or nothing when
    // there is no terminal to ask on.
    virtual std::optional<vendrillon::SecretString> ask(const std::string& prompt) = 0;
};

// The points of a run where an interrupt is looked for besides every read.
enum class Checkpoint {
    beforeRead,
    endOfInput,    // the input said it ended: maybe only because its producer was killed
    beforeCommit,  // the output is complete and about to replace its final name
};

// Beyond this size a FILE's progress shows on a terminal.
inline constexpr std::uint64_t defaultProgressThreshold = std::uint64_t{64} * 1024 * 1024;

// What a run is told about the process it runs in. Plain values: a batch's
// worker takes a copy whole, changed only where its streams differ.
struct ToolSettings {
    bool errIsTerminal = false;
    bool outIsTerminal = false;  // ciphertext is never written there
    std::uint64_t progressThreshold = defaultProgressThreshold;
    // Set to a signal's number by the process's handler: the run stops at
    // the next checkpoint, removes its unfinished output and reports it.
    // Atomic (and lock-free, so a handler may set it): the files of a batch
    // look at it from their own threads.
    const std::atomic<int>* interruptedBy = nullptr;
    // Standard input as a descriptor, read directly (-1: read `in`): a wait
    // on a stalled pipe then ends as soon as a signal comes or the run fails
    // elsewhere.
    int inDescriptor = -1;
    // Standard output as a descriptor, for data written with "-o -" (-1:
    // write `out`): a failure shows at the first write, not when a stream's
    // buffer fills.
    int outDescriptor = -1;
    // Becomes readable when a signal has come (-1: none), for those waits.
    int interruptDescriptor = -1;
    // How many files of a batch are worked on at once; 0: one per core.
    unsigned filesAtOnce = 0;
};

// Where the tests step into a run; all empty in the program.
struct TestHooks {
    // Called at each checkpoint just before it is looked at, so that an
    // interrupt can be made to come exactly there.
    std::function<void(Checkpoint)> reached;
    // Called between the check of a FILE and its decryption to standard
    // output, where another process could change the file.
    std::function<void(const std::string& file)> betweenPasses;
    // Called on a batch's worker thread when it takes FILE (`done` false)
    // and when it is through with it (`done` true), so that files can be
    // made to finish in a chosen order.
    std::function<void(const std::string& file, bool done)> batchStep;
};

// Everything the tool touches besides the files it is given: the streams
// and the prompt, what it knows of them, and the tests' hooks.
struct ToolIo {
    ToolIo(std::ostream& out_, std::ostream& err_, std::istream& in_, PasswordPrompt& prompt_)
        : out(out_)
        , err(err_)
        , in(in_)
        , prompt(prompt_)
    { }

    std::ostream& out;  // also the data written to "-o -"
    std::ostream& err;
    std::istream& in;  // read for `--password-file -` or "-" as FILE
    PasswordPrompt& prompt;
    ToolSettings settings;
    TestHooks hooks;
    // Told how far the input has been read after each read, for a batch's
    // progress line (called on whichever thread reads).
    std::function<void(std::uint64_t position)> readPosition;
};

// Runs one invocation; `args` are the arguments after the program's name.
// Returns the exit status: 0 all files done, 1 any failed, 2 misuse, 3 every
// file done but some output of -d --salvage comes from a damaged file.
int run(const std::vector<std::string>& args, ToolIo& io);

}  // namespace tandemvale::cli
