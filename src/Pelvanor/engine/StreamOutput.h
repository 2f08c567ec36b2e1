#pragma once

#include "Pelvanor/engine/DownloadEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace pelvanor {

// What ffmpeg writes while it remuxes a stream: the "key=value" progress blocks of "-progress
// pipe:1" on standard output and its log ("-loglevel repeat+level+warning") on standard error.
// Both are read in whole lines, wherever the pipe cuts them.
class StreamOutput {
public:
    static constexpr qsizetype keptCharacters = 2000;

    // `seconds`: the film's length as the record knows it; 0 when unknown.
    explicit StreamOutput(int seconds = 0);

    // One progress event per valid "out_time_us" line that `chunk` completes.
    QList<DownloadEvent> readProgress(QByteArrayView chunk);
    void readLog(QByteArrayView chunk);
    // The process has ended: reads what is left of unfinished last lines.
    QList<DownloadEvent> end();

    // Bytes written so far ("total_size").
    qint64 written() const { return m_written; }
    // Seconds of film written so far ("out_time_us").
    double reached() const { return m_reached; }
    // The log lines the user's message is made from, their level tags taken off: errors, failed
    // segments and HTTP errors; at most the last `keptCharacters`.
    const QString &errors() const { return m_errors; }
    // A segment could not be opened, or it ended early: the film has a hole, whatever the exit status.
    bool segmentFailed() const { return m_segmentFailed; }

private:
    std::optional<DownloadEvent> progressLine(QStringView line);
    void logLine(const QString &line);

    int m_seconds;
    QByteArray m_progressTail;
    QByteArray m_logTail;
    qint64 m_written = 0;
    double m_reached = 0;
    QString m_errors;
    bool m_segmentFailed = false;
};

} // namespace pelvanor
