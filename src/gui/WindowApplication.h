// The application object and the window, made from a command line that
// main() has parsed and accepted.
#pragma once

#include <memory>
#include <string>

#include "gui/CommandLine.h"

class QApplication;
class mainUi;

namespace tandemvale {

class WindowApplication {
public:
    // `argc` and `argv` are main()'s. Qt gets the program's name alone:
    // every other argument belongs to the command line's grammar, and Qt
    // would take some of them as its own options. A file named "-reverse"
    // would turn the layout around instead of being FILE, and the window
    // would be left with a command line that no longer says "-e FILE".
    WindowApplication(int argc, char* argv[], const ParsedCommandLine& commandLine);
    ~WindowApplication();
    WindowApplication(const WindowApplication&) = delete;
    WindowApplication& operator=(const WindowApplication&) = delete;

    mainUi& window() noexcept { return *window_; }

    // Shows the window and runs the event loop; returns the loop's result.
    int exec();

private:
    std::string programName_;
    int qtArgc_ = 1;
    char* qtArgv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<mainUi> window_;
};

}  // namespace tandemvale
