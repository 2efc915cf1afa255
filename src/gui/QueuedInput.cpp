#include "gui/QueuedInput.h"

#include <QCoreApplication>
#include <QEvent>

namespace tandemvale {
namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Gesture:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Installed on the application object, so it sees every event before any
// window or widget does.
class InputDropper : public QObject {
protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override { return isInput(event->type()); }
};

// An upper bound for letting the queue run dry: a mouse that never stops
// moving must not hold the window once the run is over.
constexpr int drainMilliseconds = 250;

}  // namespace

void runDroppingQueuedInput(const std::function<void()>& run)
{
    InputDropper dropper;
    QCoreApplication::instance()->installEventFilter(&dropper);
    run();
    // Takes in what the window system holds for the window and handles it
    // until nothing is left; input stops at the filter.
    QCoreApplication::processEvents(QEventLoop::AllEvents, drainMilliseconds);
    QCoreApplication::instance()->removeEventFilter(&dropper);
}

}  // namespace tandemvale
