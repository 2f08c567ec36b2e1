#include "KeepAwake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace pelvanor::KeepAwake {

namespace {

QDBusMessage screenSaverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

} // namespace

void untilExit(const QString &application, const QString &reason)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.asyncCall(screenSaverCall(QStringLiteral("SimulateUserActivity")));
    // The cookie would only serve to end the hold early; it ends with the connection.
    QDBusMessage inhibit = screenSaverCall(QStringLiteral("Inhibit"));
    inhibit << application << reason;
    bus.asyncCall(inhibit);
}

} // namespace pelvanor::KeepAwake
