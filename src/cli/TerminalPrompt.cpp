// The real password prompt: /dev/tty with echo off, restored even when a
// signal ends the process at the prompt.
#include "cli/TerminalPrompt.h"

#include "cli/InterruptingSignals.h"
#include "cli/PasswordBuffer.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace tandemvale::cli {

namespace {

// The terminal's settings while echo is off, for the signal handler: a
// Ctrl+C at the prompt must not leave the user's terminal silent.
volatile std::sig_atomic_t echoOffDescriptor = -1;
struct termios savedSettings { };

// The run's interrupting signals and Ctrl+\, which ends the process without
// passing through the run at all.
constexpr auto signalsThatEndThePrompt = [] {
    std::array<int, std::size(interruptingSignals) + 1> all{};
    std::size_t count = 0;
    for (int signalNumber : interruptingSignals)
        all[count++] = signalNumber;
    all[count] = SIGQUIT;
    return all;
}();

extern "C" void restoreEchoAndRaise(int signalNumber)
{
    if (echoOffDescriptor >= 0)
        ::tcsetattr(echoOffDescriptor, TCSANOW, &savedSettings);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    { }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// Echo off for its lifetime; the typed newline is still echoed (ECHONL) so
// the cursor moves on as the user expects.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : fd_(fd)
    {
        if (::tcgetattr(fd_, &savedSettings) != 0)
            return;  // not a terminal after all: nothing to switch off
        active_ = true;
        for (std::size_t i = 0; i < signalsThatEndThePrompt.size(); ++i)
            previousHandlers_[i] = std::signal(signalsThatEndThePrompt[i], restoreEchoAndRaise);
        echoOffDescriptor = fd_;
        struct termios quiet = savedSettings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        // Keep what was typed ahead (a pasted password) instead of flushing it.
        ::tcsetattr(fd_, TCSADRAIN, &quiet);
    }
    ~EchoOff()
    {
        if (!active_)
            return;
        ::tcsetattr(fd_, TCSADRAIN, &savedSettings);
        echoOffDescriptor = -1;
        for (std::size_t i = 0; i < signalsThatEndThePrompt.size(); ++i)
            std::signal(signalsThatEndThePrompt[i], previousHandlers_[i]);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    bool active_ = false;
    std::array<void (*)(int), signalsThatEndThePrompt.size()> previousHandlers_{};
};

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// The whole line is consumed, even past what the buffer keeps, so that the
// rest of an overlong password is not left for the shell to run.
vendrillon::SecretString readLine(int fd)
{
    vendrillon::SecretString line = passwordBuffer();
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        if (!line.full())
            line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

std::optional<vendrillon::SecretString> TerminalPrompt::ask(const std::string& prompt)
{
    const Descriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (terminal.get() < 0)
        return std::nullopt;
    // Echo goes off before the prompt shows, so nothing typed after it is seen.
    const EchoOff quiet(terminal.get());
    writeAll(terminal.get(), prompt);
    return readLine(terminal.get());
}

}  // namespace tandemvale::cli
