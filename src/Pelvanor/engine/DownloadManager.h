#pragma once

#include "Pelvanor/engine/DownloadEvent.h"
#include "Pelvanor/engine/DownloadRelay.h"
#include "Pelvanor/engine/FilingOffer.h"
#include "Pelvanor/media/Shrinker.h"
#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/DownloadRecord.h"
#include "Pelvanor/store/ModelContext.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"
#include "PelvanorKit/InternetArchive.h"

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace pelvanor {

class FilingJournal;
class FilmFacts;
class SeenStore;
class StreamLoad;

// The download engine: the queue is the store's records in creation order; the engine runs as many
// transfers as the parallel limit allows and keeps their progress. Lives on the GUI thread; transfers
// reach it only through queued events.
//
// What the engine knows of a record beyond the store lives in one table keyed by the record's uuid,
// for this run only (RecordState: its transfer and progress, retries used, and the after-download
// work on it). Every change of that table is told once per event-loop turn by recordsChanged with
// the uuids whose state changed, so a list model can update exactly those rows; openCountChanged
// is the cheap signal for the counts.
class DownloadManager : public QObject {
    Q_OBJECT

public:
    struct Progress {
        qint64 received = 0;
        qint64 expected = 0;
        double speed = 0; // smoothed, bytes per second
        QDateTime measuredAt;

        bool operator==(const Progress &) const = default;
    };

    // One record's state in the engine; a record the engine knows nothing about has the empty state.
    struct RecordState {
        enum class Transfer {
            none,
            resolving, // an Internet Archive page is being resolved to its file
            http,
            stream,    // ffmpeg assembles an HLS stream
        };

        Transfer transfer = Transfer::none; // what runs for the record now; each takes a slot
        std::optional<Progress> progress;   // while it resolves or loads
        int attempts = 0;                   // retries used after passing faults

        // The after-download work (tags, filing, re-encoding) marks what it does here.
        bool tagging = false;               // its file is being tagged
        bool filing = false;                // its file is being moved into the library
        std::optional<double> shrinking;    // its re-encoding runs: how far, 0 to 1
        bool inShrinkQueue = false;         // waiting for re-encoding, or being re-encoded
        bool fileAfterShrink = false;       // to be filed when its re-encoding ends
        bool lookedUp = false;              // its facts were looked up in this run
        // The notes of the last work of each kind; none until there is one.
        std::optional<QString> tagNote;
        std::optional<QString> filingNote;
        std::optional<QString> shrinkNote;

        bool isTransferring() const { return transfer != Transfer::none; }
        bool operator==(const RecordState &) const = default;
    };

    // The engine of a run, on the store's main context. From the start-up context it takes the
    // settings (download folder, parallel limit), test mode and live self-test, ffmpeg, the desktop
    // (badge, file manager) and the clock.
    DownloadManager(const AppContext &app, ModelContext *context, QObject *parent = nullptr);
    ~DownloadManager() override;

    static constexpr int maxAttempts = 3;

    ModelContext *context() const { return m_context; }
    const AppContext &app() const { return m_app; }
    // Every record, oldest first: the queue order.
    QList<DownloadRecord *> records() const;

    // Queues a film in the best quality it has for `wanted` (none when it has no usable link or an
    // active record already), under a free name in the download folder or its group's sub-folder.
    DownloadRecord *enqueue(const Film &film, Quality wanted, const QString &group);
    // The first path for `name` in `folder` that is neither taken nor on disk: "Film.mp4",
    // "Film 2.mp4", "Film 3.mp4", …
    static QString freePath(const QString &folder, const QString &name, const QSet<QString> &taken);

    void openFolder();
    void reveal(DownloadRecord *record);

    // The user's operations on queued records.
    void cancel(DownloadRecord *record);
    void retry(DownloadRecord *record);
    void remove(DownloadRecord *record);
    void reload(DownloadRecord *record);
    bool isMissing(DownloadRecord *record) const;
    QList<DownloadRecord *> removable() const;
    void removeFinished();
    void cancelAll(const QString &group);
    void retryAll(const QString &group);
    // The sum of every running transfer's speed, bytes per second.
    double totalSpeed() const;
    // Once at start-up: interrupted downloads wait again, leftovers of interrupted work go (the
    // re-encoding and tagging work files, and the part files of downloads that were cut short or
    // whose record was removed, unless another process holds them).
    void resumeAfterLaunch();

    // ---- After the download: facts, tags, then re-encoding or filing (DownloadManagerChain.cpp) ----
    // Starts the after-download chain of a record that has just finished and returns at once: its
    // facts are looked up and its tags written (unless tagging is off or it is tagged already), then
    // it is queued for re-encoding and filed afterwards, or filed at once when that is wanted. From
    // the look-up to the end of its tag write the record counts as being tagged. Nothing in a test
    // store without the live self-test.
    void writeTags(DownloadRecord *record);
    // Looks up IMDb number, poster and film year of the records at TMDb (with the user's token) or
    // Wikidata, each at most once per run; episodes never. With `needsFile`, only records that can
    // be filed now. True when at least one record got new facts. Nothing in a test store.
    QCoro::Task<bool> lookUp(QList<DownloadRecord *> records, bool needsFile);
    // Finds the record's broadcast again in the media library and fills in what its tags need: true
    // when it has them (already, or now), false when the broadcast is gone; the catalogue's error
    // when the library does not answer.
    QCoro::Task<Result<bool>> complete(DownloadRecord *record);
    // Copies programme link, description, broadcast time, season, episode and show of `film`.
    void fill(DownloadRecord *record, const Film &film);

    // ---- Tags and posters on demand (DownloadManagerTags.cpp) ----
    bool canAddTags(const DownloadRecord *record) const;
    bool canWritePoster(const DownloadRecord *record) const;
    // The records that can be tagged now, oldest first.
    QList<DownloadRecord *> untagged() const;
    // Writes title, description and cover into the record's file; a failure leaves its tag note.
    QCoro::Task<void> addTags(DownloadRecord *record);
    // Writes the TMDb poster, with the tags, into the record's file.
    QCoro::Task<void> writePoster(DownloadRecord *record);
    // Looks up the facts of every finished, unfiled record, then writes the poster into each file
    // that can take it, one file after another.
    QCoro::Task<void> writePosters();

    // ---- Filing into the library (DownloadManagerFiling.cpp) ----
    // Whether the record can be filed now: finished, not filed, no other work on its file, and the
    // file is where the record says.
    bool canFile(const DownloadRecord *record) const;
    QList<DownloadRecord *> fileable() const;
    // Where each fileable record would go in the library and what is there already; changes nothing.
    FilingOffer filingOffer(const QList<DownloadRecord *> &records) const;
    // Moves the files of the plans whose records can still be filed, one after another, off the GUI
    // thread; returns at once. Each record shows as being filed until its own move has ended.
    void file(const QList<FilingPlan> &plans);
    // Files the record without asking when `wanted` and a films folder is chosen; a film the library
    // holds already stays where it is, with a note.
    void fileIfWanted(DownloadRecord *record, bool wanted);
    // Marks as filed every finished record whose file is gone from its path and lies, of its size,
    // at its place in the library as named without year and IMDb number.
    void adoptArrived();

    // ---- Sorting films from elsewhere (DownloadManagerSorting.cpp) ----
    using Job = SortJob;
    // Records every item as a finished download and places the films into the films folder, one
    // after another; returns once the records are made. Nothing without a films folder.
    void sort(const QList<SortItem *> &items);

    // ---- Re-encoding queue (DownloadManagerShrinking.cpp) ----
    // Whether the record can join the queue: finished, not re-encoded yet, not queued, and of a
    // re-encodable type (whether its file exists is the re-encoder's business).
    bool canShrink(const DownloadRecord *record) const;
    QList<DownloadRecord *> shrinkable() const;
    // Queues the records that can be re-encoded and makes sure the queue is being worked through.
    void shrink(const QList<DownloadRecord *> &records);
    // Waiting for re-encoding or being re-encoded.
    bool isShrinking(const DownloadRecord *record) const;
    // Cancels the record's running re-encoding, or takes it out of the queue when it only waits.
    void cancelShrink(const DownloadRecord *record);
    // What re-encodes a film: Shrinker::shrink, unless a test puts another in its place (none: the
    // real one again).
    using ShrinkWork = std::function<QCoro::Task<Shrinker::Outcome>(QString film, Shrinker::Progress progress,
                                                                   CancelToken cancel)>;
    void setShrinkWork(ShrinkWork work);

    // Observed state.
    const RecordState &state(const QUuid &uuid) const;
    // The uuids of every record with a state that is not empty.
    QList<QUuid> known() const { return m_entries.keys(); }
    // Records waiting for re-encoding, in order, the running one first.
    const QList<QUuid> &shrinkQueue() const { return m_shrinkQueue; }
    qint64 openCount() const { return m_openCount; }
    bool isTransferring(const QUuid &uuid) const { return state(uuid).isTransferring(); }
    int attempts(const QUuid &uuid) const { return state(uuid).attempts; }

    // Held weakly: the application model owns them.
    FilmFacts *facts() const;
    void setFacts(FilmFacts *facts);
    SeenStore *seen() const;
    void setSeen(SeenStore *seen);

    // Applies one transfer event; events of a transfer that is no longer the record's current one
    // change nothing. Called through the queued sink; public for tests.
    void handle(const QUuid &uuid, quint64 token, const DownloadEvent &event);

    // The progress after a report at `now`: the first report's speed is the rate since the start,
    // later ones move the speed by a fifth of the difference.
    static Progress advance(const Progress &earlier, qint64 received, qint64 expected, const QDateTime &now);

    // Seam for tests: the relay's time-outs.
    DownloadRelay &relay() { return *m_relay; }

Q_SIGNALS:
    // The records whose state changed since the last such signal: at most once per event-loop turn.
    void recordsChanged(const QSet<QUuid> &uuids);
    void openCountChanged();
    void factsChanged();
    void seenChanged();

private:
    // A record's row of the table: its state and what the engine needs to reach its transfer.
    struct Entry {
        RecordState state;
        quint64 token = 0;             // the current transfer's: only its events count
        StreamLoad *stream = nullptr;  // a running stream download
        std::optional<CancelToken> resolve; // a running archive look-up

        bool isEmpty() const { return state == RecordState{} && token == 0 && !stream && !resolve; }
    };

    // Changes a record's row; tells the change when its state differs afterwards, and drops a row
    // that became empty. The after-download work (writeTags, filing, the re-encoding queue) marks
    // its flags and notes through here, e.g. `update(uuid, [](Entry &e) { e.state.tagging = true; })`,
    // and must find its record again after every wait before it does.
    void update(const QUuid &uuid, const std::function<void(Entry &)> &change);
    // Forgets everything of a record (it was removed).
    void forget(const QUuid &uuid);
    void tell(const QUuid &uuid);
    // The re-encoding queue's order and each record's inShrinkQueue mark, kept together.
    void queueShrink(const QUuid &uuid);
    void unqueueShrink(const QUuid &uuid);

    void pump();
    void updateDock();
    void start(DownloadRecord *record);
    void keepOthersFiles(DownloadRecord *record);
    void startArchive(DownloadRecord *record, const QString &identifier);
    void finishArchive(const QUuid &uuid, quint64 token, const std::optional<InternetArchive::File> &file);
    void startStream(DownloadRecord *record);
    void startHttp(DownloadRecord *record);
    void stopTransfer(const QUuid &uuid);
    // The part files of HTTP downloads that no transfer writes any more.
    void removeStaleParts();
    void save();
    DownloadRecord *record(const QUuid &uuid) const;
    quint64 nextToken();
    // Queues an event onto the GUI thread; dropped when the engine is gone by then.
    void post(const QUuid &uuid, quint64 token, const DownloadEvent &event);

    // ---- The after-download work ----
    // The outcome of moving one file into the library.
    struct Moved {
        std::optional<QString> failure; // the German message; the file stayed at its source
        QString note;                   // after success: what the user should know (the source stayed)
    };
    QCoro::Task<void> chain(QUuid uuid, QString path, TagInfo held, bool tag);
    QCoro::Task<void> fileInTurn(QList<std::pair<QUuid, QString>> moves);
    // Off the GUI thread: makes the target's folder and carries the file there, never onto an
    // existing file; notes the move in `journal` just before the file goes.
    static Moved move(const QString &source, const QString &target, FilingJournal &journal, const QUuid &uuid);
    void fileUnlessThere(const QList<FilingPlan> &plans);
    QCoro::Task<void> fileWhenLookedUp(QUuid uuid);
    QCoro::Task<void> placeInTurn(QList<SortJob> jobs, QString ffmpeg);
    // Once at start-up: settles the moves a killed run left half-recorded, then adopts.
    QCoro::Task<void> recoverMoves();
    // Sets or clears a note of a record that still exists; a removed record gets none.
    void setNote(const QUuid &uuid, std::optional<QString> RecordState::*note, std::optional<QString> text);
    void setTagging(const QUuid &uuid, bool tagging);
    void setFiling(const QUuid &uuid, bool filing);
    // A tag write's outcome on the record: tagged, with or without a cover, of the file's new size.
    static void markTagged(DownloadRecord &record, const QString &path, bool cover);
    // The records, oldest first, that pass `test` now.
    QList<DownloadRecord *> recordsWhere(bool (DownloadManager::*test)(const DownloadRecord *) const) const;
    // The re-encoding queue's one loop, and one film's turn in it.
    QCoro::Task<void> runShrinkQueue();
    QCoro::Task<void> shrinkOne(QUuid uuid);

    const AppContext m_app;
    ModelContext *m_context;
    std::unique_ptr<DownloadRelay> m_relay;

    QHash<QUuid, Entry> m_entries;
    int m_busy = 0;                          // entries with a transfer: the slots in use
    QHash<quint64, StreamLoad *> m_stopping; // cancelled streams until their closing event
    QList<QUuid> m_shrinkQueue;              // in order; each has inShrinkQueue set
    QSet<QUuid> m_told;                      // changed since the last recordsChanged
    bool m_tellPending = false;
    QPointer<FilmFacts> m_facts;
    QPointer<SeenStore> m_seen;
    std::shared_ptr<FilingJournal> m_journal; // shared with the moves running off the GUI thread
    bool m_shrinkLoopRuns = false;
    std::optional<CancelToken> m_shrinkRun;   // cancels the re-encoding that runs now
    ShrinkWork m_shrinkWork;
    qint64 m_openCount = 0;
    quint64 m_nextToken = 1;
};

} // namespace pelvanor
