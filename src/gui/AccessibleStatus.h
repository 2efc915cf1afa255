// The status line as assistive technology meets it. On screen it is an
// ordinary label in a frame, which a screen reader reads only when the user
// goes looking for it; on the accessibility bus the frame is the window's
// status bar and the label a notification inside it, shown afresh with every
// message, which Orca speaks wherever the focus is. The widgets stay what the
// form makes them: only the interfaces that Qt hands out for them change.
#pragma once

class QLabel;

namespace tandemvale {

// Has Qt give the status frame and the status label their roles from then
// on. Qt keeps the factory and ignores a second installation.
void installStatusLineAccessibility();

// Tells assistive technology that the status label shows a new message.
void announceStatus(QLabel& statusLabel);

}  // namespace tandemvale
