#pragma once

#include "PelvanorKit/Result.h"

#include <QString>

// File operations with German error texts.
namespace pelvanor::Files {

// The German text for a system error number, as the user sees it after "…: ".
QString errorText(int error);
Error error(int error);

// Whether anything lies at `path`, a dangling symbolic link included.
bool exists(const QString &path);

// Creates the folder with every missing parent; an existing folder is no error.
Result<void> makeFolders(const QString &path);

// Puts `from` in the place of `to` in one step (rename(2)): a reader sees the old or the new file,
// never neither. Both must lie on one file system.
Result<void> replace(const QString &from, const QString &to);

// Copies `length` bytes of the open file `from`, starting at `offset`, to the open file `to` at its
// current position: in the kernel (copy_file_range(2)) where the file systems allow it, else through a
// buffer. The file offset of `from` stays where it was. A source that ends early is an error.
Result<void> copyRange(int from, qint64 offset, qint64 length, int to);

} // namespace pelvanor::Files
