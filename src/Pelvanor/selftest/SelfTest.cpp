/*
 * Picks the self-test run from the command line, counts and prints its checks and turns the result
 * into the program's exit status. runIfRequested() stores the ending and starts a coroutine that,
 * after a short wait, hands over to runChosen(). The run reports through say() and check() and
 * closes with finish(), whose status and end mark processStatus() reads once the event loop is
 * left. The counters are atomic and one mutex orders the output, so worker threads may report; the
 * ending and the forced check's name have no lock and must be set before they do.
 */
#include "Pelvanor/selftest/SelfTest.h"
#include "Pelvanor/selftest/Script.h"

#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"

#include "Platform/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pelvanor::SelfTest {

namespace {

// The probe rows of the dispatch, in order: a flag with at least this many arguments after it.
struct Row {
    const char *flag;
    // The least number, not the exact one: further arguments are passed on to the probe as well.
    qsizetype arguments;
    Run run;
};
// The order decides when several flags are given: the earlier row wins, even if its flag stands
// later on the command line.
constexpr Row probeRows[] = {
    {"--probe-tag", 2, Run::probeTag},       {"--probe-cover", 1, Run::probeCover},
    {"--probe-shrink", 1, Run::probeShrink}, {"--probe-sort", 2, Run::probeSort},
    {"--probe-film", 0, Run::probeFilm},     {"--probe-year", 0, Run::probeYear},
    {"--probe-archive", 0, Run::probeArchive}, {"--probe-stream", 2, Run::probeStream},
    {"--probe-retag", 3, Run::probeRetag},
};


// The run's state, for the life of the process. Checks may come from any thread.
std::atomic<qint64> checks{0};
std::atomic<qint64> failures{0};
std::atomic<int> status{0};
// Tells a run that ended with status 0 from one that has not ended, which status alone cannot.
std::atomic<bool> ended{false};

// Guards testOutput as well as the writing, so the output cannot be exchanged in the middle of a
// line.
std::mutex outputLock;
std::function<void(const QByteArray &)> testOutput;
Ending ending;

// Set by a test program before main() may run, so made on first use.
QString &forcedFailure()
{
    // A static inside the function exists on first call, whatever the order in which the globals
    // of different source files are set up.
    static QString name;
    return name;
}

void writeOut(const QByteArray &line)
{
    const std::lock_guard lock(outputLock);
    // The function runs with the lock held and the mutex is not recursive, so it must not call
    // say() or check() itself.
    if (testOutput) {
        testOutput(line);
        return;
    }
    // Whatever stdio holds goes first, so lines keep their order.
    std::fflush(stdout);
    Files::writeAll(STDOUT_FILENO, line.constData(), std::size_t(line.size()));
}

QString summaryLine()
{
    // Failures are read before checks, while check() raises them in the opposite order. A check
    // that comes in between can therefore not make the failures exceed the total.
    const qint64 failed = failures.load();
    const qint64 made = checks.load();
    if (failed > 0)
        return u"SELFTEST FAIL %1 of %2 checks"_s.arg(failed).arg(made);
    return u"SELFTEST PASS %1 checks"_s.arg(made);
}

// A sheet: a modal window over another window of the application.
void closeSheets()
{
    // With a plain QCoreApplication there are no windows to ask for.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        // The main windows have no transient parent and are left to the ending.
        if (window->isVisible() && window->transientParent() && window->modality() != Qt::NonModal)
            window->close();
    }
}

// Both parameters are held by value, because the coroutine outlives the call that started it. If
// the model is deleted during the wait, the run never starts and finish() is not called;
// processStatus() then reports it.
QCoro::Task<void> start(QPointer<AppModel> model, Dispatch chosen)
{
    co_await sleep(500ms);
    if (!model)
        co_return;
    co_await runChosen(*model, chosen);
}

} // namespace

Dispatch dispatch(const QStringList &args)
{
    for (const Row &row : probeRows) {
        const qsizetype at = args.indexOf(QLatin1StringView(row.flag));
        // For "app --probe-tag a" the size is 3 and the position 1, which leaves one argument
        // where two are needed. The row is passed over, and without another flag the offline
        // script runs.
        if (at >= 0 && args.size() - at - 1 >= row.arguments)
            return Dispatch{row.run, args.mid(at + 1)};
    }
    if (args.contains(u"--probe-list"_s))
        return Dispatch{Run::probeList, {}};
    if (live(args))
        return Dispatch{Run::live, {}};
    return Dispatch{Run::offline, {}};
}

void runIfRequested(AppModel &model, const DeveloperSwitches &switches, Ending end)
{
    if (!switches.selfTest)
        return;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Stored before the refusal below, since finish() already uses it there.
    ending = std::move(end);
    if (!switches.testStore) {
        say(SelfTest::refusal);
        finish(1);
        return;
    }
    start(QPointer<AppModel>(&model), dispatch(switches.arguments));
}

int exitCode()
{
    return status.load();
}

// A run cut short counts as one more failed check: after 12 passed ones the summary reads
// "SELFTEST FAIL 1 of 13 checks".
int processStatus(const DeveloperSwitches &switches, int eventLoop)
{
    if (!switches.selfTest)
        return eventLoop;
    if (ended.load())
        return status.load();
    // The program was ended from outside (its last window closed) while the run went on.
    check(u"the self-test ran to its end"_s, false, u"the program ended first"_s);
    say(summaryLine());
    return 1;
}

void say(const QString &line)
{
    writeOut(line.toUtf8() + '\n');
}

void check(const QString &name, bool passed, const QString &detail)
{
    QString shown = detail;
    // Only a check that passed is turned round; one that failed by itself keeps its own detail.
    if (passed && !forcedFailure().isEmpty() && name == forcedFailure()) {
        passed = false;
        shown = u"forced"_s;
    }
    ++checks;
    if (!passed)
        ++failures;
    if (passed)
        say(u"PASS "_s + name);
    else if (shown.isEmpty())
        say(u"FAIL "_s + name);
    else
        say(u"FAIL "_s + name + u": "_s + shown);
}

void cannotRun(const QStringList &names, const QString &reason)
{
    for (const QString &name : names)
        check(name, false, reason);
}

void summarize()
{
    say(summaryLine());
    finish(failures.load() > 0 ? 1 : 0);
}

void finish(int code)
{
    // Status and end mark are set before any window closes, because closing the last one may
    // already end the event loop, after which both are read.
    status = code;
    ended = true;
    closeSheets();
    if (ending)
        ending(code);
    else
        QCoreApplication::exit(code);
}

bool finished()
{
    return ended.load();
}

QCoro::Task<void> sleep(std::chrono::milliseconds duration)
{
    // A precise timer: a coarse one may fire a little early.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// With the defaults this waits up to 25 times 200 ms, so 5 seconds, and then looks once more,
// because the condition may have come true during the last sleep. With `looks` at 0 there is just
// that one look.
QCoro::Task<bool> poll(const std::function<bool()> &done, int looks, std::chrono::milliseconds interval)
{
    for (int look = 0; look < looks; ++look) {
        if (done())
            co_return true;
        co_await sleep(interval);
    }
    co_return done();
}

QList<Film> longFilms(const QList<Film> &films)
{
    QList<Film> kept;
    for (const Film &film : films) {
        if (film.duration > 600)
            kept.append(film);
    }
    return kept;
}

QList<Film> streamFilms(const QList<Film> &films, const QString &channel, Streams streams)
{
    QList<Film> kept;
    for (const Film &film : films) {
        if (film.channel != channel || film.duration <= 90)
            continue;
        // There may be no quality to choose, so the link is read only once one is known.
        const std::optional<Quality> best = film.bestQuality(Quality::low, streams);
        if (best && Film::isStream(film.link(*best)))
            kept.append(film);
    }
    return kept;
}

QList<DownloadRecord *> fileableDownloads(const DownloadManager &engine, const QList<DownloadRecord *> &records)
{
    QList<DownloadRecord *> kept;
    for (DownloadRecord *record : records) {
        if (engine.filing().canFile(record))
            kept.append(record);
    }
    return kept;
}

QList<DownloadRecord *> recordsOfGroup(const QList<DownloadRecord *> &records, const QString &group)
{
    QList<DownloadRecord *> kept;
    for (DownloadRecord *record : records) {
        if (record->group() == group)
            kept.append(record);
    }
    return kept;
}

QStringList leftoversOfFiledFilm(const QStringList &names)
{
    QStringList kept;
    for (const QString &name : names) {
        if (name.startsWith(u"Selbsttest Film"_s) || name.endsWith(u".ablegen"_s))
            kept.append(name);
    }
    return kept;
}

namespace Testing {

void setOutput(std::function<void(const QByteArray &)> output)
{
    const std::lock_guard lock(outputLock);
    testOutput = std::move(output);
}

void failCheck(const QString &name)
{
    forcedFailure() = name;
}

// The output function stays in place; only setOutput() changes it.
void reset()
{
    checks = 0;
    failures = 0;
    status = 0;
    ended = false;
    forcedFailure().clear();
    ending = {};
}

} // namespace Testing

} // namespace pelvanor::SelfTest
