#pragma once

#include "Pelvanor/engine/AfterDownload.h"
#include "Pelvanor/engine/EngineContext.h"
#include "Pelvanor/engine/Filing.h"
#include "Pelvanor/engine/Job.h"
#include "Pelvanor/engine/ShrinkQueue.h"
#include "Pelvanor/engine/TransferQueue.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/DownloadRecord.h"
#include "Pelvanor/store/ModelContext.h"

#include "PelvanorKit/Film.h"

#include <array>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

namespace pelvanor {

class FilmFacts;
class SeenStore;

// The download engine, made of one part per job, each keeping its own state by record uuid for
// this run:
// - transfers(): the queue with its slots, HTTP and stream transfers, retries and the resumption
//   after launch;
// - afterDownload(): the chain after a finished download (facts look-up, tags, posters), also on
//   demand;
// - filing(): offers, moves into the library with their journal, adoption, and the sorting of
//   films from elsewhere;
// - shrinkQueue(): the re-encoding queue.
// A finished transfer starts the chain, which hands the film to the re-encoding queue or to
// filing; the queue files a film after its turn; filing looks facts up first; re-encoding waits
// for the tags being written. No part holds a file another is rewriting or moving.
//
// This face carries the user's operations on records and what the downloads screen reads: each
// record's work of every kind in one shape (job), told by recordsChanged at most once per
// event-loop turn with the uuids whose work changed, so a list model updates exactly those rows;
// openCountChanged is the cheap signal for the counts. Lives on the GUI thread; transfers reach it
// only through queued events.
class DownloadManager : public QObject {
    Q_OBJECT

public:
    // What the engine talks to beyond the run's context; each left empty is the live one.
    struct Collaborators {
        TransferQueue::MakeRelay relay;         // the relay of HTTP transfers, with its time-outs
        ShrinkQueue::Work shrink;               // what re-encodes a film
        AfterDownload::FindBroadcast broadcast; // what finds a record's broadcast again
    };

    // The engine of a run, on the store's main context. From the start-up context it takes the
    // settings (download folder, parallel limit), whether it starts work and looks facts up, ffmpeg,
    // the desktop (badge, file manager) and the clock.
    DownloadManager(const AppContext &app, ModelContext *context, QObject *parent = nullptr);
    DownloadManager(const AppContext &app, ModelContext *context, Collaborators collaborators,
                    QObject *parent = nullptr);
    ~DownloadManager() override;

    ModelContext *context() const { return m_engine.context; }
    // Every record, oldest first: the queue order.
    QList<DownloadRecord *> records() const { return m_engine.records(); }

    // Queues a film in the best quality it has for `wanted` (none when it has no usable link or an
    // active record already), under a free name in the download folder or its group's sub-folder.
    // The new record takes the place of the film's failed or cancelled ones, which leave the store:
    // the download list shows one record per version of a film.
    DownloadRecord *enqueue(const Film &film, Quality wanted, const QString &group);

    void openFolder();
    void reveal(DownloadRecord *record);

    // The user's operations on queued records.
    void cancel(DownloadRecord *record);
    void retry(DownloadRecord *record);
    // Stops the record's transfer, forgets all the parts keep of it and takes it out of the store;
    // its file stays. Other work on it that still runs ends without touching it.
    void remove(DownloadRecord *record);
    void reload(DownloadRecord *record);
    bool isMissing(DownloadRecord *record) const;
    QList<DownloadRecord *> removable() const;
    // Removes every removable record as remove() does, at once.
    void removeFinished();
    void cancelAll(const QString &group);
    void retryAll(const QString &group);
    // Once at start-up: interrupted downloads wait again and leftovers of interrupted work go.
    void resumeAfterLaunch();

    // The record's work of `kind`: idle (perhaps with the last one's note) when none waits or runs.
    Job job(const QUuid &uuid, Job::Kind kind) const;
    // Whether any part keeps anything of the record.
    bool knows(const QUuid &uuid) const;
    qint64 openCount() const { return m_transfers.openCount(); }

    TransferQueue &transfers() { return m_transfers; }
    const TransferQueue &transfers() const { return m_transfers; }
    AfterDownload &afterDownload() { return m_afterDownload; }
    const AfterDownload &afterDownload() const { return m_afterDownload; }
    Filing &filing() { return m_filing; }
    const Filing &filing() const { return m_filing; }
    ShrinkQueue &shrinkQueue() { return m_shrinkQueue; }
    const ShrinkQueue &shrinkQueue() const { return m_shrinkQueue; }

    // Held weakly: the application model owns them.
    FilmFacts *facts() const;
    void setFacts(FilmFacts *facts);
    SeenStore *seen() const;
    void setSeen(SeenStore *seen);

Q_SIGNALS:
    // The records whose work changed since the last such signal: at most once per event-loop turn.
    void recordsChanged(const QSet<QUuid> &uuids);
    void openCountChanged();
    void factsChanged();
    void seenChanged();

private:
    const JobSource &source(Job::Kind kind) const;
    std::array<JobSource *, 4> parts();
    // Stops and forgets the record in every part and takes it out of the store.
    void drop(DownloadRecord *record);
    void tell(const QUuid &uuid);
    void save();

    EngineContext m_engine;
    // The parts hold references to each other; none uses another before all are made.
    TransferQueue m_transfers;
    Filing m_filing;
    ShrinkQueue m_shrinkQueue;
    AfterDownload m_afterDownload;

    QSet<QUuid> m_told; // changed since the last recordsChanged
    bool m_tellPending = false;
};

} // namespace pelvanor
