// Choosing the file: the browse buttons fill their own tab's path field, a
// file dropped anywhere on the window fills both. A name that is not text is
// refused with a word, never replaced by its look-alike.
#include "gui/mainUi.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "gui/LocalNames.h"
#include "gui/StatusText.h"
#include "gui/guiMain.h"

namespace {

bool carriesUrls(const QDropEvent& event)
{
    return event.mimeData() != nullptr && event.mimeData()->hasUrls();
}

QString withoutTrailingWhiteSpace(QString text)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

}  // namespace

void mainUi::_encBrowse()
{
    browseInto(*ui->encFileInp);
}

void mainUi::_decBrowse()
{
    browseInto(*ui->decFileInp);
}

// Asks the dialog for a file and puts it into `field`; a cancel, or a name
// where nothing exists, leaves the field as it was. A name that may be a
// look-alike empties the field, so no earlier choice stands in for it.
void mainUi::browseInto(QLineEdit& field)
{
    const QString chosen =
        dialog.getOpenFileName(this, QStringLiteral("Open..."), QDir::homePath(), QStringLiteral("(*.*)"));
    if (chosen.isEmpty())
        return;
    if (!tandemvale::textNamesOnlyItself(chosen)) {
        field.clear();
        showStatus(statusText::asError(statusText::nameNotText()));
        return;
    }
    if (QFileInfo::exists(chosen))
        field.setText(chosen);
}

void mainUi::dragEnterEvent(QDragEnterEvent* event)
{
    if (carriesUrls(*event))
        event->accept();
    else
        event->ignore();
}

void mainUi::dragMoveEvent(QDragMoveEvent* event)
{
    if (!carriesUrls(*event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void mainUi::dropEvent(QDropEvent* event)
{
    if (!carriesUrls(*event)) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Only the first of several dropped files is used; folders and anything
    // that is not a local regular file (links to one count) change nothing.
    // Both fields are emptied as for a file that is gone: neither keeps an
    // earlier file that could be taken for the one dropped.
    if (urls.first().isLocalFile() && !tandemvale::urlPathSurvivesAsText(urls.first())) {
        ui->encFileInp->clear();
        ui->decFileInp->clear();
        showStatus(statusText::asError(statusText::nameNotText()));
        return;
    }
    const QString path = urls.first().toLocalFile();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        _dropOpen(path);
}

void mainUi::_dropOpen(const QString& name)
{
    ui->encFileInp->clear();
    ui->decFileInp->clear();
    const QString path = withoutTrailingWhiteSpace(QString(name).remove(QStringLiteral("file://")));
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    ui->encFileInp->setText(path);
    ui->decFileInp->setText(path);
}
