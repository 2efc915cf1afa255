// The Designer form on its own (Ui_main on a bare QMainWindow): the widget
// tree, names, classes, geometry, fonts, texts, layouts and initial states,
// before the controller changes anything.
#include <QAccessible>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QTranslator>
#include <functional>
#include <memory>

#include "WindowTestSupport.h"
#include "gui/mainUi.h"
#include "gui/guiMain.h"

namespace {

// A fresh bare window with the form built into it.
struct Form {
    // Declared before ui, so it is built first and setupUi can build the form into it. Every
    // widget and layout of the form becomes its descendant, which lets the tests find each one by
    // object name.
    QMainWindow window;
    Ui_main ui;
    // Each test builds its own Form, so no change made by one test is seen by the next.
    Form() { ui.setupUi(&window); }
};

// How the form sets a widget's font: "" none, "Vazir" family only,
// "Vazir 10" family and size, "Vazir 10 bold" / "Vazir 10 regular" with the
// weight too, "Vazir PreferDefault" family and style strategy.
struct FontSpec {
    // Empty when the spec names no family. widgetTree then expects the widget's font to equal its
    // parent's font exactly.
    QString family;
    // The value -1 here, and in weight below, means the spec gave none. widgetTree then expects
    // the value the widget inherits from its parent.
    int pointSize = -1;
    int weight = -1;
    // Set only by the word PreferDefault. widgetTree then checks that the style strategy was set
    // explicitly and that it equals QFont::PreferDefault.
    bool preferDefault = false;

    // Splits on spaces, skipping empty words, and sorts each word. Any integer becomes the point
    // size, and a later integer overwrites an earlier one. "bold" and "regular" set the weight,
    // and "PreferDefault" sets the flag. Every other word joins the family, separated by single
    // spaces. So "Courier New" gives family "Courier New" with no size or weight, and "Vazir 10
    // bold" gives family Vazir, size 10 and weight QFont::Bold. An empty text leaves every field
    // at its default.
    static FontSpec parse(const QString& text)
    {
        FontSpec wanted;
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& word : words) {
            bool isNumber = false;
            const int number = word.toInt(&isNumber);
            if (isNumber)
                wanted.pointSize = number;
            else if (word == QLatin1String("bold"))
                wanted.weight = QFont::Bold;
            else if (word == QLatin1String("regular"))
                wanted.weight = QFont::Normal;
            else if (word == QLatin1String("PreferDefault"))
                wanted.preferDefault = true;
            else
                wanted.family += (wanted.family.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        return wanted;
    }
};

// Turns a layout item into a string that can be compared. A widget becomes its object name. A
// spacer becomes its size hint followed by its horizontal and vertical policies as numbers.
// Anything else, such as a nested layout, becomes "?", so unexpected nesting shows up as a
// mismatch.
QString describe(QLayoutItem* item)
{
    if (QWidget* widget = item->widget())
        return widget->objectName();
    if (QSpacerItem* spacer = item->spacerItem()) {
        const QSizePolicy policy = spacer->sizePolicy();
        // The policies are written as plain integers, which is why layouts_data builds its
        // expected spacer strings from the QString::number constants further down.
        return QStringLiteral("spacer %1x%2 %3/%4")
            .arg(spacer->sizeHint().width())
            .arg(spacer->sizeHint().height())
            .arg(policy.horizontalPolicy())
            .arg(policy.verticalPolicy());
    }
    return QStringLiteral("?");
}

// Lists only the layout's direct items, in index order. Nested layouts are not descended into.
QStringList itemsOf(QLayout* layout)
{
    QStringList items;
    for (int i = 0; i < layout->count(); ++i)
        items << describe(layout->itemAt(i));
    return items;
}

// The keyboard focus chain of a tab page, restricted to the page's own
// children: without an explicit tab order it is the creation order.
QStringList focusChainOf(QWidget* page)
{
    QStringList chain;
    // The window's focus chain is circular, so following nextInFocusChain from the page ends when
    // it comes back to the page. The chain also passes through widgets of the other pages and of
    // the window, so only direct children of this page are kept. Focus policy is not looked at,
    // which lets a NoFocus label appear here.
    for (QWidget* widget = page->nextInFocusChain(); widget != page; widget = widget->nextInFocusChain()) {
        if (widget->parentWidget() == page)
            chain << widget->objectName();
    }
    return chain;
}

// Marks every text looked up in the context "main".
class MarkingTranslator : public QTranslator {
public:
    // Overrides the full translate signature so it is the one Qt calls. Returning an empty string
    // for any other context means this translator has no text there, and the source text is used
    // instead.
    QString translate(const char* context, const char* sourceText, const char* = nullptr,
                      int = -1) const override
    {
        if (qstrcmp(context, "main") != 0)
            return {};
        // Wraps each source text in angle brackets, so a test can tell a translated text from one
        // that bypassed translation.
        return QStringLiteral("<%1>").arg(QString::fromUtf8(sourceText));
    }
    // A QTranslator with no loaded file reports itself empty; this one claims to hold texts
    // because it answers every lookup in its context.
    bool isEmpty() const override { return false; }
};

// Expected spacer descriptions are built from these constants, so they match the integer form that
// describe writes for each QSizePolicy::Policy.
const QString fixedPolicy = QString::number(QSizePolicy::Fixed);
const QString minimumPolicy = QString::number(QSizePolicy::Minimum);
const QString expandingPolicy = QString::number(QSizePolicy::Expanding);

}  // namespace

// Registers QMargins so it can be a column type in layouts_data and be read back with QFETCH.
Q_DECLARE_METATYPE(QMargins)

class FormTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test builds any form.
    void initTestCase() { tandemvale::setUpApplication(); }

    void widgetTree_data();
    void widgetTree();
    void layouts_data();
    void layouts();
    void initialStates();
    void windowProperties();
    void tabPages();
    void tabOrderFollowsCreation();
    void textsAreTranslatedInContextMain();
    void accessibleNames_data();
    void accessibleNames();
    void everyFocusableControlIsNamed();
    void accessibleNamesAreTranslatedInContextMain();
    void controllerWindowSharesTheSpace();
};

// One row per widget, with the widget's object name as the data tag. widgetTree finds each widget
// through that tag.
void FormTest::widgetTree_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");  // null: placed by a layout
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("text");  // label, button or check box text; placeholder of a line edit
    QTest::addColumn<QSize>("minimumSize");
    QTest::addColumn<QSize>("maximumSize");

    // These are the limits Qt gives a widget when none are set. A row using them asserts that the
    // form leaves the size limits untouched.
    const QSize noMinimum(0, 0);
    const QSize noMaximum(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Shorthand so every row's tag is an object name, which widgetTree reads back with
    // QTest::currentDataTag.
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    row("centralwidget") << "QWidget"
                         << "main" << QRect() << ""
                         << "" << noMinimum << noMaximum;
    row("banner") << "QFrame"
                  << "centralwidget" << QRect() << ""
                  << "" << QSize(0, 81) << QSize(QWIDGETSIZE_MAX, 81);
    row("logoLbl") << "QLabel"
                   << "banner" << QRect() << "Vazir"
                   << "" << QSize(61, 61) << QSize(61, 61);
    row("titleFrm") << "QFrame"
                    << "banner" << QRect() << ""
                    << "" << noMinimum << noMaximum;
    row("titleLbl") << "QLabel"
                    << "titleFrm" << QRect() << "Vazir 15 bold"
                    << "Title" << noMinimum << QSize(QWIDGETSIZE_MAX, 25);
    row("verLbl") << "QLabel"
                  << "titleFrm" << QRect() << "Vazir 10"
                  << "1.0.0" << noMinimum << noMaximum;
    row("contentFrm") << "QFrame"
                      << "centralwidget" << QRect() << ""
                      << "" << noMinimum << noMaximum;
    row("tabWidget") << "QTabWidget"
                     << "contentFrm" << QRect() << "Vazir 8"
                     << "" << noMinimum << noMaximum;

    // Only this check box sets a style strategy. Its counterpart on the decrypt tab, decDelCbox,
    // has the family alone.
    row("encDelCbox") << "QCheckBox"
                      << "encryptTab" << QRect(10, 90, 141, 21) << "Vazir PreferDefault"
                      << "Delete Source" << noMinimum << noMaximum;
    row("encFileInp") << "QLineEdit"
                      << "encryptTab" << QRect(10, 10, 311, 31) << "Vazir"
                      << "Select a file to encrypt..." << noMinimum << noMaximum;
    row("encBtn") << "QPushButton"
                  << "encryptTab" << QRect(291, 90, 81, 41) << "Vazir 10 bold"
                  << "Encrypt" << noMinimum << noMaximum;
    row("encBrowseBtn") << "QPushButton"
                        << "encryptTab" << QRect(330, 9, 41, 33) << "Vazir 10"
                        << "..." << noMinimum << noMaximum;
    row("encPassInp") << "QLineEdit"
                      << "encryptTab" << QRect(10, 50, 181, 31) << "Vazir"
                      << "Password..." << noMinimum << noMaximum;
    row("encPassConfirmInp") << "QLineEdit"
                             << "encryptTab" << QRect(200, 50, 171, 31) << "Vazir"
                             << "Confirm Password..." << noMinimum << noMaximum;
    row("encClearBtn") << "QPushButton"
                       << "encryptTab" << QRect(199, 90, 81, 41) << "Vazir 10 regular"
                       << "Clear All" << noMinimum << noMaximum;

    row("decDelCbox") << "QCheckBox"
                      << "decryptTab" << QRect(10, 90, 141, 21) << "Vazir"
                      << "Delete Source" << noMinimum << noMaximum;
    row("decBtn") << "QPushButton"
                  << "decryptTab" << QRect(291, 90, 81, 41) << "Vazir 10 bold"
                  << "Decrypt" << noMinimum << noMaximum;
    row("decPassInp") << "QLineEdit"
                      << "decryptTab" << QRect(10, 50, 361, 31) << "Vazir"
                      << "Password..." << noMinimum << noMaximum;
    row("decFileInp") << "QLineEdit"
                      << "decryptTab" << QRect(10, 10, 311, 31) << "Vazir"
                      << "Select a file to decrypt..." << noMinimum << noMaximum;
    row("decBrowseBtn") << "QPushButton"
                        << "decryptTab" << QRect(330, 9, 41, 33) << "Vazir 10"
                        << "..." << noMinimum << noMaximum;
    row("decClearBtn") << "QPushButton"
                       << "decryptTab" << QRect(199, 90, 81, 41) << "Vazir 10 regular"
                       << "Clear All" << noMinimum << noMaximum;

    row("lowerCbox") << "QCheckBox"
                     << "passTab" << QRect(10, 40, 81, 21) << "Vazir"
                     << "Lower" << noMinimum << noMaximum;
    row("numCbox") << "QCheckBox"
                   << "passTab" << QRect(10, 70, 81, 21) << "Vazir"
                   << "Numbers" << noMinimum << noMaximum;
    row("upperCbox") << "QCheckBox"
                     << "passTab" << QRect(100, 40, 91, 21) << "Vazir"
                     << "Upper" << noMinimum << noMaximum;
    row("specialCbox") << "QCheckBox"
                       << "passTab" << QRect(100, 70, 91, 21) << "Vazir"
                       << "Special" << noMinimum << noMaximum;
    // The family is given without a size, so widgetTree expects the point size inherited from
    // passTab.
    row("historyEdit") << "QTextEdit"
                       << "passTab" << QRect(200, 10, 171, 71) << "Courier New"
                       << "" << noMinimum << noMaximum;
    row("pppCbox") << "QCheckBox"
                   << "passTab" << QRect(10, 100, 181, 21) << "Vazir"
                   << "Use PPP Set" << noMinimum << noMaximum;
    row("genBtn") << "QPushButton"
                  << "passTab" << QRect(291, 90, 81, 41) << "Vazir 10 bold"
                  << "Generate" << noMinimum << noMaximum;
    row("genClearBtn") << "QPushButton"
                       << "passTab" << QRect(199, 90, 81, 41) << "Vazir 10 regular"
                       << "Clear All" << noMinimum << noMaximum;
    row("lengthLbl") << "QLabel"
                     << "passTab" << QRect(10, 10, 111, 21) << "Vazir"
                     << "Password Length" << noMinimum << noMaximum;
    row("lengthSbox") << "QSpinBox"
                      << "passTab" << QRect(130, 10, 61, 21) << "Vazir"
                      << "" << noMinimum << noMaximum;

    row("statusFrm") << "QFrame"
                     << "centralwidget" << QRect() << "Vazir 10"
                     << "" << QSize(0, 31) << QSize(QWIDGETSIZE_MAX, 31);
    row("statusLbl") << "QLabel"
                     << "statusFrm" << QRect() << "Vazir 10"
                     << "Ready." << noMinimum << noMaximum;
    // Here the minimum width, 150, is larger than the maximum width, 131.
    // controllerWindowSharesTheSpace checks which one the laid-out label ends up with.
    row("copyLbl") << "QLabel"
                   << "statusFrm" << QRect() << "Vazir 10" << QString::fromUtf8("\u00a9 Orvelle Tandemvale")
                   << QSize(150, 0) << QSize(131, QWIDGETSIZE_MAX);
}

void FormTest::widgetTree()
{
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, font);
    QFETCH(QString, text);
    QFETCH(QSize, minimumSize);
    QFETCH(QSize, maximumSize);

    // Builds a fresh form and requires exactly one widget with the tag's name, so a duplicated
    // object name fails. The class is compared by meta-object name, so a subclass would not pass
    // as its base class.
    const Form form;
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const QList<QWidget*> matches = form.window.findChildren<QWidget*>(name);
    QCOMPARE(matches.size(), 1);
    QWidget* widget = matches.first();

    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    // A null rectangle marks a widget placed by a layout, whose geometry depends on the layout and
    // is not checked here.
    if (!geometry.isNull())
        QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->minimumSize(), minimumSize);
    QCOMPARE(widget->maximumSize(), maximumSize);

    const FontSpec wanted = FontSpec::parse(font);
    const QFont& parentFont = widget->parentWidget()->font();
    // With no family in the spec, the whole font must equal the parent's, which also rules out an
    // explicit size or weight on the widget.
    if (wanted.family.isEmpty()) {
        QCOMPARE(widget->font(), parentFont);
    } else {
        QCOMPARE(widget->font().family(), wanted.family);
        // Without a size of its own the widget takes its parent's.
        QCOMPARE(widget->font().pointSize(),
                 wanted.pointSize > 0 ? wanted.pointSize : parentFont.pointSize());
        // A spec without a weight falls back to the parent's weight.
        QCOMPARE(widget->font().weight(), wanted.weight >= 0 ? wanted.weight : parentFont.weight());
        // Bold must be true exactly when the spec says "bold". So "regular", or a spec with no
        // weight, requires a weight that is not bold.
        QCOMPARE(widget->font().bold(), wanted.weight == QFont::Bold);
        // The resolve bit records whether the style strategy was set on this font rather than
        // inherited. A spec without PreferDefault therefore requires it to be left unset.
        QCOMPARE(bool(fontResolveMask(widget->font()) & QFont::StyleStrategyResolved), wanted.preferDefault);
        if (wanted.preferDefault)
            QCOMPARE(widget->font().styleStrategy(), QFont::PreferDefault);
    }

    // QAbstractButton covers both push buttons and check boxes. For a line edit the text column is
    // its placeholder, and its actual text must start empty. Other classes, such as frames, have
    // no text checked.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::AutoText);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QCOMPARE(edit->placeholderText(), text);
        QCOMPARE(edit->text(), QString());
    }
}

// Each tag is a layout's object name. layouts finds the layout through that tag among all children
// of the window.
void FormTest::layouts_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("ownerName");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("spacing");  // -1: left to the style
    QTest::addColumn<QStringList>("items");

    // The banner spacer appears on both sides of logoLbl, and the title spacer appears above and
    // below the two title labels, so each row repeats the same string.
    const QString bannerSpacer = QStringLiteral("spacer 11x20 %1/%2").arg(fixedPolicy, minimumPolicy);
    const QString titleSpacer = QStringLiteral("spacer 20x18 %1/%2").arg(minimumPolicy, expandingPolicy);

    QTest::newRow("verticalLayout") << "QVBoxLayout"
                                    << "centralwidget" << QMargins(0, 0, 0, 0) << 0
                                    << QStringList{"banner", "contentFrm", "statusFrm"};
    QTest::newRow("horizontalLayout") << "QHBoxLayout"
                                      << "banner" << QMargins(0, 0, 0, 0) << 0
                                      << QStringList{bannerSpacer, "logoLbl", bannerSpacer, "titleFrm"};
    QTest::newRow("verticalLayout_2") << "QVBoxLayout"
                                      << "titleFrm" << QMargins(0, 0, 0, 0) << 6
                                      << QStringList{titleSpacer, "titleLbl", "verLbl", titleSpacer};
    QTest::newRow("horizontalLayout_3")
        << "QHBoxLayout"
        << "contentFrm" << QMargins(9, -1, 7, 0) << -1 << QStringList{"tabWidget"};
    QTest::newRow("horizontalLayout_2")
        << "QHBoxLayout"
        << "statusFrm" << QMargins(10, 0, 10, 0) << 0 << QStringList{"statusLbl", "copyLbl"};
}

void FormTest::layouts()
{
    QFETCH(QString, className);
    QFETCH(QString, ownerName);
    QFETCH(QMargins, margins);
    QFETCH(int, spacing);
    QFETCH(QStringList, items);

    const Form form;
    auto* layout = form.window.findChild<QLayout*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(layout);
    QCOMPARE(QString::fromLatin1(layout->metaObject()->className()), className);
    QCOMPARE(layout->parentWidget()->objectName(), ownerName);
    // Requires the layout to be the one installed on its owner, not just a child layout somewhere
    // inside it.
    QCOMPARE(layout->parentWidget()->layout(), layout);
    QCOMPARE(itemsOf(layout), items);

    // -1 asks for the style's value, which the layout then reports.
    const QMargins actual = layout->contentsMargins();
    QStyle* style = layout->parentWidget()->style();
    // Only the top margin may be -1 in the data. The other three sides are compared exactly as
    // written.
    QCOMPARE(actual.left(), margins.left());
    QCOMPARE(actual.top(),
             margins.top() >= 0 ? margins.top() : style->pixelMetric(QStyle::PM_LayoutTopMargin));
    QCOMPARE(actual.right(), margins.right());
    QCOMPARE(actual.bottom(), margins.bottom());
    if (spacing >= 0)
        QCOMPARE(layout->spacing(), spacing);
}

// Checks states the form sets on its own. The four character-class boxes start checked but
// disabled, while pppCbox starts checked and enabled.
void FormTest::initialStates()
{
    const Form form;
    const Ui_main& ui = form.ui;

    QCOMPARE(ui.encDelCbox->isChecked(), false);
    QCOMPARE(ui.decDelCbox->isChecked(), false);
    for (QCheckBox* classBox : {ui.lowerCbox, ui.numCbox, ui.upperCbox, ui.specialCbox}) {
        QVERIFY2(classBox->isChecked(), qPrintable(classBox->objectName()));
        QVERIFY2(!classBox->isEnabled(), qPrintable(classBox->objectName()));
    }
    QVERIFY(ui.pppCbox->isChecked());
    QVERIFY(ui.pppCbox->isEnabled());

    // The three password fields hide their input, while the two file path fields show it.
    for (QLineEdit* password : {ui.encPassInp, ui.encPassConfirmInp, ui.decPassInp})
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    for (QLineEdit* path : {ui.encFileInp, ui.decFileInp})
        QCOMPARE(path->echoMode(), QLineEdit::Normal);

    QCOMPARE(ui.lengthSbox->minimum(), 1);
    QCOMPARE(ui.lengthSbox->maximum(), 99);
    QCOMPARE(ui.lengthSbox->value(), 10);

    QVERIFY(ui.historyEdit->toPlainText().isEmpty());
    QVERIFY(ui.historyEdit->isReadOnly());
    QVERIFY(!ui.historyEdit->isUndoRedoEnabled());
    QVERIFY(!ui.historyEdit->acceptRichText());

    QVERIFY(ui.logoLbl->hasScaledContents());
    // Qt::ReturnByValue selects the overload that returns the pixmap itself rather than a pointer.
    // The size is that of the image the form loads, which hasScaledContents fits into the 61 by 61
    // label.
    QVERIFY(ui.logoLbl->pixmap(Qt::ReturnByValue).size() == QSize(256, 256));
    QCOMPARE(ui.banner->layoutDirection(), Qt::LeftToRight);
    for (QFrame* frame : {ui.banner, ui.titleFrm, ui.contentFrm, ui.statusFrm}) {
        QCOMPARE(frame->frameShape(), QFrame::NoFrame);
        QCOMPARE(frame->frameShadow(), QFrame::Raised);
        QCOMPARE(frame->lineWidth(), 0);
    }
    // Masks off the vertical bits, so only the horizontal alignment is compared.
    QCOMPARE(ui.copyLbl->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignTrailing);
}

void FormTest::windowProperties()
{
    const Form form;
    const QMainWindow& window = form.window;
    QCOMPARE(window.objectName(), QStringLiteral("main"));
    // The starting height, 299, is above the minimum height, 289, so the window starts with some
    // room to shrink vertically.
    QCOMPARE(window.size(), QSize(403, 299));
    QCOMPARE(window.minimumSize(), QSize(403, 289));
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(window.windowTitle(), QStringLiteral("MainWindow"));
    QCOMPARE(window.centralWidget(), form.ui.centralwidget);
    QCOMPARE(window.windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
    QCOMPARE(window.styleSheet(),
             QStringLiteral("QFrame#banner {background-color: qlineargradient(x1:0 y1:0, x2:0 y2:1, "
                            "stop:0 #c9c9c9, stop:1 #F0F0F0); border-radius: 0px;}\n"
                            "QLabel#titleLbl {color: rgb(68,68,68);}\n"
                            "QLabel#verLbl {color: rgb(68,68,68);}"));
    // The form adds no menu bar, status bar or tool bar. A later change to the form that adds one
    // changes the space left to the central widget.
    QVERIFY(!window.findChild<QMenuBar*>());
    QVERIFY(!window.findChild<QStatusBar*>());
    QVERIFY(!window.findChild<QToolBar*>());
}

void FormTest::tabPages()
{
    const Form form;
    const QTabWidget& tabs = *form.ui.tabWidget;
    QCOMPARE(tabs.count(), 3);
    const QStringList pages{"encryptTab", "decryptTab", "passTab"};
    const QStringList titles{"Encrypt", "Decrypt", "Pass Gen"};
    for (int index = 0; index < tabs.count(); ++index) {
        QCOMPARE(tabs.widget(index)->objectName(), pages.at(index));
        QCOMPARE(QString::fromLatin1(tabs.widget(index)->metaObject()->className()),
                 QStringLiteral("QWidget"));
        // The pages carry no layout, which is why their children have fixed geometries in
        // widgetTree_data.
        QVERIFY(!tabs.widget(index)->layout());
        QCOMPARE(tabs.tabText(index), titles.at(index));
        QVERIFY(tabs.isTabEnabled(index));
    }
    // The form opens on the first page, the encrypt tab.
    QCOMPARE(tabs.currentIndex(), 0);
}

void FormTest::tabOrderFollowsCreation()
{
    const Form form;
    // Expected chains follow creation order, not screen position. For example, encFileInp sits
    // above encDelCbox on the page yet comes after it in the chain.
    QCOMPARE(focusChainOf(form.ui.encryptTab),
             (QStringList{"encDelCbox", "encFileInp", "encBtn", "encBrowseBtn", "encPassInp",
                          "encPassConfirmInp", "encClearBtn"}));
    QCOMPARE(focusChainOf(form.ui.decryptTab), (QStringList{"decDelCbox", "decBtn", "decPassInp",
                                                            "decFileInp", "decBrowseBtn", "decClearBtn"}));
    QCOMPARE(focusChainOf(form.ui.passTab),
             (QStringList{"lowerCbox", "numCbox", "upperCbox", "specialCbox", "historyEdit", "pppCbox",
                          "genBtn", "genClearBtn", "lengthLbl", "lengthSbox"}));
    // lengthLbl is in the chain above because focusChainOf ignores focus policy, but it never
    // takes focus itself.
    QCOMPARE(form.ui.lengthLbl->focusPolicy(), Qt::NoFocus);
}

void FormTest::textsAreTranslatedInContextMain()
{
    MarkingTranslator translator;
    // The translator is installed only while the form is built, because setupUi fetches its texts
    // at that time. Removing it before the checks shows that the texts were stored during
    // construction, and keeps later tests free of it.
    QCoreApplication::installTranslator(&translator);
    const Form form;
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(form.window.windowTitle(), QStringLiteral("<MainWindow>"));
    QCOMPARE(form.ui.encBtn->text(), QStringLiteral("<Encrypt>"));
    QCOMPARE(form.ui.lengthLbl->text(), QStringLiteral("<Password Length>"));
    QCOMPARE(form.ui.decFileInp->placeholderText(), QStringLiteral("<Select a file to decrypt...>"));
    QCOMPARE(form.ui.tabWidget->tabText(2), QStringLiteral("<Pass Gen>"));
    QCOMPARE(form.ui.statusLbl->text(), QStringLiteral("<Ready.>"));
}

// Each tag is a control's object name, looked up again by accessibleNames.
void FormTest::accessibleNames_data()
{
    QTest::addColumn<QString>("accessibleName");

    // What assistive technology calls each control. The form names those
    // whose look says nothing to a screen reader (fields known only by their
    // placeholder, "..." buttons, the logo); the others go by their text.
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    row("logoLbl") << "Orvelle Tandemvale logo";
    row("tabWidget") << "Tasks";
    row("encDelCbox") << "Delete Source";
    row("encFileInp") << "File to encrypt";
    row("encBtn") << "Encrypt";
    row("encBrowseBtn") << "Browse for the file to encrypt";
    row("encPassInp") << "Password";
    row("encPassConfirmInp") << "Confirm password";
    row("encClearBtn") << "Clear All";
    row("decDelCbox") << "Delete Source";
    row("decBtn") << "Decrypt";
    row("decPassInp") << "Password";
    row("decFileInp") << "File to decrypt";
    row("decBrowseBtn") << "Browse for the file to decrypt";
    row("decClearBtn") << "Clear All";
    row("lowerCbox") << "Lower";
    row("numCbox") << "Numbers";
    row("upperCbox") << "Upper";
    row("specialCbox") << "Special";
    row("historyEdit") << "Generated passwords";
    row("pppCbox") << "Use PPP Set";
    row("genBtn") << "Generate";
    row("genClearBtn") << "Clear All";
    row("lengthSbox") << "Password length";
}

void FormTest::accessibleNames()
{
    QFETCH(QString, accessibleName);

    const Form form;
    auto* widget = form.window.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget);
    // Reads the name through QAccessible, as a screen reader would. This covers both names the
    // form sets explicitly and names Qt derives from a control's text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
}

void FormTest::everyFocusableControlIsNamed()
{
    // Walks the tree that assistive technology walks, so the controls that Qt
    // makes inside the form's widgets count too: the tab bar, its three tabs
    // and its two scroll buttons, beside the form's own 23.
    const Form form;
    int focusable = 0;
    // Held in a std::function so the lambda can call itself for each child.
    std::function<void(QAccessibleInterface&)> visit = [&](QAccessibleInterface& node) {
        if (node.state().focusable) {
            ++focusable;
            const QString name = node.text(QAccessible::Name);
            // Dots and surrounding spaces are stripped before the emptiness check, so a control
            // named only "..." counts as unnamed.
            const QString spoken = QString(name).remove(QLatin1Char('.')).trimmed();
            // Tabs and scroll buttons are parts of the tab bar, not objects.
            const QString what = node.object() ? node.object()->objectName() : QStringLiteral("a part");
            QVERIFY2(!spoken.isEmpty(),
                     qPrintable(what + QStringLiteral(" is named \"") + name + QStringLiteral("\"")));
        }
        for (int index = 0; index < node.childCount(); ++index) {
            // A child interface may be null, and such a child is skipped rather than visited.
            if (QAccessibleInterface* child = node.child(index))
                visit(*child);
        }
    };
    // The Form is const, but the interface lookup takes a non-const object, hence the cast. The
    // walk starts at the window, so every descendant is reached.
    visit(*QAccessible::queryAccessibleInterface(const_cast<QMainWindow*>(&form.window)));
    // Adding a focusable control, or making one unfocusable, changes this count.
    QCOMPARE(focusable, 29);
}

void FormTest::accessibleNamesAreTranslatedInContextMain()
{
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    const Form form;
    QCoreApplication::removeTranslator(&translator);

    // These three names are set by the form itself, not derived from visible text, so they must go
    // through the translator in context main just like the texts do.
    QCOMPARE(form.ui.encBrowseBtn->accessibleName(), QStringLiteral("<Browse for the file to encrypt>"));
    QCOMPARE(form.ui.historyEdit->accessibleName(), QStringLiteral("<Generated passwords>"));
    QCOMPARE(form.ui.logoLbl->accessibleName(), QStringLiteral("<Orvelle Tandemvale logo>"));
}

void FormTest::controllerWindowSharesTheSpace()
{
    // Uses the controller's window rather than a bare Form, and shows it so the layouts actually
    // run.
    const std::unique_ptr<mainUi> window = makeTestWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // The central vertical layout shares the 299-pixel height with no margins or spacing: banner 0
    // to 81, contentFrm 81 to 268 (81 + 187), statusFrm 268 to 299 (268 + 31).
    QCOMPARE(widgetNamed<QWidget>(*window, "centralwidget").geometry(), QRect(0, 0, 403, 299));
    QCOMPARE(widgetNamed<QFrame>(*window, "banner").geometry(), QRect(0, 0, 403, 81));
    QCOMPARE(widgetNamed<QFrame>(*window, "contentFrm").geometry(), QRect(0, 81, 403, 187));
    QCOMPARE(widgetNamed<QFrame>(*window, "statusFrm").geometry(), QRect(0, 268, 403, 31));
    // The minimum width wins over the smaller maximum width.
    QCOMPARE(widgetNamed<QLabel>(*window, "copyLbl").width(), 150);
    // The logo's equal minimum and maximum sizes hold it at 61 by 61 whatever room the banner
    // layout has.
    QCOMPARE(widgetNamed<QLabel>(*window, "logoLbl").size(), QSize(61, 61));
}

QTEST_MAIN(FormTest)
#include "test_form.moc"
