#pragma once

#include "Http.h"
#include "Url.h"

#include <optional>

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

// Film facts from TMDb with the user's read-access token. A request that goes wrong gives no value,
// except that a refused token (401, 403) ends a look-up as a failure: it would refuse every film.
namespace pelvanor::TMDB {

// The facts of one film.
struct Info {
    qint64 id = 0;
    QString imdb;     // empty when none
    QString title;    // German title
    QString original;
    std::optional<int> year;
    int minutes = 0;  // 0 when missing
    QString overview;
    QString poster;   // "/abc.jpg"; empty when none

    bool operator==(const Info &) const = default;

    // The poster 780 pixels wide, as written into film files.
    std::optional<QUrl> posterURL(const Endpoints &endpoints) const;
};

// One film of a search or find answer.
struct Candidate {
    qint64 id = 0;
    QString title;
    QString original;
    std::optional<int> year;

    bool operator==(const Candidate &) const = default;
};

// The film that fits a title (and the year, running time in seconds or IMDb number the caller
// knows; 0 seconds or an empty number = not known); no value when none fits. Fails with the
// refusal when TMDb refuses the token.
QCoro::Task<Result<std::optional<Info>>> lookUp(Endpoints endpoints, QString title, std::optional<int> year,
                                                qint64 seconds, QString imdb, QString token, CancelToken cancel = {});
// Whether the answer refuses the token; the failure then names TMDb's reason.
std::optional<Error> refusal(const Http::Response &response);
// The token test: true = accepted, false = refused (401, 403), no value = not reachable.
QCoro::Task<std::optional<bool>> check(Endpoints endpoints, QString token, CancelToken cancel = {});
// Whether the text has the form of a read-access token (three dot-joined runs).
bool isToken(const QString &text);

// Poster links on the image host; nothing for a path that is no plain "/name.jpg" or "/name.png".
std::optional<QUrl> posterURL(const Endpoints &endpoints, const QString &path, int width);
std::optional<QUrl> thumbURL(const Endpoints &endpoints, const QString &path);

// An API link: `path` below "/3/" with `items` and "language" "de-DE" as its query.
QUrl url(const Endpoints &endpoints, const QString &path, const Url::QueryItems &items);
QUrl searchURL(const Endpoints &endpoints, const QString &query, std::optional<int> year);
// Nothing unless `imdb` is a whole IMDb title number.
std::optional<QUrl> findURL(const Endpoints &endpoints, const QString &imdb);
QUrl detailsURL(const Endpoints &endpoints, qint64 id);
QUrl checkURL(const Endpoints &endpoints);

// The request of a look-up (bearer token, JSON accepted, 20 s) and of the token test (token only).
Http::Request request(const QUrl &url, const QString &token);
Http::Request checkRequest(const Endpoints &endpoints, const QString &token);
// The body of a status 200 answer; nothing for any other outcome.
QCoro::Task<std::optional<QByteArray>> get(QUrl url, QString token, CancelToken cancel = {});

QList<Candidate> candidates(const QByteArray &body);
std::optional<Info> info(const QByteArray &body);
// Whether a film's details fit the query text, the caller's year and running time.
bool accepts(const Info &info, const QString &query, std::optional<int> year, qint64 seconds);
// The year of a release date ("1995-11-13"); nothing up to 1880.
std::optional<int> year(const QJsonValue &value);
// The folded letters and digits of a title: "Der Name der Rose!" → "dernamederrose".
QString plain(const QString &text);
// The folded words of four characters or more.
QSet<QString> words(const QString &text);
// Whether two titles name the same film.
bool related(const QString &a, const QString &b);

} // namespace pelvanor::TMDB
