// The main window and the application's controller: it owns the form,
// applies the start mode and the theme, and runs every handler on the GUI
// thread.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "gui/FileDialog.h"
#include "version.h"

class QShortcut;
class Ui_main;

namespace tandemvale {
// The product's title (window and banner) and version.
inline const QString title = QStringLiteral("Orvelle Tandemvale");
inline const QString ver = QStringLiteral(TANDEMVALE_VERSION);

// Gives the application object its "Fusion" style and registers the two
// embedded fonts; main() calls it before it builds the window.
void setUpApplication();
}  // namespace tandemvale

// What the window takes from the world outside at start-up. Tests replace
// any of it; `system()` is what the application uses.
struct WindowEnvironment {
    QStringList arguments;                // program name first, as main() gets them
    std::function<bool()> desktopIsDark;  // asked once, by the constructor
    static WindowEnvironment system();
};

class mainUi : public QMainWindow {
    Q_OBJECT

public:
    explicit mainUi(WindowEnvironment environment = WindowEnvironment::system());
    ~mainUi() override;

    // The browse buttons ask this; tests queue the next answer on it.
    FileDialog& fileDialog() noexcept { return dialog; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void _clearall();
    void _theme();
    void _encrypt();
    void _decrypt();
    void _encBrowse();
    void _decBrowse();
    void _toggle();
    void _passgen();

private:
    void _dropOpen(const QString& name);

    void applyFonts();
    void applyStartMode(bool encryptMode, bool decryptMode, const QString& file);
    void connectHandlers();
    void passPaletteOnToWidgets();
    void leaveDropsToWindow();
    void showStatus(const QString& text);

    bool themeFlg = false;
    std::unique_ptr<Ui_main> ui;
    QShortcut* hotSwitch = nullptr;  // owned by the window
    int titleFontsize = 15;
    int uiFontsize = 10;
    int statusFontsize = 11;
    FileDialog dialog;

    // Set afresh by every encrypt or decrypt run.
    bool fail = false;
    qint64 encFileSize = 0;

    int buffersize = 0;
    QString pppChars;
    QString upperChars;
    QString lowerChars;
    QString specialChars;
    QString numChars;
    QString chars;  // the generator's pool, rebuilt on every press
};
