/*
 * Makes a directory tree of its own, points a copy of this process's environment at it, and runs a
 * program there until it ends or its time is up. A test first changes the public environment and
 * then starts the run, which returns status, output lines and error text as one value. Each run is
 * a new process, but runs of one sandbox share directory and environment, so a later one sees the
 * files an earlier one left.
 */
#pragma once

// The built program run as a developer or CI starts it, in a throw-away home: what it prints on
// standard output and the status it ends with.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace pelvanor::test {

using namespace Qt::StringLiterals;

struct Outcome {
    // Stays -1 for a program that did not start, overran its time or crashed, so none of these can
    // pass for an exit with 1.
    int status = -1;
    QStringList lines; // standard output
    QString errors;
};

// A throw-away home with the user's settings file in it, and the program's environment there.
class Sandbox {
public:
    Sandbox()
    {
        for (const char *sub : {"home", "config/Pelvanor", "data", "cache", "run"})
            QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub)));
        QFile::setPermissions(m_dir.filePath(u"run"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                             | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, m_dir.filePath(u"home"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, m_dir.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, m_dir.filePath(u"cache"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_dir.filePath(u"run"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // A value set in the developer's shell must not reach the program; a test that needs one
        // inserts it after construction.
        for (const QString &name : {u"APP_STORE"_s, u"APP_SEED"_s, u"APP_SNAPSHOT"_s, u"APP_GRID"_s,
                                    u"APP_SERVICES"_s, u"DBUS_SESSION_BUS_ADDRESS"_s})
            env.remove(name);
    }

    QString store() const { return m_dir.filePath(u"t.store"_s); }
    // A path inside the sandbox.
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QString settings() const { return m_dir.filePath(u"config/Pelvanor/Pelvanor.json"_s); }

    Outcome run(const QString &program, const QStringList &arguments, int timeoutMs = 100'000) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Outcome result;
        if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            result.errors = u"did not end"_s;
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Empty parts are dropped, so the newline that ends the output adds no entry.
        result.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QProcessEnvironment env;

private:
    QTemporaryDir m_dir{u"/tmp/pelvanor-selftest-XXXXXX"_s};
};

// The summary of a failed run counts too: one failed check gives two entries.
inline QStringList failures(const Outcome &run)
{
    QStringList failed;
    for (const QString &line : run.lines) {
        if (line.startsWith(u"FAIL "_s) || line.startsWith(u"SELFTEST FAIL "_s))
            failed.append(line);
    }
    return failed;
}

} // namespace pelvanor::test
