// The window as assistive technology meets it: the status line as the
// window's status bar holding a notification named by the message; none of
// it takes the focus or changes the keyboard's path. That each message is
// announced shows only on a live accessibility bus (Qt keeps accessibility
// off on the offscreen platform): tests/accessibility drives the window there.
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "WindowTestSupport.h"
#include "gui/mainUi.h"

namespace {

QAccessibleInterface& accessibleOf(QWidget& widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    if (accessible == nullptr)
        qFatal("%s has no accessible interface", qPrintable(widget.objectName()));
    return *accessible;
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
    QCOMPARE(accessibleOf(status).text(QAccessible::Name),
             QStringLiteral("Please select a file to encrypt!"));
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
