#pragma once

#include "PelvanorKit/Result.h"

#include <optional>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

// Film files on disk: finding them among what the user dropped or chose, measuring them, and
// carrying or placing them into the library so that no film is ever overwritten, half-written or
// lost. At no moment does a partial file stand under a target's name: data goes through a work file
// beside the target ("<name>.ablegen" for a copy, ".<name>.schreiben.<ext>" for an ffmpeg rewrite),
// is flushed to the disk, and only then gets the target's name, by a rename that never replaces
// anything. The source goes only after that. Keeps no state; the synchronous operations may run on
// any thread, the asynchronous ones are awaited on a thread with an event loop.
namespace pelvanor::Sorter {

// Lower-case extensions of the files that count as films; ffmpeg rewrites on placing those the
// tagger takes (Tagger::taggable).
inline const QSet<QString> extensions = {QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                         QStringLiteral("mkv"), QStringLiteral("avi")};

// The film files among `paths` (files or folders) in name order, numbers inside names by value. A
// folder gives its visible direct entries; a file gives itself, hidden or not. Only regular files
// with a film extension count; missing and unreadable entries are skipped; nothing is de-duplicated.
QStringList films(const QStringList &paths);

// The key a name is matched under without regard to case or Unicode form: composed (NFC) and
// lower-cased.
QString entryKey(const QString &name);
// Every entry name of `folder` (hidden ones too) as its entryKey; empty when the folder cannot be
// read.
QSet<QString> folders(const QString &folder);
// The same names, each with the real entry it stands for: the file system is case-sensitive, so a
// name matched without regard to case or Unicode form must lead to the entry that exists. Where
// several entries share a key, a folder wins, then the first in code-point order.
QHash<QString, QString> entries(const QString &folder);

// The library as it stands on disk together with what one batch plans to put into it. Names are
// matched without regard to case or Unicode form (entryKey), as the media server's users expect, but
// the file system is case-sensitive: a match leads to the entry that exists or is planned, never to a
// second one beside it. Each folder is listed once.
class Shelves {
public:
    // The folder below `root`, each level under the name of an existing or planned folder that
    // matches it.
    QString folder(const QString &root, const QStringList &names);
    // The existing or planned entry of `folder` that matches `name`.
    std::optional<QString> entry(const QString &folder, const QString &name);
    // The path in `folder` for the first of "name", "name 2", … that matches no entry there.
    QString freePath(const QString &folder, const QString &name);
    // Takes the file `path` below `root` into the plan: from now on its folders and its name match
    // as if they were on disk.
    void plan(const QString &root, const QString &path);

private:
    QHash<QString, QString> &listing(const QString &folder);

    QHash<QString, QHash<QString, QString>> m_listings; // by folder: each entry's key to its name
    QSet<QString> m_plannedFolders;
};

// The file's length in bytes, -1 when unknown.
qint64 size(const QString &path);

// The film's duration in whole seconds (the fraction cut off); none when the file cannot be read as
// a film or lasts no time. Reads off the calling thread.
QCoro::Task<std::optional<qint64>> seconds(QString path);
std::optional<qint64> secondsNow(const QString &path);

// The work files beside a target: the copy's part file (visible) and ffmpeg's rewrite (hidden).
QString partFile(const QString &target);
QString retagFile(const QString &target);

// Removes the ffmpeg rewrites (".<name>.schreiben.<ext>", exactly) that killed runs left in the film
// folders of the films folder `movies`, whichever store those runs were on: regular files that no
// process holds open, never in a link to a folder. Gives the paths it could not remove.
QStringList removeLeftRewrites(const QString &movies);

// The error of a copy whose size differs from the source's (or whose source size is unknown).
Error wrongSize();

// Makes the folders of `target` below the library folder `root`, never `root` itself: a root that
// is not there (a drive that is not mounted, an empty mount point) is an error, "Der
// Jellyfin-Ordner „Filme“ ist nicht erreichbar.", and nothing is made on the disk underneath.
Result<void> makeTargetFolder(const QString &root, const QString &target);

// What a successful carry or placing leaves: the film stands whole at the target, yet the source
// could not be removed (or the target's folder not be flushed, so the source was kept on purpose).
struct Kept {
    std::optional<Error> source;

    bool operator==(const Kept &) const = default;
};
// The note after a carry or placing whose source stayed; empty when it went.
QString sourceStayed(const Kept &kept);

// Carries the file at `source` to `target`, whose folder must exist: a rename on one file system, or
// across file systems a copy through the part file that is flushed, checked against the source's
// size and renamed to the target, after which the source is removed. Either way the target's folder
// is flushed after the rename, so that the film's new name lasts, and its icon goes with it.
// Refuses when anything lies at the target. On failure nothing stands under the target's name and
// the source is untouched; the part file stays only when its final rename failed (the next carry to
// that target replaces it).
Result<Kept> carry(const QString &source, const QString &target);

// Whether `copy` is a complete rewrite of `source`: durations within a second of each other, at
// least as many tracks, at least 97 % of the size, and every iTunes item and cover of the source
// still there. False when either cannot be read.
QCoro::Task<bool> same(QString source, QString copy);
bool sameNow(const QString &source, const QString &copy);
// Why `copy` is no complete rewrite of `source`, as the end of a sentence after "weil" ("beim
// Umschreiben das Titelbild verloren ginge"); none when it is one.
std::optional<QString> shortfall(const QString &source, const QString &copy);

// Runs `program` with `arguments` (no shell) with every standard stream on the null device, and
// gives its exit status; -1 when it cannot be started, 128 when it ends by a signal (Process::run:
// awaited on the caller's event loop, and the program dies with the caller's thread, so no rewrite
// goes on writing after the program is gone).
QCoro::Task<int> run(QString program, QStringList arguments);

// ffmpeg's command line that copies every stream of `source` into `work`, writing the title, the
// year and (for an English film) the first sound track's language, in the container of the
// target's extension. The source is read as a local MP4/QuickTime file only.
QStringList retagArguments(const QString &source, const QString &work, const QString &target, const QString &title,
                           std::optional<int> year, bool english);

// The outcome of placing a film.
struct Placed {
    std::optional<QString> failure; // the German message; then the film is not at the target
    bool retagged = false;          // ffmpeg's rewrite is what stands at the target
    // After success, what the user should know: a rewrite was dropped and why, the source could not
    // be removed; empty when neither.
    QString note;

    bool operator==(const Placed &) const = default;
};

// Places the film at `source` at `target`, making the target's folder below the library folder
// `root` (Sorter::makeTargetFolder; an empty root makes every missing folder, for the probes' own
// folders). With `ffmpeg` (the program's
// path; empty for none) and a taggable extension, the film is rewritten with its title, year and
// language into the hidden work file, checked with `same`, and moved to the target; a rewrite that
// fails or falls short is dropped and the film carried unchanged, with a note that says so and why. Refuses a target that exists, also
// one that appears while ffmpeg runs. The file work runs on the executor's file pool, ffmpeg is
// awaited on the calling thread's event loop.
QCoro::Task<Placed> place(QString source, QString target, QString title, std::optional<int> year, bool english,
                          QString ffmpeg, QString root = QString());
// The outcome of a placing that could not go for `error`.
Placed failed(const Error &error);

} // namespace pelvanor::Sorter
