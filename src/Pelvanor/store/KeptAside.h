#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

// Files of ours that could not be read are never written over: they are moved aside first, so what
// they held stays for the user to mend or recover.
namespace pelvanor::KeptAside {

// Renames `path` to "<path>.unlesbar-<yyyyMMdd-HHmmss>" (local time of `when`, "-2", "-3" … added
// when that name is taken); gives the new path, or none when the rename failed. A missing file
// needs no moving: it gives `path` itself.
std::optional<QString> move(const QString &path, const QDateTime &when);

} // namespace pelvanor::KeptAside
