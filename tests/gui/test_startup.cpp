// Start-up: the command line (parser and what main() does with it), the
// window the constructor sets up, the -e and -d modes, Clear All, and the
// exit code after the window closes.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "WindowTestSupport.h"
#include "gui/CommandLine.h"
#include "gui/LocalNames.h"
#include "gui/StatusText.h"
#include "version.h"

using tandemvale::ParsedCommandLine;
using Outcome = ParsedCommandLine::Outcome;
// Lets Outcome serve as a QTest data column and be compared with QCOMPARE.
Q_DECLARE_METATYPE(Outcome)

namespace {

// The exact style sheet expected on the tab widget in -e and -d modes, trailing space included; it
// shrinks disabled tabs to nothing.
const QString hideDisabledTabs =
    QStringLiteral("QTabBar::tab::disabled {width: 0; height: 0; margin: 0; padding: 0; border: none;} ");

// Placeholders in the mode table, replaced by paths in the test folder.
QStringList withPaths(QStringList arguments, const QTemporaryDir& folder)
{
    // Each placeholder becomes a path in the test folder, so "$ABSOLUTE" becomes the folder's
    // plain.txt, while text without a placeholder, such as "" or "plain.txt", passes unchanged.
    for (QString& argument : arguments) {
        argument.replace(QStringLiteral("$ABSOLUTE"), folder.filePath(QStringLiteral("plain.txt")));
        argument.replace(QStringLiteral("$FOLDER"), folder.filePath(QStringLiteral("sub")));
        // $MISSING names a file that initTestCase never makes.
        argument.replace(QStringLiteral("$MISSING"), folder.filePath(QStringLiteral("missing.txt")));
    }
    return arguments;
}

QString enabledTabs(const QTabWidget& tabs)
{
    // One character per tab, '1' for enabled; -e mode gives "101".
    QString flags;
    for (int index = 0; index < tabs.count(); ++index)
        flags += tabs.isTabEnabled(index) ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

QString visibleTabs(const QTabWidget& tabs)
{
    QString flags;
    // Reads the tab bar's geometry, so the result is meaningful only once the window is laid out,
    // as after showAndActivate.
    for (int index = 0; index < tabs.count(); ++index)
        flags += tabs.tabBar()->tabRect(index).width() > 0 ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

// Focus checks need an active window; returns false if the window does not become active in time.
bool showAndActivate(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

// The five line edits that Clear All must empty, including those on hidden tabs.
const QStringList lineEdits{"encFileInp", "encPassInp", "encPassConfirmInp", "decFileInp", "decPassInp"};

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void parser_data();
    void parser();
    void parserFollowsTheUsageText();
    void mainAnswersWithoutAWindow_data();
    void mainAnswersWithoutAWindow();

    void plainStart();
    void fontsOverrideTheForm();
    void startModes_data();
    void startModes();
    void clearAll_data();
    void clearAll();
    void closingEndsTheLoopWithZero();
    void startWithANameThatIsNotText_data();
    void startWithANameThatIsNotText();
    void startWithANameThatIsText_data();
    void startWithANameThatIsText();
    void namesThatSurviveAsText_data();
    void namesThatSurviveAsText();

private:
    // One folder for the whole test case, holding plain.txt and sub, and made the working folder
    // so that relative paths resolve in it.
    QTemporaryDir folder;
};

void StartupTest::initTestCase()
{
    tandemvale::setUpApplication();
    QVERIFY(folder.isValid());
    // Opening plain.txt for writing creates it empty; the modes only need it to exist.
    QFile plain(folder.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    // Relative paths on the command line are relative to the working folder.
    QVERIFY(QDir::setCurrent(folder.path()));
}

void StartupTest::parser_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("problem");

    // Arguments come after the program name. Switches and file matter only for Run; problem is the
    // Misuse message and is empty otherwise.
    QTest::newRow("nothing") << QStringList{} << Outcome::Run << QStringList{} << ""
                             << "";
    QTest::newRow("encrypt") << QStringList{"-e", "a.txt"} << Outcome::Run << QStringList{"-e"} << "a.txt"
                             << "";
    QTest::newRow("decrypt") << QStringList{"-d", "a.txt.aes"} << Outcome::Run << QStringList{"-d"}
                             << "a.txt.aes"
                             << "";
    QTest::newRow("path with blanks kept")
        << QStringList{"-e", " a b "} << Outcome::Run << QStringList{"-e"} << " a b "
        << "";
    // A path starting with a dash is taken as FILE, while a known switch in that place is not, as
    // the "switch as path" row shows.
    QTest::newRow("path starting with a dash")
        << QStringList{"-d", "-x.aes"} << Outcome::Run << QStringList{"-d"} << "-x.aes"
        << "";
    QTest::newRow("short help") << QStringList{"-h"} << Outcome::Help << QStringList{} << ""
                                << "";
    QTest::newRow("long help") << QStringList{"--help"} << Outcome::Help << QStringList{} << ""
                               << "";
    // Help wins even after a complete, valid command.
    QTest::newRow("help wins") << QStringList{"-e", "a", "--help"} << Outcome::Help << QStringList{} << ""
                               << "";
    QTest::newRow("version") << QStringList{"--version"} << Outcome::Version << QStringList{} << ""
                             << "";
    QTest::newRow("switch without path") << QStringList{"-e"} << Outcome::Misuse << QStringList{} << ""
                                         << "-e needs a FILE";
    // -e after -d is not taken as its FILE, so -d is the one reported as lacking a FILE.
    QTest::newRow("switch as path") << QStringList{"-d", "-e", "a"} << Outcome::Misuse << QStringList{} << ""
                                    << "-d needs a FILE";
    QTest::newRow("both switches") << QStringList{"-e", "a", "-d", "b"} << Outcome::Misuse << QStringList{}
                                   << ""
                                   << "only one of -e, -d may be given";
    // A repeated switch gets the same message as two different ones.
    QTest::newRow("switch twice") << QStringList{"-e", "a", "-e", "b"} << Outcome::Misuse << QStringList{}
                                  << ""
                                  << "only one of -e, -d may be given";
    QTest::newRow("stray argument") << QStringList{"a.txt"} << Outcome::Misuse << QStringList{} << ""
                                    << "unexpected argument \"a.txt\"";
    // Only the argument after FILE is stray, and the message quotes it.
    QTest::newRow("stray after path") << QStringList{"-e", "a", "b"} << Outcome::Misuse << QStringList{} << ""
                                      << "unexpected argument \"b\"";
    QTest::newRow("unknown option") << QStringList{"-x"} << Outcome::Misuse << QStringList{} << ""
                                    << "unknown option -x";
}

void StartupTest::parser()
{
    QFETCH(QStringList, arguments);
    QFETCH(Outcome, outcome);
    QFETCH(QStringList, switches);
    QFETCH(QString, file);
    QFETCH(QString, problem);

    const ParsedCommandLine parsed = tandemvale::parseCommandLine(tandemvale::usageText, arguments);
    QCOMPARE(parsed.outcome, outcome);
    QCOMPARE(parsed.problem, problem);
    // Switches and FILE are checked only when the outcome is Run.
    if (outcome == Outcome::Run) {
        QCOMPARE(parsed.switches, switches);
        QCOMPARE(parsed.argument(QStringLiteral("FILE")), file);
    }
}

void StartupTest::parserFollowsTheUsageText()
{
    // A grammar other than the program's own: -n with a NAME or -q, at most one of them. The
    // parser must take its options from this text, so -e, valid for the program, is unknown here.
    const QString usage = QStringLiteral("\nUsage:\n  Tool [-n NAME | -q]\n");
    ParsedCommandLine parsed = tandemvale::parseCommandLine(usage, {"-n", "x"});
    QCOMPARE(parsed.outcome, Outcome::Run);
    QCOMPARE(parsed.argument(QStringLiteral("NAME")), QStringLiteral("x"));
    parsed = tandemvale::parseCommandLine(usage, {"-q"});
    QCOMPARE(parsed.outcome, Outcome::Run);
    QVERIFY(parsed.has(QStringLiteral("-q")));
    parsed = tandemvale::parseCommandLine(usage, {"-e", "x"});
    QCOMPARE(parsed.problem, QStringLiteral("unknown option -e"));
}

void StartupTest::mainAnswersWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("standardOutput");
    QTest::addColumn<QString>("standardError");

    const QString usage = tandemvale::usageText;
    // Help and version go to standard output with exit code 0.
    QTest::newRow("help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("short help") << QStringList{"-h"} << 0 << usage << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << TANDEMVALE_VERSION "\n"
                             << "";
    // Misuse goes to standard error as the program name, the problem and then the full usage text,
    // with exit code 1.
    QTest::newRow("switch without path") << QStringList{"-d"} << 1 << ""
                                         << "Tandemvale: -d needs a FILE\n" + usage;
    QTest::newRow("both switches") << QStringList{"-e", "a", "-d", "b"} << 1 << ""
                                   << "Tandemvale: only one of -e, -d may be given\n" + usage;
    // Without a switch, the first argument is already the stray one.
    QTest::newRow("stray argument") << QStringList{"a", "b"} << 1 << ""
                                    << "Tandemvale: unexpected argument \"a\"\n" + usage;
}

void StartupTest::mainAnswersWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, standardOutput);
    QFETCH(QString, standardError);

    // A window would keep the program running; these must end by themselves.
    QProcess program;
    // Runs the built program itself, so this covers what main() does with the parser's outcome.
    program.start(QStringLiteral(TANDEMVALE_EXECUTABLE), arguments);
    // Twenty seconds; a program that opened a window would still be running here and the wait
    // would fail.
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // Decoded with the local 8-bit encoding before it is compared with the expected text.
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()), standardOutput);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), standardError);
}

void StartupTest::plainStart()
{
    const auto window = makeTestWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Orvelle Tandemvale"));
    QCOMPARE(widgetNamed<QLabel>(*window, "titleLbl").text(), QStringLiteral("Orvelle Tandemvale"));
    QCOMPARE(widgetNamed<QLabel>(*window, "verLbl").text(), QStringLiteral("v" TANDEMVALE_VERSION));
    QCOMPARE(widgetNamed<QLabel>(*window, "statusLbl").text(), QStringLiteral("Ready."));
    QCOMPARE(widgetNamed<QLabel>(*window, "copyLbl").text(), QString::fromUtf8("\u00a9 Orvelle Tandemvale"));
    QVERIFY(window->acceptDrops());
    // A top-level window with no parent.
    QVERIFY(!window->parent());

    // Fixed at the form's size: neither resizable nor maximisable.
    QCOMPARE(window->size(), QSize(403, 299));
    QCOMPARE(window->minimumSize(), QSize(403, 299));
    QCOMPARE(window->maximumSize(), QSize(403, 299));
    // A widget given the same hints through setWindowFlags yields the flags to expect, including
    // whatever setWindowFlags itself makes of those hints.
    QWidget reference;
    reference.setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint
                             | Qt::WindowCloseButtonHint);
    QCOMPARE(window->windowFlags(), reference.windowFlags());
    // Checked on its own, so a maximise button fails the test whatever the reference flags hold.
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));

    const QList<QShortcut*> shortcuts = window->findChildren<QShortcut*>();
    // Exactly one shortcut in the window, Ctrl+M, owned by the window itself.
    QCOMPARE(shortcuts.size(), 1);
    QCOMPARE(shortcuts.first()->key(), QKeySequence(QStringLiteral("Ctrl+M")));
    QCOMPARE(shortcuts.first()->parent(), window.get());
}

void StartupTest::fontsOverrideTheForm()
{
    const auto window = makeTestWindow();
    // Expected point size and weight for each named widget; each one must also use the Vazir
    // family.
    const struct {
        const char* name;
        int pointSize;
        int weight;
    } fonts[] = {
        {"titleLbl", 15, QFont::Black},
        {"encFileInp", 10, QFont::Normal},
        {"encPassInp", 10, QFont::Normal},
        {"encPassConfirmInp", 10, QFont::Normal},
        {"encDelCbox", 10, QFont::Normal},
        {"encBrowseBtn", 11, QFont::Normal},
        {"decFileInp", 10, QFont::Normal},
        {"decPassInp", 10, QFont::Normal},
        {"decDelCbox", 10, QFont::Normal},
        {"decBrowseBtn", 11, QFont::Normal},
        {"lengthLbl", 10, QFont::Normal},
        {"lengthSbox", 10, QFont::Normal},
        {"lowerCbox", 10, QFont::Normal},
        {"numCbox", 10, QFont::Normal},
        {"pppCbox", 10, QFont::Normal},
        {"upperCbox", 10, QFont::Normal},
        {"specialCbox", 10, QFont::Normal},
        {"encClearBtn", 10, QFont::Normal},
        {"encBtn", 10, QFont::Black},
        {"decClearBtn", 10, QFont::Normal},
        {"decBtn", 10, QFont::Black},
        {"genClearBtn", 10, QFont::Normal},
        {"genBtn", 10, QFont::Black},
        {"copyLbl", 10, QFont::Normal},
        {"statusLbl", 10, QFont::Normal},
        {"tabWidget", 10, QFont::Normal},
        // Not in the controller's table: they keep the form's fonts.
        {"verLbl", 10, QFont::Normal},
    };
    // QVERIFY2 names the widget in each failure message, so a wrong entry is easy to find.
    for (const auto& expected : fonts) {
        const QFont font = widgetNamed<QWidget>(*window, expected.name).font();
        QVERIFY2(font.family() == QLatin1String("Vazir"), expected.name);
        QVERIFY2(font.pointSize() == expected.pointSize, expected.name);
        QVERIFY2(font.weight() == expected.weight, expected.name);
        // The form's style strategy is replaced along with the rest.
        QVERIFY2(!(fontResolveMask(font) & QFont::StyleStrategyResolved), expected.name);
    }
    // The history box keeps a different family, untouched by the Vazir fonts.
    QCOMPARE(widgetNamed<QTextEdit>(*window, "historyEdit").font().family(), QStringLiteral("Courier New"));
}

void StartupTest::startModes_data()
{
    // Each row gives the arguments after the program name, with placeholders, the expected tab
    // flags, current tab, file fields, focused widget and tab style sheet.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("enabled");  // per tab, Encrypt, Decrypt, Pass Gen
    QTest::addColumn<int>("currentTab");
    QTest::addColumn<QString>("encFile");
    QTest::addColumn<QString>("decFile");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("tabStyleSheet");

    // A plain start enables every tab, sets no style sheet and puts focus on the Encrypt tab's
    // browse button.
    QTest::newRow("plain") << QStringList{} << "111" << 0 << ""
                           << ""
                           << "encBrowseBtn"
                           << "";
    QTest::newRow("-e file") << QStringList{"-e", "$ABSOLUTE"} << "101" << 0 << "$ABSOLUTE"
                             << ""
                             << "encPassInp" << hideDisabledTabs;
    // A relative FILE stays as typed in the field; it names a file only because initTestCase made
    // the folder current.
    QTest::newRow("-e relative file") << QStringList{"-e", "plain.txt"} << "101" << 0 << "plain.txt"
                                      << ""
                                      << "encPassInp" << hideDisabledTabs;
    // A folder is put in the field just like a file.
    QTest::newRow("-e folder") << QStringList{"-e", "$FOLDER"} << "101" << 0 << "$FOLDER"
                               << ""
                               << "encPassInp" << hideDisabledTabs;
    // A missing file leaves the field empty and focus on the browse button, yet the mode still
    // restricts the tabs.
    QTest::newRow("-e missing") << QStringList{"-e", "$MISSING"} << "101" << 0 << ""
                                << ""
                                << "encBrowseBtn" << hideDisabledTabs;
    // -d enables only the Decrypt tab, leaving Pass Gen off as well, unlike -e.
    QTest::newRow("-d file") << QStringList{"-d", "$ABSOLUTE"} << "010" << 1 << ""
                             << "$ABSOLUTE"
                             << "decPassInp" << hideDisabledTabs;
    QTest::newRow("-d relative file") << QStringList{"-d", "./plain.txt"} << "010" << 1 << ""
                                      << "./plain.txt"
                                      << "decPassInp" << hideDisabledTabs;
    QTest::newRow("-d missing") << QStringList{"-d", "$MISSING"} << "010" << 1 << ""
                                << ""
                                << "decBrowseBtn" << hideDisabledTabs;
}

void StartupTest::startModes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, enabled);
    QFETCH(int, currentTab);
    QFETCH(QString, encFile);
    QFETCH(QString, decFile);
    QFETCH(QString, focus);
    QFETCH(QString, tabStyleSheet);

    // The program name comes first, as in argv, and the mode rows then get their paths filled in.
    const auto window = makeTestWindow(QStringList{"tandemvale"} + withPaths(arguments, folder));
    // Shown and active first, since focus and tab geometry are checked only on a live window.
    QVERIFY(showAndActivate(*window));

    const auto& tabs = widgetNamed<QTabWidget>(*window, "tabWidget");
    QCOMPARE(enabledTabs(tabs), enabled);
    // With the style sheet, a disabled tab's rect is zero wide, so the visible flags equal the
    // enabled ones.
    QCOMPARE(visibleTabs(tabs), enabled);  // disabled tabs shrink to nothing
    QCOMPARE(tabs.currentIndex(), currentTab);
    QCOMPARE(tabs.styleSheet(), tabStyleSheet);
    // The expected text goes through the same substitution, so "$ABSOLUTE" compares with the full
    // path and "" with an empty field.
    QCOMPARE(widgetNamed<QLineEdit>(*window, "encFileInp").text(), withPaths({encFile}, folder).first());
    QCOMPARE(widgetNamed<QLineEdit>(*window, "decFileInp").text(), withPaths({decFile}, folder).first());
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(widgetNamed<QLabel>(*window, "statusLbl").text(), QStringLiteral("Ready."));
}

void StartupTest::clearAll_data()
{
    // Each row gives the arguments, the Clear button to press and whether the fields are filled
    // first.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("fillFirst");

    QTest::newRow("plain, Encrypt tab") << QStringList{} << "encClearBtn" << true;
    QTest::newRow("plain, Decrypt tab") << QStringList{} << "decClearBtn" << true;
    QTest::newRow("plain, Pass Gen tab") << QStringList{} << "genClearBtn" << true;
    // With nothing filled, Clear All still reports success and the defaults show: length 10 and
    // both delete boxes unticked.
    QTest::newRow("plain, nothing to clear") << QStringList{} << "encClearBtn" << false;
    // In -e mode the Decrypt tab is hidden, yet its fields are filled here and must be cleared
    // too.
    QTest::newRow("-e, Encrypt tab") << QStringList{"-e", "plain.txt"} << "encClearBtn" << true;
    QTest::newRow("-e, Pass Gen tab") << QStringList{"-e", "plain.txt"} << "genClearBtn" << true;
    QTest::newRow("-d, Decrypt tab") << QStringList{"-d", "plain.txt"} << "decClearBtn" << true;
}

void StartupTest::clearAll()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, button);
    QFETCH(bool, fillFirst);

    // A relative plain.txt names the file in the folder that initTestCase made current.
    const auto window = makeTestWindow(QStringList{"tandemvale"} + arguments);
    auto& tabs = widgetNamed<QTabWidget>(*window, "tabWidget");
    auto& history = widgetNamed<QTextEdit>(*window, "historyEdit");
    auto& length = widgetNamed<QSpinBox>(*window, "lengthSbox");
    auto& encDelete = widgetNamed<QCheckBox>(*window, "encDelCbox");
    auto& decDelete = widgetNamed<QCheckBox>(*window, "decDelCbox");
    if (fillFirst) {
        // Hidden tabs included: their fields are cleared too.
        for (const QString& name : lineEdits)
            widgetNamed<QLineEdit>(*window, qPrintable(name)).setText(QStringLiteral("text of ") + name);
        history.setPlainText(QStringLiteral("Xk3#\nAbc9"));
        // 23 differs from the default of 10, so the later check can tell a kept value from a reset
        // one.
        length.setValue(23);
        encDelete.setChecked(true);
        decDelete.setChecked(true);
    }
    const QString enabledBefore = enabledTabs(tabs);
    const int currentBefore = tabs.currentIndex();

    auto& clearButton = widgetNamed<QPushButton>(*window, qPrintable(button));
    // Each row's button sits on a tab the mode leaves enabled, and it must be enabled for the
    // click to count.
    QVERIFY(clearButton.isEnabled());
    clearButton.click();

    // Afterwards every line edit on every tab is empty, and so is the history.
    for (const QString& name : lineEdits)
        QVERIFY2(widgetNamed<QLineEdit>(*window, qPrintable(name)).text().isEmpty(), qPrintable(name));
    QVERIFY(history.toPlainText().isEmpty());
    QCOMPARE(widgetNamed<QLabel>(*window, "statusLbl").text(), QStringLiteral("All fields cleared."));
    // Clear All empties text only: the delete boxes and the length keep what they had, ticked and
    // 23 when filled, the defaults otherwise.
    QCOMPARE(encDelete.isChecked(), fillFirst);
    QCOMPARE(decDelete.isChecked(), fillFirst);
    QCOMPARE(length.value(), fillFirst ? 23 : 10);
    // pppCbox ends up ticked in every row, and no row touches it.
    QVERIFY(widgetNamed<QCheckBox>(*window, "pppCbox").isChecked());
    // Clearing neither enables hidden tabs nor switches the current one.
    QCOMPARE(enabledTabs(tabs), enabledBefore);
    QCOMPARE(tabs.currentIndex(), currentBefore);
}

void StartupTest::closingEndsTheLoopWithZero()
{
    const auto window = makeTestWindow();
    // Shown and exposed before the loop starts, so the close acts on a visible window.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // A zero-time timer fires only once exec() below runs the event loop, so the window closes
    // from inside that loop.
    QTimer::singleShot(0, window.get(), &QWidget::close);
    // Closing the last window ends the loop, and exec() must then return 0.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window->isVisible());
}

// main() hands the parser the bytes of its arguments. Through its text a
// FILE that is not UTF-8 would name its look-alike, which the window would
// then encrypt and, with Delete Source, remove.
void StartupTest::startWithANameThatIsNotText_data()
{
    // Each row gives the switch and whether a file with the look-alike name exists beside the real
    // one.
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("lookAlikeExists");
    QTest::newRow("-e, look-alike exists") << QByteArray("-e") << true;
    QTest::newRow("-d, look-alike exists") << QByteArray("-d") << true;
    QTest::newRow("-e, no look-alike") << QByteArray("-e") << false;
}

void StartupTest::startWithANameThatIsNotText()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, lookAlikeExists);
    QTemporaryDir names;
    QVERIFY(names.isValid());
    // The real file's path as bytes, with the bytes that are not text kept as they are.
    const QByteArray notText = QFile::encodeName(names.path()) + '/' + notTextName;
    // The look-alike's path as text; when it exists, it must survive untouched.
    const QString lookAlike = names.filePath(lookAlikeName);
    MadeAtBytes made;
    // Recorded in made before it is written.
    made.add(notText);
    QVERIFY(writeFileAtBytes(notText, "the file the user meant\n"));
    const QByteArray lookAlikeContent("another file\n");
    if (lookAlikeExists)
        QVERIFY(writeFileAtBytes(QFile::encodeName(lookAlike), lookAlikeContent));

    // The environment is built by hand so the parser gets the raw bytes, as main() hands them
    // over.
    WindowEnvironment environment;
    environment.commandLine =
        tandemvale::parseCommandLineBytes(tandemvale::usageText, QList<QByteArray>{mode, notText});
    // The parser accepts the command; it is the window that must refuse the name.
    QCOMPARE(environment.commandLine.outcome, Outcome::Run);
    environment.desktopIsDark = [] { return false; };
    mainUi window(std::move(environment));
    QVERIFY(showAndActivate(window));

    const bool encrypting = mode == "-e";
    // Neither field holds the look-alike, or anything else.
    QCOMPARE(widgetNamed<QLineEdit>(window, "encFileInp").text(), QString());
    QCOMPARE(widgetNamed<QLineEdit>(window, "decFileInp").text(), QString());
    // Focus lands on the browse button of the mode's tab, as it does for a missing file.
    QCOMPARE(QApplication::focusWidget()->objectName(),
             encrypting ? QStringLiteral("encBrowseBtn") : QStringLiteral("decBrowseBtn"));
    QCOMPARE(widgetNamed<QLabel>(window, "statusLbl").text(), statusText::asError(statusText::nameNotText()));
    // The mode still disables the other tab: Decrypt for -e, Encrypt for -d.
    QVERIFY(!widgetNamed<QTabWidget>(window, "tabWidget").isTabEnabled(encrypting ? 1 : 0));

    // Pressing on, Delete Source ticked, reaches no file.
    const QString tab = encrypting ? QStringLiteral("enc") : QStringLiteral("dec");
    // findChild gives null for a field the tab lacks, and that name is skipped; lineEdits lists a
    // confirmation field for the Encrypt tab only.
    for (const char* password : {"PassInp", "PassConfirmInp"}) {
        if (auto* field = window.findChild<QLineEdit*>(tab + QLatin1String(password)))
            field->setText(QStringLiteral("secret"));
    }
    widgetNamed<QCheckBox>(window, qPrintable(tab + QStringLiteral("DelCbox"))).setChecked(true);
    // Presses Encrypt or Decrypt with the path field empty and Delete Source ticked.
    widgetNamed<QPushButton>(window, qPrintable(tab + QStringLiteral("Btn"))).click();
    // Checked through the C library with the raw bytes, which no QString path here would
    // reproduce; the file the user meant must still exist.
    std::FILE* meant = std::fopen(notText.constData(), "rb");
    QVERIFY(meant != nullptr);
    std::fclose(meant);
    // The look-alike keeps its content, so it was neither removed nor overwritten.
    if (lookAlikeExists) {
        QFile kept(lookAlike);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), lookAlikeContent);
    }
    // No encrypted copy of the look-alike was written either.
    QVERIFY(!QFile::exists(lookAlike + QStringLiteral(".aes")));
}

// Whatever a name that is text holds reaches the field unchanged.
void StartupTest::startWithANameThatIsText_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("newline, tab, escape, DEL") << QByteArray("a\nb\tc\x1b[31md\x7f.txt");
    QTest::newRow("quotes, $() and backticks") << QByteArray("'q' \"d\" $(id) `id`.txt");
    QTest::newRow("leading -") << QByteArray("-d");
    // 127 two-byte sequences and one 'x' make 255 bytes.
    QTest::newRow("255 bytes") << QByteArray("\xc3\xa9").repeated(127) + 'x';
    QTest::newRow("U+FFFD itself") << QFile::encodeName(lookAlikeName);
}

void StartupTest::startWithANameThatIsText()
{
    QFETCH(QByteArray, name);
    QTemporaryDir names;
    QVERIFY(names.isValid());
    // The name is joined to the folder as bytes and never passes through text.
    const QByteArray path = QFile::encodeName(names.path()) + '/' + name;
    QVERIFY(writeFileAtBytes(path, "words\n"));
    WindowEnvironment environment;
    environment.commandLine = tandemvale::parseCommandLineBytes(tandemvale::usageText, {"-e", path});
    QCOMPARE(environment.commandLine.outcome, Outcome::Run);
    environment.desktopIsDark = [] { return false; };
    mainUi window(std::move(environment));
    // For a name that is text, the field holds exactly its decoded path, and the start is not
    // flagged.
    QCOMPARE(widgetNamed<QLineEdit>(window, "encFileInp").text(), QFile::decodeName(path));
    QCOMPARE(widgetNamed<QLabel>(window, "statusLbl").text(), QStringLiteral("Ready."));
}

void StartupTest::namesThatSurviveAsText_data()
{
    // Each row gives a name's bytes and whether they survive a round trip through text unchanged.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("survives");
    QTest::newRow("plain") << QByteArray("report.pdf") << true;
    QTest::newRow("UTF-8 letters") << QByteArray("r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5.txt") << true;
    QTest::newRow("four-byte UTF-8") << QByteArray("\xf0\x9f\x94\x92.txt") << true;
    // Written out as valid UTF-8, this character is an ordinary part of the name and survives.
    QTest::newRow("U+FFFD itself") << QByteArray("bad\xef\xbf\xbd.txt") << true;
    QTest::newRow("control characters, newline") << QByteArray("a\x01\x1b[31m\nb\x7f") << true;
    QTest::newRow("quotes, $(), leading -") << QByteArray("-e \"it's\" $(rm -rf x)") << true;
    // 2048 two-byte sequences make 4096 bytes; length alone does not fail a name.
    QTest::newRow("very long") << QByteArray("\xc3\xa9").repeated(2048) << true;
    // The same 4096 good bytes followed by one bad byte fail, so the name is checked all the way
    // to its end.
    QTest::newRow("very long, 0xFF at the end") << QByteArray("\xc3\xa9").repeated(2048) + '\xff' << false;
    QTest::newRow("0xFF") << QByteArray("bad\xff.txt") << false;
    QTest::newRow("Latin-1 e acute") << QByteArray("r\xe9sum\xe9.txt") << false;
    QTest::newRow("lone continuation byte") << QByteArray("a\x80") << false;
    QTest::newRow("cut sequence at the end") << QByteArray("a\xe2\x82") << false;
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << false;
    QTest::newRow("UTF-16 surrogate in UTF-8") << QByteArray("a\xed\xa0\x80") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("a\xf4\x90\x80\x80") << false;
    // A bad byte anywhere in a path fails it, not only a bad byte in the last part.
    QTest::newRow("in a folder's name") << QByteArray("/tmp/dir\xfe/a.txt") << false;
}

void StartupTest::namesThatSurviveAsText()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, survives);
    // The standalone check and the parser's isText for FILE must agree on every row.
    QCOMPARE(tandemvale::survivesAsText(name), survives);
    QCOMPARE(tandemvale::parseCommandLineBytes(tandemvale::usageText, QList<QByteArray>{"-e", name})
                 .isText("FILE"),
             survives);
}

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
