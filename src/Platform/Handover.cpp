/*
 * Settles over the session bus which start on a store runs on. The first start turns the store's
 * key into a bus name with busName and holds it through claim; a later one passes the same name to
 * ask, whose Activate call reaches the holder's raise function. Both sides give up early when
 * sessionBusGiven finds no bus.
 */
#include "Handover.h"

#include <thread>

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pelvanor::Handover {

bool sessionBusGiven(const QProcessEnvironment &environment)
{
    if (!environment.value(u"DBUS_SESSION_BUS_ADDRESS"_s).isEmpty())
        return true;
    const QString runtime = environment.value(u"XDG_RUNTIME_DIR"_s);
    return !runtime.isEmpty() && QFileInfo::exists(runtime + u"/bus"_s);
}

QString busName(const QString &key)
{
    // Half of the 64 hex digits are kept, 128 bits. The letters before them matter: no part of a
    // bus name may begin with a digit, as a hash can.
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return u"de.vorlathe.pelvanor.store_"_s + QString::fromLatin1(hash);
}

std::unique_ptr<Service> Service::claim(const QString &name)
{
    if (!sessionBusGiven())
        return {};
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return {};
    std::unique_ptr<Service> service(new Service(name));
    // The object goes up before the name, so whoever sees the name can already call Activate.
    if (!bus.registerObject(QLatin1StringView(objectPath), service.get(), QDBusConnection::ExportScriptableSlots))
        return {};
    // Without queueing, a name already held fails here at once instead of passing to this process
    // later.
    const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(QLatin1StringView(objectPath));
        return {};
    }
    return service;
}

Service::~Service()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.interface())
        bus.interface()->unregisterService(m_name);
    bus.unregisterObject(QLatin1StringView(objectPath));
}

void Service::Activate(const QVariantMap &platformData)
{
    if (m_raise)
        m_raise(platformData);
}

bool ask(const QString &name, std::chrono::milliseconds wait, const QProcessEnvironment &environment)
{
    if (!sessionBusGiven(environment))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The name is looked up before the deadline is tested, so a wait of 0 still gets one try. With
    // 120 ms the tries fall at about 0, 50, 100 and 150 ms.
    while (!bus.interface()->isServiceRegistered(name).value()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(name, QLatin1StringView(objectPath),
                                                       QLatin1StringView(interfaceName), u"Activate"_s);
    // The launcher's start-up id lets the window manager give the window the focus.
    QVariantMap platformData;
    if (const QString id = environment.value(u"DESKTOP_STARTUP_ID"_s); !id.isEmpty())
        platformData.insert(u"desktop-startup-id"_s, id);
    call << platformData;
    // An error reply or 10 seconds without an answer, counted apart from `wait`, gives false.
    return bus.call(call, QDBus::Block, 10'000).type() == QDBusMessage::ReplyMessage;
}

} // namespace pelvanor::Handover
