// The signals that end a run early: Ctrl+C, a kill and a hang-up. The
// program catches them, a commit holds them back, and the prompt restores
// the terminal's echo on them; one list, so that none of those forgets one.
#pragma once

#include <csignal>

namespace tandemvale::cli {

inline constexpr int interruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace tandemvale::cli
