#pragma once

#include "PelvanorKit/Http.h"

#include <functional>
#include <optional>

#include <QString>

#include <QCoro/QCoroTask>

namespace pelvanor {

// Makes a film file smaller by re-encoding its picture to HEVC; sound, subtitles, tags and cover are
// carried over unchanged. The new film is written to a hidden work file beside the film, checked,
// and only then put in the film's place in one rename: until that moment the film file is never
// opened for writing, whatever happens (cancel, error, a killed program).
struct Shrinker {
    struct Outcome {
        enum class Kind { Shrunk, Kept, Failed };

        Kind kind = Kind::Failed;
        qint64 from = 0; // Shrunk: the file's size in bytes before
        qint64 to = 0;   // Shrunk: and after
        QString text;    // Kept: the reason the file was left as it was; Failed: the error

        static Outcome shrunk(qint64 from, qint64 to) { return {Kind::Shrunk, from, to, {}}; }
        static Outcome kept(QString reason) { return {Kind::Kept, 0, 0, std::move(reason)}; }
        static Outcome failed(QString message) { return {Kind::Failed, 0, 0, std::move(message)}; }

        bool operator==(const Outcome &) const = default;
    };

    // The one kept reason for a film that needs no re-encoding; the queue counts such a film as shrunk.
    static const QString alreadyHevc;

    // Called with the share done, 0 to 1 in steps of 0.01, once per whole percent, from the worker thread.
    using Progress = std::function<void(double fraction)>;
    // The free bytes for new files in a folder; nullopt when they cannot be read.
    using FreeSpace = std::function<std::optional<qint64>(const QString &folder)>;

    // The hidden work file beside the film: "/x/Film.mp4" → "/x/.Film.mp4.kleiner.mp4".
    static QString temp(const QString &film);
    // All the work files re-encoding `film` writes: the new file, and beside it the encoded later
    // part of the picture, or the copy the film's tags are written into.
    static QStringList works(const QString &film);

    // The new picture's bits per second: 0.6 per pixel, but never above the source's rate nor
    // below half of it.
    static qint64 targetRate(double source, int width, int height);
    // targetRate() for a picture whose own rate may be unknown (0 or no number): the whole file's
    // average rate stands in for it then, and 0.6 per pixel when even that is unknown, so the encoder
    // is never asked for 0.
    static qint64 pictureRate(double streamRate, qint64 fileSize, double seconds, int width, int height);

    // The checks of the new file against the old: lengths in seconds less than 1 s apart (a length
    // that is no number fails), and a size below 90 % of the old one.
    static bool lengthsMatch(double oldSeconds, double newSeconds);
    static bool smallEnough(qint64 oldSize, qint64 newSize);

    // Re-encodes the film on the executor's encoding lane (one film at a time: a second call waits
    // for the first) and resolves on the calling thread's event loop with the outcome; it never
    // throws. Cancelling `cancel` ends the work between two pictures with kept("Abgebrochen. …").
    // `freeSpace` replaces the file system's own reader (tests).
    // The task holds no reference to the caller: a caller that quits while it runs should cancel it
    // and await it, which takes at most a picture's time.
    static QCoro::Task<Outcome> shrink(QString film, Progress progress = {}, CancelToken cancel = {},
                                       FreeSpace freeSpace = {});

    // The same work in the calling thread (worker threads, developer probes, benchmarks).
    static Outcome run(const QString &film, const Progress &progress = {}, const CancelToken &cancel = {},
                       const FreeSpace &freeSpace = {});

    // The free bytes for new files in the folder's file system (statvfs), nullopt when unreadable.
    static std::optional<qint64> freeSpace(const QString &folder);
};

} // namespace pelvanor
