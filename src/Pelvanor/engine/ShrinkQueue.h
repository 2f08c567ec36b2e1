#pragma once

#include "Pelvanor/engine/EngineContext.h"
#include "Pelvanor/engine/Job.h"
#include "Pelvanor/engine/RecordTable.h"
#include "Pelvanor/media/Shrinker.h"

#include "PelvanorKit/Http.h"

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace pelvanor {

class AfterDownload;
class Filing;

// The re-encoding queue: finished films re-encoded to HEVC one at a time, each after the tags
// being written into its file, its outcome stored on the record, and filed afterwards when it was
// queued for that. Keeps the order of the queue and, per record, how far its re-encoding is, the
// mark to file it afterwards, and the note of its last re-encoding.
class ShrinkQueue : public JobSource {
    Q_OBJECT

public:
    // What re-encodes a film: given its path, where to report how far it is (from any thread) and
    // the token that cancels it; ends with the outcome also when cancelled.
    using Work = std::function<QCoro::Task<Shrinker::Outcome>(QString film, Shrinker::Progress progress,
                                                              CancelToken cancel)>;
    // Shrinker::shrink.
    static Work liveWork();

    // A film waits for the tags `tags` writes into it; `filing` files it afterwards when asked.
    ShrinkQueue(EngineContext &engine, AfterDownload &tags, Filing &filing, Work work, QObject *parent = nullptr);
    // A re-encoding would go on without anyone to take its outcome; cancelled, it leaves the film
    // as it was and removes its work file.
    ~ShrinkQueue() override;

    // Whether the record can join the queue: finished, not re-encoded yet, not queued, and of a
    // re-encodable type (whether its file exists is the re-encoder's business).
    bool canShrink(const DownloadRecord *record) const;
    QList<DownloadRecord *> shrinkable() const;
    // Queues the records that can be re-encoded and makes sure the queue is being worked through.
    void shrink(const QList<DownloadRecord *> &records);
    // The same for one record that is filed when its turn has ended (also when its re-encoding
    // failed), if filing without asking is on then.
    void shrinkThenFile(DownloadRecord *record);
    // Waiting for re-encoding or being re-encoded.
    bool isShrinking(const DownloadRecord *record) const { return isShrinking(record->uuid()); }
    bool isShrinking(const QUuid &uuid) const { return m_rows[uuid].queued; }
    // Cancels the record's running re-encoding, or takes it out of the queue when it only waits.
    void cancelShrink(const DownloadRecord *record);
    // Records waiting for re-encoding, in order, the running one first.
    const QList<QUuid> &queue() const { return m_queue; }
    // The record is to be filed once its turn has ended.
    bool filesAfterwards(const QUuid &uuid) const { return m_rows[uuid].fileAfter; }

    Job job(const QUuid &uuid) const override;
    bool knows(const QUuid &uuid) const override { return m_rows.contains(uuid); }
    void forget(const QUuid &uuid) override;

private:
    struct Row {
        bool queued = false;             // in m_queue
        std::optional<double> progress;  // while its re-encoding runs: how far, 0 to 1
        bool fileAfter = false;
        std::optional<QString> note;     // of its last re-encoding

        bool operator==(const Row &) const = default;
        bool isEmpty() const { return *this == Row{}; }
    };

    template <typename Change>
    void update(const QUuid &uuid, Change &&change);
    // The queue's order and each record's mark, kept together.
    void enqueue(const QUuid &uuid);
    void dequeue(const QUuid &uuid);
    // Sets or clears the note of a record that still exists; a removed record gets none.
    void setNote(const QUuid &uuid, std::optional<QString> note);
    // The queue's one loop, and one film's turn in it.
    QCoro::Task<void> run();
    QCoro::Task<void> shrinkOne(QUuid uuid);

    EngineContext &m_engine;
    AfterDownload &m_tags;
    Filing &m_filing;
    const Work m_work;
    RecordTable<Row> m_rows;
    QList<QUuid> m_queue;           // in order; each has its mark set
    bool m_loopRuns = false;
    std::optional<CancelToken> m_running; // cancels the re-encoding that runs now
};

} // namespace pelvanor
