/*
 * Gives a file that is in the way a free, time-stamped name beside it and reports where it went.
 */
#include "Pelvanor/store/KeptAside.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pelvanor::KeptAside {

namespace {

bool isThere(const QString &path)
{
    // exists() follows links and is false for a dangling one; isSymLink() makes that count as
    // taken too.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

std::optional<QString> move(const QString &path, const QDateTime &when)
{
    if (!isThere(path))
        return path;
    const QString base = path + u".unlesbar-"_s + when.toLocalTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString aside = base;
    for (int n = 2; isThere(aside); ++n)
        aside = base + u'-' + QString::number(n);
    if (!QFile::rename(path, aside))
        return std::nullopt;
    return aside;
}

} // namespace pelvanor::KeptAside
