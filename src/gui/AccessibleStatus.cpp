// Accessible interfaces for the status line, handed out by a factory that Qt
// asks before its own, and the announcement of a new message.
//
// Why a notification that is shown again: Qt 5.15 and 6.4 forward no
// announcement of their own to the bus (QAccessible::Alert is dropped, and
// the announcement event exists only from Qt 6.8), and Orca speaks a name or
// text change only for the object that has the focus. What Orca does speak
// wherever the focus is, is a notification that becomes showing; inside a
// status bar it speaks the message alone, without the role's name.
#include "gui/AccessibleStatus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>

#include "gui/StatusText.h"

namespace {

const QString statusFrameName = QStringLiteral("statusFrm");
const QString statusLabelName = QStringLiteral("statusLbl");

// Named by the message it shows, in plain text without the colour markup.
class StatusMessageInterface : public QAccessibleWidget {
public:
    explicit StatusMessageInterface(QLabel* label)
        : QAccessibleWidget(label, QAccessible::Notification)
    { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        return statusText::plain(static_cast<const QLabel*>(widget())->text());
    }
};

// Qt owns what a factory returns: its cache deletes the interface together
// with the widget.
QAccessibleInterface* statusLineInterface(const QString&, QObject* object)
{
    if (object->objectName() == statusLabelName) {
        if (auto* label = qobject_cast<QLabel*>(object))
            return new StatusMessageInterface(label);
    } else if (object->objectName() == statusFrameName) {
        if (auto* frame = qobject_cast<QFrame*>(object))
            return new QAccessibleWidget(frame, QAccessible::StatusBar);
    }
    return nullptr;
}

}  // namespace

void tandemvale::installStatusLineAccessibility()
{
    QAccessible::installFactory(&statusLineInterface);
}

void tandemvale::announceStatus(QLabel& statusLabel)
{
    // Before the window shows there is nothing to hear, and Qt 5.15's bridge,
    // told of a showing that early, never registers the application on the
    // bus: the whole window would stay out of a screen reader's reach.
    if (!statusLabel.isVisible())
        return;
    // The label has just told the bus its new name; showing the notification
    // now has a screen reader speak that name.
    QAccessibleEvent shown(&statusLabel, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
