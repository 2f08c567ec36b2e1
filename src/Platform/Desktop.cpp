/*
 * Talks to the Linux desktop over the D-Bus session bus, with QDesktopServices for opening
 * folders. The badge is a broadcast without an answer, while revealing a file is a call whose
 * failure falls back to opening the folder. Port::system bundles the three functions for callers
 * that take them as a value.
 */
#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace pelvanor::Desktop {

void setLauncherCount(qint64 count)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/de/vorlathe/pelvanor/launcher"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), count);
    // A count of 0 is sent as well, with the badge hidden, so that an earlier number disappears.
    properties.insert(QStringLiteral("count-visible"), count > 0);
    signal << QStringLiteral("application://") + QString::fromLatin1(desktopEntry) << properties;
    bus.send(signal);
}

void openFolder(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void reveal(const QString &path)
{
    // Worked out before the call, since the fallback may need it after this function has returned.
    const QString folder = QFileInfo(path).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager that has to start first must not block the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The watcher lives until its answer, an error or the time-out of 5 seconds, and then deletes
    // itself. The lambda holds its own copy of the folder because `path` may be gone by then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError())
            openFolder(folder);
        watcher->deleteLater();
    });
}

Port Port::system()
{
    return Port{&Desktop::setLauncherCount, &Desktop::openFolder, &Desktop::reveal};
}

} // namespace pelvanor::Desktop
