// Input that arrives while a run holds the GUI thread is dropped when the
// run ends: it must not start a second run, clear or fill a field, or press
// another button. The test posts input in the midst of each run (the window
// takes none while the run lasts, so it waits in the queue) and compares
// the window as the run left it with the window once the queue has been
// handled.
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include "Vendrillon/vendrillon.h"
#include "WindowTestSupport.h"

namespace {

// One button run: its tab index, the button's object name, the field to type into, and text that
// must appear in the status after success.
struct Action {
    int tab;
    const char* button;
    const char* field;  // typed into during the run
    const char* success;
};

// Order matches the action column of the data rows: 0 encrypt, 1 decrypt, 2 generate.
const Action encryptAction{0, "encBtn", "encPassInp", "File encrypted successfully."};
const Action decryptAction{1, "decBtn", "decPassInp", "File decrypted successfully."};
const Action generateAction{2, "genBtn", "lengthSbox", "Password generated successfully."};

void postClick(QWidget& widget)
{
    // The click lands at the widget's centre in its own coordinates.
    const QPointF centre = QRectF(widget.rect()).center();
    // With the screen position: Qt 6 deprecates the constructor without it.
    const QPointF onScreen = widget.mapToGlobal(centre.toPoint());
    // Press and release are only queued; the widget sees them when the event loop next runs, and
    // the release reports no button held.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            &widget, new QMouseEvent(type, centre, onScreen, Qt::LeftButton,
                                     type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                     Qt::NoModifier));
}

// A press and release with the given key and text, queued for the widget.
void postKey(QWidget& widget, Qt::Key key, const QString& text)
{
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(&widget, new QKeyEvent(type, key, Qt::NoModifier, text));
}

// Enters the window, moves and drops, as the toolkit hands a drop over.
void postDrop(QWidget& window, const QMimeData& data)
{
    // All three drag events share this point in window coordinates.
    const QPoint at(200, 150);
    QCoreApplication::postEvent(
        &window, new QDragEnterEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        &window, new QDragMoveEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&window,
                                new QDropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier));
}

}  // namespace

class QueuedInputTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // A member, so the data that the queued drag events point to stays alive after postDrop
    // returns.
    QMimeData droppedFile;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Everything input could change.
    static QStringList stateOf(const mainUi& window)
    {
        // Line edit texts, status, history, length and current tab, compared as one list.
        QStringList state;
        for (const char* name : {"encFileInp", "encPassInp", "encPassConfirmInp", "decFileInp", "decPassInp"})
            state << widgetNamed<QLineEdit>(window, name).text();
        state << widgetNamed<QLabel>(window, "statusLbl").text()
              << widgetNamed<QTextEdit>(window, "historyEdit").toPlainText()
              << QString::number(widgetNamed<QSpinBox>(window, "lengthSbox").value())
              << QString::number(widgetNamed<QTabWidget>(window, "tabWidget").currentIndex());
        return state;
    }

    // Hidden files are listed as well, so any file a run creates or removes shows up.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QFile other(path(QStringLiteral("other.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        // The file a posted drop would hand to the window.
        droppedFile.setUrls({QUrl::fromLocalFile(path(QStringLiteral("other.txt")))});
    }

    void inputDuringARunIsDropped_data()
    {
        QTest::addColumn<int>("action");  // index into the three actions
        QTest::addColumn<QString>("input");
        const char* const names[] = {"Encrypt", "Decrypt", "Generate"};
        for (int action = 0; action < 3; ++action) {
            for (const char* input : {"click the button again", "press Space on the button",
                                      "type into a field", "click Clear All", "drop a file"})
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(names[action], input)))
                    << action << input;
        }
    }

    void inputDuringARunIsDropped()
    {
        QFETCH(int, action);
        QFETCH(QString, input);
        const Action& run = action == 0 ? encryptAction : action == 1 ? decryptAction : generateAction;
        // Earlier rows created and deleted files here, so each row starts from an empty directory.
        for (const QString& name : files())
            QVERIFY(QFile::remove(path(name)));
        QFile source(path(QStringLiteral("doc.txt")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        QVERIFY(source.write(QByteArray(200000, 'p')) == 200000);
        source.close();
        QFile other(path(QStringLiteral("other.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        const std::string sourcePath = QFile::encodeName(source.fileName()).toStdString();
        // Decrypting needs doc.txt.aes under the password pw, with no doc.txt beside it.
        if (action == 1) {
            vendrillon::encryptFile(sourcePath, sourcePath + ".aes", "pw", vendrillon::bufferSize);
            QVERIFY(QFile::remove(source.fileName()));
        }

        WindowEnvironment environment = testEnvironment({QStringLiteral("tandemvale")});
        environment.desktopIsDark = [] { return false; };
        mainUi* window = nullptr;
        bool posted = false;
        environment.whileRunning = [&] {
            // The hook may be called more than once during a run; input is posted only on the
            // first call.
            if (posted)
                return;
            posted = true;
            auto& target = widgetNamed<QWidget>(*window, run.button);
            if (input == QLatin1String("click the button again"))
                postClick(target);
            else if (input == QLatin1String("press Space on the button"))
                postKey(target, Qt::Key_Space, QStringLiteral(" "));
            else if (input == QLatin1String("type into a field")) {
                // A letter for a text field, an arrow for the spin box.
                postKey(widgetNamed<QWidget>(*window, run.field), Qt::Key_X, QStringLiteral("x"));
                // Both keys are posted so one input covers a text field and the spin box.
                postKey(widgetNamed<QWidget>(*window, run.field), Qt::Key_Up, QString());
            } else if (input == QLatin1String("click Clear All"))
                postClick(widgetNamed<QWidget>(*window, "encClearBtn"));
            else
                postDrop(*window, droppedFile);
        };
        // The hook reaches the window through this pointer, which is set before any button is
        // clicked.
        const auto owned = std::make_unique<mainUi>(std::move(environment));
        window = owned.get();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        widgetNamed<QTabWidget>(*window, "tabWidget").setCurrentIndex(run.tab);
        widgetNamed<QLineEdit>(*window, "encFileInp").setText(source.fileName());
        widgetNamed<QLineEdit>(*window, "encPassInp").setText(QStringLiteral("pw"));
        widgetNamed<QLineEdit>(*window, "encPassConfirmInp").setText(QStringLiteral("pw"));
        widgetNamed<QLineEdit>(*window, "decFileInp").setText(source.fileName() + QStringLiteral(".aes"));
        widgetNamed<QLineEdit>(*window, "decPassInp").setText(QStringLiteral("pw"));
        // A second run would find its input gone.
        widgetNamed<QCheckBox>(*window, "encDelCbox").setChecked(true);
        widgetNamed<QCheckBox>(*window, "decDelCbox").setChecked(true);

        // The run happens inside this call, and the hook posts its input while it lasts.
        widgetNamed<QPushButton>(*window, run.button).click();
        QVERIFY(posted);
        // Snapshot of state and files before any queued input has been handled.
        const QStringList afterTheRun = stateOf(*window);
        const QStringList filesAfterTheRun = files();
        const QString status = widgetNamed<QLabel>(*window, "statusLbl").text();
        QVERIFY2(status.contains(QLatin1String(run.success)), qPrintable(status));

        // Waiting and then processing events hands every queued event to the window before the
        // comparison.
        QTest::qWait(50);
        QCoreApplication::processEvents();

        QCOMPARE(stateOf(*window), afterTheRun);
        // An unchanged file list also shows that no second run wrote or deleted a file.
        QCOMPARE(files(), filesAfterTheRun);
    }
};

QTEST_MAIN(QueuedInputTest)
#include "test_queued_input.moc"
