// The command line is read once, by main(), and Qt takes none of it: a FILE
// that looks like one of Qt's own options ("-reverse", "-stylesheet=...")
// is still FILE, and the window opens in the mode that main() parsed. Each
// case builds the application object itself, as main() does.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "WindowTestSupport.h"
#include "gui/CommandLine.h"
#include "gui/WindowApplication.h"

class ArgumentsTest : public QObject {
    Q_OBJECT

private slots:
    void qtTakesNoArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("disabledTab");
        QTest::newRow("-e -reverse") << QStringList{"-e", "-reverse"} << "encFileInp" << 1;
        QTest::newRow("-d -stylesheet=dark.qss")
            << QStringList{"-d", "-stylesheet=dark.qss"} << "decFileInp" << 0;
        QTest::newRow("-e -session") << QStringList{"-e", "-session"} << "encFileInp" << 1;
    }

    void qtTakesNoArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, field);
        QFETCH(int, disabledTab);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = arguments.last();
        QFile created(folder.filePath(file));
        QVERIFY(created.open(QIODevice::WriteOnly));
        const QString previousFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));

        // main()'s arguments, kept alive as long as the application.
        std::vector<QByteArray> storage{QByteArray("tandemvale")};
        for (const QString& argument : arguments)
            storage.push_back(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& argument : storage)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const tandemvale::ParsedCommandLine parsed =
            tandemvale::parseCommandLine(tandemvale::usageText, arguments);
        QCOMPARE(parsed.outcome, tandemvale::ParsedCommandLine::Outcome::Run);

        {
            tandemvale::WindowApplication application(static_cast<int>(storage.size()), argv.data(), parsed);
            mainUi& window = application.window();
            QCOMPARE(widgetNamed<QLineEdit>(window, qPrintable(field)).text(), file);
            QVERIFY(!widgetNamed<QTabWidget>(window, "tabWidget").isTabEnabled(disabledTab));
            QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
            QCOMPARE(qApp->styleSheet(), QString());
            QCOMPARE(QCoreApplication::arguments(), QStringList{"tandemvale"});
        }
        QDir::setCurrent(previousFolder);
    }
};

QTEST_APPLESS_MAIN(ArgumentsTest)
#include "test_arguments.moc"
