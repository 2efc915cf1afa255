#pragma once

#include <QString>

class QWidget;

// The open-file dialog behind the browse buttons. Tests queue the answer of
// the next call with setNextFileName, so no real dialog ever opens there.
class FileDialog {
public:
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter);

    // The next call returns `fileName` (an empty text acts as a cancel)
    // instead of showing a dialog.
    void setNextFileName(const QString& fileName);

private:
    QString nextFileName;
    bool hasNextFileName = false;
};
