#pragma once

#include "Pelvanor/engine/EngineContext.h"
#include "Pelvanor/engine/FilingOffer.h"
#include "Pelvanor/engine/Job.h"
#include "Pelvanor/engine/RecordTable.h"
#include "Pelvanor/media/SortItem.h"

#include <memory>
#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace pelvanor {

class AfterDownload;
class FilingJournal;
class ShrinkQueue;

// Filing finished downloads into the library: where each would go and what lies there already, the
// moves one after another off the GUI thread, noted in a journal beside the store so that a start
// after a crash settles a move whose outcome was not saved, filing without asking, and the adoption
// of films that reached the library by other ways. Sorting films from elsewhere places files into
// the library the same way. Keeps per record whether its file is being moved or placed, and the
// note of its last filing.
class Filing : public JobSource {
    Q_OBJECT

public:
    // Facts are looked up through `facts` before a film is filed without asking; `facts` and
    // `shrinks` also hold files that must not move meanwhile. Settles the moves a killed run left
    // half-recorded and adopts arrived films once the event loop runs.
    Filing(EngineContext &engine, AfterDownload &facts, const ShrinkQueue &shrinks, QObject *parent = nullptr);
    ~Filing() override;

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
    // Records every item as a finished download and places the films into the films folder, one
    // after another; returns once the records are made. Nothing without a films folder.
    void sort(const QList<SortItem *> &items);

    bool isFiling(const QUuid &uuid) const { return m_rows[uuid].filing; }
    // Clears the note of the record's last filing.
    void clearNote(const QUuid &uuid);

    Job job(const QUuid &uuid) const override;
    bool knows(const QUuid &uuid) const override { return m_rows.contains(uuid); }
    void forget(const QUuid &uuid) override;

private:
    struct Row {
        bool filing = false;         // its file is being moved or placed into the library
        std::optional<QString> note; // of its last filing

        bool operator==(const Row &) const = default;
        bool isEmpty() const { return *this == Row{}; }
    };
    // The outcome of moving one file into the library.
    struct Moved {
        std::optional<QString> failure; // the German message; the file stayed at its source
        QString note;                   // after success: what the user should know (the source stayed)
    };

    template <typename Change>
    void update(const QUuid &uuid, Change &&change);
    void setFiling(const QUuid &uuid, bool filing);
    // Sets or clears the note of a record that still exists; a removed record gets none.
    void setNote(const QUuid &uuid, std::optional<QString> note);
    // One record's file on its way into the library.
    struct Move {
        QUuid record;
        QString root;
        QString target;
    };

    QCoro::Task<void> fileInTurn(QList<Move> moves);
    // Off the GUI thread: makes the target's folder below `root` and carries the file there, never
    // onto an existing file; notes the move in `journal` just before the file goes, and does not
    // move it when the note cannot be written.
    static Moved move(const QString &source, const QString &root, const QString &target, FilingJournal &journal,
                      const QUuid &uuid);
    void fileUnlessThere(const QList<FilingPlan> &plans);
    QCoro::Task<void> fileWhenLookedUp(QUuid uuid);
    QCoro::Task<void> placeInTurn(QList<SortJob> jobs, QString ffmpeg, QString root);
    // Once at start-up: settles the moves a killed run left half-recorded, then adopts.
    QCoro::Task<void> recoverMoves();

    EngineContext &m_engine;
    AfterDownload &m_facts;
    const ShrinkQueue &m_shrinks;
    RecordTable<Row> m_rows;
    std::shared_ptr<FilingJournal> m_journal; // shared with the moves running off the GUI thread
};

} // namespace pelvanor
