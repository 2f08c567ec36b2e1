#pragma once

#include "Pelvanor/engine/DownloadEvent.h"

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace pelvanor {

// Runs the HTTP downloads of the engine on threads of their own and turns each transfer into events:
// throttled progress, then exactly one closing event. A download streams into a hidden part file
// beside its target and takes the target's place with one atomic rename, so a failed transfer never
// costs the user the file that was there. The transfers go through libcurl rather than Qt's network
// manager, which reached a fifth of a plain HTTP client's throughput for large files.
class DownloadRelay : public QObject {
    Q_OBJECT

public:
    // Where events go: the record's uuid, the transfer's token (given to start()) and the event.
    // Called on one of the relay's threads (several at once), never while the relay holds a lock.
    using Send = std::function<void(const QUuid &, quint64, const DownloadEvent &)>;

    // What a transfer is for: the record and the file it ends in.
    struct Target {
        QUuid uuid;
        QString path; // absolute, with a file name

        // A path the relay can write to: absolute and naming a file.
        bool isUsable() const;
        bool operator==(const Target &) const = default;
    };

    explicit DownloadRelay(Send send, QObject *parent = nullptr);
    ~DownloadRelay() override;

    // Starts a GET of `url` with the engine's "User-Agent" and a 60 s inactivity time-out; its events
    // carry the target's uuid and `token`. A target that cannot be used ends at once in one failed
    // event (unusableTarget), so the record it belongs to never waits for an end that cannot come.
    void start(quint64 token, const QUrl &url, const Target &target);
    // Stops a transfer; it then reports one failed event with `cancelled` set.
    void cancel(quint64 token);
    // Transfers started and not ended yet (a test's view on the relay's threads).
    int running() const;

    // The hidden file a download is written to before it takes the target's place.
    static QString partPath(const QString &target);
    // The message of a transfer whose target cannot be used.
    static QString unusableTarget();

    // Least time between two progress events of one transfer, 300 ms; and the inactivity time-out,
    // 60 s. Tests change them.
    void setProgressInterval(int milliseconds);
    void setTimeout(int milliseconds);

private:
    class Loop;
    // Transfer loops are made as downloads run at once, one per download up to the engine's
    // parallel limit: one thread moving every byte of four downloads took three times as long as
    // four curl processes.
    static constexpr int loopLimit = 4;
    Loop &loopFor();

    Send m_send;
    int m_interval = 300;
    int m_timeout = 60'000;
    std::vector<std::unique_ptr<Loop>> m_loops; // made on the GUI thread, by start()
};

} // namespace pelvanor
