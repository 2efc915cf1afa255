// Choosing the file: the browse buttons and drops on the window.
#include <QAbstractSpinBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cerrno>
#include <sys/stat.h>
#include <utility>

#include "WindowTestSupport.h"
#include "gui/StatusText.h"

namespace {

// Records, stage by stage, whether the target accepted the drag and which action it chose during
// the move.
struct DragOutcome {
    bool enterAccepted = false;
    bool moveAccepted = false;
    Qt::DropAction moveAction = Qt::IgnoreAction;
    bool dropAccepted = false;
};

// Drags `data` over `target` and drops it there, as the toolkit would.
DragOutcome dragAndDrop(QWidget& target, const QMimeData& data)
{
    // Any point inside the target serves; only acceptance and the chosen action are inspected.
    const QPoint position(40, 40);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    DragOutcome outcome;

    QDragEnterEvent enter(position, offered, &data, Qt::LeftButton, Qt::NoModifier);
    // Each event starts out rejected, so isAccepted() afterwards reflects only what the target's
    // handler did.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&target, &enter);
    outcome.enterAccepted = enter.isAccepted();

    QDragMoveEvent move(position, offered, &data, Qt::LeftButton, Qt::NoModifier);
    // Link is proposed, so a handler that merely accepts keeps Link; tests that expect CopyAction
    // thereby show that the window chose copy itself.
    move.setDropAction(Qt::LinkAction);
    move.setAccepted(false);
    QCoreApplication::sendEvent(&target, &move);
    outcome.moveAccepted = move.isAccepted();
    outcome.moveAction = move.dropAction();

    // The drop is sent even when enter or move was rejected, so a handler that takes drops
    // regardless is still caught by dropAccepted.
    QDropEvent drop(position, offered, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(&target, &drop);
    outcome.dropAccepted = drop.isAccepted();
    return outcome;
}

// Opening for writing creates an empty file; its content never matters here.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Sentinel in the drop table for "both fields keep the text they had".
const QString unchanged = QStringLiteral("(unchanged)");

// A file at `path` taken as bytes, with its folder if that is missing.
bool makeFileAt(MadeAtBytes& made, const QByteArray& path, const QByteArray& content)
{
    // Everything before the last slash: for "/t/d/f" that is "/t/d". Only this one folder level is
    // ever made.
    const QByteArray parent = path.left(path.lastIndexOf('/'));
    // A folder that already exists is fine. A new one is recorded in made, and any other mkdir
    // failure returns false before the file is tried.
    if (::mkdir(parent.constData(), 0700) == 0)
        made.add(parent);
    else if (errno != EEXIST)
        return false;
    // The file is recorded before it is written, so made holds it even when the write fails.
    made.add(path);
    return writeFileAtBytes(path, content);
}

}  // namespace

class SelectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Rebuilt for each test in init(); some tests replace it with a window started from a command
    // line.
    std::unique_ptr<mainUi> window;

    QString path(const QString& name) const { return dir->filePath(name); }
    QLineEdit& field(const char* name) { return widgetNamed<QLineEdit>(*window, name); }

private slots:
    void init()
    {
        // Each test gets a fresh folder holding a.txt, b.txt and a subfolder; files a test adds go
        // away with it.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        touch(path(QStringLiteral("a.txt")));
        touch(path(QStringLiteral("b.txt")));
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));
        window = makeTestWindow();
    }
    void cleanup()
    {
        // The window goes first, so it no longer exists when its temporary folder is removed.
        window.reset();
        dir.reset();
    }

    void browseFillsOnlyItsOwnField_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<QByteArray>("other");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("chosen");  // relative to the temporary folder
        QTest::addColumn<bool>("taken");
        // Each browse button is paired with the field it should fill and with the other tab's
        // field, which must stay untouched.
        for (const auto& [button, own, other] :
             {std::array<QByteArray, 3>{"encBrowseBtn", "encFileInp", "decFileInp"},
              std::array<QByteArray, 3>{"decBrowseBtn", "decFileInp", "encFileInp"}}) {
            // The first three letters of the field name, "enc" or "dec", prefix the row names.
            const QString tab = QString::fromLatin1(own.left(3));
            QTest::newRow(qPrintable(tab + ": a file"))
                << button << own << other << QString() << "a.txt" << true;
            QTest::newRow(qPrintable(tab + ": replaces a path")) << button << own << other << "old"
                                                                 << "b.txt" << true;
            // An empty chosen name stands for a cancelled dialog, which answers with an empty
            // string.
            QTest::newRow(qPrintable(tab + ": cancelled, empty"))
                << button << own << other << QString() << QString() << false;
            QTest::newRow(qPrintable(tab + ": cancelled, kept"))
                << button << own << other << "old" << QString() << false;
            // gone.txt is never created, so the dialog answers with a path to no file and the
            // field keeps "old".
            QTest::newRow(qPrintable(tab + ": vanished file")) << button << own << other << "old"
                                                               << "gone.txt" << false;
        }
    }

    void browseFillsOnlyItsOwnField()
    {
        QFETCH(QByteArray, button);
        QFETCH(QByteArray, own);
        QFETCH(QByteArray, other);
        QFETCH(QString, before);
        QFETCH(QString, chosen);
        QFETCH(bool, taken);
        field(own).setText(before);
        field(other).setText(QStringLiteral("other"));
        const QString answer = chosen.isEmpty() ? QString() : path(chosen);

        // The answer is primed before the click, since the click is what opens the dialog.
        window->fileDialog().setNextFileName(answer);
        widgetNamed<QPushButton>(*window, button).click();

        // A taken answer replaces the field; otherwise the earlier text, empty or "old", remains.
        QCOMPARE(field(own).text(), taken ? answer : before);
        QCOMPARE(field(other).text(), QStringLiteral("other"));
        // Whatever the outcome, the dialog must have been opened with this caption, starting
        // folder and filter.
        const FileDialog::Request& asked = window->fileDialog().lastRequest();
        QCOMPARE(asked.caption, QStringLiteral("Open..."));
        QCOMPARE(asked.dir, QDir::homePath());
        QCOMPARE(asked.filter, QStringLiteral("(*.*)"));
    }

    void drops_data()
    {
        QTest::addColumn<QStringList>("dropped");  // names in the temporary folder, or URLs
        QTest::addColumn<bool>("asText");          // the data carries text, no URLs
        QTest::addColumn<QString>("result");       // both fields afterwards
        // In the result column, a name is the expected path in both fields, unchanged means both
        // keep their text, and an empty string means both are emptied.
        QTest::newRow("one file") << QStringList{"a.txt"} << false << "a.txt";
        // Of several URLs only the first counts, and b.txt is listed first.
        QTest::newRow("several files: the first") << QStringList{"b.txt", "a.txt"} << false << "b.txt";
        QTest::newRow("folder") << QStringList{"folder"} << false << unchanged;
        // A folder in first place spoils the whole drop, even with a file after it.
        QTest::newRow("folder first, then a file") << QStringList{"folder", "a.txt"} << false << unchanged;
        QTest::newRow("missing file") << QStringList{"gone.txt"} << false << unchanged;
        QTest::newRow("web address") << QStringList{"https://example.org/a.txt"} << false << unchanged;
        QTest::newRow("plain text") << QStringList{"a.txt"} << true << unchanged;
        // drops() also makes a file named "a.txt \t"; the name without its trailing blanks is
        // taken when that shorter file exists.
        QTest::newRow("trailing blanks, short name exists") << QStringList{"a.txt \t"} << false << "a.txt";
        // Only the blank-ended file exists here, so neither name is taken and both fields end up
        // empty rather than unchanged.
        QTest::newRow("trailing blanks, short name missing") << QStringList{"c.txt  "} << false << QString();
        // The link's own path is expected, not the path of b.txt that it points to.
        QTest::newRow("link to a file") << QStringList{"link"} << false << "link";
    }

    void drops()
    {
        QFETCH(QStringList, dropped);
        QFETCH(bool, asText);
        QFETCH(QString, result);
        // The blank-ended files and a link to b.txt exist in every row, so rows differ only in
        // what is dropped.
        touch(path(QStringLiteral("a.txt \t")));
        touch(path(QStringLiteral("c.txt  ")));
        QVERIFY(QFile::link(path(QStringLiteral("b.txt")), path(QStringLiteral("link"))));
        field("encFileInp").setText(QStringLiteral("enc before"));
        field("decFileInp").setText(QStringLiteral("dec before"));
        field("encPassInp").setText(QStringLiteral("secret"));
        // The Pass Gen tab is made current so the test can see that a drop does not switch tabs.
        widgetNamed<QTabWidget>(*window, "tabWidget").setCurrentIndex(2);
        const QString status = widgetNamed<QLabel>(*window, "statusLbl").text();

        QMimeData data;
        QList<QUrl> urls;
        for (const QString& name : dropped)
            urls << (name.contains(QStringLiteral("://")) ? QUrl(name) : QUrl::fromLocalFile(path(name)));
        if (asText)
            data.setText(urls.first().toString());
        else
            data.setUrls(urls);
        const DragOutcome outcome = dragAndDrop(*window, data);

        // Text alone is rejected at every stage, while URLs, even ones the window later refuses,
        // are accepted at every stage.
        QCOMPARE(outcome.enterAccepted, !asText);
        QCOMPARE(outcome.moveAccepted, !asText);
        QCOMPARE(outcome.dropAccepted, !asText);
        if (!asText)
            QCOMPARE(outcome.moveAction, Qt::CopyAction);
        // Maps the row's result to the expected text of one field, given what that field held
        // before.
        const auto expected = [&](const QString& before) {
            if (result == unchanged)
                return before;
            return result.isEmpty() ? QString() : path(result);
        };
        QCOMPARE(field("encFileInp").text(), expected(QStringLiteral("enc before")));
        QCOMPARE(field("decFileInp").text(), expected(QStringLiteral("dec before")));
        // A drop touches only the two path fields: the password, the current tab and the status
        // line stay as they were.
        QCOMPARE(field("encPassInp").text(), QStringLiteral("secret"));
        QCOMPARE(widgetNamed<QTabWidget>(*window, "tabWidget").currentIndex(), 2);
        QCOMPARE(widgetNamed<QLabel>(*window, "statusLbl").text(), status);
    }

    void dropFillsTheHiddenTabToo_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("encrypt mode") << QStringLiteral("-e");
        QTest::newRow("decrypt mode") << QStringLiteral("-d");
    }

    void dropFillsTheHiddenTabToo()
    {
        QFETCH(QString, mode);
        // Replaces the window from init() with one started in a mode, in which one of the two file
        // tabs is disabled.
        window = makeTestWindow({QStringLiteral("tandemvale"), mode, path(QStringLiteral("a.txt"))});
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path(QStringLiteral("b.txt")))});
        dragAndDrop(*window, data);
        // The drop fills the path field of the hidden tab as well as the visible one.
        QCOMPARE(field("encFileInp").text(), path(QStringLiteral("b.txt")));
        QCOMPARE(field("decFileInp").text(), path(QStringLiteral("b.txt")));
    }

    void dropOnATextFieldStillFillsBothPaths_data()
    {
        QTest::addColumn<QByteArray>("target");
        // Every text field of the window, spin box included.
        for (const char* name : {"encFileInp", "encPassInp", "encPassConfirmInp", "decFileInp", "decPassInp",
                                 "historyEdit", "lengthSbox"})
            QTest::newRow(name) << QByteArray(name);
    }

    // File managers put the URL in the drag as text as well; a field that
    // took the text would keep the URL to itself.
    void dropOnATextFieldStillFillsBothPaths()
    {
        QFETCH(QByteArray, target);
        QWidget& aimedAt = widgetNamed<QWidget>(*window, target.constData());
        QWidget* receiver = &aimedAt;
        // A spin box's text lives in an inner line edit, which is the widget a real drag would
        // reach.
        if (qobject_cast<QAbstractSpinBox*>(&aimedAt) != nullptr)
            receiver = aimedAt.findChild<QLineEdit*>();  // the text inside a spin box
        QMimeData data;
        const QUrl dropped = QUrl::fromLocalFile(path(QStringLiteral("a.txt")));
        data.setUrls({dropped});
        // Both a URL list and text, as a file manager gives them.
        data.setText(dropped.toString());

        const DragOutcome outcome = dragAndDrop(*receiver, data);

        QVERIFY(outcome.dropAccepted);
        QCOMPARE(field("encFileInp").text(), path(QStringLiteral("a.txt")));
        QCOMPARE(field("decFileInp").text(), path(QStringLiteral("a.txt")));
        // The text in the drag must not land in the password fields either.
        QCOMPARE(field("encPassInp").text(), QString());
        QCOMPARE(field("decPassInp").text(), QString());
    }

    // A name that is not UTF-8 reaches the window as text in which it reads
    // like its look-alike. Neither the drop nor the dialog's answer may fill
    // the fields with that other file; both say why nothing was taken.
    void namesThatAreNotText_data()
    {
        QTest::addColumn<QByteArray>("how");        // "drop", "encBrowseBtn" or "decBrowseBtn"
        QTest::addColumn<QByteArray>("chosen");     // bytes, relative to the temporary folder
        QTest::addColumn<bool>("lookAlikeExists");  // for a name that is text: the name itself
        QTest::addColumn<bool>("taken");
        for (const QByteArray& how :
             {QByteArray("drop"), QByteArray("encBrowseBtn"), QByteArray("decBrowseBtn")}) {
            // Each group of rows uses one of three ways of naming a file: dropping it on the
            // window, or answering either tab's browse dialog.
            QTest::newRow((how + ": look-alike exists").constData()) << how << notTextName << true << false;
            QTest::newRow((how + ": no look-alike").constData()) << how << notTextName << false << false;
            // The byte that is not text lies in the folder's name, and the file's own name is the
            // first three bytes of notTextName.
            QTest::newRow((how + ": in a folder's name").constData())
                << how << QByteArray("dir\xff/") + notTextName.left(3) << true << false;
            // U+FFFD in a name that is UTF-8 is the name itself.
            QTest::newRow((how + ": only a U+FFFD name").constData())
                << how << QFile::encodeName(lookAlikeName) << true << true;
            // Names that are text are taken as they are, whatever they hold.
            const QList<std::pair<const char*, QByteArray>> textNames{
                {": newline, tab, escape, DEL", QByteArray("a\nb\tc\x1b[31md\x7f.txt")},
                {": quotes, $() and backticks", QByteArray("'q' \"d\" $(id) `id`.txt")},
                {": leading -", QByteArray("-e")},
                {": 255 bytes", QByteArray("\xc3\xa9").repeated(127) + 'x'},
            };
            // Every name that is text must be taken; its look-alike is the name itself.
            for (const auto& [row, name] : textNames)
                QTest::newRow((how + row).constData()) << how << name << true << true;
        }
    }

    void namesThatAreNotText()
    {
        QFETCH(QByteArray, how);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, lookAlikeExists);
        QFETCH(bool, taken);
        // The folder as bytes with a trailing slash, so a name can be appended byte for byte.
        const QByteArray folder = QFile::encodeName(dir->path()) + '/';
        // The bytes the name becomes after a round trip through text. For a name that is text this
        // equals chosen; otherwise it is the different file that the text would name.
        const QByteArray lookAlike = QFile::encodeName(QFile::decodeName(chosen));
        MadeAtBytes made;
        // The non-text file is made only when it differs from its look-alike; for a name that is
        // text, the look-alike made below is that same file.
        if (chosen != lookAlike)
            QVERIFY(makeFileAt(made, folder + chosen, "the file the user meant\n"));
        // makeFileAt also makes a missing folder, which the folder's-name rows need on both sides.
        if (lookAlikeExists)
            QVERIFY(makeFileAt(made, folder + lookAlike, "another file\n"));
        field("encFileInp").setText(QStringLiteral("enc before"));
        field("decFileInp").setText(QStringLiteral("dec before"));
        const QString status = widgetNamed<QLabel>(*window, "statusLbl").text();

        if (how == "drop") {
            // As a file manager puts it in the drag: the bytes percent-encoded.
            QMimeData data;
            // toPercentEncoding leaves slashes alone and encodes the other bytes that need it, so
            // the byte that is not text reaches the window intact.
            data.setData(QStringLiteral("text/uri-list"),
                         "file://" + (folder + chosen).toPercentEncoding("/") + "\r\n");
            QVERIFY(dragAndDrop(*window, data).dropAccepted);
        } else {
            // The dialog answers with the text Qt made of the name.
            window->fileDialog().setNextFileName(QFile::decodeName(folder + chosen));
            widgetNamed<QPushButton>(*window, how).click();
        }

        const QString lookAlikePath = QFile::decodeName(folder + lookAlike);
        // A browse button fills, or empties, its own tab's field only.
        const QString after = taken ? lookAlikePath : QString();
        // Each field keeps its earlier text only when the other tab's browse button was used; a
        // drop sets both fields.
        const QString encExpected = how == "decBrowseBtn" ? QStringLiteral("enc before") : after;
        const QString decExpected = how == "encBrowseBtn" ? QStringLiteral("dec before") : after;
        QCOMPARE(field("encFileInp").text(), encExpected);
        QCOMPARE(field("decFileInp").text(), decExpected);
        // A taken name leaves the status line as it was; a refused one shows the error for a name
        // that is not text.
        QCOMPARE(widgetNamed<QLabel>(*window, "statusLbl").text(),
                 taken ? status : statusText::asError(statusText::nameNotText()));
    }
};

QTEST_MAIN(SelectionTest)
#include "test_selection.moc"
