/*
 * Finds a film's year and IMDb number by searching Wikidata for a title and then reading the
 * claims of the most likely items. lookUp drives the sequence: queries supplies the search texts,
 * hits and candidates reduce each answer to film items, and facts and fits check an item against
 * what the caller knows. The parsing functions work on a response body alone and answer malformed
 * JSON with empty values, so lookUp simply moves on or ends without a result. Apart from compiled
 * patterns nothing is kept between calls.
 */
#include "Wikidata.h"

#include "Text.h"
#include "Url.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelvanor::Wikidata {

namespace {

QUrl api(const Endpoints &endpoints, const Url::QueryItems &items)
{
    return Url::withQuery(Url::below(endpoints.wikidata, {QStringLiteral("w"), QStringLiteral("api.php")}),
                          items);
}

QString textOf(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

// The first year from 1900 to 2099 standing as a word of its own.
std::optional<int> yearIn(const QString &description)
{
    // The word boundaries keep out longer runs: "12019" gives nothing, nor does "1950er", since a
    // letter counts as part of the word just as a digit does.
    static const QRegularExpression pattern = Text::regex(QStringLiteral("\\b(19\\d\\d|20\\d\\d)\\b"));
    const auto match = pattern.match(description);
    if (!match.hasMatch())
        return std::nullopt;
    const auto year = Text::integer(match.capturedView(1));
    return year ? std::optional<int>(int(*year)) : std::nullopt;
}

// The match may lie inside a word, so that German compounds such as "Spielfilm" count too.
bool isFilm(const Hit &hit)
{
    return Text::containsIgnoringCase(hit.description, QStringLiteral("film"));
}

// The "value" of every claim of `property` that has one, in order.
QList<QJsonValue> values(const QJsonObject &claims, QLatin1StringView property)
{
    QList<QJsonValue> out;
    const QJsonValue list = claims.value(property);
    if (!list.isArray())
        return out;
    const QJsonArray array = list.toArray();
    // One entry that is no object voids the whole property, hence this pass before any value is
    // collected. A claim that merely lacks a value is skipped in the next loop.
    for (const auto &claim : array) {
        if (!claim.isObject())
            return {};
    }
    for (const auto &claim : array) {
        const QJsonValue snak = claim.toObject().value(QLatin1StringView("mainsnak"));
        const QJsonValue data = snak.toObject().value(QLatin1StringView("datavalue"));
        if (!snak.isObject() || !data.isObject())
            continue;
        const QJsonValue value = data.toObject().value(QLatin1StringView("value"));
        if (!value.isUndefined())
            out.append(value);
    }
    return out;
}

// The answer to one request, whatever its status; nothing when no answer came.
QCoro::Task<std::optional<Http::Response>> fetch(QUrl url, CancelToken cancel)
{
    auto response = co_await Http::send(request(url), std::move(cancel));
    if (!response)
        co_return std::nullopt;
    co_return std::move(response).value();
}

} // namespace

QStringList queries(const QString &title)
{
    QStringList pieces;
    // Short pieces are dropped before the last one is chosen: "Kino - Der Pate - HD" leaves "Kino"
    // and "Der Pate", so the second search text is "Der Pate". "Der Pate - HD" leaves one piece
    // and is searched only as it stands.
    for (const auto &piece : title.split(QStringLiteral(" - "), Qt::SkipEmptyParts)) {
        if (const QString trimmed = Text::trimmedHorizontal(piece); Text::length(trimmed) >= 3)
            pieces.append(trimmed);
    }
    QStringList out{title};
    if (pieces.size() >= 2 && Text::lower(pieces.last()) != Text::lower(title))
        out.append(pieces.last());
    return out;
}

// Asks for at most eight hits. isFilm and yearIn read the descriptions that come with them, so the
// language asked for here and the word isFilm looks for belong together.
QUrl searchURL(const Endpoints &endpoints, const QString &search)
{
    return api(endpoints, {
        {QStringLiteral("action"), QStringLiteral("wbsearchentities")},
        {QStringLiteral("search"), search},
        {QStringLiteral("language"), QStringLiteral("de")},
        {QStringLiteral("uselang"), QStringLiteral("de")},
        {QStringLiteral("type"), QStringLiteral("item")},
        {QStringLiteral("limit"), QStringLiteral("8")},
        {QStringLiteral("format"), QStringLiteral("json")},
    });
}

QUrl entityURL(const Endpoints &endpoints, const QString &id)
{
    return api(endpoints, {
        {QStringLiteral("action"), QStringLiteral("wbgetentities")},
        {QStringLiteral("ids"), id},
        {QStringLiteral("props"), QStringLiteral("claims")},
        {QStringLiteral("format"), QStringLiteral("json")},
    });
}

// Keeps the order of the answer, on which the choice of the first fitting film rests. A missing
// text field becomes an empty string, but an entry that is no object discards the whole list.
QList<Hit> hits(const QByteArray &body)
{
    const QJsonValue search = QJsonDocument::fromJson(body).object().value(QLatin1StringView("search"));
    if (!search.isArray())
        return {};
    QList<Hit> out;
    for (const auto &entry : search.toArray()) {
        if (!entry.isObject())
            return {};
        const QJsonObject o = entry.toObject();
        out.append(Hit{textOf(o, QLatin1StringView("id")), textOf(o, QLatin1StringView("label")),
                       textOf(o, QLatin1StringView("description"))});
    }
    return out;
}

std::optional<int> year(const QList<Hit> &hits)
{
    for (const auto &hit : hits) {
        if (!isFilm(hit))
            continue;
        if (const auto y = yearIn(hit.description))
            return y;
    }
    return std::nullopt;
}

QList<Candidate> candidates(const QList<Hit> &hits, std::optional<int> year)
{
    QList<Candidate> out;
    for (const auto &hit : hits) {
        if (hit.id.isEmpty() || !isFilm(hit))
            continue;
        const auto named = yearIn(hit.description);
        // With 1950 given, items described as 1949 to 1951 stay and an undated one goes. Without a
        // year every film passes, dated or not.
        if (year && (!named || std::abs(*named - *year) > 1))
            continue;
        out.append(Candidate{hit.id, named});
    }
    return out;
}

bool isImdb(const QString &text)
{
    // ASCII digits only: the number ends up in a TMDb path and in library folder names.
    static const QRegularExpression pattern =
        Text::regex(QRegularExpression::anchoredPattern(QStringLiteral("tt[0-9]{6,10}")));
    return pattern.match(text).hasMatch();
}

Facts facts(const QByteArray &body, const QString &id)
{
    const QJsonValue entities = QJsonDocument::fromJson(body).object().value(QLatin1StringView("entities"));
    const QJsonValue entity = entities.toObject().value(id);
    const QJsonValue claimsValue = entity.toObject().value(QLatin1StringView("claims"));
    // toObject() turns a missing or mistyped value into an empty object, so the chain above can
    // run to its end and be checked once here.
    if (!entities.isObject() || !entity.isObject() || !claimsValue.isObject())
        return {};
    const QJsonObject claims = claimsValue.toObject();

    Facts out;
    // The first well-formed number wins; malformed ones before it are passed over.
    for (const auto &value : values(claims, QLatin1StringView("P345"))) {
        if (value.isString() && isImdb(value.toString())) {
            out.imdb = value.toString();
            break;
        }
    }

    const QList<QJsonValue> durations = values(claims, QLatin1StringView("P2047"));
    // Only the first duration counts. "+5400" with a unit ending in Q11574 becomes 90 minutes,
    // "+1.5" with Q25235 also 90; an amount with another unit is taken as minutes. An amount that
    // is no number leaves the running time empty.
    if (!durations.isEmpty() && durations.first().isObject()) {
        const QJsonObject quantity = durations.first().toObject();
        QString amount = textOf(quantity, QLatin1StringView("amount"));
        amount.remove(u'+');
        bool ok = false;
        double minutes = amount.toDouble(&ok);
        if (ok) {
            const QString unit = textOf(quantity, QLatin1StringView("unit"));
            if (unit.endsWith(QStringLiteral("Q11574")))
                minutes /= 60;
            else if (unit.endsWith(QStringLiteral("Q25235")))
                minutes *= 60;
            out.minutes = minutes;
        }
    }
    return out;
}

bool fits(double minutes, qint64 seconds)
{
    // For 150 minutes the tolerance is 12, so 8340 seconds (139 minutes) fit; for 90 minutes it is
    // 8, so 4800 seconds (80 minutes) do not.
    return std::abs(minutes - double(seconds) / 60.0) <= std::max(0.08 * minutes, 8.0);
}

Http::Request request(const QUrl &url)
{
    return Http::prepare(Http::Service::Wikidata, url);
}

// The arguments are taken by value because the coroutine goes on using them after each suspension,
// when references to a caller's temporaries could be gone.
QCoro::Task<std::optional<Found>> lookUp(Endpoints endpoints, QString title, std::optional<int> year,
                                         std::optional<qint64> seconds, CancelToken cancel)
{
    // A running time below one second counts as unknown.
    const bool timed = seconds && *seconds >= 1;
    for (const auto &text : queries(title)) {
        const auto search = co_await fetch(searchURL(endpoints, text), cancel);
        if (!search)
            continue;
        // The status of a search is not looked at: a body without a "search" array yields no
        // candidates, and the next text gets its turn.
        const QList<Candidate> found = candidates(hits(search->body), year);
        // Three items per search text at most; with two texts a look-up sends no more than eight
        // requests.
        for (qsizetype i = 0; i < std::min<qsizetype>(found.size(), 3); ++i) {
            const Candidate candidate = found.at(i);
            const auto entity = co_await fetch(entityURL(endpoints, candidate.id), cancel);
            // Without the item's claims nothing confirms it: better no result than one without facts.
            if (!entity || !entity->isSuccess())
                co_return std::nullopt;
            const Facts itemFacts = facts(entity->body, candidate.id);
            // candidates has already compared the years, so the first item is accepted and the
            // caller's year returned, even if the item's differs by one.
            if (year)
                co_return Found{year, itemFacts.imdb};
            if (timed) {
                if (itemFacts.minutes && fits(*itemFacts.minutes, *seconds))
                    co_return Found{candidate.year, itemFacts.imdb};
                continue;
            }
            // With neither year nor running time nothing confirms the item: the year in its
            // description is passed on, its IMDb number withheld.
            co_return Found{candidate.year, QString()};
        }
    }
    co_return std::nullopt;
}

} // namespace pelvanor::Wikidata
