#pragma once

// The developer probes: single operations on a named film file, or through the model and engine
// against the web services, each printing "PROBE …" lines and ending the program with a status of
// its own. Only the self-test includes this.

#include "Pelvanor/media/Shrinker.h"
#include "Pelvanor/selftest/Script.h"

#include <atomic>
#include <chrono>

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace pelvanor::SelfTest::Probes {

// ---- Texts of the probes' lines ----
// A duration as "2.004573 seconds": the seconds with their fraction (at least one digit after the
// point, no trailing zeros beyond it).
QString durationText(std::chrono::nanoseconds duration);
// A text as a quoted literal: in double quotes, with quotes, backslashes and control characters
// escaped.
QString quoted(const QString &text);
// The outcome as its case and values: shrunk(from: 1000, to: 500), kept("…"), failed("…").
QString describe(const Shrinker::Outcome &outcome);

// What the re-encoding probe prints of the progress: "PROBE <n> %" for every multiple of ten that
// the share done reaches or passes, each once and in order, also when the re-encoder skips percents.
// Reports may come from any thread.
class TenthSteps {
public:
    void report(double fraction);
    // A run that went to its end reaches 100 even when its last picture lies just before the end;
    // only a run that reported progress.
    void complete();
    bool started() const { return m_printed.load() >= 0; }

private:
    void printUpTo(int percent);

    std::atomic<int> m_printed{-10}; // the last multiple printed
};

// ---- The probes; each ends the program through finish() ----
// On files (no record, no network beyond the tag probe's page).
QCoro::Task<void> tag(AppModel &model, const QStringList &arguments);
QCoro::Task<void> cover(AppModel &model, const QStringList &arguments);
// `cancel`: the command line's last argument is "cancel".
QCoro::Task<void> shrink(AppModel &model, const QStringList &arguments, bool cancel);
QCoro::Task<void> sort(AppModel &model, const QStringList &arguments);

// Through the web services.
QCoro::Task<void> film(AppModel &model, const QStringList &arguments);
QCoro::Task<void> year(AppModel &model, const QStringList &arguments);
QCoro::Task<void> archive(AppModel &model, const QStringList &arguments);
QCoro::Task<void> stream(AppModel &model, const QStringList &arguments);
QCoro::Task<void> retag(AppModel &model, const QStringList &arguments);

} // namespace pelvanor::SelfTest::Probes
