// The desktop appearance query against a stand-in desktop portal on a
// private session bus: ReadOne, the older Read, no preference, no portal,
// and a portal too slow to wait for, each with the palette fallback.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <sys/prctl.h>

#include "gui/DesktopAppearance.h"

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Answers like xdg-desktop-portal's settings interface, from its own thread
// so that the query's blocking call can be served.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    std::atomic<uint> colorScheme{0};
    std::atomic<bool> knowsReadOne{true};
    std::atomic<int> delayMs{0};

public slots:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key)
    {
        if (!knowsReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
            return {};
        }
        return answer(nameSpace, key);
    }

    // Older portals wrap the value in one more variant.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        return QDBusVariant(QVariant::fromValue(answer(nameSpace, key)));
    }

private:
    QDBusVariant answer(const QString& nameSpace, const QString& key)
    {
        QThread::msleep(ulong(delayMs.load()));
        if (nameSpace != QLatin1String("org.freedesktop.appearance")
            || key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("unknown"));
            return {};
        }
        return QDBusVariant(QVariant(colorScheme.load()));
    }
};

// The private bus daemon ends with the test, even when the test crashes.
// Qt 6 replaced the virtual setupChildProcess() by a modifier function.
void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

class ChildProcess : public QProcess {
public:
    ChildProcess()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        setChildProcessModifier(endWithParent);
#endif
    }

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override
    {
        endWithParent();
    }
#endif
};

enum class Portal { ReadOne, ReadOnly, Absent, Slow };
enum class Platform { Dark, Light };

QPalette platformPalette(Platform platform)
{
    // Lightness 109 is the darkest a light palette may not have.
    return QPalette(platform == Platform::Dark ? QColor::fromHsl(0, 0, 109) : QColor::fromHsl(0, 0, 110));
}

}  // namespace

Q_DECLARE_METATYPE(Portal)
Q_DECLARE_METATYPE(Platform)

class AppearanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // First: the slow portal of the last row stays busy for a while.
    void withoutSessionBusThePaletteDecides();
    void desktopIsDark_data();
    void desktopIsDark();

private:
    QTemporaryDir busFolder;
    ChildProcess bus;
    QThread portalThread;
    FakePortal portal;
    bool serviceRegistered = false;
};

void AppearanceTest::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    // A bus of our own with no activatable services, so that a real portal
    // is never started behind the test's back.
    QVERIFY(busFolder.isValid());
    QFile config(busFolder.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(busFolder.path())
            .toUtf8());
    config.close();
    bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
    QVERIFY(bus.waitForStarted());
    QVERIFY(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Before anything opens the session bus: the query uses the private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    portal.moveToThread(&portalThread);
    portalThread.start();
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("fake portal"));
    QVERIFY(connection.isConnected());
    QVERIFY(connection.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
}

void AppearanceTest::cleanupTestCase()
{
    portalThread.quit();
    portalThread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake portal"));
    if (bus.state() != QProcess::NotRunning) {
        bus.terminate();
        bus.waitForFinished();
    }
}

void AppearanceTest::desktopIsDark_data()
{
    QTest::addColumn<Portal>("kind");
    QTest::addColumn<uint>("colorScheme");
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<bool>("dark");

    // The portal's answer wins over the platform palette.
    QTest::newRow("ReadOne: dark") << Portal::ReadOne << 1u << Platform::Light << true;
    QTest::newRow("ReadOne: light") << Portal::ReadOne << 2u << Platform::Dark << false;
    QTest::newRow("ReadOne: no preference, dark palette") << Portal::ReadOne << 0u << Platform::Dark << true;
    QTest::newRow("ReadOne: no preference, light palette")
        << Portal::ReadOne << 0u << Platform::Light << false;
    QTest::newRow("ReadOne: unknown value") << Portal::ReadOne << 7u << Platform::Dark << true;
    QTest::newRow("Read only: dark") << Portal::ReadOnly << 1u << Platform::Light << true;
    QTest::newRow("Read only: light") << Portal::ReadOnly << 2u << Platform::Dark << false;
    QTest::newRow("no portal, dark palette") << Portal::Absent << 1u << Platform::Dark << true;
    QTest::newRow("no portal, light palette") << Portal::Absent << 1u << Platform::Light << false;
    // Last: the portal thread stays asleep after the query gave up.
    QTest::newRow("portal too slow") << Portal::Slow << 1u << Platform::Light << false;
}

void AppearanceTest::desktopIsDark()
{
    QFETCH(Portal, kind);
    QFETCH(uint, colorScheme);
    QFETCH(Platform, platform);
    QFETCH(bool, dark);

    QDBusConnection connection(QStringLiteral("fake portal"));
    const bool wantService = kind != Portal::Absent;
    if (wantService != serviceRegistered) {
        QVERIFY(wantService ? connection.registerService(portalService)
                            : connection.unregisterService(portalService));
        serviceRegistered = wantService;
    }
    portal.colorScheme = colorScheme;
    portal.knowsReadOne = kind != Portal::ReadOnly;
    portal.delayMs = kind == Portal::Slow ? 1000 : 0;
    QApplication::setPalette(platformPalette(platform));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(tandemvale::desktopIsDark(), dark);
    QVERIFY2(clock.elapsed() < 800, "the query waits too long for the portal");
}

void AppearanceTest::withoutSessionBusThePaletteDecides()
{
    QDBusConnection connection(QStringLiteral("fake portal"));
    if (!serviceRegistered)
        QVERIFY(connection.registerService(portalService));
    serviceRegistered = true;
    portal.colorScheme = 1;
    portal.knowsReadOne = true;
    portal.delayMs = 0;
    QApplication::setPalette(platformPalette(Platform::Light));

    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtimeFolder = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    const bool dark = tandemvale::desktopIsDark();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    if (!runtimeFolder.isEmpty())
        qputenv("XDG_RUNTIME_DIR", runtimeFolder);
    QVERIFY(!dark);
}

QTEST_MAIN(AppearanceTest)
#include "test_appearance.moc"
