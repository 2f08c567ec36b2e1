#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QVariantMap>

// One program per store, the desktop's way: the running program owns a name on the session bus
// that is derived from its store and brings its window to the front when asked; a second start on
// the store asks it to and ends instead of starting again.
namespace pelvanor::Handover {

// Whether the environment names a session bus: DBUS_SESSION_BUS_ADDRESS, or the user's bus at
// $XDG_RUNTIME_DIR/bus. Never one started for the occasion (D-Bus "autolaunch" would leave a bus
// daemon behind on the display).
bool sessionBusGiven(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// The well-known name for a store: "de.vorlathe.pelvanor.store_" and a hash of `key` (the store's
// path as the file system finds it and the identity of its lock file, so that two stores at one
// path in different mount namespaces never share a name).
QString busName(const QString &key);

// The object path and interface the name answers on (org.freedesktop.Application: Activate).
inline constexpr const char *objectPath = "/de/vorlathe/pelvanor";
inline constexpr const char *interfaceName = "org.freedesktop.Application";

// The running program's side: owns the name while it lives and calls the raise function for every
// Activate asked of it (nothing before one is set).
class Service : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // None without a session bus (sessionBusGiven) or when the name cannot be had.
    static std::unique_ptr<Service> claim(const QString &name);
    ~Service() override;

    // `platformData` as the asking start gave it ("desktop-startup-id" when it had one).
    void setRaise(std::function<void(const QVariantMap &platformData)> raise) { m_raise = std::move(raise); }

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);

private:
    explicit Service(QString name) : m_name(std::move(name)) {}

    QString m_name;
    std::function<void(const QVariantMap &)> m_raise;
};

// The second start's side: asks the owner of `name` to bring its window to the front, waiting up to
// `wait` for the name to appear (its holder claims it a moment after it took the store). True once
// the owner answered; false without a session bus or an owner.
bool ask(const QString &name, std::chrono::milliseconds wait,
         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

} // namespace pelvanor::Handover
