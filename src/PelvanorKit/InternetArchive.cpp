/*
 * Searches the Internet Archive for films and finds the MP4 to download for one of them. load
 * builds the search address from a shelf and the search words, fetches it with get and lets decode
 * turn the answer into films. Each film carries only the address of its details page; identifier
 * reads the item's name back from such an address, and resolve fetches that item's metadata and
 * lets pick choose a file. Addresses are built below endpoints.archive, so another server can
 * stand in. Apart from constant tables and patterns, no state is kept between calls.
 */
#include "InternetArchive.h"

#include "Json.h"
#include "Text.h"
#include "Url.h"

#include <algorithm>
#include <cmath>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace pelvanor {

QString title(Archive archive)
{
    switch (archive) {
    case Archive::mediathek:
        return QStringLiteral("Mediatheken");
    case Archive::internetArchive:
        return QStringLiteral("Internet Archive");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when an enumerator is added but not handled.
    return {};
}

QString detailText(Archive archive)
{
    switch (archive) {
    case Archive::mediathek:
        return QStringLiteral("ARD, ZDF, ORF, SRF und ARTE");
    case Archive::internetArchive:
        return QStringLiteral("Englischsprachige Filmklassiker, frei zum Laden");
    }
    return {};
}

const QList<Shelf> &Shelf::all()
{
    // The initialisers follow the member order of Shelf: id, title, symbol, collection, hint. The
    // list is built once and lives until the program ends, so references to it stay valid.
    static const QList<Shelf> shelves = {
        {QStringLiteral("iaFilme"), QStringLiteral("Spielfilme"), QStringLiteral("film"),
         QStringLiteral("feature_films"),
         QStringLiteral("Englischsprachige Spielfilme aus dem Internet Archive, die meistgeladenen zuerst. "
                        "Vor allem Klassiker bis in die Sechzigerjahre.")},
        {QStringLiteral("iaNoir"), QStringLiteral("Film Noir"), QStringLiteral("hat.widebrim"),
         QStringLiteral("Film_Noir"), QStringLiteral("Düstere Krimis der Vierziger- und Fünfzigerjahre.")},
        {QStringLiteral("iaScifi"), QStringLiteral("Sci-Fi und Horror"), QStringLiteral("sparkles"),
         QStringLiteral("SciFi_Horror"),
         QStringLiteral("Monster, Raumschiffe und Gruselfilme, viele aus den Fünfzigern.")},
        {QStringLiteral("iaComedy"), QStringLiteral("Komödien"), QStringLiteral("theatermasks"),
         QStringLiteral("Comedy_Films"), QStringLiteral("Komödien von der Stummfilmzeit an.")},
        {QStringLiteral("iaTV"), QStringLiteral("Fernsehklassiker"), QStringLiteral("tv"),
         QStringLiteral("classic_tv"),
         QStringLiteral("Alte Fernsehserien und Shows aus den USA und Großbritannien.")},
    };
    return shelves;
}

std::optional<Shelf> Shelf::named(const QString &id)
{
    // The id must match exactly, case included; the caller gets a copy of the shelf.
    for (const auto &shelf : all()) {
        if (shelf.id == id)
            return shelf;
    }
    return std::nullopt;
}

size_t qHash(const Shelf &shelf, size_t seed)
{
    // Mixes in the same five members that the defaulted operator== compares, so equal shelves hash
    // alike.
    return qHashMulti(seed, shelf.id, shelf.title, shelf.symbol, shelf.collection, shelf.hint);
}

namespace ArchiveError {
Error status(int code)
{
    return Error{Error::Domain::Archive, int(Kind::status),
                 QStringLiteral("Das Internet Archive antwortet mit Fehler %1.").arg(code), code};
}

Error noFile()
{
    return Error{Error::Domain::Archive, int(Kind::noFile),
                 QStringLiteral("Zu diesem Film liegt im Internet Archive keine MP4-Datei.")};
}
} // namespace ArchiveError

namespace InternetArchive {

namespace {

// A "." or ".." path segment: every link to it names another file, as URLs collapse such segments,
// percent-encoded or not (Qt itself decodes "%2E").
bool hasDotSegment(const QStringList &segments)
{
    return std::any_of(segments.begin(), segments.end(),
                       [](const QString &segment) { return segment == u"." || segment == u".."; });
}

QUrl at(const Endpoints &endpoints, const QStringList &segments)
{
    return Url::below(endpoints.archive, segments);
}

// The first line that is not empty.
QString firstLine(const QString &text)
{
    for (const auto &line : Text::lines(text)) {
        if (!line.isEmpty())
            return line;
    }
    return {};
}

// One search entry as a Film, or nothing when it lacks an identifier or a title; decode leaves
// such entries out.
std::optional<Film> film(const Endpoints &endpoints, const QJsonObject &doc, const Shelf &shelf)
{
    const QString id = text(doc.value(QLatin1StringView("identifier")));
    // A field may hold an array, which text() joins with line feeds; the first non-empty line is
    // then the title.
    QString title = firstLine(text(doc.value(QLatin1StringView("title"))));
    if (id.isEmpty() || title.isEmpty())
        return std::nullopt;
    const QString year = Text::left(text(doc.value(QLatin1StringView("year"))), 4);
    // "Detour" with the year 1945 becomes "Detour (1945)". A title that already contains the year
    // stays as it is, and so does one whose year is shorter than four characters.
    if (Text::length(year) == 4 && !title.contains(year))
        title += QStringLiteral(" (") + year + u')';
    const QString details = at(endpoints, {QStringLiteral("details"), id}).toString(QUrl::FullyEncoded);

    Film f;
    f.id = QStringLiteral("ia-") + id;
    f.channel = channel;
    f.topic = shelf.title;
    f.title = title;
    f.description = plain(text(doc.value(QLatin1StringView("description"))));
    f.duration = seconds(text(doc.value(QLatin1StringView("runtime"))));
    f.website = details;
    // The details page stands in for the video address, because a search answer names no files.
    // identifier() and resolve() lead from it to the MP4.
    f.video = details;
    return f;
}

// A number of seconds as a whole number; 0 for what is no finite number within 64 bits.
qint64 wholeSeconds(double value)
{
    // The bound lies just below 2^63, about 9.22e18. Converting a double outside the range of
    // qint64 is undefined behaviour, so the test must come before the cast.
    if (!std::isfinite(value) || std::abs(value) >= 9.2e18)
        return 0;
    return qint64(value); // towards zero
}

std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

QStringList terms(const QString &search)
{
    return Text::alphanumericWords(search);
}

QString query(const Shelf &shelf, const QString &search)
{
    QString q = QStringLiteral("collection:(") + shelf.collection
        + QStringLiteral(") AND mediatype:(movies) AND language:(English OR eng)");
    // Every word must match: "film noir" adds " AND (film AND noir)". A search without letters or
    // digits adds nothing and lists the whole shelf. Because terms() leaves only letters and
    // digits, typed brackets, quotes or colons cannot change the expression.
    if (const QStringList words = terms(search); !words.isEmpty())
        q += QStringLiteral(" AND (") + words.join(QStringLiteral(" AND ")) + u')';
    return q;
}

QUrl url(const Endpoints &endpoints, const Shelf &shelf, const QString &search, int page, int rows)
{
    Url::QueryItems items{{QStringLiteral("q"), query(shelf, search)}};
    // The key "fl[]" is repeated once for each field. These are the fields film() reads; one that
    // is read there must also be asked for here.
    for (const char *field : {"identifier", "title", "year", "description", "runtime"})
        items.append({QStringLiteral("fl[]"), QString::fromLatin1(field)});
    items.append({QStringLiteral("sort[]"), QStringLiteral("downloads desc")});
    items.append({QStringLiteral("rows"), QString::number(rows)});
    items.append({QStringLiteral("page"), QString::number(page)});
    items.append({QStringLiteral("output"), QStringLiteral("json")});
    return Url::withQuery(at(endpoints, {QStringLiteral("advancedsearch.php")}), items);
}

Http::Request request(const QUrl &url)
{
    return Http::prepare(Http::Service::Archive, url);
}

// The coroutines here take their parameters by value: they can be suspended while the transfer
// runs, and a reference to a caller's temporary could dangle by then.
QCoro::Task<Result<QByteArray>> get(QUrl url, CancelToken cancel)
{
    const auto response = co_await Http::send(request(url), std::move(cancel));
    if (!response)
        co_return response.error();
    // Status 0 means that the answer was no HTTP answer, so there is no status to judge and the
    // body is passed on. A 404 becomes ArchiveError::status(404).
    if (response->status != 0 && !response->isSuccess())
        co_return ArchiveError::status(response->status);
    co_return response->body;
}

QCoro::Task<Result<FilmPage>> load(Endpoints endpoints, Shelf shelf, QString search, int page, int rows,
                                   CancelToken cancel)
{
    const auto body = co_await get(url(endpoints, shelf, search, page, rows), std::move(cancel));
    if (!body)
        co_return body.error();
    co_return decode(endpoints, *body, shelf);
}

Result<FilmPage> decode(const Endpoints &endpoints, const QByteArray &data, const Shelf &shelf)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Json::error();

    // A missing key or a wrong type yields an empty object or an undefined value, not a failure. A
    // body of "{}" therefore gives an empty page.
    const QJsonValue response = doc.object().value(QLatin1StringView("response"));
    const QJsonValue docs = response.toObject().value(QLatin1StringView("docs"));
    QList<QJsonObject> documents;
    if (docs.isArray()) {
        for (const auto &d : docs.toArray()) {
            if (!d.isObject()) {
                // One entry that is no object discards the whole list, so the page reports nothing
                // received, not a part of it.
                documents.clear();
                break;
            }
            documents.append(d.toObject());
        }
    }

    FilmPage page;
    // Counts the entries of the answer, not the films made from them: 50 entries of which 2 lack a
    // title give 50 received and 48 films.
    page.received = documents.size();
    for (const auto &d : std::as_const(documents)) {
        if (auto f = film(endpoints, d, shelf))
            page.films.append(std::move(*f));
    }
    // Without a readable "numFound" the total falls back to the number of films on this page.
    page.total = Json::integer(response.toObject().value(QLatin1StringView("numFound"))).value_or(page.films.size());
    return page;
}

QString text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Qt keeps whole JSON numbers as 64-bit integers where it can. Taking that form first
        // preserves digits a double would round away above 2^53.
        const QVariant exact = value.toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return QString::number(exact.toLongLong());
        const double d = value.toDouble();
        // Writes a whole double without an exponent; below 1e15 each whole number is exact in a
        // double, so the cast loses nothing.
        if (d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array: {
        QStringList parts;
        // Nested arrays are flattened by the recursion. An element without a text of its own, such
        // as null, still contributes an empty line.
        for (const auto &element : value.toArray())
            parts.append(text(element));
        return parts.join(u'\n');
    }
    default:
        return {};
    }
}

// Tries three readings in turn: a clock time, numbers with units, then a bare number. Each result
// goes through wholeSeconds, which cuts off fractions.
qint64 seconds(const QString &text)
{
    const QString t = Text::trimmedHorizontal(Text::lower(text));

    QStringList pieces;
    for (const auto &piece : t.split(u':', Qt::SkipEmptyParts))
        pieces.append(Text::trimmedHorizontal(piece));
    if (pieces.size() == 2 || pieces.size() == 3) {
        double value = 0;
        bool clock = true;
        for (const auto &piece : std::as_const(pieces)) {
            const auto n = number(piece);
            if (!n) {
                clock = false;
                break;
            }
            // Each further piece moves the earlier ones up by a factor of 60: "1:25:03" runs 1,
            // 85, 5103, and "85:10" gives 5110.
            value = value * 60 + *n;
        }
        if (clock)
            return wholeSeconds(value);
    }

    // Only the first letter of a unit is matched, so "min" counts as "m" and "hours" as "h". "1h
    // 30m" adds 3600 and 1800 to 5400. The text was lowered above because the pattern names small
    // letters.
    static const QRegularExpression unit = Text::regex(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*(h|m|s)"));
    double sum = 0;
    bool matched = false;
    for (auto it = unit.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        matched = true;
        const double n = number(m.captured(1)).value_or(0);
        const QChar letter = m.captured(2).at(0);
        sum += n * (letter == u'h' ? 3600 : letter == u'm' ? 60 : 1);
    }
    if (matched)
        return wholeSeconds(sum);
    // "95.7" gives 95, and text that is no number gives 0.
    return wholeSeconds(number(t).value_or(0));
}

QString plain(const QString &html)
{
    static const QRegularExpression breaks = Text::regex(QStringLiteral("<br\\s*\\/?>|<\\/p>|<\\/div>"), true);
    static const QRegularExpression tags = Text::regex(QStringLiteral("<[^>]+>"));
    QString t = html;
    // Line-ending tags must become line feeds before the remaining tags are removed, or the
    // paragraphs would run together. Entities are decoded only after that, so "&lt;b&gt;" survives
    // as the visible text "<b>" and is not removed as a tag.
    t.replace(breaks, QStringLiteral("\n"));
    t.replace(tags, QString());
    // "&amp;" last, so an escaped entity such as "&amp;lt;" ends as the text "&lt;".
    t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    t.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    t.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));

    QStringList kept;
    for (const auto &line : Text::lines(t)) {
        // Blank lines are dropped, so "One</p><br>Two" gives two lines with no gap between them.
        if (const QString trimmed = Text::trimmedHorizontal(line); !trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(u'\n');
}

std::optional<QString> identifier(const Endpoints &endpoints, const QString &link)
{
    const QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // The host must equal the configured one exactly; a subdomain of it does not count.
    if (url.host() != endpoints.archive.host())
        return std::nullopt;
    // Split before decoding, so an encoded "/" stays inside its component.
    const QStringList parts = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    // Exactly two components are accepted: "/details/abc" and "/details/abc/" give "abc", while
    // "/details/abc/film.mp4" gives nothing.
    if (parts.size() != 2 || parts.at(0) != u"details")
        return std::nullopt;
    return QUrl::fromPercentEncoding(parts.at(1).toLatin1());
}

std::optional<File> pick(const Endpoints &endpoints, const QByteArray &metadata, const QString &identifier,
                         Quality wanted)
{
    // A body that is no JSON gives an empty document, whose "files" is no array, so it ends as
    // nothing found.
    const QJsonDocument doc = QJsonDocument::fromJson(metadata);
    const QJsonValue files = doc.object().value(QLatin1StringView("files"));
    if (!files.isArray())
        return std::nullopt;

    struct Candidate {
        QString name;
        qint64 bytes;
        qint64 seconds;
        bool h264;
    };
    QList<Candidate> all;
    for (const auto &entry : files.toArray()) {
        // As in decode, one entry that is no object voids the whole list.
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject file = entry.toObject();
        const QString name = text(file.value(QLatin1StringView("name")));
        const QString lowered = Text::lower(name);
        // The tests for the ending and for trailers use the lowered name, but the candidate keeps
        // the original spelling, which the download address needs.
        if (!lowered.endsWith(QStringLiteral(".mp4")) || lowered.contains(QStringLiteral("trailer"))
            || hasDotSegment(name.split(u'/')))
            continue;
        all.append(Candidate{
            name,
            Text::integer(text(file.value(QLatin1StringView("size")))).value_or(0),
            seconds(text(file.value(QLatin1StringView("length")))),
            Text::lower(text(file.value(QLatin1StringView("format")))).contains(QStringLiteral("h.264")),
        });
    }
    // The codec goes before size: once one file is h.264, the others are passed over, however
    // large they are.
    const bool anyH264 = std::any_of(all.begin(), all.end(), [](const Candidate &c) { return c.h264; });
    const Candidate *best = nullptr;
    for (const auto &c : std::as_const(all)) {
        if (anyH264 && !c.h264)
            continue;
        // The strict comparisons keep the first of equally large files. Sizes 300, 700 and 700
        // give the first 700, or 300 for `low`.
        if (!best || (wanted == Quality::low ? c.bytes < best->bytes : c.bytes > best->bytes))
            best = &c;
    }
    // The identifier becomes a path segment too, so it has to pass the same test as the file
    // names.
    if (!best || hasDotSegment({identifier}))
        return std::nullopt;
    // A name may include folders: "disc1/film.mp4" is split so that its slash separates segments
    // of the path.
    const QStringList path = QStringList{QStringLiteral("download"), identifier} + best->name.split(u'/');
    return File{at(endpoints, path), best->bytes, best->seconds};
}

QCoro::Task<Result<File>> resolve(Endpoints endpoints, QString identifier, Quality wanted, CancelToken cancel)
{
    const QUrl metadata = at(endpoints, {QStringLiteral("metadata"), identifier});
    const auto body = co_await get(metadata, std::move(cancel));
    if (!body)
        co_return body.error();
    // pick gives no reason for an empty result, so metadata that cannot be read also ends as
    // noFile.
    if (auto file = pick(endpoints, *body, identifier, wanted))
        co_return *file;
    co_return ArchiveError::noFile();
}

} // namespace InternetArchive
} // namespace pelvanor
