/*
 * Plays the desktop's side on a private session bus and checks what Desktop sends to it. One test
 * offers a file manager service and records the call made to it; the other listens for the
 * launcher signal. Both wait until the receiver's fields are filled before they check them. The
 * receivers are QObject classes defined in this source, so the moc include at the end is needed.
 */
#include "Platform/Desktop.h"

#include "support/PrivateSessionBus.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Stands in for the desktop's file manager on the private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;

public Q_SLOTS:
    // The slot's name and argument types form the D-Bus method that callers address, so renaming
    // it would break the call.
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

class LauncherListener : public QObject {
    Q_OBJECT
public:
    QString app;
    QVariantMap properties;

public Q_SLOTS:
    void update(const QString &uri, const QVariantMap &props)
    {
        app = uri;
        properties = props;
    }
};

} // namespace

TEST(Desktop, RevealAsksTheFileManagerToShowTheFile)
{
    // Has to come before sessionBus(), because Qt opens that connection once and then keeps it.
    PrivateSessionBus::instance();
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(u"/org/freedesktop/FileManager1"_s, &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(u"org.freedesktop.FileManager1"_s));

    Desktop::reveal(u"/tmp/Pelvanor downloads/Der Fall.mp4"_s);
    waitUntil([&] { return !manager.shown.isEmpty(); });
    EXPECT_EQ(manager.shown, QStringList{u"file:///tmp/Pelvanor%20downloads/Der%20Fall.mp4"_s});
    bus.unregisterService(u"org.freedesktop.FileManager1"_s);
}

TEST(Desktop, LauncherCountIsAnnounced)
{
    PrivateSessionBus::instance();
    QDBusConnection bus = QDBusConnection::sessionBus();
    LauncherListener listener;
    // The empty service and path accept the signal from any sender and object.
    ASSERT_TRUE(bus.connect(QString(), QString(), u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s, &listener,
                            SLOT(update(QString, QVariantMap))));

    Desktop::setLauncherCount(3);
    waitUntil([&] { return !listener.app.isEmpty(); });
    EXPECT_EQ(listener.app, u"application://de.vorlathe.pelvanor.desktop"_s);
    EXPECT_EQ(listener.properties.value(u"count"_s).toLongLong(), 3);
    EXPECT_TRUE(listener.properties.value(u"count-visible"_s).toBool());

    // Without this the wait below would end at once on the first announcement.
    listener.app.clear();
    Desktop::setLauncherCount(0);
    waitUntil([&] { return !listener.app.isEmpty(); });
    EXPECT_FALSE(listener.properties.value(u"count-visible"_s).toBool());
}

#include "DesktopTest.moc"
