#pragma once

#include <optional>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

namespace pelvanor::test {

// How a child that was to be killed part-way went.
struct ChildRun {
    bool done = false;  // it reported its end ("done", maybe followed by its outcome) before the kill
    QString message;    // that outcome
    qint64 workNs = 0;  // from "go" to its end or the kill
};

// Runs `program`, which prints "go" just before its work begins and "done <outcome>" after it; once
// it said "go", waits `delayNs` (none: to its end) and kills it with SIGKILL. Its standard error
// goes to the test's.
inline ChildRun runChild(const QString &program, const QStringList &arguments, std::optional<qint64> delayNs,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setProcessEnvironment(environment);
    child.start(program, arguments);
    ChildRun run;
    if (!child.waitForStarted(30'000)) {
        ADD_FAILURE() << "the child did not start";
        return run;
    }
    while (!child.canReadLine() && child.waitForReadyRead(30'000)) {
    }
    if (child.readLine() != "go\n") {
        ADD_FAILURE() << "the child did not begin";
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    if (delayNs) {
        QThread::usleep(quint64(*delayNs / 1000));
        child.kill();
    }
    child.waitForFinished(120'000);
    run.workNs = clock.nsecsElapsed();
    const QByteArray rest = child.readAll();
    if (rest.startsWith("done")) {
        run.done = true;
        run.message = QString::fromUtf8(rest.mid(4).trimmed());
    }
    return run;
}

} // namespace pelvanor::test
