#pragma once

#include "Film.h"
#include "Http.h"
#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

// Every episode of a series from the media-library search: all broadcasts of the reference film's
// topic on its channel, of the same language and access kind, once per title, in episode order.
namespace pelvanor::Series {

inline constexpr int pageSize = 200;
// At most this many films are looked at (ten pages).
inline constexpr int maxFilms = 2000;

// The query for one page: compact JSON, keys sorted, oldest first, no minimum length.
QByteArray body(const QString &channel, const QString &topic, int offset);

// Loads page after page and picks the episodes. Fails with the first failing page (a bad status,
// a service message, an unreadable answer or the transfer's own error, a cancel included); a
// failure gives no partial result.
QCoro::Task<Result<QList<Film>>> load(Endpoints endpoints, Film like, bool hideAccessVersions, Streams streams,
                                      CancelToken cancel = {});

// The films that are episodes of `like`'s series, without repeated titles, in episode order:
// the films are first put in broadcast order; then the films with an episode number are sorted by
// season, number and broadcast time among the places they hold, while films without one keep theirs.
QList<Film> pick(const QList<Film> &films, const Film &like, bool hideAccessVersions, Streams streams);

} // namespace pelvanor::Series
