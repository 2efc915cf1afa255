/*
 * Records each request, then answers from a queued name once or from Qt's real dialog.
 */
#include "gui/FileDialog.h"

#include <QFileDialog>

QString FileDialog::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter)
{
    last = {caption, dir, filter};
    if (hasNextFileName) {
        // Cleared first, so a queued answer serves only one call.
        hasNextFileName = false;
        return nextFileName;
    }
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

void FileDialog::setNextFileName(const QString& fileName)
{
    nextFileName = fileName;
    hasNextFileName = true;
}
