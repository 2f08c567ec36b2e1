#pragma once

#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

namespace pelvanor {

// One kind of the engine's work on a record, in the one shape the downloads screen reads for every
// kind, the way a KJob looks to whoever follows it: whether it waits or runs, how far it has come,
// and the note the last one left behind. A transfer stops with DownloadManager::cancel, a
// re-encoding with ShrinkQueue::cancelShrink; tags and filing run to their end once begun.
struct Job {
    enum class Kind {
        transfer, // the download: an archive page resolved, an HTTP transfer or a stream through ffmpeg
        tags,     // facts looked up and tags or a poster written into the file
        filing,   // the file moved into the library, or a film from elsewhere placed there
        shrink,   // the film re-encoded to HEVC
    };
    enum class Phase {
        idle,    // nothing of this kind runs for the record (a note may be left)
        waiting, // in line: its turn has not come
        running,
    };

    // What a transfer has received.
    struct Bytes {
        qint64 received = 0;
        qint64 expected = 0; // in all; 0 or less while unknown
        double speed = 0;    // smoothed, bytes per second
        QDateTime measuredAt;

        bool operator==(const Bytes &) const = default;
    };

    Job() = default;
    explicit Job(Kind kind, Phase phase = Phase::idle) : kind(kind), phase(phase) {}

    Kind kind = Kind::transfer;
    Phase phase = Phase::idle;
    std::optional<double> fraction; // how far it has come, 0 to 1, when it can tell
    std::optional<Bytes> bytes;     // a transfer's, from its start on
    // The last one's word to the user; none until there is one. A transfer has none: its failure
    // stays in the record's message.
    std::optional<QString> note;

    bool isActive() const { return phase != Phase::idle; }
    bool isRunning() const { return phase == Phase::running; }
    bool isWaiting() const { return phase == Phase::waiting; }
    bool operator==(const Job &) const = default;
};

// A part of the engine: the object that does one kind of work and keeps its jobs, one per record.
// It tells each change of what it shows by `changed`.
class JobSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The record's job of this kind; an idle one (perhaps with a note) when none waits or runs.
    virtual Job job(const QUuid &uuid) const = 0;
    // Whether anything of the record is kept here, a note or a count included.
    virtual bool knows(const QUuid &uuid) const = 0;
    // Drops everything of the record (it was removed) and tells the change.
    virtual void forget(const QUuid &uuid) = 0;

Q_SIGNALS:
    void changed(const QUuid &uuid);
};

} // namespace pelvanor
