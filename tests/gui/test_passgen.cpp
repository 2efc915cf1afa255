// The Pass Gen tab and the sampler behind it.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <vector>

#include "WindowTestSupport.h"
#include "gui/PasswordGenerator.h"

namespace {

// Each set lists the characters its pool must yield; the test compares them as sets of distinct
// characters, so their order here does not matter.
const QString pppSet = QStringLiteral("!#%+23456789:=?@ABCDEFGHJKLMNPRSTUVWXYZabcdefghijkmnopqrstuvwxyz");
const QString upperSet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString lowerSet = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
const QString digitSet = QStringLiteral("0123456789");
const QString specialSet = QStringLiteral("`~@#$%^&*()_+-=[]\\{|}\"',.<>/?");
// The status label's whole rich text after a successful press, compared as is.
const QString generated =
    QStringLiteral("<span style=\"color:green;\">Password generated successfully.</span>");

// Hands out the given words, then fails.
passgen::WordSource scriptedWords(std::vector<std::uint32_t> words)
{
    // The position lives in a shared counter because the lambda is not mutable, so a captured
    // plain count could not be advanced; copies of the returned source also advance together.
    auto next = std::make_shared<std::size_t>(0);
    return [words = std::move(words), next]() -> std::optional<std::uint32_t> {
        // Once every word is handed out, the source reports a failed draw, which the sampler and
        // generate pass on as an empty result.
        if (*next == words.size())
            return std::nullopt;
        return words[(*next)++];
    };
}

// Only distinct characters count, so repeats and order in the text are ignored.
QSet<QChar> charactersOf(const QString& text)
{
    QSet<QChar> characters;
    for (const QChar c : text)
        characters.insert(c);
    return characters;
}

}  // namespace

class PassGenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<mainUi> window;

    // Each helper looks up a widget of the live window by object name, so it only works between
    // init and cleanup.
    QCheckBox& box(const char* name) { return widgetNamed<QCheckBox>(*window, name); }
    QTextEdit& history() { return widgetNamed<QTextEdit>(*window, "historyEdit"); }
    QString status() { return widgetNamed<QLabel>(*window, "statusLbl").text(); }
    void generate() { widgetNamed<QPushButton>(*window, "genBtn").click(); }

    void chooseSets(bool ppp, bool upper, bool lower, bool numbers, bool special)
    {
        box("pppCbox").setChecked(ppp);
        box("upperCbox").setChecked(upper);
        box("lowerCbox").setChecked(lower);
        box("numCbox").setChecked(numbers);
        box("specialCbox").setChecked(special);
    }

private slots:
    // Every test function and data row gets a fresh window, so boxes, length and history start at
    // their defaults.
    void init() { window = makeTestWindow(); }
    void cleanup() { window.reset(); }

    // With 8-bit words every word can be tried: each index must come from
    // exactly as many words, and only the unavoidable few are redrawn.
    void samplerIsExactlyUniform()
    {
        // Each of the 256 possible words is fed exactly once for every bound; for n = 3, 256 % 3 =
        // 1 word is rejected and each index is hit 256 / 3 = 85 times.
        for (unsigned n = 1; n <= 255; ++n) {
            std::vector<int> hits(n, 0);
            int redrawn = 0;
            for (unsigned word = 0; word < 256; ++word) {
                bool drawn = false;
                // Yields the word on the first call and fails on the second, so a rejected word
                // shows up as an empty result instead of a further draw.
                const auto once = [&]() -> std::optional<std::uint8_t> {
                    if (drawn)
                        return std::nullopt;
                    drawn = true;
                    return static_cast<std::uint8_t>(word);
                };
                const std::optional<std::uint8_t> index =
                    passgen::uniformBelow(static_cast<std::uint8_t>(n), once);
                if (index)
                    ++hits.at(*index);
                else
                    ++redrawn;
            }
            QCOMPARE(redrawn, static_cast<int>(256 % n));
            for (const int h : hits)
                QCOMPARE(h, static_cast<int>(256 / n));
        }
    }

    void samplerRedrawsOnlyTheLowestWords()
    {
        const std::uint32_t n = 92;
        // For n = 92, 2^32 = 46684427 * 92 + 12, so words 0 to 11 are rejected: 11 is redrawn, and
        // 12 is kept and maps to 12 % 92 = 12.
        const auto firstKept = static_cast<std::uint32_t>((std::uint64_t{1} << 32) % n);
        QCOMPARE(passgen::uniformBelow(n, scriptedWords({firstKept - 1, firstKept})),
                 std::optional<std::uint32_t>(firstKept % n));
        // The largest word is kept and maps to 4294967295 % 92 = 11.
        QCOMPARE(passgen::uniformBelow(n, scriptedWords({0xFFFFFFFFu})),
                 std::optional<std::uint32_t>(0xFFFFFFFFu % n));
        // A power of two divides 2^32: nothing is ever redrawn.
        QCOMPARE(passgen::uniformBelow(std::uint32_t{64}, scriptedWords({0})),
                 std::optional<std::uint32_t>(0));
    }

    void generateMapsWordsToPoolPositions()
    {
        // With a two-character pool no word is rejected, and words 0, 1, 3, 2 map to positions 0,
        // 1, 1, 0.
        QCOMPARE(passgen::generate(QStringLiteral("ab"), 4, scriptedWords({0, 1, 3, 2})),
                 std::optional<QString>(QStringLiteral("abba")));
    }

    void failedDrawGivesNoPassword()
    {
        // Two words cannot fill three characters, so the third draw fails and the whole password
        // is lost.
        QVERIFY(!passgen::generate(QStringLiteral("ab"), 3, scriptedWords({0, 1})));
        // An empty pool gives no password even when enough words are available.
        QVERIFY(!passgen::generate(QString(), 3, scriptedWords({0, 1, 2})));
    }

    // Appended passwords must appear as typed, with no markup or entities interpreted, one per
    // line, and no leading empty line after the box has been emptied.
    void historyShowsPasswordsLiterally()
    {
        QTextEdit edit;
        edit.setAcceptRichText(false);
        passgen::appendToHistory(edit, QStringLiteral("<b>x</b>"));
        passgen::appendToHistory(edit, QStringLiteral("&amp;<br>"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("<b>x</b>\n&amp;<br>"));
        edit.setPlainText(QString());
        passgen::appendToHistory(edit, QStringLiteral("<i>"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("<i>"));
    }

    // Enough draws that every character of the pool shows up, so the test
    // catches a missing character as well as a stray one.
    void poolsYieldExactlyTheirCharacters_data()
    {
        QTest::addColumn<bool>("ppp");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<bool>("lower");
        QTest::addColumn<bool>("numbers");
        QTest::addColumn<bool>("special");
        QTest::addColumn<QString>("expected");
        // With PPP ticked, the class boxes make no difference to the pool.
        QTest::newRow("PPP, classes ticked") << true << true << true << true << true << pppSet;
        QTest::newRow("PPP, classes unticked") << true << false << false << false << false << pppSet;
        QTest::newRow("Numbers only") << false << false << false << true << false << digitSet;
        QTest::newRow("Special only") << false << false << false << false << true << specialSet;
        QTest::newRow("Upper and Lower") << false << true << true << false << false << upperSet + lowerSet;
        QTest::newRow("all four") << false << true << true << true << true
                                  << upperSet + lowerSet + digitSet + specialSet;
    }

    void poolsYieldExactlyTheirCharacters()
    {
        QFETCH(bool, ppp);
        QFETCH(bool, upper);
        QFETCH(bool, lower);
        QFETCH(bool, numbers);
        QFETCH(bool, special);
        QFETCH(QString, expected);
        chooseSets(ppp, upper, lower, numbers, special);
        // 80 presses of 99 characters give 7920 draws from each pool.
        widgetNamed<QSpinBox>(*window, "lengthSbox").setValue(99);
        const int presses = 80;
        for (int i = 0; i < presses; ++i)
            generate();

        // Each press adds exactly one line, so the line count must equal the press count.
        const QStringList lines = history().toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), presses);
        for (const QString& line : lines)
            QCOMPARE(line.size(), 99);
        QCOMPARE(charactersOf(lines.join(QString())), charactersOf(expected));
        QCOMPARE(status(), generated);
    }

    void passwordLengthFollowsTheSpinBox_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("1") << 1;
        QTest::newRow("99") << 99;
    }

    void passwordLengthFollowsTheSpinBox()
    {
        QFETCH(int, length);
        widgetNamed<QSpinBox>(*window, "lengthSbox").setValue(length);
        generate();
        // After a single press the history holds just that password.
        QCOMPARE(history().toPlainText().size(), length);
    }

    void eachPressAddsOneLineBelowTheOthers()
    {
        generate();
        const QString first = history().toPlainText();
        // 10 is the spin box's default length.
        QCOMPARE(first.size(), 10);
        generate();
        generate();
        const QStringList lines = history().toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.first(), first);

        // Clearing empties the history, so the next password starts the first line again.
        widgetNamed<QPushButton>(*window, "genClearBtn").click();
        generate();
        QCOMPARE(history().toPlainText().size(), 10);  // first line again, nothing above
        QCOMPARE(status(), generated);
    }

    void emptyPoolOnlyReportsOnTheStatusLine()
    {
        // A first password gives the history content that the failed press must leave alone.
        generate();
        const QString before = history().toPlainText();
        chooseSets(false, false, false, false, false);
        generate();
        QCOMPARE(status(), QStringLiteral("<span style=\"color:#CD5C5C;\">Please select a character "
                                          "set!</span>"));
        QCOMPARE(history().toPlainText(), before);
        QCOMPARE(widgetNamed<QSpinBox>(*window, "lengthSbox").value(), 10);
    }

    void pppBoxEnablesTheClassesAndKeepsTheirMarks()
    {
        // Unticking PPP enables the four class boxes with their ticks kept; ticking it again
        // disables them without resetting a changed tick, and neither switch touches the status or
        // the history.
        const QList<const char*> classes{"upperCbox", "lowerCbox", "numCbox", "specialCbox"};
        const QString statusBefore = status();
        box("pppCbox").setChecked(false);
        for (const char* name : classes) {
            QVERIFY(box(name).isEnabled());
            QVERIFY(box(name).isChecked());
        }
        box("numCbox").setChecked(false);
        box("pppCbox").setChecked(true);
        for (const char* name : classes)
            QVERIFY(!box(name).isEnabled());
        QVERIFY(!box("numCbox").isChecked());
        QVERIFY(box("upperCbox").isChecked());
        QCOMPARE(status(), statusBefore);
        QVERIFY(history().toPlainText().isEmpty());
    }
};

QTEST_MAIN(PassGenTest)
#include "test_passgen.moc"
