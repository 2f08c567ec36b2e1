/*
 * Looks up a film on TMDB from a title, an optional year, a running time and an IMDb number. The
 * look-up tries the IMDb number first and then title searches; each answer is parsed into
 * candidates, and the details of a promising one are loaded and parsed in turn. A refused token
 * ends the look-up with an error, while other failed requests count as no answer and let it go on.
 * Title, year and running time together decide whether a film found by search is taken. Nothing is
 * kept between calls except compiled patterns.
 */
#include "TMDB.h"

#include "Json.h"
#include "Text.h"
#include "Wikidata.h"

#include <cmath>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelvanor::TMDB {

namespace {

// A missing key and a value of another type, such as null or a number, both give a null string, so
// callers need only one test for emptiness.
QString textOf(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

QByteArray bearer(const QString &token)
{
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

// The search texts of a title: Wikidata's, then its long words when there are three or more.
QStringList titleQueries(const QString &title)
{
    QStringList out = Wikidata::queries(title);
    QStringList long_;
    for (const auto &piece : Text::alphanumericWords(title)) {
        if (Text::length(piece) > 3)
            long_.append(piece);
    }
    // One or two long words add no query. The joined text goes last, so it is searched only after
    // the others have failed, and a text already listed is not searched twice.
    if (long_.size() >= 3) {
        const QString joined = long_.join(u' ');
        if (!out.contains(joined))
            out.append(joined);
    }
    return out;
}

} // namespace

// The call is qualified because the member's own name hides the free function.
std::optional<QUrl> Info::posterURL(const Endpoints &endpoints) const
{
    return TMDB::posterURL(endpoints, poster, 780);
}

QUrl url(const Endpoints &endpoints, const QString &path, const Url::QueryItems &items)
{
    // The path is split at "/" so that each part becomes a path segment of its own: "movie/12"
    // gives "movie" and "12". The language goes after the caller's parameters.
    Url::QueryItems all = items;
    all.append({QStringLiteral("language"), QStringLiteral("de-DE")});
    return Url::withQuery(Url::below(endpoints.tmdbApi, path.split(u'/')), all);
}

QUrl searchURL(const Endpoints &endpoints, const QString &query, std::optional<int> year)
{
    Url::QueryItems items{{QStringLiteral("query"), query}, {QStringLiteral("include_adult"), QStringLiteral("false")}};
    if (year)
        items.append({QStringLiteral("year"), QString::number(*year)});
    return url(endpoints, QStringLiteral("search/movie"), items);
}

std::optional<QUrl> findURL(const Endpoints &endpoints, const QString &imdb)
{
    // Only a whole number may become part of the path: "tt1/../../x" or "tt1?y" must not.
    if (!Wikidata::isImdb(imdb))
        return std::nullopt;
    return url(endpoints, QStringLiteral("find/") + imdb,
               {{QStringLiteral("external_source"), QStringLiteral("imdb_id")}});
}

QUrl detailsURL(const Endpoints &endpoints, qint64 id)
{
    return url(endpoints, QStringLiteral("movie/") + QString::number(id), {});
}

QUrl checkURL(const Endpoints &endpoints)
{
    return Url::below(endpoints.tmdbApi, {QStringLiteral("authentication")});
}

std::optional<QUrl> posterURL(const Endpoints &endpoints, const QString &path, int width)
{
    // The pattern allows one leading slash and no other, so the path stays a single file name.
    // With width 342, "/abc.jpg" becomes the segments "t", "p", "w342" and "abc.jpg"; mid(1) drops
    // the slash.
    static const QRegularExpression pattern =
        Text::regex(QRegularExpression::anchoredPattern(QStringLiteral("\\/[A-Za-z0-9_.-]+\\.(jpg|png)")));
    if (!pattern.match(path).hasMatch())
        return std::nullopt;
    return Url::below(endpoints.tmdbImages,
                      {QStringLiteral("t"), QStringLiteral("p"), u'w' + QString::number(width), path.mid(1)});
}

std::optional<QUrl> thumbURL(const Endpoints &endpoints, const QString &path)
{
    return posterURL(endpoints, path, 342);
}

// Tests only the form, three parts of at least ten characters joined by dots. Whether TMDB accepts
// the token is found out by check().
bool isToken(const QString &text)
{
    static const QRegularExpression pattern = Text::regex(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}")));
    return pattern.match(text).hasMatch();
}

Http::Request request(const QUrl &url, const QString &token)
{
    Http::Request r = Http::prepare(Http::Service::Tmdb, url);
    r.setHeader("Authorization", bearer(token));
    return r;
}

Http::Request checkRequest(const Endpoints &endpoints, const QString &token)
{
    Http::Request r = Http::prepare(Http::Service::TmdbTokenTest, checkURL(endpoints));
    r.setHeader("Authorization", bearer(token));
    return r;
}

// Parameters are taken by value because the coroutine can outlive the caller's temporaries while
// it is suspended. A refused token looks like any other failure here; ask() tells them apart.
QCoro::Task<std::optional<QByteArray>> get(QUrl url, QString token, CancelToken cancel)
{
    const auto response = co_await Http::send(request(url, token), std::move(cancel));
    if (!response || response->status != 200)
        co_return std::nullopt;
    co_return response->body;
}

std::optional<Error> refusal(const Http::Response &response)
{
    if (response.status != 401 && response.status != 403)
        return std::nullopt;
    // {"status_code":7,"status_message":"Invalid API key: You must be granted a valid key.","success":false}
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    // A body that is not a JSON object leaves the reason empty and the code 0, and the message
    // then ends with a full stop after the HTTP status.
    const QString why = Text::trimmedHorizontal(textOf(answer, QLatin1StringView("status_message")));
    const int code = int(Json::integer(answer.value(QLatin1StringView("status_code"))).value_or(0));
    const QString message = QStringLiteral("TMDb lehnt das Token ab (HTTP %1)").arg(response.status)
        + (why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why);
    return Error{Error::Domain::Tmdb, code, message, response.status};
}

namespace {

// `get`, but a refused token is a failure.
QCoro::Task<Result<std::optional<QByteArray>>> ask(QUrl url, QString token, CancelToken cancel)
{
    // The result has two layers, to be tested in this order: an error means the token was refused,
    // an empty optional means there is no usable body. Reading the optional before the error test
    // would skip the refusal.
    const auto response = co_await Http::send(request(url, token), std::move(cancel));
    if (!response)
        co_return std::optional<QByteArray>();
    if (auto refused = refusal(*response))
        co_return std::move(*refused);
    if (response->status != 200)
        co_return std::optional<QByteArray>();
    co_return std::optional<QByteArray>(response->body);
}

} // namespace

// Nothing means undecided: a failed transfer or a status such as 500 says nothing about the token,
// so it must not be read as false.
QCoro::Task<std::optional<bool>> check(Endpoints endpoints, QString token, CancelToken cancel)
{
    const auto response = co_await Http::send(checkRequest(endpoints, token), std::move(cancel));
    if (!response)
        co_return std::nullopt;
    if (response->status == 200)
        co_return true;
    if (response->status == 401 || response->status == 403)
        co_return false;
    co_return std::nullopt;
}

QList<Candidate> candidates(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return {};
    // One element that is not an object voids the whole list, whereas an object without a readable
    // id is merely left out further down.
    const auto objects = [](const QJsonValue &v) -> std::optional<QJsonArray> {
        if (!v.isArray())
            return std::nullopt;
        const QJsonArray array = v.toArray();
        for (const auto &e : array) {
            if (!e.isObject())
                return std::nullopt;
        }
        return array;
    };
    // Title searches answer under "results", the search by IMDb number under "movie_results". An
    // empty "results" array counts as found, so the second key is not tried then.
    auto list = objects(doc.object().value(QLatin1StringView("results")));
    if (!list)
        list = objects(doc.object().value(QLatin1StringView("movie_results")));
    if (!list)
        return {};

    QList<Candidate> out;
    for (const auto &entry : std::as_const(*list)) {
        const QJsonObject o = entry.toObject();
        const auto id = Json::integer(o.value(QLatin1StringView("id")));
        if (!id)
            continue;
        out.append(Candidate{*id, textOf(o, QLatin1StringView("title")), textOf(o, QLatin1StringView("original_title")),
                             year(o.value(QLatin1StringView("release_date")))});
    }
    return out;
}

std::optional<Info> info(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto id = Json::integer(o.value(QLatin1StringView("id")));
    if (!id)
        return std::nullopt;
    // Only the id is required. A running time that is missing or too large for an int becomes 0,
    // which accepts() treats as unknown.
    const auto runtime = Json::integer(o.value(QLatin1StringView("runtime")));
    return Info{
        *id,
        textOf(o, QLatin1StringView("imdb_id")),
        textOf(o, QLatin1StringView("title")),
        textOf(o, QLatin1StringView("original_title")),
        year(o.value(QLatin1StringView("release_date"))),
        runtime && std::abs(*runtime) <= std::numeric_limits<int>::max() ? int(*runtime) : 0,
        textOf(o, QLatin1StringView("overview")),
        textOf(o, QLatin1StringView("poster_path")),
    };
}

std::optional<int> year(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // The date's first four characters are the year: "1964-09-17" gives 1964. The bound is
    // exclusive, so 1880 itself is rejected, and four characters cannot overflow the int.
    const auto number = Text::integer(Text::left(value.toString(), 4));
    if (!number || *number <= 1880)
        return std::nullopt;
    return int(*number);
}

// Spaces and punctuation vanish, so words run together and "spider-man" equals "spiderman". Marks
// are kept because some scripts write vowels with them.
QString plain(const QString &text)
{
    QString out;
    Text::forEachCodePoint(Text::fold(text), [&](char32_t c) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
            Text::append(out, c);
    });
    return out;
}

QSet<QString> words(const QString &text)
{
    QSet<QString> out;
    for (const auto &piece : Text::alphanumericWords(text)) {
        // The length is measured after folding, which can change it. Being a set, the result
        // counts a repeated word once.
        if (const QString folded = plain(piece); Text::length(folded) > 3)
            out.insert(folded);
    }
    return out;
}

bool related(const QString &a, const QString &b)
{
    const QString pa = plain(a);
    const QString pb = plain(b);
    // Without this lower limit, a title of one or two characters would be contained in almost any
    // other.
    if (Text::length(pa) < 3 || Text::length(pb) < 3)
        return false;
    if (pa.contains(pb) || pb.contains(pa))
        return true;
    const QSet<QString> wa = words(a);
    const QSet<QString> wb = words(b);
    // intersect() changes the set it is called on, so it works on a copy and wa keeps its size for
    // the next line.
    const qsizetype shared = QSet<QString>(wa).intersect(wb).size();
    const qsizetype shorter = std::min(wa.size(), wb.size());
    // At least two shared words, and three quarters of the smaller set, in whole numbers: of 4
    // words 3 must be shared (12 >= 12), of 5 words 4 (16 >= 15, but 12 < 15). A title with a
    // single long word can pass only by containment above.
    return shared >= 2 && 4 * shared >= 3 * shorter;
}

bool accepts(const Info &info, const QString &query, std::optional<int> year, qint64 seconds)
{
    if (!related(info.title, query) && !related(info.original, query))
        return false;
    // Three states: fits, does not fit, or unknown when either year is missing. One year of
    // difference is allowed.
    std::optional<bool> yearsFit;
    if (year && info.year)
        yearsFit = std::abs(*year - *info.year) <= 1;
    // Without both running times the year alone decides, and an unknown year then means rejection,
    // since a similar title is not enough.
    if (seconds <= 0 || info.minutes <= 0)
        return yearsFit.value_or(false);
    // The eight minutes apply up to a length of 100 minutes, eight percent beyond it: 90 minutes
    // allow 8, 150 allow 12. A broadcast of 5280 seconds is 88 minutes and fits a film of 95.
    const double tolerance = std::max(8.0, 0.08 * info.minutes);
    const bool timesFit = std::abs(info.minutes - double(seconds) / 60.0) <= tolerance;
    // Here an unknown year does no harm, but a known one that does not fit rejects the film even
    // when the times agree.
    return timesFit && yearsFit.value_or(true);
}

QCoro::Task<Result<std::optional<Info>>> lookUp(Endpoints endpoints, QString title, std::optional<int> year,
                                                qint64 seconds, QString imdb, QString token, CancelToken cancel)
{
    // An IMDb number names the film: its details are taken without further tests.
    if (const auto find = findURL(endpoints, imdb)) {
        const auto answer = co_await ask(*find, token, cancel);
        if (!answer)
            co_return answer.error();
        // No answer is treated like an empty list. If the number finds nothing or the details do
        // not arrive, the title search below takes over.
        const QList<Candidate> found = *answer ? candidates(**answer) : QList<Candidate>();
        if (!found.isEmpty()) {
            const auto details = co_await ask(detailsURL(endpoints, found.first().id), token, cancel);
            if (!details)
                co_return details.error();
            if (*details)
                co_return info(**details);
        }
    }

    // Each query is searched with the year first, then without it, which also reaches films TMDB
    // dates differently. Without a year there is one search per query.
    QList<std::optional<int>> years;
    if (year)
        years.append(year);
    years.append(std::nullopt);

    for (const auto &query : titleQueries(title)) {
        for (const auto &option : std::as_const(years)) {
            const auto answer = co_await ask(searchURL(endpoints, query, option), token, cancel);
            if (!answer)
                co_return answer.error();
            if (!*answer)
                continue;
            const QList<Candidate> found = candidates(**answer);
            // Only the first three results are looked at, as each may cost a details request: with
            // a year, one query takes at most two searches and six details requests.
            for (qsizetype i = 0; i < std::min<qsizetype>(found.size(), 3); ++i) {
                const Candidate candidate = found.at(i);
                // The titles in the search answer are tested first, which saves the request for
                // unrelated films.
                if (!related(candidate.title, query) && !related(candidate.original, query))
                    continue;
                const auto details = co_await ask(detailsURL(endpoints, candidate.id), token, cancel);
                if (!details)
                    co_return details.error();
                if (!*details)
                    continue;
                // The test uses the year passed in even when the search left it out, so a film
                // from a clearly different year is still rejected. The first accepted film ends
                // the look-up.
                if (const auto film = info(**details); film && accepts(*film, query, year, seconds))
                    co_return film;
            }
        }
    }
    // An empty optional is a success without a film, distinct from the error of a refused token.
    co_return std::optional<Info>();
}

} // namespace pelvanor::TMDB
