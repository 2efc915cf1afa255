#include "gui/mainUi.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QShortcut>
#include <new>

#include "gui/AccessibleStatus.h"
#include "gui/DesktopAppearance.h"
#include "gui/QueuedInput.h"
#include "gui/StatusText.h"
#include "gui/Theme.h"
#include "gui/guiMain.h"

namespace {

// Shrinks every disabled tab to nothing, so a restricted start shows only
// the tabs that can be used.
const QString hideDisabledTabs =
    QStringLiteral("QTabBar::tab::disabled {width: 0; height: 0; margin: 0; padding: 0; border: none;} ");

constexpr int encryptTabIndex = 0;
constexpr int decryptTabIndex = 1;
constexpr int passTabIndex = 2;

constexpr bool runsOnMacOS()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

QFont vazir(int pointSize, bool black = false)
{
    QFont font;
    font.setFamily(QStringLiteral("Vazir"));
    font.setPointSize(pointSize);
    if (black)
        font.setWeight(QFont::Black);
    return font;
}

// The mode holds for the whole run: nothing enables these tabs again.
void hideTabs(QTabWidget& tabs, std::initializer_list<int> indexes)
{
    for (const int index : indexes)
        tabs.setTabEnabled(index, false);
    tabs.setStyleSheet(hideDisabledTabs);
}

// Fills the tab's path field when something (a file or a folder) exists at
// `file`, and puts the focus where the user goes next: the password field,
// or the browse button when there is still a file to choose.
void preparePathField(QLineEdit& pathField, QWidget& passwordField, QWidget& browseButton,
                      const QString& file)
{
    if (QFileInfo::exists(file)) {
        pathField.setText(file);
        passwordField.setFocus();
    } else {
        browseButton.setFocus();
    }
}

}  // namespace

void tandemvale::setUpApplication()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    // A font that fails to load is not reported: Qt then substitutes another
    // family for "Vazir".
    QFontDatabase::addApplicationFont(QStringLiteral(":/gfx/fonts/Vazir.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/gfx/fonts/Vazir-Black.ttf"));
}

WindowEnvironment WindowEnvironment::system(tandemvale::ParsedCommandLine commandLine)
{
    return {std::move(commandLine), &tandemvale::desktopIsDark, {}};
}

mainUi::mainUi(WindowEnvironment environment)
    : QMainWindow(nullptr)
{
    const tandemvale::ParsedCommandLine& commandLine = environment.commandLine;
    whileRunning = std::move(environment.whileRunning);

    themeFlg = false;
    setAcceptDrops(true);
    tandemvale::installStatusLineAccessibility();
    ui = std::make_unique<Ui_main>();
    ui->setupUi(this);
    leaveDropsToWindow();
    setFixedSize(width(), height());
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    hotSwitch = new QShortcut(QKeySequence(QStringLiteral("Ctrl+M")), this);
    connect(hotSwitch, &QShortcut::activated, this, &mainUi::_theme);

    if (runsOnMacOS()) {
        titleFontsize = 20;
        uiFontsize = 13;
        statusFontsize = 14;
    } else {
        titleFontsize = 15;
        uiFontsize = 10;
        statusFontsize = 11;
    }
    applyFonts();
    ui->titleLbl->setText(tandemvale::title);
    ui->verLbl->setText(QStringLiteral("v") + tandemvale::ver);

    // A FILE whose bytes are not text is not tried at all: through its text
    // the window would find its look-alike, if there is one.
    const QString fileArgument = QStringLiteral("FILE");
    const bool fileIsText = commandLine.isText(fileArgument);
    applyStartMode(commandLine.has(QStringLiteral("-e")), commandLine.has(QStringLiteral("-d")),
                   fileIsText ? commandLine.argument(fileArgument) : QString());

    // _theme applies the theme opposite to the flag, so the flag starts on
    // the other side of the wanted theme.
    const bool dark = environment.desktopIsDark && environment.desktopIsDark();
    themeFlg = !dark;
    _theme();

    showStatus(fileIsText ? QStringLiteral("Ready.") : statusText::asError(statusText::nameNotText()));
    ui->copyLbl->setText(QStringLiteral("\u00a9 ") + tandemvale::title);
    connectHandlers();
    setWindowTitle(tandemvale::title);

    buffersize = 65536;
    pppChars = QStringLiteral("!#%+23456789:=?@ABCDEFGHJKLMNPRSTUVWXYZabcdefghijkmnopqrstuvwxyz");
    upperChars = QStringLiteral("ABCDEFGHIJLKMNOPQRSTUVWXYZ");
    lowerChars = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    specialChars = QStringLiteral("`~@#$%^&*()_+-=[]\\{|}\"',.<>/?");
    numChars = QStringLiteral("01234567890");
}

mainUi::~mainUi() = default;

void mainUi::applyFonts()
{
    const struct {
        QWidget* widget;
        int pointSize;
        bool black;
    } fonts[] = {
        {ui->titleLbl, titleFontsize, true},  {ui->encFileInp, uiFontsize, false},
        {ui->encPassInp, uiFontsize, false},  {ui->encPassConfirmInp, uiFontsize, false},
        {ui->encDelCbox, uiFontsize, false},  {ui->encBrowseBtn, statusFontsize, false},
        {ui->decFileInp, uiFontsize, false},  {ui->decPassInp, uiFontsize, false},
        {ui->decDelCbox, uiFontsize, false},  {ui->decBrowseBtn, statusFontsize, false},
        {ui->lengthLbl, uiFontsize, false},   {ui->lengthSbox, uiFontsize, false},
        {ui->lowerCbox, uiFontsize, false},   {ui->numCbox, uiFontsize, false},
        {ui->pppCbox, uiFontsize, false},     {ui->upperCbox, uiFontsize, false},
        {ui->specialCbox, uiFontsize, false}, {ui->encClearBtn, uiFontsize, false},
        {ui->encBtn, uiFontsize, true},       {ui->decClearBtn, uiFontsize, false},
        {ui->decBtn, uiFontsize, true},       {ui->genClearBtn, uiFontsize, false},
        {ui->genBtn, uiFontsize, true},       {ui->copyLbl, uiFontsize, false},
        {ui->statusLbl, uiFontsize, false},   {ui->tabWidget, uiFontsize, false},
    };
    for (const auto& entry : fonts)
        entry.widget->setFont(vazir(entry.pointSize, entry.black));
}

void mainUi::applyStartMode(bool encryptMode, bool decryptMode, const QString& file)
{
    if (encryptMode) {
        hideTabs(*ui->tabWidget, {decryptTabIndex});
        preparePathField(*ui->encFileInp, *ui->encPassInp, *ui->encBrowseBtn, file);
    } else if (decryptMode) {
        // Disabling the current Encrypt tab moves the tab bar on to Decrypt.
        hideTabs(*ui->tabWidget, {encryptTabIndex, passTabIndex});
        preparePathField(*ui->decFileInp, *ui->decPassInp, *ui->decBrowseBtn, file);
    } else {
        ui->encBrowseBtn->setFocus();
    }
}

void mainUi::connectHandlers()
{
    connect(ui->encBrowseBtn, &QPushButton::clicked, this, &mainUi::_encBrowse);
    connect(ui->encClearBtn, &QPushButton::clicked, this, &mainUi::_clearall);
    connect(ui->encBtn, &QPushButton::clicked, this, &mainUi::_encrypt);
    connect(ui->decClearBtn, &QPushButton::clicked, this, &mainUi::_clearall);
    connect(ui->decBrowseBtn, &QPushButton::clicked, this, &mainUi::_decBrowse);
    connect(ui->decBtn, &QPushButton::clicked, this, &mainUi::_decrypt);
    connect(ui->genBtn, &QPushButton::clicked, this, &mainUi::_passgen);
    connect(ui->genClearBtn, &QPushButton::clicked, this, &mainUi::_clearall);
    connect(ui->pppCbox, &QCheckBox::toggled, this, &mainUi::_toggle);
}

void mainUi::_clearall()
{
    ui->encFileInp->setText(QString());
    ui->encPassInp->setText(QString());
    ui->encPassConfirmInp->setText(QString());
    ui->decFileInp->setText(QString());
    ui->decPassInp->setText(QString());
    ui->historyEdit->setPlainText(QString());
    showStatus(QStringLiteral("All fields cleared."));
}

void mainUi::leaveDropsToWindow()
{
    // A file manager's drag carries the file's URL as text too, and a text
    // field would take it as typed text: the URL would land in that one field
    // instead of filling both path fields. Every drop belongs to the window.
    const QList<QWidget*> fields{ui->encFileInp, ui->encPassInp, ui->encPassConfirmInp,
                                 ui->decFileInp, ui->decPassInp, ui->historyEdit};
    for (QWidget* field : fields)
        field->setAcceptDrops(false);
    for (QLineEdit* spinBoxText : ui->lengthSbox->findChildren<QLineEdit*>())
        spinBoxText->setAcceptDrops(false);
}

void mainUi::runAction(void (mainUi::*body)())
{
    tandemvale::runDroppingQueuedInput([this, body] {
        try {
            (this->*body)();
        } catch (const std::bad_alloc&) {
            showStatus(statusText::asError(statusText::notEnoughMemory()));
        }
    });
}

void mainUi::showStatus(const QString& text)
{
    ui->statusLbl->setText(text);
    // The owner line leaves its room to a message that would not fit beside
    // it, and a message too long even for the whole line keeps its full text
    // in a tool tip: the user must be able to read what went wrong.
    const QString plain = statusText::plain(text);
    const int textWidth = ui->statusLbl->fontMetrics().horizontalAdvance(plain);
    const QMargins margins = ui->horizontalLayout_2->contentsMargins();
    // The status frame spans the fixed-size window, laid out or not yet.
    const int lineWidth = width() - margins.left() - margins.right();
    ui->copyLbl->setVisible(textWidth <= lineWidth - ui->copyLbl->minimumWidth());
    ui->statusLbl->setToolTip(textWidth > lineWidth ? plain : QString());
    tandemvale::announceStatus(*ui->statusLbl);
}

void mainUi::passPaletteOnToWidgets()
{
    // Until the event loop runs, Qt does not hand a new application palette
    // to widgets that exist already, and the first theme is applied from the
    // constructor: without this the window would start dark with light
    // fields and buttons. Once the loop runs this repeats what Qt does.
    QEvent paletteChange(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(this, &paletteChange);
    for (QWidget* widget : findChildren<QWidget*>())
        QCoreApplication::sendEvent(widget, &paletteChange);
}

void mainUi::_theme()
{
    const tandemvale::Theme next = themeFlg ? tandemvale::Theme::Light : tandemvale::Theme::Dark;
    // The palette goes in first, then the sheet that paints over it.
    QApplication::setPalette(tandemvale::themePalette(next));
    passPaletteOnToWidgets();
    setStyleSheet(tandemvale::themeStyleSheet(next));
    themeFlg = !themeFlg;
}
