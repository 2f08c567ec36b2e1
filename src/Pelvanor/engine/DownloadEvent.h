#pragma once

#include <functional>

#include <QString>
#include <QUuid>

namespace pelvanor {

// What a transfer (HTTP or stream) reports about one download record.
struct DownloadEvent {
    enum class Kind { progress, finished, failed };

    Kind kind = Kind::progress;
    qint64 received = 0; // progress: bytes written so far
    qint64 expected = 0; // progress: bytes expected in all; 0 or less while unknown
    qint64 bytes = 0;    // finished: the size of the file now at the record's path
    QString message;     // failed: shown to the user
    bool cancelled = false; // failed: the engine stopped the transfer
    bool retry = false;     // failed: a passing network fault, worth another try

    static DownloadEvent progress(qint64 received, qint64 expected)
    {
        DownloadEvent e;
        e.kind = Kind::progress;
        e.received = received;
        e.expected = expected;
        return e;
    }
    static DownloadEvent finished(qint64 bytes)
    {
        DownloadEvent e;
        e.kind = Kind::finished;
        e.bytes = bytes;
        return e;
    }
    static DownloadEvent failed(const QString &message, bool cancelled, bool retry)
    {
        DownloadEvent e;
        e.kind = Kind::failed;
        e.message = message;
        e.cancelled = cancelled;
        e.retry = retry;
        return e;
    }

    bool operator==(const DownloadEvent &) const = default;
};

// Where a transfer sends its events: the record's uuid and the event. Callable from any thread; the
// engine queues each event onto the GUI thread.
using DownloadSink = std::function<void(const QUuid &, const DownloadEvent &)>;

} // namespace pelvanor
