// The two themes: the initial one from the desktop's answer, and Ctrl+M
// switching back and forth. A theme is the application palette plus the
// main window's style sheet; nothing else may change with it.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <optional>

#include "WindowTestSupport.h"

namespace {

// Look is the theme being checked for. Answer is what the stubbed desktop question replies, and
// None means no question is wired at all: desktopIsDark stays an empty std::function.
enum class Look { Dark, Light };
enum class Answer { Dark, Light, None };

// One palette role with its colour in each theme; verifyLook picks dark or light by the Look under
// test.
struct Entry {
    QPalette::ColorRole role;
    QColor dark;
    QColor light;
};

// Set in all three colour groups.
const Entry allGroups[] = {
    {QPalette::Window, {55, 53, 53}, {240, 240, 240}},
    {QPalette::WindowText, {227, 227, 227}, {68, 68, 68}},
    {QPalette::Base, {30, 30, 30}, {255, 255, 255}},
    {QPalette::AlternateBase, {55, 55, 55}, {255, 255, 255}},
    {QPalette::ToolTipBase, {50, 50, 50}, {240, 240, 240}},
    {QPalette::ToolTipText, {227, 227, 227}, {68, 68, 68}},
    {QPalette::Text, {227, 227, 227}, {68, 68, 68}},
    {QPalette::Link, {227, 227, 227}, {68, 68, 68}},
    {QPalette::Button, {50, 50, 50}, {240, 240, 240}},
    {QPalette::ButtonText, {227, 227, 227}, {68, 68, 68}},
    {QPalette::BrightText, {227, 227, 227}, {68, 68, 68}},
    {QPalette::Highlight, {18, 131, 220}, {18, 131, 220}},
    {QPalette::HighlightedText, Qt::black, Qt::white},
};

// An Entry that applies in one colour group only; overrideFor checks these before the all-groups
// value.
struct Override {
    QPalette::ColorGroup group;
    Entry entry;
};

// Set in one group only, over the all-groups value.
const Override overrides[] = {
    {QPalette::Active, {QPalette::Button, {53, 53, 53}, {240, 240, 240}}},
    {QPalette::Inactive, {QPalette::Button, {53, 53, 53}, {240, 240, 240}}},
    {QPalette::Disabled, {QPalette::ButtonText, {85, 83, 83}, {118, 118, 118}}},
    {QPalette::Disabled, {QPalette::WindowText, {85, 83, 83}, {118, 118, 118}}},
    {QPalette::Disabled, {QPalette::Text, {85, 83, 83}, {118, 118, 118}}},
    {QPalette::Disabled, {QPalette::Light, {53, 53, 53}, {243, 243, 243}}},
};

// Roles and groups that neither theme names: they keep Fusion's values.
const std::pair<QPalette::ColorGroup, QPalette::ColorRole> untouched[] = {
    {QPalette::Active, QPalette::Light},    {QPalette::Inactive, QPalette::Light},
    {QPalette::Active, QPalette::Midlight}, {QPalette::Active, QPalette::Dark},
    {QPalette::Active, QPalette::Mid},      {QPalette::Active, QPalette::Shadow},
    {QPalette::Disabled, QPalette::Shadow}, {QPalette::Active, QPalette::LinkVisited},
};

// The groups each allGroups entry is checked in, so each entry yields three comparisons.
const QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// Linear search for an exact (group, role) pair. The first match wins, and nullopt tells the
// caller to fall back to the all-groups colour. Example: Active, Button, Dark gives (53,53,53)
// instead of the all-groups (50,50,50).
std::optional<QColor> overrideFor(QPalette::ColorGroup group, QPalette::ColorRole role, Look look)
{
    for (const Override& candidate : overrides) {
        if (candidate.group == group && candidate.entry.role == role)
            return look == Look::Dark ? candidate.entry.dark : candidate.entry.light;
    }
    return std::nullopt;
}

// Rebuilds the window's style sheet character for character: a leading newline, 36-space indents
// and 40 trailing spaces. verifyLook compares the whole string, so any whitespace change in the
// window's sheet fails the test.
QString styleSheetOf(Look look)
{
    const QString indent(36, QLatin1Char(' '));
    const QString banner = look == Look::Dark ? QStringLiteral("stop:0 #5e5b5b, stop:1 #373535")
                                              : QStringLiteral("stop:0 #c9c9c9, stop:1 #F0F0F0");
    const QString grey =
        look == Look::Dark ? QStringLiteral("rgb(227,227,227)") : QStringLiteral("rgb(68,68,68)");
    return QStringLiteral("\n") + indent
           + QStringLiteral("QFrame#banner {background-color: qlineargradient(x1:0 y1:0, x2:0 y2:1, %1); "
                            "border-radius: 0px;}\n")
                 .arg(banner)
           + indent + QStringLiteral("QLabel#titleLbl {color: %1;}\n").arg(grey) + indent
           + QStringLiteral("QLabel#verLbl {color: %1;}\n").arg(grey) + QString(40, QLatin1Char(' '));
}

// An empty desktopIsDark is moved into the environment as is; the Answer::None row relies on that.
std::unique_ptr<mainUi> makeWindow(QStringList arguments, std::function<bool()> desktopIsDark)
{
    WindowEnvironment environment = testEnvironment(arguments);
    environment.desktopIsDark = std::move(desktopIsDark);
    return std::make_unique<mainUi>(std::move(environment));
}

// Everything a theme switch must leave as it was.
QStringList stateOf(const mainUi& window)
{
    // The result is compared as a list, so the order of these appends matters. Each checkbox line
    // carries its name, which makes a mismatch readable in the test output.
    QStringList state;
    for (const char* name : {"encFileInp", "encPassInp", "encPassConfirmInp", "decFileInp", "decPassInp"})
        state << widgetNamed<QLineEdit>(window, name).text();
    for (const char* name :
         {"encDelCbox", "decDelCbox", "pppCbox", "lowerCbox", "upperCbox", "numCbox", "specialCbox"}) {
        const auto& box = widgetNamed<QCheckBox>(window, name);
        state << QStringLiteral("%1 %2 %3").arg(name).arg(box.isChecked()).arg(box.isEnabled());
    }
    // The tab widget's own style sheet is part of the state, so a theme switch must not overwrite
    // it in the -e mode.
    const auto& tabs = widgetNamed<QTabWidget>(window, "tabWidget");
    state << widgetNamed<QTextEdit>(window, "historyEdit").toPlainText()
          << widgetNamed<QLabel>(window, "statusLbl").text() << QString::number(tabs.currentIndex())
          << tabs.styleSheet() << QString::number(widgetNamed<QSpinBox>(window, "lengthSbox").value());
    return state;
}

}  // namespace

// Registers both enums as metatypes so they can serve as data columns and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Look)
Q_DECLARE_METATYPE(Answer)

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void startAndSwitch_data();
    void startAndSwitch();
    void desktopIsAskedOnce();
    void switchLeavesTheWindowAlone();

private:
    void verifyLook(const mainUi& window, Look look);

    // The application palette as it was before any test window existed; the untouched roles are
    // compared against it.
    QPalette fusion;
};

// setUpApplication runs before the palette is read, so fusion holds the palette that the themes
// start from.
void ThemeTest::initTestCase()
{
    tandemvale::setUpApplication();
    fusion = QApplication::palette();
}

// Checks the palette in passes: every allGroups role in every group, each override on its own, the
// untouched roles against Fusion, the placeholder colour, and then that widgets and the style
// sheet follow.
void ThemeTest::verifyLook(const mainUi& window, Look look)
{
    const QPalette palette = QApplication::palette();
    for (const Entry& entry : allGroups) {
        for (const QPalette::ColorGroup group : groups) {
            const QColor expected =
                overrideFor(group, entry.role, look).value_or(look == Look::Dark ? entry.dark : entry.light);
            QVERIFY2(palette.color(group, entry.role) == expected,
                     qPrintable(QStringLiteral("group %1, role %2").arg(group).arg(entry.role)));
        }
    }
    // Repeats the override colours with QCOMPARE, so a failure prints both the expected and the
    // actual colour.
    for (const Override& single : overrides) {
        QCOMPARE(palette.color(single.group, single.entry.role),
                 look == Look::Dark ? single.entry.dark : single.entry.light);
    }
    // Each pair here must equal the value captured in initTestCase, which shows the themes leave
    // those roles alone.
    for (const auto& [group, role] : untouched)
        QVERIFY2(palette.color(group, role) == fusion.color(group, role), qPrintable(QString::number(role)));
    // Placeholders are the theme's text at half opacity, in every group, the
    // disabled one included: Qt 5 derives them so, Qt 6 would keep Fusion's
    // black there, hardly seen on the dark theme's fields.
    QColor placeholder = look == Look::Dark ? QColor(227, 227, 227) : QColor(68, 68, 68);
    // An alpha of 128 out of 255 is the half opacity described above.
    placeholder.setAlpha(128);
    for (const QPalette::ColorGroup group : groups) {
        QVERIFY2(palette.color(group, QPalette::PlaceholderText) == placeholder,
                 qPrintable(QStringLiteral("group %1: %2")
                                .arg(group)
                                .arg(palette.color(group, QPalette::PlaceholderText).name(QColor::HexArgb))));
    }

    // Application-wide: widgets outside the main window get it too.
    const QWidget stranger;
    // Created after the theme was applied, this widget takes the application palette without ever
    // being in the main window.
    QCOMPARE(stranger.palette().color(QPalette::Window), palette.color(QPalette::Window));
    // Widgets that existed before the palette changed follow it as well.
    QCOMPARE(widgetNamed<QLineEdit>(window, "encFileInp").palette().color(QPalette::Base),
             palette.color(QPalette::Base));
    // A pre-existing checkbox must show the Disabled WindowText override: (85,83,83) in dark,
    // (118,118,118) in light.
    QCOMPARE(
        widgetNamed<QCheckBox>(window, "lowerCbox").palette().color(QPalette::Disabled, QPalette::WindowText),
        look == Look::Dark ? QColor(85, 83, 83) : QColor(118, 118, 118));

    // Only the main window's own sheet is compared; the tab widget's sheet is checked in
    // switchLeavesTheWindowAlone.
    QCOMPARE(window.styleSheet(), styleSheetOf(look));
}

// Each row names the desktop's answer, the look expected at start, and the look after one Ctrl+M.
// With no question wired, the start is Light.
void ThemeTest::startAndSwitch_data()
{
    QTest::addColumn<Answer>("desktop");
    QTest::addColumn<Look>("first");
    QTest::addColumn<Look>("second");

    QTest::newRow("dark desktop") << Answer::Dark << Look::Dark << Look::Light;
    QTest::newRow("light desktop") << Answer::Light << Look::Light << Look::Dark;
    QTest::newRow("no question wired") << Answer::None << Look::Light << Look::Dark;
}

void ThemeTest::startAndSwitch()
{
    QFETCH(Answer, desktop);
    QFETCH(Look, first);
    QFETCH(Look, second);

    // Stays empty for Answer::None. Otherwise the lambda captures the answer by value and returns
    // true only for Dark.
    std::function<bool()> desktopIsDark;
    if (desktop != Answer::None)
        desktopIsDark = [desktop] { return desktop == Answer::Dark; };
    const auto window = makeWindow({QStringLiteral("tandemvale")}, desktopIsDark);
    verifyLook(*window, first);

    // Key clicks go to the active window, so the test waits for activation before sending Ctrl+M.
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // One press gives the other look and a second press returns to the first, so switching has
    // exactly two states.
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    verifyLook(*window, second);
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    verifyLook(*window, first);
}

// The question is asked when the window is built; a later theme switch must not ask again.
void ThemeTest::desktopIsAskedOnce()
{
    int questions = 0;
    // The lambda counts calls through a reference to the local, which outlives the window.
    const auto window = makeWindow({QStringLiteral("tandemvale")}, [&questions] {
        ++questions;
        return true;
    });
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    // Exactly one: the answer at construction is used once, and Ctrl+M toggles from the current
    // look without asking again.
    QCOMPARE(questions, 1);
}

// Fills the fields with non-default values before switching, so any reset or reload caused by the
// switch would show in the comparison.
void ThemeTest::switchLeavesTheWindowAlone()
{
    // In the -e mode the tab widget has a style sheet of its own to keep.
    const auto window = makeWindow(
        {QStringLiteral("tandemvale"), QStringLiteral("-e"), QStringLiteral("none")}, [] { return false; });
    widgetNamed<QLineEdit>(*window, "encFileInp").setText(QStringLiteral("a.txt"));
    widgetNamed<QLineEdit>(*window, "encPassInp").setText(QStringLiteral("secret"));
    widgetNamed<QLineEdit>(*window, "decFileInp").setText(QStringLiteral("b.aes"));
    widgetNamed<QTextEdit>(*window, "historyEdit").setPlainText(QStringLiteral("Xk3#"));
    widgetNamed<QCheckBox>(*window, "encDelCbox").setChecked(true);
    widgetNamed<QSpinBox>(*window, "lengthSbox").setValue(42);
    widgetNamed<QTabWidget>(*window, "tabWidget").setCurrentIndex(2);
    widgetNamed<QLabel>(*window, "statusLbl").setText(QStringLiteral("Password generated successfully."));
    // The snapshot is taken before show(), so anything that showing or switching changes would
    // show up as a difference.
    const QStringList before = stateOf(*window);

    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    // Compared after each switch, so both the dark-to-light and the light-to-dark change are
    // covered.
    QCOMPARE(stateOf(*window), before);
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(stateOf(*window), before);
}

QTEST_MAIN(ThemeTest)
#include "test_theme.moc"
