/*
 * Finds one broadcast again in the media-library search from the few fields a caller still holds.
 * find() posts the query that body() builds, has Mediathek::films() read the answer without the
 * client filter, and lets pick() choose among the rows. The topic is never sent; it only weighs in
 * pick(), so a film whose topic has changed can still be found.
 */
#include "Lookup.h"

#include "Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelvanor::Lookup {

QString words(const QString &text)
{
    return Text::alphanumericWords(text).join(u' ');
}

QByteArray body(const QString &title, const QString &channel)
{
    const auto clause = [](const QString &field, const QString &query) {
        return QJsonObject{{QStringLiteral("fields"), QJsonArray{field}}, {QStringLiteral("query"), query}};
    };
    const QJsonObject query{
        {QStringLiteral("future"), true},
        {QStringLiteral("offset"), 0},
        {QStringLiteral("queries"),
         QJsonArray{clause(QStringLiteral("channel"), Text::lower(channel)), clause(QStringLiteral("title"), words(title))}},
        {QStringLiteral("size"), 50},
        {QStringLiteral("sortBy"), QStringLiteral("timestamp")},
        {QStringLiteral("sortOrder"), QStringLiteral("desc")},
    };
    return QJsonDocument(query).toJson(QJsonDocument::Compact);
}

std::optional<Film> pick(const QList<Film> &films, const QString &id, const QString &title, const QString &channel,
                         const QString &topic)
{
    // An empty id skips this pass, since it would match a film that has no id either. An unknown
    // id falls through to title and channel.
    if (!id.isEmpty()) {
        for (const auto &film : films) {
            if (film.id == id)
                return film;
        }
    }
    // Remembers the fallback while later rows are still checked for the exact topic. body() asks
    // for newest first, so in such an answer the fallback is the newest match.
    const Film *first = nullptr;
    for (const auto &film : films) {
        if (!Text::equalsIgnoringCase(film.title, title) || !Text::equalsIgnoringCase(film.channel, channel))
            continue;
        if (film.topic == topic)
            return film;
        if (!first)
            first = &film;
    }
    return first ? std::optional<Film>(*first) : std::nullopt;
}

QCoro::Task<Result<std::optional<Film>>> find(Endpoints endpoints, QString id, QString title, QString channel,
                                              QString topic, CancelToken cancel)
{
    Http::Request request = Http::prepare(Http::Service::Mediathek, Mediathek::endpoint(endpoints));
    request.method = "POST";
    request.body = body(title, channel);
    const auto response = co_await Http::send(std::move(request), std::move(cancel));
    if (!response)
        co_return response.error();
    // An answer without an HTTP status is read like a good one.
    if (response->status != 0 && !response->isSuccess())
        co_return MediathekError::status(response->status);
    const auto films = Mediathek::films(response->body);
    if (!films)
        co_return films.error();
    // No match is still a success: the Result then holds an empty optional.
    co_return pick(*films, id, title, channel, topic);
}

} // namespace pelvanor::Lookup
