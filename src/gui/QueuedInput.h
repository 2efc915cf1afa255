// A run (an encryption, a decryption, a generated password) holds the GUI
// thread until it ends, so the window neither repaints nor takes input
// meanwhile. The window system keeps what the user clicks and types in that
// time, though, and Qt would hand it all over once the handler returns: a
// second press of Encrypt would start a second run on a file the first one
// may have removed. Input that arrives while a run lasts is therefore
// dropped, unseen, when the run ends.
#pragma once

#include <functional>

namespace tandemvale {

// Runs `run`, then lets every event that is waiting through except input
// (mouse, keys, shortcuts, wheel, touch, drag and drop), which goes nowhere.
// Paints and the like, held back by the run, are handled as usual.
void runDroppingQueuedInput(const std::function<void()>& run);

}  // namespace tandemvale
