/*
 * Turns the services' JSON into films and back, answers questions about a film and derives a
 * download's file name. Reading passes every field through text() or lenientInteger(), so a bad
 * field becomes empty or 0 instead of losing the film. The choice of a quality runs through link()
 * and Link::isUsable(), which builds on Link::parse() and Link::pathExtension(). FileName::make()
 * composes name and extension and lets FileName::safe() replace what a file system may refuse and
 * cut the rest to length.
 */
#include "Film.h"

#include "Text.h"

#include <cmath>
#include <limits>
#include <string>

#include <QHash>

namespace pelvanor {

QString title(Quality quality)
{
    switch (quality) {
    case Quality::hd:
        return QStringLiteral("HD");
    case Quality::sd:
        return QStringLiteral("Standard");
    case Quality::low:
        return QStringLiteral("Klein");
    }
    return {};
}

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

QString text(const QJsonObject &json, QLatin1StringView key)
{
    const QJsonValue v = json.value(key);
    return v.isString() ? v.toString() : QString();
}

// An integer as the services send it: a 64-bit integer, a number whose fraction is dropped (out of
// range numbers clamp), or a string of an optional sign and ASCII digits; anything else is 0.
qint64 lenientInteger(const QJsonValue &v)
{
    if (v.isDouble()) {
        // isDouble() holds for every JSON number. The variant tells whether it was kept as a
        // 64-bit integer, which must not pass through a double: above 2^53 that would change its
        // last digits.
        const QVariant exact = v.toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return exact.toLongLong();
        const double d = std::trunc(v.toDouble());
        if (std::isnan(d))
            return 0;
        // As a double this literal is 2^63, the first value too large for qint64. Converting such
        // a number is undefined, so both ends are caught before the cast.
        if (d >= 9223372036854775807.0)
            return int64Max;
        if (d <= -9223372036854775808.0)
            return int64Min;
        return qint64(d);
    }
    if (v.isString())
        return Text::integer(v.toString()).value_or(0);
    return 0;
}

// Dates Qt can represent; beyond them a timestamp is held at the edge rather than lost.
constexpr qint64 latestSeconds = 253402300799; // 9999-12-31 23:59:59 UTC

} // namespace

qint64 Film::minutes() const
{
    // Adding 30 would overflow this close to the limit, so the same rounding is done on the
    // remainder. The usual way below turns 89 s into 119 / 60 = 1 and 90 s into 120 / 60 = 2.
    if (duration > int64Max - 30)
        return duration / 60 + (duration % 60 >= 30 ? 1 : 0);
    return (duration + 30) / 60;
}

std::optional<QDateTime> Film::date() const
{
    // Negative timestamps count as missing too, so no film is dated before 1970.
    if (timestamp < 1)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(std::min(timestamp, latestSeconds), Qt::UTC);
}

std::optional<int> Film::year() const
{
    // The first year followed by an opening parenthesis or the end counts: "Nachtzug 1959 (Teil
    // 2)" gives 1959, while "2001: Eine Reise" gives nothing because a colon follows. The word
    // boundary keeps the tail of a longer number from matching.
    static const QRegularExpression pattern = Text::regex(QStringLiteral(R"(\b(19[2-9]\d|20[0-4]\d)\s*(\(|$))"));
    const auto match = pattern.match(title);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int year = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(year) : std::nullopt;
}

bool Film::isAccessVersion() const
{
    // Written in lower case because they are compared with the lowered title. The short marks keep
    // their parentheses, since a bare "ad" would also be found in "Stadt".
    static const QString marks[] = {
        QStringLiteral("audiodeskription"), QStringLiteral("hörfassung"), QStringLiteral("gebärdensprache"),
        QStringLiteral("(dgs)"),            QStringLiteral("(ad)"),       QStringLiteral("klare sprache"),
    };
    const QString t = Text::lower(title);
    for (const auto &m : marks) {
        if (t.contains(m))
            return true;
    }
    return false;
}

bool Film::isTrailer() const
{
    const QString t = Text::lower(title);
    // "trailer" counts anywhere, "vorschau" only at the start, so a title that merely mentions a
    // preview further on stays a film.
    return t.contains(u"trailer") || t.startsWith(u"vorschau");
}

QString Film::link(Quality quality) const
{
    switch (quality) {
    case Quality::hd:
        return videoHD;
    case Quality::sd:
        return video;
    case Quality::low:
        return videoLow;
    }
    // Reached only by a value outside the enumeration. The empty link then fails Link::isUsable()
    // like a quality the film lacks.
    return {};
}

bool Film::isStream(const QString &link)
{
    const auto url = Link::parse(link);
    if (!url)
        return false;
    const QString scheme = url->scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && Link::pathExtension(*url).toLower() == u"m3u8";
}

QList<Quality> Film::qualities(Streams streams) const
{
    QList<Quality> out;
    for (Quality q : allQualities) {
        if (Link::isUsable(link(q), streams))
            out.append(q);
    }
    return out;
}

std::optional<Quality> Film::bestQuality(Quality wanted, Streams streams) const
{
    // One row per wanted quality, indexed by its enumeration value, so the rows must follow the
    // declaration order and a new quality needs a row and a column. With sd wanted and only hd and
    // low usable, the second row yields low.
    static constexpr Quality orders[3][3] = {
        {Quality::hd, Quality::sd, Quality::low},
        {Quality::sd, Quality::low, Quality::hd},
        {Quality::low, Quality::sd, Quality::hd},
    };
    for (Quality q : orders[int(wanted)]) {
        if (Link::isUsable(link(q), streams))
            return q;
    }
    return std::nullopt;
}

Result<Film> Film::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return Error{Error::Domain::Json, 0,
                     QStringLiteral("Die Daten konnten nicht gelesen werden, da sie nicht im korrekten Format sind.")};
    return fromJson(json.toObject());
}

Film Film::fromJson(const QJsonObject &json)
{
    // The values are matched to the members by position. Most are strings, so a swapped pair would
    // still compile and put texts in the wrong fields: keep the order of the struct's declaration.
    return Film{
        text(json, QLatin1StringView("id")),
        text(json, QLatin1StringView("channel")),
        text(json, QLatin1StringView("topic")),
        text(json, QLatin1StringView("title")),
        text(json, QLatin1StringView("description")),
        lenientInteger(json.value(QLatin1StringView("timestamp"))),
        lenientInteger(json.value(QLatin1StringView("duration"))),
        lenientInteger(json.value(QLatin1StringView("size"))),
        text(json, QLatin1StringView("url_website")),
        text(json, QLatin1StringView("url_subtitle")),
        text(json, QLatin1StringView("url_video")),
        text(json, QLatin1StringView("url_video_low")),
        text(json, QLatin1StringView("url_video_hd")),
    };
}

QJsonObject Film::toJson() const
{
    // The keys must stay those fromJson() reads, so that a written film reads back equal. The
    // three integers are stored as 64-bit values, which lenientInteger() takes over exactly.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("channel"), channel},
        {QStringLiteral("topic"), topic},
        {QStringLiteral("title"), title},
        {QStringLiteral("description"), description},
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("size"), size},
        {QStringLiteral("url_website"), website},
        {QStringLiteral("url_subtitle"), subtitle},
        {QStringLiteral("url_video"), video},
        {QStringLiteral("url_video_low"), videoLow},
        {QStringLiteral("url_video_hd"), videoHD},
    };
}

size_t qHash(const Film &f, size_t seed)
{
    // Covers the fields the defaulted equality compares; a field that equality ignored must not
    // enter here, or equal films could hash differently.
    return qHashMulti(seed, f.id, f.channel, f.topic, f.title, f.description, f.timestamp, f.duration, f.size,
                      f.website, f.subtitle, f.video, f.videoLow, f.videoHD);
}

namespace Link {

std::optional<QUrl> parse(const QString &link)
{
    if (link.isEmpty())
        return std::nullopt;
    QUrl url(link, QUrl::TolerantMode);
    // A bare "film.mp4" is a valid relative URL, so the scheme is asked for separately.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

QString pathExtension(const QUrl &url)
{
    const QString path = url.path();
    // Without a slash lastIndexOf() gives -1 and the whole path is taken. The view points into
    // `path`, which therefore has to be a named variable, and the result is copied out.
    const QStringView last = QStringView(path).mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot <= 0) // none, or a hidden name such as ".mp4"
        return {};
    return last.mid(dot + 1).toString();
}

bool isUsable(const QString &link, Streams streams)
{
    const auto url = parse(link);
    if (!url)
        return false;
    const QString scheme = url->scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    return pathExtension(*url).toLower() != u"m3u8" || streams == Streams::Loadable;
}

} // namespace Link

namespace FileName {

namespace {

bool isUnsafe(char32_t c)
{
    // The characters Windows reserves in file names, path separators among them. Control
    // characters join them below, so a line break or tab is replaced as well.
    switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
        return true;
    default:
        return QChar::category(c) == QChar::Other_Control;
    }
}

bool isFormat(char32_t c)
{
    return QChar::category(c) == QChar::Other_Format;
}

// Visible enough for a joiner to stand beside: no white space, control or format character.
bool isVisible(char32_t c)
{
    return !isFormat(c) && !isUnsafe(c) && !Text::isWhiteSpace(c);
}

// Invisible format characters (Cf) can make a name read other than it is, as a right-to-left
// override disguises an extension: they go. Only the zero-width joiner and non-joiner stay between
// two visible characters, where they build emoji and the letters of some scripts.
std::u32string withoutFormatCharacters(const QString &text)
{
    // Working on code points makes an emoji outside the basic plane one neighbour instead of two
    // surrogate halves.
    std::u32string points;
    points.reserve(size_t(text.size()));
    Text::forEachCodePoint(text, [&](char32_t c) { points.push_back(c); });
    std::u32string kept;
    kept.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (!isFormat(c)) {
            kept.push_back(c);
            continue;
        }
        const bool joiner = c == U'\u200C' || c == U'\u200D';
        // The left neighbour is the last character kept, the right one the next of the input. Of
        // two joiners in a row between letters the first is dropped, as a format character follows
        // it, and the second stays. A joiner at either end goes.
        if (joiner && !kept.empty() && isVisible(kept.back()) && i + 1 < points.size() && isVisible(points[i + 1]))
            kept.push_back(c);
    }
    return kept;
}

// Leading dots would hide the file; a blank uncovered by removing them goes too.
QString withoutLeadingDots(QString s)
{
    qsizetype i = 0;
    while (i < s.size() && (s.at(i) == u'.' || s.at(i) == u' '))
        ++i;
    return s.mid(i);
}

bool isAsciiAlnum(QStringView s)
{
    // An empty text passes, so the caller checks for that itself. QChar's own letter test would
    // also admit umlauts.
    for (QChar c : s) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

} // namespace

QString safe(const QString &text, int maxLength, int maxBytes)
{
    QString replaced;
    replaced.reserve(text.size());
    bool inRun = false;
    for (const char32_t c : withoutFormatCharacters(text)) {
        if (isUnsafe(c)) {
            // A run of unsafe characters leaves a single blank: "a:*?b" becomes "a b".
            if (!inRun)
                replaced.append(u' ');
            inRun = true;
        } else {
            inRun = false;
            Text::append(replaced, c);
        }
    }

    QString name = withoutLeadingDots(Text::simplified(replaced));
    // Both limits are needed: 150 characters of two bytes each already take 300 bytes. The byte
    // cut comes second and only shortens, so the first limit still holds. Each cut may end at a
    // blank, hence the trimming after it.
    if (Text::length(name) > maxLength)
        name = Text::trimmedHorizontal(Text::left(name, maxLength));
    if (Text::utf8Size(name) > maxBytes)
        name = Text::trimmedHorizontal(Text::leftBytes(name, maxBytes));
    return name.isEmpty() ? QStringLiteral("Film") : name;
}

QString make(const Film &film, const QString &link)
{
    const QString topicLower = Text::lower(film.topic);
    // The topic is put in front only where it adds something: "Krimi" and "Nachtschicht" give
    // "Krimi - Nachtschicht", but a topic already in the title, or a mere slot such as
    // "Spielfilm", is left out.
    const bool titleAlone = film.topic.isEmpty() || film.channel == u"Internet Archive"
        || Text::containsIgnoringCase(film.title, film.topic) || topicLower.contains(u"film")
        || topicLower.contains(u"kino") || topicLower.contains(u"fernsehspiel");
    const QString name = titleAlone ? film.title : film.topic + QStringLiteral(" - ") + film.title;

    // Stays for an unreadable link, a playlist and an extension that is missing or odd.
    QString extension = QStringLiteral("mp4");
    if (const auto url = Link::parse(link)) {
        const QString ext = Link::pathExtension(*url).toLower();
        // Only a plain extension of up to four letters or digits may reach the file name.
        if (!ext.isEmpty() && ext.size() <= 4 && ext != u"m3u8" && isAsciiAlnum(ext))
            extension = ext;
    }
    // The 1 is the dot. For "mp4" this leaves 255 - 24 - 1 - 3 = 227 bytes; the extension is
    // ASCII, so its length is its size in bytes.
    const int budget = maxNameBytes - wrapperReserve - 1 - int(extension.size());
    return safe(name, 150, budget) + u'.' + extension;
}

} // namespace FileName
} // namespace pelvanor
