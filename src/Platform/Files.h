#pragma once

#include "PelvanorKit/Result.h"

#include <cstddef>
#include <functional>
#include <optional>

#include <QHash>
#include <QSet>
#include <QString>

// File operations with German error texts.
namespace pelvanor::Files {

// The German text for a system error number, as the user sees it after "…: ".
QString errorText(int error);
Error error(int error);

// Whether anything lies at `path`, a dangling symbolic link included.
bool exists(const QString &path);
// The names of everything in a folder ("." and ".." left out), read in one pass; none when the
// folder cannot be both listed and entered, so that a name listed is one `exists` finds.
std::optional<QSet<QString>> names(const QString &folder);
// The names of the folders in a folder (never a link to one), read in one pass; none when it
// cannot be listed.
std::optional<QStringList> folders(const QString &folder);
// `exists` for many paths in one pass: a folder asked about often is listed once, and a name its
// listing holds is there; any other is looked for on its own, since a folder may match names
// another way than its listing spells them (case, normalisation) and a path too long for the
// system is not there however its folder lists. A listing is not read again: for one pass only.
class Lookup {
public:
    bool exists(const QString &path);
    // The folder's names, listed at the first call (none: not listable).
    const std::optional<QSet<QString>> &names(const QString &folder);

private:
    struct Folder {
        int asked = 0;
        std::optional<std::optional<QSet<QString>>> listing; // once listed
    };
    // The listing of the path's folder once that was asked about often enough, and the name.
    const QSet<QString> *listing(const QString &path, QStringView *name);

    QHash<QString, Folder> m_folders;
};
// The first path for `name` in `folder` that is neither taken nor on disk: "Film.mp4",
// "Film 2.mp4", "Film 3.mp4", …
QString freePath(const QString &folder, const QString &name, const QSet<QString> &taken);
// The first of those names for which `taken` is false.
QString freeName(const QString &name, const std::function<bool(const QString &candidate)> &taken);

// Creates the folder with every missing parent; an existing folder is no error.
Result<void> makeFolders(const QString &path);
// Creates the folders of `path` that are missing below `root`, never `root` itself or a folder
// above it: when `root` is gone, so is the first folder below it (ENOENT). `path` lies below `root`.
Result<void> makeFoldersBelow(const QString &root, const QString &path);

// Puts `from` in the place of `to` in one step (rename(2)): a reader sees the old or the new file,
// never neither. Both must lie on one file system.
Result<void> replace(const QString &from, const QString &to);

// Copies `length` bytes of the open file `from`, starting at `offset`, to the open file `to` at its
// current position: blocks shared rather than copied where the file system can (btrfs, xfs) and the
// bytes lie on the same block grid in both files, else in the kernel (copy_file_range(2)) where the
// file systems allow it, else through a buffer. The disk starts writing the copy as it goes, so that
// the caller's fsync has little left to wait for. The file offset of `from` stays where it was. A
// source that ends early is an error.
Result<void> copyRange(int from, qint64 offset, qint64 length, int to);

} // namespace pelvanor::Files

// Moving and copying films without ever replacing or half-writing a file at the target's name.
namespace pelvanor::Files {

// The file system `path` lies on (its st_dev), none when the path cannot be read.
std::optional<quint64> volume(const QString &path);

// Gives the file at `from` the name `to`, refusing (EEXIST) when anything lies at `to`: one
// renameat2 with RENAME_NOREPLACE, or linkMove where the file system lacks that flag. Never
// replaces a file, not even one that appears a moment before. Both must lie on one file system.
Result<void> move(const QString &from, const QString &to);
// The same through a hard link at `to` and the removal of `from`; when `from` cannot be removed,
// the link is taken back and the error returned, so that the file keeps exactly one of its names.
Result<void> linkMove(const QString &from, const QString &to);

// Copies the data of `from` (no metadata, no extended attributes) into a new file `to`, which
// must not exist yet, and flushes it to the disk. Any failure to read, write or flush is an error;
// whatever was written of `to` stays for the caller to remove.
Result<void> copyDurably(const QString &from, const QString &to);

// Writes all `size` bytes at `data` to the open file `fd`, again after an interrupted or short
// write; 0, or the system error of the write that failed.
int writeAll(int fd, const char *data, std::size_t size);
// Flushes a file's data to the disk.
Result<void> syncFile(const QString &path);
// Flushes a folder's entries to the disk, so that a rename into it survives a power loss.
Result<void> syncFolder(const QString &path);

// Removes one name of a file (not a folder).
Result<void> remove(const QString &path);

// Puts a file holding `bytes` in the place of `path` for good: written into the new file `work`
// beside it (a file an earlier run left there is replaced; a link is never followed), flushed,
// renamed over `path` with the permissions `path` had, and then its folder flushed so that the new
// name lasts (a file system that cannot flush a folder is taken as it is). A reader sees the old
// file or the new one, never a part of either. On failure `work` is gone.
Result<void> writeDurably(const QString &path, const QByteArray &bytes, const QString &work);

} // namespace pelvanor::Files
