#include "PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace pelvanor::test {

struct PrivateSessionBus::State {
    QTemporaryDir dir;
    std::unique_ptr<QProcess> bus;
    QString address;
};

namespace {

// True once the keyring's default alias names a collection (an unlocked login keyring).
bool keyringReady(const QString &address, int waitMs)
{
    const QString name = QStringLiteral("pelvanor-bus-probe");
    bool ready = false;
    {
        QDBusConnection probe = QDBusConnection::connectToBus(address, name);
        QElapsedTimer clock;
        clock.start();
        while (!ready && clock.elapsed() < waitMs) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
            call << QStringLiteral("default");
            const QDBusMessage reply = probe.call(call, QDBus::Block, 1000);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                ready = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path() != QStringLiteral("/");
            if (!ready)
                QThread::msleep(25);
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return ready;
}

// Ends the keyring daemons that serve the bus at `address`, whether started for it or by its
// activation. gnome-keyring does not always notice that its bus went away and would outlive the test.
// Known by the bus address in their environment, which no other process has.
void endKeyringsOf(const QString &address)
{
    const std::string session = "DBUS_SESSION_BUS_ADDRESS=" + address.toStdString();
    const std::string starter = "DBUS_STARTER_ADDRESS=" + address.toStdString();
    std::vector<pid_t> ours;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ignored;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ignored);
        if (exe.filename() != "gnome-keyring-daemon")
            continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        const std::string variables{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string::size_type from = 0;
        while (from < variables.size()) {
            const std::string::size_type end = variables.find('\0', from);
            const std::string variable = variables.substr(from, end == std::string::npos ? end : end - from);
            if (variable == session || variable == starter) {
                ours.push_back(pid_t(std::stoi(name)));
                break;
            }
            if (end == std::string::npos)
                break;
            from = end + 1;
        }
    }
    for (const pid_t pid : ours)
        ::kill(pid, SIGTERM);
    for (const pid_t pid : ours) {
        for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
            ::usleep(20'000);
    }
}

} // namespace

PrivateSessionBus &PrivateSessionBus::instance()
{
    static PrivateSessionBus bus;
    return bus;
}

PrivateSessionBus::PrivateSessionBus() : m_state(std::make_unique<State>())
{
    // gnome-keyring now and then comes up without unlocking its new login keyring when several start
    // at once; such a start is thrown away and made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString root = m_state->dir.path() + QStringLiteral("/%1").arg(attempt);
        for (const char *sub : {"home", "data", "run"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        auto bus = std::make_unique<QProcess>();
        bus->start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                    QStringLiteral("--address=unix:path=") + root + QStringLiteral("/run/bus")});
        if (!bus->waitForStarted(5000) || !bus->waitForReadyRead(5000)) {
            ADD_FAILURE() << "dbus-daemon did not start";
            return;
        }
        const QString address = QString::fromUtf8(bus->readLine()).trimmed();

        // The keyring keeps its files in the temporary folder; an empty password unlocks a new login
        // keyring (no byte at all would create none).
        QProcess keyring;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.remove(QStringLiteral("DISPLAY"));
        keyring.setProcessEnvironment(env);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        keyring.write("\n");
        keyring.closeWriteChannel();
        keyring.waitForFinished(10000);

        if (keyringReady(address, 3000)) {
            m_state->bus = std::move(bus);
            m_state->address = address;
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
            return;
        }
        endKeyringsOf(address);
        bus->terminate();
        bus->waitForFinished(3000);
    }
    ADD_FAILURE() << "the test keyring did not come up";
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_state->bus) {
        endKeyringsOf(m_state->address);
        m_state->bus->terminate();
        m_state->bus->waitForFinished(3000);
    }
}

QString PrivateSessionBus::busAddress() const
{
    return m_state->address;
}

QProcessEnvironment withoutSessionBus()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/pelvanor-bus"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

} // namespace pelvanor::test
