#include "gui/Theme.h"

#include <QColor>
#include <QStringList>
#include <optional>

namespace tandemvale {
namespace {

struct PaletteEntry {
    std::optional<QPalette::ColorGroup> group;  // none: all three groups
    QPalette::ColorRole role;
    QColor dark;
    QColor light;
};

// Order matters: a row for one group comes after the all-groups row of the
// same role and overrides it there.
const PaletteEntry paletteEntries[] = {
    {std::nullopt, QPalette::Window, {55, 53, 53}, {240, 240, 240}},
    {std::nullopt, QPalette::WindowText, {227, 227, 227}, {68, 68, 68}},
    {std::nullopt, QPalette::Base, {30, 30, 30}, {255, 255, 255}},
    {std::nullopt, QPalette::AlternateBase, {55, 55, 55}, {255, 255, 255}},
    {std::nullopt, QPalette::ToolTipBase, {50, 50, 50}, {240, 240, 240}},
    {std::nullopt, QPalette::ToolTipText, {227, 227, 227}, {68, 68, 68}},
    {std::nullopt, QPalette::Text, {227, 227, 227}, {68, 68, 68}},
    {std::nullopt, QPalette::Link, {227, 227, 227}, {68, 68, 68}},
    {std::nullopt, QPalette::Button, {50, 50, 50}, {240, 240, 240}},
    {std::nullopt, QPalette::ButtonText, {227, 227, 227}, {68, 68, 68}},
    {std::nullopt, QPalette::BrightText, {227, 227, 227}, {68, 68, 68}},
    {std::nullopt, QPalette::Highlight, {18, 131, 220}, {18, 131, 220}},
    {std::nullopt, QPalette::HighlightedText, Qt::black, Qt::white},
    {QPalette::Active, QPalette::Button, {53, 53, 53}, {240, 240, 240}},
    {QPalette::Inactive, QPalette::Button, {53, 53, 53}, {240, 240, 240}},
    {QPalette::Disabled, QPalette::ButtonText, {85, 83, 83}, {118, 118, 118}},
    {QPalette::Disabled, QPalette::WindowText, {85, 83, 83}, {118, 118, 118}},
    {QPalette::Disabled, QPalette::Text, {85, 83, 83}, {118, 118, 118}},
    {QPalette::Disabled, QPalette::Light, {53, 53, 53}, {243, 243, 243}},
};

QStringList styleRules(Theme theme)
{
    if (theme == Theme::Dark) {
        return {
            QStringLiteral("QFrame#banner {background-color: qlineargradient(x1:0 y1:0, x2:0 y2:1, "
                           "stop:0 #5e5b5b, stop:1 #373535); border-radius: 0px;}"),
            QStringLiteral("QLabel#titleLbl {color: rgb(227,227,227);}"),
            QStringLiteral("QLabel#verLbl {color: rgb(227,227,227);}"),
        };
    }
    return {
        QStringLiteral("QFrame#banner {background-color: qlineargradient(x1:0 y1:0, x2:0 y2:1, "
                       "stop:0 #c9c9c9, stop:1 #F0F0F0); border-radius: 0px;}"),
        QStringLiteral("QLabel#titleLbl {color: rgb(68,68,68);}"),
        QStringLiteral("QLabel#verLbl {color: rgb(68,68,68);}"),
    };
}

}  // namespace

QPalette themePalette(Theme theme)
{
    QPalette palette;
    for (const PaletteEntry& entry : paletteEntries) {
        const QColor& colour = theme == Theme::Dark ? entry.dark : entry.light;
        if (entry.group)
            palette.setColor(*entry.group, entry.role, colour);
        else
            palette.setColor(entry.role, colour);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Qt 5 gives placeholders the text colour at half opacity when the
        // text is set for all groups; Qt 6 keeps Fusion's black, which can
        // hardly be seen on the dark theme's fields.
        if (!entry.group && entry.role == QPalette::Text) {
            QColor placeholder = colour;
            placeholder.setAlpha(128);
            palette.setColor(QPalette::PlaceholderText, placeholder);
        }
#endif
    }
    return palette;
}

QString themeStyleSheet(Theme theme)
{
    // The sheet keeps the indentation it has always had: a leading line
    // break, each rule indented by 36 spaces, and a closing line of 40.
    const QString ruleIndent(36, QLatin1Char(' '));
    QString sheet = QStringLiteral("\n");
    for (const QString& rule : styleRules(theme))
        sheet += ruleIndent + rule + QLatin1Char('\n');
    return sheet + QString(40, QLatin1Char(' '));
}

}  // namespace tandemvale
