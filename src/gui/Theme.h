// The window's two looks. A theme is an application-wide palette on top of
// the "Fusion" style plus the main window's style sheet, which paints the
// banner and colours the title and version labels.
#pragma once

#include <QPalette>
#include <QString>

namespace tandemvale {

enum class Theme { Dark, Light };

// A default-constructed palette (the application's current one) with the
// theme's entries set over it; roles the theme does not name keep their
// values.
QPalette themePalette(Theme theme);

// The whole style sheet for the main window, white space included.
QString themeStyleSheet(Theme theme);

}  // namespace tandemvale
