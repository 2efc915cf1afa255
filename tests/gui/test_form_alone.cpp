// A program that uses the form without the window's controller: it builds
// Ui_main on a bare QMainWindow and must still find the icon and the fonts,
// since the form's unit registers the resource collection itself. Nothing
// here may refer to mainUi, or the controller's code would come along.
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QTest>

#include "gui/guiMain.h"

class FormAloneTest : public QObject {
    Q_OBJECT

private slots:
    void formShowsTheIcon()
    {
        QMainWindow window;
        Ui_main ui;
        ui.setupUi(&window);
        QCOMPARE(window.windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
        QCOMPARE(ui.logoLbl->pixmap(Qt::ReturnByValue).size(), QSize(256, 256));
    }

    void fontsAreThere_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");
        QTest::newRow("regular") << ":/gfx/fonts/Vazir.ttf" << qint64(98524);
        QTest::newRow("black") << ":/gfx/fonts/Vazir-Black.ttf" << qint64(99948);
    }

    void fontsAreThere()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QCOMPARE(QFile(path).size(), size);
        const int id = QFontDatabase::addApplicationFont(path);
        QVERIFY(id >= 0);
        QVERIFY(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Vazir"))
                || QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Vazir Black")));
    }
};

QTEST_MAIN(FormAloneTest)
#include "test_form_alone.moc"
