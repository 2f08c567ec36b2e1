#pragma once

#include "Catalog.h"
#include "Film.h"
#include "Http.h"
#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

// The media-library search: one query page, its request body, the client filter and the answer's reading.
namespace pelvanor {

// One page request to the media-library search.
struct FilmQuery {
    QString search;
    Category category;
    SenderGroup senders = SenderGroup::both;
    int offset = 0;
    int size = 150;

    bool operator==(const FilmQuery &) const = default;

    // The search text's words joined by single blanks.
    QString words() const;
    // No topic words when the category lets a search ignore them and words were typed.
    QStringList topics() const;
    // The category's channels, else the sender group's.
    const QStringList &channelList() const;

    // The JSON request body: compact, keys sorted.
    QByteArray body() const;
    // The client filter: right channel, no excluded topic, no access version when hidden, no
    // trailer, at least one usable link.
    bool keep(const Film &film, bool hideAccessVersions, Streams streams) const;
    // Whether the service would have sent `film` for this query (topic words, length, search words).
    bool matchesLikeServer(const Film &film) const;
};

// One page of results.
struct FilmPage {
    QList<Film> films; // after the client filter, in the service's order
    qint64 total = 0;  // the service's total; rows received when it names none
    qint64 received = 0;

    bool operator==(const FilmPage &) const = default;
};

namespace MediathekError {
enum class Kind { server = 1, status };
// "Die Mediathek-Suche meldet: " and the service's messages.
Error server(const QString &text);
// "Die Mediathek-Suche antwortet mit Fehler <code>."
Error status(int code);
} // namespace MediathekError

namespace Mediathek {

// POST target of every media-library query.
QUrl endpoint(const Endpoints &endpoints);

// Sends the query and reads its page; fails with a MediathekError, a reading error or the
// transfer's own error (a cancel through `cancel` included).
QCoro::Task<Result<FilmPage>> load(Endpoints endpoints, FilmQuery query, bool hideAccessVersions, Streams streams,
                                   CancelToken cancel = {});

// Reads an answer and filters it for the query.
Result<FilmPage> decode(const QByteArray &data, const FilmQuery &query, bool hideAccessVersions, Streams streams);

// All films of an answer, unfiltered, in the service's order.
Result<QList<Film>> films(const QByteArray &data);

} // namespace Mediathek
} // namespace pelvanor
