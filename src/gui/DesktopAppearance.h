// Whether the desktop uses a dark appearance, asked once at start-up.
#pragma once

#include <QPalette>
#include <QVariant>
#include <optional>

namespace tandemvale {

// The desktop's answer: true for dark, false for light; no answer when the
// desktop states no preference or cannot be asked. Then the platform's own
// palette decides.
bool desktopIsDark();

// The value of the portal's "color-scheme" setting as the D-Bus reply
// carries it (wrapped in one variant by ReadOne, in two by the older Read):
// 1 is dark, 2 is light, anything else (0 included) is no preference.
std::optional<bool> darkFromColorScheme(const QVariant& reply);

// The fallback: a palette whose window colour is this dark is a dark one.
bool paletteIsDark(const QPalette& palette);

}  // namespace tandemvale
