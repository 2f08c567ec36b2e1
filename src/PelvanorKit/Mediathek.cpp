/*
 * Turns a FilmQuery into the search service's JSON request and the answer into a FilmPage. load()
 * posts body() and passes the reply to decode(), which has readAnswer() check its shape before
 * Filter sorts out the rows; films() shares that strict reading but drops nothing. The accessors
 * words(), topics() and channelList() feed the request as well as the local checks, so a change to
 * one of them shifts both sides. matchesLikeServer() judges a film without any request.
 */
#include "Mediathek.h"

#include "Json.h"
#include "Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace pelvanor {

namespace MediathekError {
Error server(const QString &text)
{
    return Error{Error::Domain::Mediathek, int(Kind::server), QStringLiteral("Die Mediathek-Suche meldet: ") + text};
}

// The code goes into Error::status as well as the text, so callers can branch on it without
// parsing the message; server() leaves that field at 0.
Error status(int code)
{
    return Error{Error::Domain::Mediathek, int(Kind::status),
                 QStringLiteral("Die Mediathek-Suche antwortet mit Fehler %1.").arg(code), code};
}
} // namespace MediathekError

QString FilmQuery::words() const
{
    return Text::simplified(search);
}

// If the category allows it and "berlin" is typed, the list is empty: body() sends no topic clause
// and matchesLikeServer() accepts any topic. A search of blanks alone has no words and keeps the
// category's topics.
QStringList FilmQuery::topics() const
{
    if (category.searchIgnoresTopics && !words().isEmpty())
        return {};
    return category.topics;
}

// The reference may point into this query's own category, so it must not outlive the query; Filter
// keeps a copy.
const QStringList &FilmQuery::channelList() const
{
    return category.channels.isEmpty() ? channels(senders) : category.channels;
}

QByteArray FilmQuery::body() const
{
    QJsonArray queries;
    const auto clause = [](const QStringList &fields, const QString &query) {
        return QJsonObject{{QStringLiteral("fields"), QJsonArray::fromStringList(fields)},
                           {QStringLiteral("query"), query}};
    };
    // Every channel and every topic gets a clause of its own, while the search words go out
    // together in one clause over title and topic.
    for (const auto &channel : channelList())
        queries.append(clause({QStringLiteral("channel")}, Text::lower(channel)));
    for (const auto &topic : topics())
        queries.append(clause({QStringLiteral("topic")}, topic));
    if (const QString w = words(); !w.isEmpty())
        queries.append(clause({QStringLiteral("title"), QStringLiteral("topic")}, w));

    QJsonObject body{
        {QStringLiteral("future"), true},
        {QStringLiteral("offset"), offset},
        {QStringLiteral("queries"), queries},
        {QStringLiteral("size"), size},
        {QStringLiteral("sortBy"), QStringLiteral("timestamp")},
        {QStringLiteral("sortOrder"), QStringLiteral("desc")},
    };
    // Minutes become seconds, 90 giving 5400, and are widened before the multiplication so that it
    // runs in 64 bits. With a minimum of 0 the field is left out altogether.
    if (category.minMinutes != 0)
        body.insert(QStringLiteral("duration_min"), qint64(category.minMinutes) * 60);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

namespace {

// The client filter with its word lists put together once per page.
class Filter {
public:
    Filter(const FilmQuery &query, bool hideAccessVersions, Streams streams)
        : m_hide(hideAccessVersions), m_streams(streams)
    {
        m_channels = query.channelList();
        m_excluded = query.category.excluded;
        // The same condition under which topics() drops the topic clauses: the answer can then
        // hold broadcasts of any topic, so the exclusions of "filmlaenge" are added to the
        // category's own. If that category is not found, the category's own list stands alone.
        if (query.category.searchIgnoresTopics && !query.words().isEmpty()) {
            if (const auto long_ = Category::named(QStringLiteral("filmlaenge")))
                m_excluded += long_->excluded;
        }
    }

    // The tests only ever reject, so their order does not change the result. An empty channel list
    // lets every channel pass.
    bool keep(const Film &film) const
    {
        if (!m_channels.isEmpty()
            && std::none_of(m_channels.begin(), m_channels.end(),
                            [&](const QString &c) { return Text::equalsIgnoringCase(c, film.channel); }))
            return false;
        if (!m_excluded.isEmpty()) {
            const QString topic = Text::lower(film.topic);
            // Matches anywhere inside the topic, so an excluded "serie" also drops "Krimiserie".
            // Only the topic is lowered here; the excluded words must already be in lower case to
            // match.
            for (const auto &word : m_excluded) {
                if (topic.contains(word))
                    return false;
            }
        }
        if (m_hide && film.isAccessVersion())
            return false;
        if (film.isTrailer())
            return false;
        return !film.qualities(m_streams).isEmpty();
    }

private:
    QStringList m_channels;
    QStringList m_excluded;
    bool m_hide;
    Streams m_streams;
};

// An empty `total` means that the service named none, which decode() has to tell apart from a
// total of 0.
struct Answer {
    bool hasResult = false;
    QJsonArray rows;
    std::optional<qint64> total;
};

// Reads the answer's shape strictly (as a typed decoder would), then reports the service's errors.
Result<Answer> readAnswer(const QByteArray &data)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return Json::error();
    const QJsonObject root = doc.object();

    Answer answer;
    const QJsonValue result = root.value(QLatin1StringView("result"));
    // A missing or null result is no error in itself: the rows stay empty and the err list below
    // decides.
    if (!result.isUndefined() && !result.isNull()) {
        if (!result.isObject())
            return Json::error();
        const QJsonObject page = result.toObject();
        const QJsonValue rows = page.value(QLatin1StringView("results"));
        if (!rows.isArray())
            return Json::error();
        answer.hasResult = true;
        answer.rows = rows.toArray();
        // Checked up front because toObject() turns anything else into an empty object without
        // complaint, and films() and decode() call it on each row. One bad row fails the whole
        // answer.
        for (const auto &row : std::as_const(answer.rows)) {
            if (!row.isObject())
                return Json::error();
        }
        const QJsonValue info = page.value(QLatin1StringView("queryInfo"));
        if (!info.isUndefined() && !info.isNull()) {
            if (!info.isObject())
                return Json::error();
            const QJsonValue total = info.toObject().value(QLatin1StringView("totalResults"));
            if (!total.isUndefined() && !total.isNull()) {
                answer.total = Json::integer(total);
                if (!answer.total)
                    return Json::error();
            }
        }
    }

    const QJsonValue err = root.value(QLatin1StringView("err"));
    // Read after the result, so a malformed result is reported ahead of the service's own
    // messages. An empty list counts as success; a single message discards the rows already read.
    if (!err.isUndefined() && !err.isNull()) {
        if (!err.isArray())
            return Json::error();
        QStringList messages;
        for (const auto &m : err.toArray()) {
            if (!m.isString())
                return Json::error();
            messages.append(m.toString());
        }
        if (!messages.isEmpty())
            return MediathekError::server(messages.join(u' '));
    }
    return answer;
}

} // namespace

// Builds the word lists anew for each call; decode() shares one Filter across its page instead.
bool FilmQuery::keep(const Film &film, bool hideAccessVersions, Streams streams) const
{
    return Filter(*this, hideAccessVersions, streams).keep(film);
}

bool FilmQuery::matchesLikeServer(const Film &film) const
{
    const QStringList wanted = topics();
    if (!wanted.isEmpty()) {
        bool found = false;
        // Topic words match by their beginning: a wanted "krimi" accepts "Krimireihe" but not
        // "Fernsehkrimi". One hit among the wanted words is enough.
        for (const auto &word : Text::alphanumericWords(Text::lower(film.topic))) {
            for (const auto &w : wanted) {
                if (word.startsWith(w)) {
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
        if (!found)
            return false;
    }
    // The duration is in seconds and the limit is inclusive: with 90 minutes, 5400 passes and 5399
    // does not.
    if (film.duration < qint64(category.minMinutes) * 60)
        return false;
    // Each typed word must occur somewhere in title or topic, in any order and also inside a word.
    // The blank between the two keeps a word from matching across the seam. An empty search
    // accepts everything.
    const QString haystack = Text::lower(film.title + u' ' + film.topic);
    for (const auto &piece : Text::words(Text::lower(search))) {
        if (!haystack.contains(piece))
            return false;
    }
    return true;
}

namespace Mediathek {

QUrl endpoint(const Endpoints &endpoints)
{
    // Only the path is replaced; host, port and scheme stay as configured.
    QUrl url = endpoints.mediathek;
    url.setPath(QStringLiteral("/api/query"));
    return url;
}

Result<QList<Film>> films(const QByteArray &data)
{
    auto answer = readAnswer(data);
    if (!answer)
        return answer.error();
    QList<Film> out;
    out.reserve(answer->rows.size());
    for (const auto &row : std::as_const(answer->rows))
        out.append(Film::fromJson(row.toObject()));
    return out;
}

Result<FilmPage> decode(const QByteArray &data, const FilmQuery &query, bool hideAccessVersions, Streams streams)
{
    auto answer = readAnswer(data);
    if (!answer)
        return answer.error();
    const Filter filter(query, hideAccessVersions, streams);
    FilmPage page;
    // Counts the rows before filtering: with 150 rows of which 40 are kept, received is 150, so a
    // caller can move its offset by what the service sent.
    page.received = answer->rows.size();
    page.total = answer->total.value_or(page.received);
    for (const auto &row : std::as_const(answer->rows)) {
        Film film = Film::fromJson(row.toObject());
        if (filter.keep(film))
            page.films.append(std::move(film));
    }
    return page;
}

// The parameters are taken by value because the query and filter settings are read again after
// co_await, when the caller's own objects may be gone.
QCoro::Task<Result<FilmPage>> load(Endpoints endpoints, FilmQuery query, bool hideAccessVersions, Streams streams,
                                   CancelToken cancel)
{
    Http::Request request = Http::prepare(Http::Service::Mediathek, endpoint(endpoints));
    request.method = "POST";
    request.body = query.body();
    const auto response = co_await Http::send(std::move(request), std::move(cancel));
    if (!response)
        co_return response.error();
    // An answer without an HTTP status is read like a good one.
    if (response->status != 0 && !response->isSuccess())
        co_return MediathekError::status(response->status);
    co_return decode(response->body, query, hideAccessVersions, streams);
}

} // namespace Mediathek
} // namespace pelvanor
