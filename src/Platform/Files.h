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

} // namespace pelvanor::Files
