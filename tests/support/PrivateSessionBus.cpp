#include "PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace pelvanor::test {

struct PrivateSessionBus::State {
    QTemporaryDir dir;
    QProcess bus;
    QString address;
};

PrivateSessionBus &PrivateSessionBus::instance()
{
    static PrivateSessionBus keyring;
    return keyring;
}

PrivateSessionBus::PrivateSessionBus() : m_state(std::make_unique<State>())
{
    const QString root = m_state->dir.path();
    for (const char *sub : {"home", "data", "run"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_state->bus.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:path=") + root + QStringLiteral("/run/bus")});
    if (!m_state->bus.waitForStarted(5000) || !m_state->bus.waitForReadyRead(5000)) {
        ADD_FAILURE() << "dbus-daemon did not start";
        return;
    }
    m_state->address = QString::fromUtf8(m_state->bus.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_state->address.toUtf8());

    // The keyring keeps its files in the temporary folder; an empty password unlocks a new login
    // keyring (no byte at all would create none).
    QProcess keyring;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_state->address);
    env.remove(QStringLiteral("DISPLAY"));
    keyring.setProcessEnvironment(env);
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    keyring.write("\n");
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(10000))
        ADD_FAILURE() << "gnome-keyring-daemon did not start";

    // The daemon answers before its login collection is ready: wait until the default alias names one.
    QDBusConnection probe = QDBusConnection::connectToBus(m_state->address, QStringLiteral("pelvanor-bus-probe"));
    for (int i = 0; i < 200; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
        call << QStringLiteral("default");
        const QDBusMessage reply = probe.call(call, QDBus::Block, 1000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const auto path = qvariant_cast<QDBusObjectPath>(reply.arguments().first());
            if (path.path() != QStringLiteral("/"))
                break;
        }
        QThread::msleep(25);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("pelvanor-bus-probe"));
}

PrivateSessionBus::~PrivateSessionBus()
{
    // The keyring daemon ends with its bus.
    m_state->bus.terminate();
    m_state->bus.waitForFinished(3000);
}

QString PrivateSessionBus::busAddress() const
{
    return m_state->address;
}

} // namespace pelvanor::test
