#pragma once

#include <QString>

class QWidget;

// The open-file dialog behind the browse buttons. Tests queue the answer of
// the next call with setNextFileName, so no real dialog ever opens there, and
// read back what the window asked for with lastRequest.
class FileDialog {
public:
    struct Request {
        QString caption;
        QString dir;
        QString filter;
    };

    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter);

    // The next call returns `fileName` (an empty text acts as a cancel)
    // instead of showing a dialog.
    void setNextFileName(const QString& fileName);

    const Request& lastRequest() const noexcept { return last; }

private:
    QString nextFileName;
    bool hasNextFileName = false;
    Request last;
};
