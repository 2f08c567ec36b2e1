#pragma once

#include "Pelvanor/engine/EngineContext.h"
#include "Pelvanor/engine/Job.h"
#include "Pelvanor/engine/RecordTable.h"
#include "Pelvanor/store/TagInfo.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Result.h"

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace pelvanor {

class Filing;
class ShrinkQueue;

namespace detail {
class TagsEnded;
} // namespace detail

// What follows a finished download, and the same work on demand: the facts look-up (IMDb number,
// poster and year at TMDb or Wikidata), the tags and posters written into the file, then the
// hand-over to the re-encoding queue or to filing. Keeps per record whether its file is being
// tagged (one writer at a time), the note of its last tagging on demand, and whether its facts
// were looked up in this run. "Tags done" is awaited with tagsDone().
class AfterDownload : public JobSource {
    Q_OBJECT

public:
    // What finds a record's broadcast again by its film id, title, channel and topic.
    using FindBroadcast = std::function<QCoro::Task<Result<std::optional<Film>>>(
        QString filmID, QString title, QString channel, QString topic)>;

    // `shrinks` and `filing` take over once the tags are written; `find` (none: Lookup::find in the
    // media library) completes records.
    AfterDownload(EngineContext &engine, ShrinkQueue &shrinks, Filing &filing, FindBroadcast find = {},
                  QObject *parent = nullptr);
    ~AfterDownload() override;

    // Starts the after-download chain of a record that has just finished and returns at once: its
    // facts are looked up and its tags written (unless tagging is off or it is tagged already), then
    // it is queued for re-encoding and filed afterwards, or filed at once when that is wanted. From
    // the look-up to the end of its tag write the record counts as being tagged. Nothing when the
    // context starts no work.
    void writeTags(DownloadRecord *record);
    // Looks up IMDb number, poster and film year of the records at TMDb (with the user's token) or
    // Wikidata, each at most once per run; episodes never. With `needsFile`, only records that can
    // be filed now. True when at least one record got new facts. Nothing when the context looks
    // nothing up.
    QCoro::Task<bool> lookUp(QList<DownloadRecord *> records, bool needsFile);
    // Finds the record's broadcast again and fills in what its tags need: true when it has them
    // (already, or now), false when the broadcast is gone; the catalogue's error when the library
    // does not answer.
    QCoro::Task<Result<bool>> complete(DownloadRecord *record);
    // Copies programme link, description, broadcast time, season, episode and show of `film`.
    void fill(DownloadRecord *record, const Film &film);

    bool canAddTags(const DownloadRecord *record) const;
    bool canWritePoster(const DownloadRecord *record) const;
    // The records that can be tagged now, oldest first.
    QList<DownloadRecord *> untagged() const;
    // Whether untagged() would hold any, without listing them.
    bool anyUntagged() const;
    // Writes title, description and cover into the record's file; a failure leaves its tag note.
    QCoro::Task<void> addTags(DownloadRecord *record);
    // Writes the TMDb poster, with the tags, into the record's file.
    QCoro::Task<void> writePoster(DownloadRecord *record);
    // Looks up the facts of every finished, unfiled record, then writes the poster into each file
    // that can take it, one file after another.
    QCoro::Task<void> writePosters();

    bool isTagging(const QUuid &uuid) const { return m_rows[uuid].tagging; }
    // Its facts were looked up in this run.
    bool lookedUp(const QUuid &uuid) const { return m_rows[uuid].lookedUp; }
    // Ends once no tags are being written into the record's file: at once when none are, else when
    // the last writer is done (also one that began while the first still wrote), or when the chain
    // goes away.
    QCoro::Task<void> tagsDone(QUuid uuid);

    Job job(const QUuid &uuid) const override;
    bool knows(const QUuid &uuid) const override { return m_rows.contains(uuid); }
    void forget(const QUuid &uuid) override;

private:
    struct Row {
        bool tagging = false;        // its file is being tagged
        bool lookedUp = false;
        std::optional<QString> note; // of the last tagging on demand

        bool operator==(const Row &) const = default;
        bool isEmpty() const { return *this == Row{}; }
    };

    template <typename Change>
    void update(const QUuid &uuid, Change &&change);
    QCoro::Task<void> chain(QUuid uuid, QString path, TagInfo held, bool tag);
    void setTagging(const QUuid &uuid, bool tagging);
    // Sets or clears the note of a record that still exists; a removed record gets none.
    void setNote(const QUuid &uuid, std::optional<QString> note);
    // A tag write's outcome on the record: tagged, with or without a cover, of the file's new size.
    static void markTagged(DownloadRecord &record, const QString &path, bool cover);

    EngineContext &m_engine;
    ShrinkQueue &m_shrinks;
    Filing &m_filing;
    FindBroadcast m_findBroadcast;
    RecordTable<Row> m_rows;
    std::shared_ptr<detail::TagsEnded> m_ended; // shared with those who wait for tags to end
};

} // namespace pelvanor
