#include "gui/DesktopAppearance.h"

#include <QColor>
#include <QDBusVariant>
#include <QGuiApplication>

#if defined(Q_OS_WIN)
#include <QSettings>
#elif !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFileInfo>
#endif

namespace tandemvale {
namespace {

// Below this HSL lightness a window colour is taken for a dark palette.
constexpr int darkLightnessLimit = 110;

#if defined(Q_OS_WIN)

std::optional<bool> platformSaysDark()
{
    const QSettings personalize(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant appsUseLightTheme = personalize.value(QStringLiteral("AppsUseLightTheme"));
    if (!appsUseLightTheme.isValid())
        return std::nullopt;
    return appsUseLightTheme.toInt() == 0;
}

#elif defined(Q_OS_MACOS)

std::optional<bool> platformSaysDark()
{
    // Qt's macOS platform palette already follows the system appearance, so
    // the palette fallback is the platform's own setting there.
    return std::nullopt;
}

#else

// A portal that hangs must not hold up the window for long.
constexpr int portalTimeoutMs = 250;

std::optional<bool> askPortal(QDBusConnection& bus, const QString& method, bool& unknownMethod)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), method);
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMs);
    unknownMethod = reply.type() == QDBusMessage::ErrorMessage
                    && reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return darkFromColorScheme(reply.arguments().constFirst());
}

// Without a session bus there is no portal to ask, and connecting anyway
// would make libdbus launch a bus daemon that outlives the program.
bool sessionBusAvailable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeFolder.isEmpty() && QFileInfo::exists(runtimeFolder + QStringLiteral("/bus"));
}

std::optional<bool> platformSaysDark()
{
    if (!sessionBusAvailable())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    bool unknownMethod = false;
    const std::optional<bool> answer = askPortal(bus, QStringLiteral("ReadOne"), unknownMethod);
    // Portals before version 2 of the settings interface only know Read.
    if (!answer && unknownMethod)
        return askPortal(bus, QStringLiteral("Read"), unknownMethod);
    return answer;
}

#endif

}  // namespace

std::optional<bool> darkFromColorScheme(const QVariant& reply)
{
    QVariant value = reply;
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool isNumber = false;
    const uint scheme = value.toUInt(&isNumber);
    if (!isNumber || (scheme != 1 && scheme != 2))
        return std::nullopt;
    return scheme == 1;
}

bool paletteIsDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < darkLightnessLimit;
}

bool desktopIsDark()
{
    // Read while the application palette is still the platform's: the
    // window's theme replaces it right after this question.
    if (const std::optional<bool> answer = platformSaysDark())
        return *answer;
    return paletteIsDark(QGuiApplication::palette());
}

}  // namespace tandemvale
