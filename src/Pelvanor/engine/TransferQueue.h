#pragma once

#include "Pelvanor/engine/DownloadEvent.h"
#include "Pelvanor/engine/DownloadRelay.h"
#include "Pelvanor/engine/EngineContext.h"
#include "Pelvanor/engine/Job.h"
#include "Pelvanor/engine/RecordTable.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"
#include "PelvanorKit/InternetArchive.h"

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

namespace pelvanor {

class StreamLoad;

// The queue of downloads: the store's records in creation order, of which as many run as the
// parallel limit allows, each in a slot of its own: an Internet Archive page resolved to its file,
// an HTTP transfer through the relay, or a stream assembled by ffmpeg. Passing network faults send
// a record back to wait until its third try; a finished download is told by `downloaded`, for the
// work that follows. Keeps per record its running transfer with its progress and the retries used.
// Transfers reach it only through events queued onto the GUI thread.
class TransferQueue : public JobSource {
    Q_OBJECT

public:
    using Progress = Job::Bytes;
    // Makes the relay of the HTTP transfers, given where it sends their events.
    using MakeRelay = std::function<std::unique_ptr<DownloadRelay>(DownloadRelay::Send send)>;
    // The relay as it is (300 ms between two reports of a transfer, 60 s of silence end it).
    static MakeRelay liveRelay();

    // How the record's slot is used now.
    enum class Way {
        none,
        resolving, // an Internet Archive page is being resolved to its file
        http,
        stream,    // ffmpeg assembles an HLS stream
    };

    TransferQueue(EngineContext &engine, const MakeRelay &makeRelay, QObject *parent = nullptr);
    ~TransferQueue() override;

    static constexpr int maxAttempts = 3;

    // Queues a film in the best quality it has for `wanted` (none when it has no usable link or an
    // active record already), under a free name in the download folder or its group's sub-folder.
    DownloadRecord *enqueue(const Film &film, Quality wanted, const QString &group);
    // The film's records that ended without a file (failed or cancelled), oldest first: a new
    // record of the film replaces them.
    QList<DownloadRecord *> endedOf(const Film &film) const;
    // Starts waiting records in queue order while slots are free, then updates the badge. Nothing
    // starts when the context starts no work.
    void pump();

    // The user's operations on queued records.
    void cancel(DownloadRecord *record);
    void retry(DownloadRecord *record);
    void cancelAll(const QString &group);
    void retryAll(const QString &group);
    // Stops the record's transfer, if one runs: its events no longer count, its retries stay.
    void stop(const QUuid &uuid);
    // Once at start-up: interrupted downloads wait again, leftovers of interrupted work go (the
    // re-encoding and tagging work files, and the part files of downloads that were cut short or
    // whose record was removed, unless another process holds them).
    void resumeAfterLaunch();

    Way way(const QUuid &uuid) const { return m_rows[uuid].way; }
    bool isTransferring(const QUuid &uuid) const { return way(uuid) != Way::none; }
    // Retries used after passing faults.
    int attempts(const QUuid &uuid) const { return m_rows[uuid].attempts; }
    // The sum of every running transfer's speed, bytes per second.
    double totalSpeed() const;
    // Records waiting or loading: the badge's count.
    qint64 openCount() const { return m_openCount; }

    // The progress after a report at `now`: the first report's speed is the rate since the start,
    // later ones move the speed by a fifth of the difference.
    static Progress advance(const Progress &earlier, qint64 received, qint64 expected, const QDateTime &now);

    Job job(const QUuid &uuid) const override;
    bool knows(const QUuid &uuid) const override { return m_rows.contains(uuid); }
    void forget(const QUuid &uuid) override;

Q_SIGNALS:
    void openCountChanged();
    // The record's download has just finished: it is done, noted in the memory of loaded films,
    // and saved right after this.
    void downloaded(DownloadRecord *record);

private:
    // A record's row: what it shows, and how the queue reaches its running transfer.
    struct Entry {
        Way way = Way::none;
        std::optional<Progress> progress;   // while it resolves or loads
        int attempts = 0;
        quint64 token = 0;                  // the current transfer's: only its events count
        StreamLoad *stream = nullptr;       // a running stream download
        std::optional<CancelToken> resolve; // a running archive look-up

        bool operator==(const Entry &o) const
        {
            return way == o.way && progress == o.progress && attempts == o.attempts;
        }
        bool isEmpty() const { return *this == Entry{} && token == 0 && !stream && !resolve; }
    };

    // Changes a record's row and tells the change when what it shows differs.
    template <typename Change>
    void update(const QUuid &uuid, Change &&change);
    void updateDock();
    void start(DownloadRecord *record);
    void keepOthersFiles(DownloadRecord *record);
    void startArchive(DownloadRecord *record, const QString &identifier);
    void finishArchive(const QUuid &uuid, quint64 token, const std::optional<InternetArchive::File> &file);
    void startStream(DownloadRecord *record);
    void startHttp(DownloadRecord *record);
    // Applies one transfer event; events of a transfer that is no longer the record's current one
    // change nothing.
    void handle(const QUuid &uuid, quint64 token, const DownloadEvent &event);
    // Queues an event onto the GUI thread; dropped when the queue is gone by then.
    void post(const QUuid &uuid, quint64 token, const DownloadEvent &event);
    // The work files of interrupted work and the part files of HTTP downloads that no transfer
    // writes any more.
    void removeLeftovers();
    void save();

    EngineContext &m_engine;
    std::unique_ptr<DownloadRelay> m_relay;
    RecordTable<Entry> m_rows;
    int m_busy = 0;                          // rows with a transfer: the slots in use
    QHash<quint64, StreamLoad *> m_stopping; // cancelled streams until their closing event
    qint64 m_openCount = 0;
    quint64 m_nextToken = 1;
};

} // namespace pelvanor
