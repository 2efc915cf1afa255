// The window as assistive technology meets it: the status line as the
// window's status bar with a notification that is shown again for every
// message, so a screen reader speaks each outcome without the user moving the
// focus; and none of it takes the focus or changes the keyboard's path.
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <utility>
#include <vector>

#include "WindowTestSupport.h"
#include "gui/mainUi.h"

namespace {

// What the window told assistive technology: the object and the kind of
// each event, in order. Qt calls the handler with no context of its own.
std::vector<std::pair<QObject*, QAccessible::Event>> heard;

void recordEvent(QAccessibleEvent* event)
{
    heard.emplace_back(event->object(), event->type());
}

QAccessibleInterface& accessibleOf(QWidget& widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    if (accessible == nullptr)
        qFatal("%s has no accessible interface", qPrintable(widget.objectName()));
    return *accessible;
}

// The names the status label announced: each name change of the label
// that a showing of it follows.
QStringList announcedBy(QLabel& status)
{
    QStringList announced;
    bool renamed = false;
    for (const auto& [object, type] : heard) {
        if (object != &status)
            continue;
        if (type == QAccessible::NameChanged) {
            renamed = true;
        } else if (type == QAccessible::ObjectShow && renamed) {
            announced << accessibleOf(status).text(QAccessible::Name);
            renamed = false;
        }
    }
    return announced;
}

// The widgets that Tab visits, starting from `first`, until it comes back.
QStringList tabRound(QWidget& window, QWidget& first)
{
    first.setFocus();
    QStringList visited;
    for (int step = 0; step < 40; ++step) {
        QWidget* focused = window.focusWidget();
        if (step > 0 && focused == &first)
            break;
        visited << (focused ? focused->objectName() : QStringLiteral("(none)"));
        QTest::keyClick(focused ? focused : &window, Qt::Key_Tab);
    }
    return visited;
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { tandemvale::setUpApplication(); }

    void statusLineIsAStatusBarWithANotification();
    void notificationIsNamedByThePlainMessage();
    void everyStatusChangeIsAnnounced();
    void statusLineTakesNoFocus();
    void tabVisitsThePageControlsInCreationOrder();
};

void AccessibilityTest::statusLineIsAStatusBarWithANotification()
{
    const std::unique_ptr<mainUi> window = makeTestWindow();
    auto& frame = widgetNamed<QFrame>(*window, "statusFrm");
    auto& status = widgetNamed<QLabel>(*window, "statusLbl");

    // The widgets stay what the form makes them.
    QCOMPARE(QString::fromLatin1(status.metaObject()->className()), QStringLiteral("QLabel"));
    QCOMPARE(QString::fromLatin1(frame.metaObject()->className()), QStringLiteral("QFrame"));

    QCOMPARE(accessibleOf(frame).role(), QAccessible::StatusBar);
    QCOMPARE(accessibleOf(status).role(), QAccessible::Notification);
    QCOMPARE(accessibleOf(status).parent()->object(), &frame);
    QCOMPARE(accessibleOf(status).text(QAccessible::Name), QStringLiteral("Ready."));
    // The owner line beside it stays a label.
    QCOMPARE(accessibleOf(widgetNamed<QLabel>(*window, "copyLbl")).role(), QAccessible::StaticText);
}

void AccessibilityTest::notificationIsNamedByThePlainMessage()
{
    const std::unique_ptr<mainUi> window = makeTestWindow();
    auto& status = widgetNamed<QLabel>(*window, "statusLbl");
    widgetNamed<QPushButton>(*window, "encBtn").click();

    QVERIFY(status.text().startsWith(QStringLiteral("<span")));
    QCOMPARE(accessibleOf(status).text(QAccessible::Name), QStringLiteral("Please select a file to encrypt!"));
}

void AccessibilityTest::everyStatusChangeIsAnnounced()
{
    const std::unique_ptr<mainUi> window = makeTestWindow();
    auto& status = widgetNamed<QLabel>(*window, "statusLbl");
    QAccessible::installUpdateHandler(&recordEvent);
    QAccessible::setActive(true);
    if (!QAccessible::isActive()) {
        QAccessible::installUpdateHandler(nullptr);
        QSKIP("this platform keeps accessibility off");
    }
    heard.clear();

    widgetNamed<QPushButton>(*window, "encBtn").click();
    widgetNamed<QPushButton>(*window, "genBtn").click();
    widgetNamed<QPushButton>(*window, "genClearBtn").click();
    // The same message again is still an outcome the user must hear.
    widgetNamed<QPushButton>(*window, "encClearBtn").click();
    const QStringList announced = announcedBy(status);
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::setActive(false);

    QCOMPARE(announced, (QStringList{"Please select a file to encrypt!", "Password generated successfully.",
                                     "All fields cleared.", "All fields cleared."}));
}

void AccessibilityTest::statusLineTakesNoFocus()
{
    const std::unique_ptr<mainUi> window = makeTestWindow();
    for (const char* name : {"statusFrm", "statusLbl", "copyLbl", "logoLbl"}) {
        QWidget& widget = widgetNamed<QWidget>(*window, name);
        QCOMPARE(widget.focusPolicy(), Qt::NoFocus);
        QVERIFY2(!accessibleOf(widget).state().focusable, name);
    }
}

void AccessibilityTest::tabVisitsThePageControlsInCreationOrder()
{
    const std::unique_ptr<mainUi> window = makeTestWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    QCOMPARE(tabRound(*window, widgetNamed<QWidget>(*window, "encDelCbox")),
             (QStringList{"encDelCbox", "encFileInp", "encBtn", "encBrowseBtn", "encPassInp",
                          "encPassConfirmInp", "encClearBtn", "qt_tabwidget_tabbar"}));
}

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
