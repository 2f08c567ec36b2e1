#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

// Service addresses built from their parts, every part percent-encoded by us: QUrlQuery leaves "+"
// as it is, which servers read as a blank, and a "/" or "?" inside a name must not change the path.
namespace pelvanor::Url {

using QueryItems = QList<QPair<QString, QString>>;

// `base` with `segments` appended to its path, each one a single path component: only what a
// path segment may not hold is percent-encoded ("/", "?", "#", "%", blanks, non-ASCII …), so
// "Film (1950).mp4" stays "Film%20(1950).mp4".
QUrl below(const QUrl &base, const QStringList &segments);

// `url` with its query set to `items` in their order, names and values encoded.
QUrl withQuery(QUrl url, const QueryItems &items);

} // namespace pelvanor::Url
