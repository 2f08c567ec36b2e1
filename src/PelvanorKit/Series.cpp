/*
 * Reads series information out of broadcast titles and topics, and gathers the episodes that
 * belong with a given film. Loading asks the search for one page after another, joins the pages in
 * memory and hands the joined list to the picking step, which needs no network. Picking relies on
 * the title tests defined first: the language test decides which films stay, the episode test
 * decides where they stand. Repeated titles are dropped across page borders, because picking runs
 * once over everything.
 */
#include "Series.h"

#include "Mediathek.h"
#include "Text.h"

#include <algorithm>
#include <array>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace pelvanor {

namespace {

// A capture as a number when it is plain ASCII digits (other decimal digits do not count).
std::optional<int> asciiNumber(QStringView digits)
{
    // The patterns below capture at most four digits, so the sum stays far inside an int; "0412"
    // gives 412.
    int n = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    return digits.isEmpty() ? std::nullopt : std::optional<int>(n);
}

bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

} // namespace

// A pattern whose digits are not ASCII counts as no match and the next one is tried. "S02/E05"
// gives {2, 5}, "Staffel 1, Folge 12" gives {1, 12}, "Folge 7" gives {0, 7}.
std::optional<Film::Episode> Film::episode() const
{
    // Season and number; then an episode number alone, which gives season 0.
    static const QRegularExpression withSeason[] = {
        Text::regex(QStringLiteral(R"(S(\d{1,3})\s*\/?\s*E(\d{1,4}))"), true),
        Text::regex(QStringLiteral(R"(Staffel\s+(\d{1,3}).*?Folge\s+(\d{1,4}))"), true),
    };
    static const QRegularExpression numberOnly =
        Text::regex(QStringLiteral(R"((?:Folge|Episode|Teil)\s+(\d{1,4}))"), true);
    for (const auto &pattern : withSeason) {
        const auto m = pattern.match(title);
        const auto season = m.hasMatch() ? asciiNumber(m.capturedView(1)) : std::nullopt;
        const auto number = m.hasMatch() ? asciiNumber(m.capturedView(2)) : std::nullopt;
        if (season && number)
            return Episode{*season, *number};
    }
    const auto m = numberOnly.match(title);
    if (const auto number = m.hasMatch() ? asciiNumber(m.capturedView(1)) : std::nullopt)
        return Episode{0, *number};
    return std::nullopt;
}

// A topic naming a kind of programme groups unrelated films, so it is no series. Words are
// compared by their beginning: "Filmreihe" is ruled out by "film", while "Heimatfilme" passes
// because it only contains it.
bool Film::hasSeriesTopic() const
{
    static const std::array<QStringView, 9> kinds = {
        u"film", u"spielfilm", u"fernsehfilm", u"kino", u"fernsehspiel", u"herzkino", u"movie", u"doku", u"reportage",
    };
    const QString name = Text::nfc(Text::trimmedHorizontal(Text::lower(topic)));
    if (name.isEmpty() || name == Text::nfc(Text::lower(title)) || channel == u"Internet Archive")
        return false;

    bool kind = false;
    QString word;
    const auto endWord = [&] {
        kind = kind || std::any_of(kinds.begin(), kinds.end(), [&](QStringView k) { return word.startsWith(k); });
        word.clear();
    };
    Text::forEachCodePoint(name, [&](char32_t c) {
        if (isWordCharacter(c))
            Text::append(word, c);
        else if (!word.isEmpty())
            endWord();
    });
    // The last word has no separator after it. Without this call "Der Film" would pass as a
    // series.
    if (!word.isEmpty())
        endWord();
    return !kind;
}

// Plain substring test on the lower-case title. The short marks include their parentheses, so the
// letters "ov" inside an ordinary word do not count.
bool Film::isOtherLanguage() const
{
    static const std::array<QStringView, 7> marks = {
        u"(englisch)", u"(english)", u"originalversion", u"originalfassung", u"(ov)", u"(omu)", u"(französisch)",
    };
    const QString t = Text::lower(title);
    return std::any_of(marks.begin(), marks.end(), [&](QStringView m) { return t.contains(m); });
}

namespace Series {

QByteArray body(const QString &channel, const QString &topic, int offset)
{
    const auto clause = [](const QString &field, const QString &query) {
        return QJsonObject{{QStringLiteral("fields"), QJsonArray{field}}, {QStringLiteral("query"), query}};
    };
    // With ascending timestamps, a newer broadcast that appears between two requests lands behind
    // the pages already read and does not shift the offset.
    const QJsonObject query{
        {QStringLiteral("future"), true},
        {QStringLiteral("offset"), offset},
        {QStringLiteral("queries"),
         QJsonArray{clause(QStringLiteral("channel"), Text::lower(channel)), clause(QStringLiteral("topic"), topic)}},
        {QStringLiteral("size"), pageSize},
        {QStringLiteral("sortBy"), QStringLiteral("timestamp")},
        {QStringLiteral("sortOrder"), QStringLiteral("asc")},
    };
    return QJsonDocument(query).toJson(QJsonDocument::Compact);
}

// The parameters are taken by value because the coroutine suspends at each request and may go on
// after the caller's own objects are gone.
QCoro::Task<Result<QList<Film>>> load(Endpoints endpoints, Film like, bool hideAccessVersions, Streams streams,
                                      CancelToken cancel)
{
    QList<Film> collected;
    int offset = 0;
    for (;;) {
        Http::Request request = Http::prepare(Http::Service::Mediathek, Mediathek::endpoint(endpoints));
        request.method = "POST";
        request.body = body(like.channel, like.topic, offset);
        const auto response = co_await Http::send(std::move(request), cancel);
        if (!response)
            co_return response.error();
        // An answer without an HTTP status is read like a good one.
        if (response->status != 0 && !response->isSuccess())
            co_return MediathekError::status(response->status);
        auto films = Mediathek::films(response->body);
        if (!films)
            co_return films.error();
        // Counted before the list is moved from, since the count decides below whether another
        // page follows.
        const int count = int(films->size());
        collected.append(std::move(*films));
        // Only a page that is not full ends the series. Exactly 400 films therefore cost a third
        // request, whose empty answer stops the loop.
        if (count < pageSize)
            break;
        offset += count;
        if (offset >= maxFilms)
            break;
    }
    co_return pick(collected, like, hideAccessVersions, streams);
}

QList<Film> pick(const QList<Film> &films, const Film &like, bool hideAccessVersions, Streams streams)
{
    const bool otherLanguage = like.isOtherLanguage();
    const bool accessVersion = like.isAccessVersion();
    QSet<QString> titles;
    QList<Film> kept;
    for (const Film &film : films) {
        if (film.topic != like.topic || !Text::equalsIgnoringCase(film.channel, like.channel))
            continue;
        if (film.qualities(streams).isEmpty() || film.isTrailer() || film.isOtherLanguage() != otherLanguage)
            continue;
        // If `like` is an access version, only access versions stay. If it is not, access versions
        // stay beside the ordinary films unless `hideAccessVersions` is set.
        if (film.isAccessVersion() != accessVersion && (hideAccessVersions || accessVersion))
            continue;
        const QString title = Text::lower(film.title);
        if (titles.contains(title))
            continue;
        // Entered only after all the tests above, so a rejected film does not block a later one of
        // the same title. Among accepted films the first in the input wins, which is the oldest
        // when the pages arrive in the order asked for.
        titles.insert(title);
        kept.append(film);
    }

    // Episode numbers and broadcast times can disagree, so no single comparison orders both kinds
    // of film consistently. Broadcast order first; then the numbered films are put in episode order
    // within the places they hold, and the films without a number keep their places in time.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Film &a, const Film &b) { return a.timestamp < b.timestamp; });
    // Holds the episode next to its film, so the patterns run once per film and not in each
    // comparison.
    struct Numbered {
        Film::Episode episode;
        Film film;
    };
    // If broadcast order is episode 3, a special, episode 1, the places are 0 and 2; the result is
    // episode 1, the special, episode 3.
    QList<qsizetype> places;
    QList<Numbered> numbered;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (const auto episode = kept.at(i).episode()) {
            places.append(i);
            numbered.append({*episode, kept.at(i)});
        }
    }
    std::stable_sort(numbered.begin(), numbered.end(), [](const Numbered &a, const Numbered &b) {
        if (a.episode.season != b.episode.season)
            return a.episode.season < b.episode.season;
        if (a.episode.number != b.episode.number)
            return a.episode.number < b.episode.number;
        return a.film.timestamp < b.film.timestamp;
    });
    // `places` ascends and is as long as `numbered`, so the lowest episode goes to the earliest
    // place.
    for (qsizetype i = 0; i < places.size(); ++i)
        kept[places.at(i)] = std::move(numbered[i].film);
    return kept;
}

} // namespace Series
} // namespace pelvanor
