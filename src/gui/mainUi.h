// The main window and the application's controller: it owns the form,
// applies the start mode and the theme, and runs every handler on the GUI
// thread.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "gui/CommandLine.h"
#include "gui/FileDialog.h"
#include "version.h"

class QLineEdit;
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
    // The command line as main() parsed it, the one reading of it: the
    // window applies exactly this mode and FILE.
    tandemvale::ParsedCommandLine commandLine;
    std::function<bool()> desktopIsDark;  // asked once, by the constructor
    // For tests: called on the GUI thread in the midst of every run, each
    // time an encryption or decryption reads its input and once per
    // generated password. Empty for the application.
    std::function<void()> whileRunning;
    static WindowEnvironment system(tandemvale::ParsedCommandLine commandLine);
};

class mainUi : public QMainWindow {
    Q_OBJECT

public:
    explicit mainUi(WindowEnvironment environment);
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
    void browseInto(QLineEdit& field);

    // The bodies of _encrypt, _decrypt and _passgen, which run them through
    // runAction.
    void encryptRun();
    void decryptRun();
    void passgenRun();
    // Runs `body` with the input that comes in meanwhile dropped, and turns
    // an allocation that fails into a message instead of a crash.
    void runAction(void (mainUi::*body)());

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
    std::function<void()> whileRunning;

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
