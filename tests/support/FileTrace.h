#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

#include <gtest/gtest.h>

namespace pelvanor::test {

// What this process asks of the file system while a trace lives, in the order the calls returned,
// from any thread: every flush of a file or folder (fsync, fdatasync), every name a file gets
// (rename, renameat, renameat2, link, linkat) and every name removed (unlink, unlinkat). The calls
// are caught where the C library offers them, so every way to them is seen: the file layer's own
// primitives, Qt's QSaveFile, SQLite, a direct call anywhere. Files are told apart by device and
// inode, so a file is followed through temporary names of any form (O_TMPFILE included).
//
// Only a test program that links the PelvanorFileTrace library catches the calls; one trace at a
// time.
class FileTrace {
public:
    struct Event {
        enum class Kind { flush, name, unname };
        Kind kind = Kind::flush;
        dev_t device = 0;
        ino_t inode = 0;
        QString path; // flush: where the file lay; name: its new name; unname: the name removed
        QString from; // name: the name it had, when it had one
    };

    FileTrace();
    ~FileTrace();
    FileTrace(const FileTrace &) = delete;
    FileTrace &operator=(const FileTrace &) = delete;

    QList<Event> events() const;
    // Every event on a line of its own, for a failure's message.
    QString text() const;

    // The position of the last event that gave `path` its name, or removed it; -1 for none.
    qsizetype named(const QString &path) const;
    qsizetype unnamed(const QString &path) const;
    // Whether the file or folder that lies at `path` now was flushed at a position in [from, to)
    // (to -1: up to the end).
    bool flushed(const QString &path, qsizetype from = 0, qsizetype to = -1) const;
    // Whether the file that got a name at position `at` was flushed before it.
    bool flushedBeforeNamed(qsizetype at) const;
};

// The file now at `path` took that name only once its data was on the disk, and then the folder
// holding the name was flushed, so that the new name lasts: the durable way to put a file in the
// place of another or of none.
::testing::AssertionResult durablyNamed(const FileTrace &trace, const QString &path);
// The film at `source` went to `target` for good: renamed, or copied and renamed (its copy then
// flushed before the rename), and the target's folder flushed after the rename and before the
// source's removal, if it was removed.
::testing::AssertionResult durablyMoved(const FileTrace &trace, const QString &source, const QString &target);

} // namespace pelvanor::test
