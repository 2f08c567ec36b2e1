/*
 * Plays several web services for the tests on one FakeHttpServer: a media-library search, the
 * Internet Archive, TMDb, Wikidata and the files they link to. The constructor first builds a
 * fixed catalogue of broadcasts and then registers one group of handlers per service; variable()
 * hands out the base addresses that lead a program here. The services share one host and port and
 * are told apart by path alone, so their paths must not clash. Handlers run in the server's thread
 * and therefore work on captured copies or on constant tables, not on members. Links in the
 * answers point back to the same server, so a client can follow them from search to download.
 */
#include "support/LocalServices.h"

#include "support/TestMedia.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

using namespace Qt::StringLiterals;

namespace pelvanor::test {

namespace {

using Reply = FakeHttpServer::Reply;
using Request = FakeHttpServer::Request;

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A page that announces `picture` for sharing, as broadcasters' and archive pages do.
Reply page(const QUrl &picture)
{
    return Reply::text("<html><head><meta property=\"og:image\" content=\"" + picture.toEncoded()
                           + "\"></head><body>Probe</body></html>",
                       200, "text/html; charset=utf-8");
}

// ---- The media-library query ----

// Whether every word of the clause's query stands in one of its fields.
bool matches(const QJsonObject &broadcast, const QJsonObject &clause)
{
    // The space after each field keeps a word from matching across the border of two fields. Words
    // match as parts of the text: "mord 1" finds "Mord am See 1" and also "Mord am See 10". A
    // clause without words matches everything.
    QString text;
    for (const QJsonValue field : clause.value(u"fields"_s).toArray())
        text += broadcast.value(field.toString()).toString().toLower() + u' ';
    const QStringList words = clause.value(u"query"_s).toString().toLower().split(u' ', Qt::SkipEmptyParts);
    return std::all_of(words.begin(), words.end(), [&](const QString &word) { return text.contains(word); });
}

// The service's rule: clauses on the same fields are alternatives, clauses on other fields must
// hold as well; lengths are exclusive bounds in seconds.
bool wanted(const QJsonObject &broadcast, const QJsonObject &query)
{
    QMap<QString, bool> groups; // fields → some clause of them matched
    for (const QJsonValue value : query.value(u"queries"_s).toArray()) {
        const QJsonObject clause = value.toObject();
        QStringList fields;
        for (const QJsonValue field : clause.value(u"fields"_s).toArray())
            fields.append(field.toString());
        // Sorted, so that ["topic", "title"] and ["title", "topic"] fall into the same group,
        // "title,topic".
        fields.sort();
        // A new group starts as false and stays so until one of its clauses matches; a single
        // group left at false rejects the broadcast.
        bool &any = groups[fields.join(u',')];
        any = any || matches(broadcast, clause);
    }
    if (std::any_of(groups.begin(), groups.end(), [](bool any) { return !any; }))
        return false;
    const qint64 seconds = broadcast.value(u"duration"_s).toInteger();
    // A broadcast of 45 minutes lasts 2700 seconds, so a `duration_min` of 2700 leaves it out and
    // 2699 lets it in.
    if (query.contains(u"duration_min"_s) && seconds <= query.value(u"duration_min"_s).toInteger())
        return false;
    if (query.contains(u"duration_max"_s) && seconds >= query.value(u"duration_max"_s).toInteger())
        return false;
    return true;
}

// Errors have the same outer shape as successes, with `result` null and the text in the `err`
// array; a success has it the other way round.
Reply queryError(int status, const QString &message)
{
    return Reply::json(compact({{u"result"_s, QJsonValue::Null}, {u"err"_s, QJsonArray{message}}}), status);
}

// ---- The Internet Archive ----

struct ArchiveFilm {
    QString identifier;
    QString title;
    QString year;
    QString runtime;
};

// The runtimes come in different notations on purpose of variety in the data: with colons, with
// "min" and as a bare number. They are passed on as text, so reading them is the client's task.
const QList<ArchiveFilm> archiveFilms = {
    {u"probe_nacht"_s, u"Nacht der Probe"_s, u"1948"_s, u"1:25:03"_s},
    {u"probe_am_fluss"_s, LocalServices::archiveChoice, u"1950"_s, u"12 min"_s},
    {u"probe_kurz"_s, u"Kurze Probe"_s, u"1951"_s, u"5 min"_s},
    {u"probe_zug"_s, u"Der Probezug"_s, u"1946"_s, u"5400"_s},
    {u"probe_stadt"_s, u"Stadt der Proben"_s, u"1949"_s, u"67 min"_s},
};

// The search words of a query such as "collection:(x) AND mediatype:(movies) AND … AND (a AND b)".
QStringList archiveTerms(const QString &q)
{
    const qsizetype open = q.lastIndexOf(u" AND ("_s);
    // A colon behind the opening bracket means that the group names a field and holds no plain
    // words. The empty list returned then puts no limit on the titles, so the search finds all
    // films.
    if (open < 0 || !q.endsWith(u')') || q.indexOf(u':', open) >= 0)
        return {};
    // Skips the six characters of " AND (" and drops the closing bracket.
    return q.mid(open + 6).chopped(1).split(u" AND "_s, Qt::SkipEmptyParts);
}

// ---- TMDb and Wikidata ----

struct KnownFilm {
    qint64 tmdb;
    QString wikidata;
    QString title;
    QString original;
    QString released; // "" when unknown
    QString imdb;     // "" when none
    int minutes;
};

// The first film has every value, the second lacks the IMDb number and the third the release date,
// so a client meets each gap on its own.
const QList<KnownFilm> knownFilms = {
    {4711, u"Q4711"_s, LocalServices::knownTitle, u"Deadly Probe"_s, u"1981-03-01"_s, LocalServices::knownImdb, 90},
    {4712, u"Q4712"_s, LocalServices::numberlessTitle, u"Silent Probe"_s, u"1990-05-01"_s, QString(), 95},
    {4713, u"Q4713"_s, u"Zeitlose Probe"_s, u"Timeless Probe"_s, QString(), u"tt0099999"_s, 90},
};

// The whole title must agree, apart from case; a part of it finds nothing. The pointer leads into
// the constant table and stays valid while the program runs; null means no such film.
const KnownFilm *known(const QString &title)
{
    const auto found = std::find_if(knownFilms.begin(), knownFilms.end(),
                                    [&](const KnownFilm &f) { return sameText(f.title, title); });
    return found == knownFilms.end() ? nullptr : &*found;
}

// Wraps a value in the layers of one Wikidata statement, as a client expects to find it in a
// property's list.
QJsonObject claim(const QString &property, const QJsonObject &datavalue)
{
    return {{u"mainsnak"_s, QJsonObject{{u"snaktype"_s, u"value"_s}, {u"property"_s, property},
                                        {u"datavalue"_s, datavalue}}},
            {u"type"_s, u"statement"_s},
            {u"rank"_s, u"normal"_s}};
}

} // namespace

LocalServices::LocalServices()
{
    // Has to come first: answerMediathek() copies the broadcasts into its handler, and anything
    // added later would not be found.
    makeCatalogue();
    answerMediathek();
    answerArchive();
    answerTmdb();
    answerWikidata();
    answerFiles();
}

LocalServices::~LocalServices() = default;

QString LocalServices::variable() const
{
    // The slash at the end is cut off so that the paths can be joined on. arg() fills every "%1"
    // with the same base, and only TMDb gets a further path, "/3", which its handlers carry in
    // their own paths.
    const QString base = m_server.url(u"/"_s).toString().chopped(1);
    return u"mediathek=%1;archive=%1;tmdb=%1/3;images=%1;wikidata=%1"_s.arg(base);
}

QUrl LocalServices::url(const QString &path) const
{
    return m_server.url(path);
}

// Produces 585 broadcasts, the same ones each time apart from the port in their links. `index`
// runs on through all runs and makes ids and links unique, while `n` starts again at 1 in each run
// and numbers the titles.
void LocalServices::makeCatalogue()
{
    struct Run {
        QStringList channels;
        QString topic;
        QString title; // "%1" is the number within the run
        int minutes;
        int count;
        QString video; // "" for the slow MP4
    };
    const QString stream = url(u"/hls/ladder/master.m3u8"_s).toString();
    const QList<Run> runs = {
        {{u"ZDF"_s, u"ARD"_s, u"ZDFneo"_s, u"3Sat"_s, u"BR"_s, u"ARTE.DE"_s}, u"Spielfilm"_s, u"Spuren der Nacht %1"_s, 90, 30, {}},
        {{u"ARD"_s, u"WDR"_s, u"NDR"_s, u"SWR"_s, u"HR"_s}, u"Tatort"_s, u"Mord am See %1"_s, 88, 25, {}},
        {{u"ARD"_s, u"ZDF"_s, u"MDR"_s}, u"Familienserie"_s, u"Folge %1"_s, 45, 25, {}},
        {{u"ZDFinfo"_s, u"PHOENIX"_s, u"ARTE.DE"_s}, u"Doku"_s, u"Reise durch die Alpen %1"_s, 45, 25, {}},
        {{u"KiKA"_s, u"ZDF-tivi"_s}, u"Märchen"_s, u"Das Zauberschloss %1"_s, 60, 25, {}},
        {{streamChannel}, u"Universum"_s, u"Wilde Täler %1"_s, 20, 3, stream},
        {{streamlessChannel}, u"DOK"_s, u"Am Gotthard %1"_s, 50, 2, {}},
        // Enough of everything else that the whole list takes several pages.
        {{u"tagesschau24"_s, u"ARD-alpha"_s}, u"Nachrichten"_s, u"Ausgabe %1"_s, 15, 450, {}},
    };
    // Durations of the stream films differ, so the probe has one shortest.
    const int streamSeconds[] = {1200, 300, 600};
    // Each broadcast lies one hour before the one made just before it, so no two share a timestamp
    // and their order is definite.
    qint64 timestamp = 1'735'689'600;
    int index = 0;
    for (const Run &run : runs) {
        for (int n = 1; n <= run.count; ++n, ++index, timestamp -= 3600) {
            // Derived from the index alone, so a broadcast keeps its id from one test run to the
            // next.
            const QString id =
                QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(index), QCryptographicHash::Sha256).toBase64());
            // The three stream films take 1200, 300 and 600 seconds, which makes the second the
            // shortest. The check on `n` guards the array: a fourth stream film would fall back to
            // the minutes of its run.
            const qint64 seconds = run.video.isEmpty() || n > 3 ? qint64(run.minutes) * 60 : streamSeconds[n - 1];
            const bool isStream = !run.video.isEmpty();
            m_broadcasts.append(QJsonObject{
                {u"channel"_s, run.channels.at((n - 1) % run.channels.size())},
                {u"topic"_s, run.topic},
                {u"title"_s, run.title.arg(n)},
                {u"description"_s, u"Eine Sendung für die Probe.\n....."_s},
                {u"timestamp"_s, timestamp},
                {u"duration"_s, seconds},
                {u"size"_s, QJsonValue::Null},
                {u"url_website"_s, url(u"/seite/%1.html"_s.arg(index)).toString()},
                {u"url_subtitle"_s, isStream ? QString() : url(u"/media/untertitel-%1.xml"_s.arg(index)).toString()},
                {u"url_video"_s, isStream ? run.video : url(u"/media/film-%1.mp4"_s.arg(index)).toString()},
                {u"url_video_low"_s, isStream ? QString() : url(u"/media/film-%1-klein.mp4"_s.arg(index)).toString()},
                {u"url_video_hd"_s, QString()},
                {u"filmlisteTimestamp"_s, u"1735689600"_s},
                {u"id"_s, id},
            });
        }
    }
    // Newest first is the order in which results are paged, so offsets in a query rely on it.
    std::sort(m_broadcasts.begin(), m_broadcasts.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(u"timestamp"_s).toInteger() > b.value(u"timestamp"_s).toInteger();
    });
}

void LocalServices::answerMediathek()
{
    // The handler keeps this copy and so does not reach into the object from the server's thread.
    const QList<QJsonObject> broadcasts = m_broadcasts;
    m_server.on(u"/api/query"_s, [broadcasts](const Request &request) {
        if (request.method != "POST")
            return queryError(400, u"Nur POST"_s);
        QJsonParseError error;
        const QJsonObject query = QJsonDocument::fromJson(request.body, &error).object();
        if (error.error != QJsonParseError::NoError)
            return queryError(400, u"Unexpected token in JSON"_s);
        QJsonArray found;
        qint64 total = 0;
        const qint64 offset = query.value(u"offset"_s).toInteger();
        // At most 1000 results per page. A query without a size gets none, yet still learns the
        // total.
        const qint64 size = std::min<qint64>(query.value(u"size"_s).toInteger(), 1000);
        for (const QJsonObject &broadcast : broadcasts) {
            if (!wanted(broadcast, query))
                continue;
            // `total` is here the position of this match, counted from 0: offset 15 and size 15
            // take matches 15 to 29. Counting goes on past the page, because `totalResults` covers
            // all matches.
            if (total >= offset && total < offset + size)
                found.append(broadcast);
            ++total;
        }
        const QJsonObject info{{u"totalResults"_s, total}, {u"resultCount"_s, found.size()},
                               {u"searchEngineTime"_s, u"0.42"_s}};
        return Reply::json(compact({{u"result"_s, QJsonObject{{u"results"_s, found}, {u"queryInfo"_s, info}}},
                                    {u"err"_s, QJsonValue::Null}}));
    });
    const QUrl cover = url(u"/bilder/titel.jpg"_s);
    m_server.onPrefix(u"/seite/"_s, [cover](const Request &) { return page(cover); });
}

void LocalServices::answerArchive()
{
    m_server.on(u"/advancedsearch.php"_s, [](const Request &request) {
        const QStringList terms = archiveTerms(request.queryValue(u"q"_s));
        // A missing or unreadable number turns into 0 and is raised to 1, so the start of the page
        // below cannot be negative.
        const int rows = std::max(1, request.queryValue(u"rows"_s).toInt());
        const int pageNumber = std::max(1, request.queryValue(u"page"_s).toInt());
        QList<ArchiveFilm> hits;
        for (const ArchiveFilm &film : archiveFilms) {
            // Each word may stand anywhere in the title, in any case. Without words every film is
            // a hit.
            if (std::all_of(terms.begin(), terms.end(), [&](const QString &t) { return film.title.contains(t, Qt::CaseInsensitive); }))
                hits.append(film);
        }
        QJsonArray docs;
        // With 2 rows, page 3 starts at hit 4 and holds only the fifth film. A page past the end
        // comes out empty, while `numFound` still gives all hits.
        for (const ArchiveFilm &film : hits.mid((pageNumber - 1) * rows, rows))
            docs.append(QJsonObject{{u"identifier"_s, film.identifier}, {u"title"_s, film.title},
                                    {u"year"_s, film.year}, {u"runtime"_s, film.runtime},
                                    {u"description"_s, u"<p>Ein Film für die Probe.</p>"_s}});
        const QJsonObject header{{u"status"_s, 0}, {u"params"_s, QJsonObject{{u"rows"_s, QString::number(rows)}}}};
        return Reply::json(compact({{u"responseHeader"_s, header},
                                    {u"response"_s, QJsonObject{{u"numFound"_s, hits.size()}, {u"start"_s, 0},
                                                                {u"docs"_s, docs}}}}));
    });
    const QString film = TestMedia::film();
    // The real size of the file that "/storage/" sends, so a client can compare its MP4 download
    // with the listing.
    const QString size = QString::number(QFileInfo(film).size());
    m_server.onPrefix(u"/metadata/"_s, [size](const Request &request) {
        // Cuts off the ten characters of "/metadata/".
        const QString id = request.path.mid(10);
        const bool listed = std::any_of(archiveFilms.begin(), archiveFilms.end(),
                                        [&](const ArchiveFilm &f) { return f.identifier == id; });
        // An unknown item is answered with an empty object and status 200, not with 404, so the
        // client has to look at the content.
        if (!listed)
            return Reply::json("{}");
        const QJsonArray files{
            QJsonObject{{u"name"_s, id + u".mp4"_s}, {u"format"_s, u"h.264"_s}, {u"size"_s, size}, {u"length"_s, u"2.0"_s}},
            QJsonObject{{u"name"_s, id + u".ogv"_s}, {u"format"_s, u"Ogg Video"_s}, {u"size"_s, u"900"_s}},
        };
        return Reply::json(compact({{u"files"_s, files}, {u"metadata"_s, QJsonObject{{u"identifier"_s, id}}}}));
    });
    // Downloads go on from a storage host; here the same server under another path.
    const QUrl storage = url(u"/storage/"_s);
    m_server.onPrefix(u"/download/"_s, [storage](const Request &request) {
        // Takes the path as it was sent, still percent-encoded, and appends all behind
        // "/download/" to the storage address: "/download/probe_kurz/probe_kurz.mp4" leads to
        // "/storage/probe_kurz/probe_kurz.mp4". Storage ignores the name and sends the same film
        // each time.
        return Reply::redirect(storage.resolved(QUrl(QString::fromLatin1(request.rawPath.mid(10)))).toString());
    });
    m_server.onPrefix(u"/storage/"_s, [film](const Request &) { return Reply::fromFile(film, "video/mp4"); });
    const QUrl cover = url(u"/bilder/titel.jpg"_s);
    m_server.onPrefix(u"/details/"_s, [cover](const Request &) { return page(cover); });
}

void LocalServices::answerTmdb()
{
    // The header must equal "Bearer " and the token exactly. Search and film details both check it
    // before anything else, so a wrong token gives 401 even for an unknown film.
    const auto authorized = [](const Request &request) {
        return request.header("authorization") == "Bearer " + token.toUtf8();
    };
    const QByteArray refused = R"({"status_code":7,"status_message":"Invalid API key: You must be granted a valid key.","success":false})";
    m_server.on(u"/3/search/movie"_s, [authorized, refused](const Request &request) {
        if (!authorized(request))
            return Reply::json(refused, 401);
        QJsonArray results;
        // Yields one result or none. It lacks the IMDb number and the running time, which a client
        // gets by asking "/3/movie/" with the id found here.
        if (const KnownFilm *film = known(request.queryValue(u"query"_s)))
            results.append(QJsonObject{{u"id"_s, film->tmdb}, {u"title"_s, film->title},
                                       {u"original_title"_s, film->original}, {u"release_date"_s, film->released}});
        return Reply::json(compact({{u"page"_s, 1}, {u"results"_s, results}, {u"total_pages"_s, 1},
                                    {u"total_results"_s, results.size()}}));
    });
    m_server.onPrefix(u"/3/movie/"_s, [authorized, refused](const Request &request) {
        if (!authorized(request))
            return Reply::json(refused, 401);
        // The id stands behind the nine characters of "/3/movie/". Text that is no number becomes
        // 0, which no film has, and ends in the 404 below.
        const qint64 id = request.path.mid(9).toLongLong();
        const auto film = std::find_if(knownFilms.begin(), knownFilms.end(), [&](const KnownFilm &f) { return f.tmdb == id; });
        if (film == knownFilms.end())
            return Reply::json(R"({"status_code":34,"status_message":"The resource you requested could not be found.","success":false})", 404);
        return Reply::json(compact({{u"id"_s, film->tmdb}, {u"title"_s, film->title},
                                    {u"original_title"_s, film->original}, {u"release_date"_s, film->released},
                                    {u"imdb_id"_s, film->imdb.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(film->imdb)},
                                    {u"runtime"_s, film->minutes}, {u"overview"_s, u"Eine Probe."_s},
                                    {u"poster_path"_s, knownPoster}}));
    });
}

void LocalServices::answerWikidata()
{
    // Both steps use one path and differ by `action`: the search turns a title into an id, and the
    // second call turns that id into claims. Errors, too, come with status 200 and show only in
    // the JSON.
    m_server.on(u"/w/api.php"_s, [](const Request &request) {
        const QString action = request.queryValue(u"action"_s);
        if (action == u"wbsearchentities"_s) {
            QJsonArray search;
            if (const KnownFilm *film = known(request.queryValue(u"search"_s)))
                search.append(QJsonObject{{u"id"_s, film->wikidata}, {u"label"_s, film->title},
                                          {u"description"_s, u"Film von %1"_s.arg(film->released.left(4))}});
            return Reply::json(compact({{u"searchinfo"_s, QJsonObject{{u"search"_s, request.queryValue(u"search"_s)}}},
                                        {u"search"_s, search}, {u"success"_s, 1}}));
        }
        if (action == u"wbgetentities"_s) {
            // Compared as a whole, so one id per request is answered; several joined in one value
            // match no film.
            const QString id = request.queryValue(u"ids"_s);
            const auto film = std::find_if(knownFilms.begin(), knownFilms.end(),
                                           [&](const KnownFilm &f) { return f.wikidata == id; });
            if (film == knownFilms.end())
                return Reply::json(R"({"error":{"code":"no-such-entity","info":"Could not find an entity."},"success":0})");
            QJsonObject claims{
                {u"P2047"_s, QJsonArray{claim(u"P2047"_s, {{u"type"_s, u"quantity"_s},
                                                           {u"value"_s, QJsonObject{{u"amount"_s, u"+%1"_s.arg(film->minutes)},
                                                                                    {u"unit"_s, u"http://www.wikidata.org/entity/Q7727"_s}}}})}},
            };
            // Without an IMDb number the property is left out altogether, unlike the null in the
            // TMDb answer.
            if (!film->imdb.isEmpty())
                claims.insert(u"P345"_s, QJsonArray{claim(u"P345"_s, {{u"type"_s, u"string"_s}, {u"value"_s, film->imdb}})});
            return Reply::json(compact({{u"entities"_s, QJsonObject{{id, QJsonObject{{u"type"_s, u"item"_s}, {u"id"_s, id},
                                                                                     {u"claims"_s, claims}}}}},
                                        {u"success"_s, 1}}));
        }
        return Reply::json(R"({"error":{"code":"badvalue","info":"Unrecognized value for parameter \"action\"."}})");
    });
}

void LocalServices::answerFiles()
{
    const QString picture = TestMedia::picture(640, 360);
    m_server.on(u"/bilder/titel.jpg"_s, Reply::fromFile(picture, "image/jpeg"));
    // Any size and name below this path gives the same picture, so `knownPoster` needs no file of
    // its own.
    m_server.onPrefix(u"/t/p/"_s, [picture](const Request &) { return Reply::fromFile(picture, "image/jpeg"); });

    // Subtitles: small enough to load at once.
    m_server.onPrefix(u"/media/untertitel-"_s, [](const Request &) {
        return Reply::text(QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><tt xmlns="http://www.w3.org/ns/ttml">)")
                               + QByteArray(4000, ' ') + "</tt>",
                           200, "application/xml");
    });
    // A film large enough to watch its progress and cancel it half-way: about 7 MB at 2 MB/s.
    TestMedia::FilmOptions large;
    large.seconds = 20;
    large.width = 640;
    large.height = 360;
    large.videoBitrate = u"3M"_s;
    const QString film = TestMedia::film(large);
    // Covers the "-klein" links as well, so both versions of a broadcast are the same film.
    m_server.onPrefix(u"/media/film-"_s, [film](const Request &) {
        Reply reply = Reply::fromFile(film, "video/mp4");
        reply.mode = Reply::Mode::Slow;
        // 65,536 bytes every 30 ms are about 2.2 MB a second, so 7 MB take some 107 pieces and a
        // little over three seconds.
        reply.chunk = 64 * 1024;
        reply.intervalMs = 30;
        return reply;
    });
    // The stream films' playlist link, "/hls/ladder/master.m3u8", resolves to "ladder/master.m3u8"
    // in this folder.
    m_server.serveFolder(u"/hls/"_s, TestMedia::streams());
}

} // namespace pelvanor::test
