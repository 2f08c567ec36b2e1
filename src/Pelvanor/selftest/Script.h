#pragma once

// What the self-test's scripts and probes share: the output lines, the checks and their summary,
// the run's end, the sleeps between looks, and the filters of films and records. Only the self-test
// includes this.

#include "Pelvanor/selftest/SelfTest.h"

#include "PelvanorKit/Film.h"

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace pelvanor {

class DownloadManager;
class DownloadRecord;

namespace SelfTest {

// Writes one whole line to standard output in a single write, from any thread; lines of several
// threads never mix.
void say(const QString &line);

// Counts one check and prints "PASS <name>", or "FAIL <name>" with ": <detail>" when there is a
// detail. Any thread; the script goes on either way.
void check(const QString &name, bool passed, const QString &detail = {});
// Checks that cannot be made fail, each with the reason, rather than being left out unseen.
void cannotRun(const QStringList &names, const QString &reason);
// The run's last line, "SELFTEST PASS <n> checks" or "SELFTEST FAIL <f> of <n> checks", then
// finish() with 0 or 1.
void summarize();
// Sets the status, closes the sheets open on the application's windows and ends the program.
void finish(int code);
// Whether finish() ran.
bool finished();

// Sleeps on the GUI thread's event loop, which goes on meanwhile.
QCoro::Task<void> sleep(std::chrono::milliseconds duration);
// Looks up to `looks` times whether `done` holds, sleeping `interval` after each look that finds it
// does not; a look that finds it does not sleep. Gives whether it held at the last look.
//
// Coroutines here take what is not trivial to destroy by reference, from a named object of the
// caller: g++ 12 mishandles temporaries made inside a co_await expression.
QCoro::Task<bool> poll(const std::function<bool()> &done, int looks = 25,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(200));

// ---- Filters; each keeps the elements for which its test holds, in their order ----
// Films longer than ten minutes.
QList<Film> longFilms(const QList<Film> &films);
// Films of the channel, longer than 90 seconds, whose best link for "low" is a stream playlist.
QList<Film> streamFilms(const QList<Film> &films, const QString &channel, Streams streams);
// Records the engine can file now.
QList<DownloadRecord *> fileableDownloads(const DownloadManager &engine, const QList<DownloadRecord *> &records);
// Records of the download group.
QList<DownloadRecord *> recordsOfGroup(const QList<DownloadRecord *> &records, const QString &group);
// Names left in the download folder by the filed test film or by an unfinished move.
QStringList leftoversOfFiledFilm(const QStringList &names);

// ---- The runs the dispatch starts; each ends the program through finish() ----
QCoro::Task<void> runOffline(AppModel &model);
QCoro::Task<void> runLive(AppModel &model);
// "--probe-list".
QCoro::Task<void> runProbe(AppModel &model);
// The run the dispatch chose: one of the above, or one of the nine probes with its flag's arguments.
QCoro::Task<void> runChosen(AppModel &model, const Dispatch &dispatch);

// Seams for the self-test's own tests; nothing of the program reaches them.
namespace Testing {
// Lines go here instead of standard output (an empty function: back to standard output).
void setOutput(std::function<void(const QByteArray &line)> output);
// The check of this name fails whatever it found, with the detail "forced".
void failCheck(const QString &name);
// A fresh run: no checks counted, status 0, not finished, nothing forced.
void reset();
} // namespace Testing

} // namespace SelfTest
} // namespace pelvanor
