/*
 * Reads HLS playlist texts and decides which addresses a download uses and how long a stream
 * lasts. For a master playlist, choose collects the picture variants and the sound and subtitle
 * renditions in one pass, then ranks the variants by codec and height. For a media playlist,
 * singleFile finds the one file behind its byte ranges and duration sums its segments. All three
 * start from playlistLines, and the addresses they return have passed through address, which
 * resolves them against the playlist's own URL. Nothing is kept between calls except the constant
 * language table.
 */
#include "HLS.h"

#include "Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QList>
#include <QSet>

namespace pelvanor::HLS {

namespace {

// Emptiness is tested before trimming, so a line of blanks alone can remain as an empty string.
// Later code must expect that: address refuses an empty reference and singleFile tests for it
// again.
QStringList playlistLines(const QString &text)
{
    QStringList out;
    for (const auto &line : Text::lines(text)) {
        if (!line.isEmpty())
            out.append(Text::trimmedHorizontal(line));
    }
    return out;
}

// An address of the playlist as an absolute URL. Only http and https with a host count: these
// addresses go to ffmpeg, which would as readily open a local file or a "data:" text, and reads a
// host-less "https:#/x" its own way.
std::optional<QUrl> address(const QString &reference, const QUrl &base)
{
    if (reference.isEmpty())
        return std::nullopt;
    const QUrl relative(reference, QUrl::TolerantMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl url = base.resolved(relative);
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

struct Variant {
    qint64 height = 0;
    bool avc = false;
    QUrl url;
};

// The number after the last "x" of RESOLUTION: "1920x1080" gives 1080. A missing or unreadable
// value gives 0, which fits under any limit that is not negative.
qint64 heightOf(const QMap<QString, QString> &attrs)
{
    const QStringList sides = attrs.value(QStringLiteral("RESOLUTION")).split(u'x', Qt::SkipEmptyParts);
    if (sides.isEmpty())
        return 0;
    const QString &last = sides.last();
    if (const auto height = Text::integer(last))
        return *height;
    // A number beyond 64 bits is still a number, and taller (or lower) than any limit.
    const QStringView digits = QStringView(last).mid(last.startsWith(u'-') || last.startsWith(u'+') ? 1 : 0);
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (!digits.isEmpty() && std::all_of(digits.begin(), digits.end(), isDigit))
        return last.startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return 0;
}

// Earlier wins among equals: the first variant whose key beats every later one.
template <typename Better>
const Variant *best(const QList<const Variant *> &variants, Better better)
{
    const Variant *out = nullptr;
    for (const Variant *v : variants) {
        // A strict comparison in `better` keeps the earlier of two equals. The result is null only
        // for an empty list.
        if (!out || better(*v, *out))
            out = v;
    }
    return out;
}

} // namespace

const QHash<QString, QString> &languages()
{
    // Built once, on the first call. A code missing here ends as "und" in choose.
    static const QHash<QString, QString> table = {
        {QStringLiteral("en"), QStringLiteral("eng")}, {QStringLiteral("de"), QStringLiteral("deu")},
        {QStringLiteral("fr"), QStringLiteral("fra")}, {QStringLiteral("es"), QStringLiteral("spa")},
        {QStringLiteral("it"), QStringLiteral("ita")}, {QStringLiteral("pl"), QStringLiteral("pol")},
    };
    return table;
}

// Walks the list character by character, since splitting at commas would tear quoted values apart:
// CODECS="avc1.4d401f,mp4a.40.2" must stay one value.
QMap<QString, QString> attributes(const QString &line)
{
    QMap<QString, QString> out;
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0)
        return out;
    QString name;
    QString value;
    bool inValue = false;
    bool quoted = false;
    for (const QChar c : QStringView(line).mid(colon + 1)) {
        if (!inValue) {
            if (c == u'=')
                inValue = true;
            else
                name.append(c);
        } else if (c == u'"') {
            // The quotation mark only switches the state and is not stored, so values come out
            // without quotes.
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            out.insert(Text::trimmedHorizontal(name), value);
            name.clear();
            value.clear();
            inValue = false;
        } else {
            value.append(c);
        }
    }
    // The last attribute has no comma after it to store it, so it is stored here. After a trailing
    // comma the name is empty and nothing is added.
    if (!name.isEmpty())
        out.insert(Text::trimmedHorizontal(name), value);
    return out;
}

std::optional<Choice> choose(const QString &master, const QUrl &base, int maxHeight)
{
    const QStringList lines = playlistLines(master);
    QList<Variant> variants;
    Choice choice;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.startsWith(QStringLiteral("#EXT-X-STREAM-INF"))) {
            // A variant's address stands on the line after its tag, so a tag on the last line has
            // none.
            if (i + 1 >= lines.size())
                continue;
            const auto url = address(lines.at(i + 1), base);
            if (!url)
                continue;
            const auto attrs = attributes(line);
            // A variant without CODECS counts as AVC through the default value.
            variants.append(Variant{heightOf(attrs),
                                    attrs.value(QStringLiteral("CODECS"), QStringLiteral("avc1")).contains(QStringLiteral("avc1")),
                                    *url});
        } else if (line.startsWith(QStringLiteral("#EXT-X-MEDIA"))) {
            const auto attrs = attributes(line);
            if (!attrs.contains(QStringLiteral("URI")))
                continue;
            const auto url = address(attrs.value(QStringLiteral("URI")), base);
            if (!url)
                continue;
            const bool isDefault = attrs.value(QStringLiteral("DEFAULT")) == u"YES";
            const QString type = attrs.value(QStringLiteral("TYPE"));
            const auto language = [&attrs] {
                // Region and case are dropped before the look-up: "en-US" becomes "en" and then
                // "eng".
                const QString code = Text::left(Text::lower(attrs.value(QStringLiteral("LANGUAGE"))), 2);
                return languages().value(code, QStringLiteral("und"));
            };
            if (type == u"AUDIO") {
                // The first rendition holds the place until one marked DEFAULT=YES replaces it;
                // among several defaults the last wins. Address and language are set together so
                // that they describe the same rendition.
                if (!choice.sound || isDefault) {
                    choice.sound = url;
                    choice.soundLanguage = language();
                }
            } else if (type == u"SUBTITLES" && attrs.value(QStringLiteral("FORCED")) != u"YES") {
                if (!choice.subtitles || isDefault) {
                    choice.subtitles = url;
                    choice.subtitleLanguage = language();
                }
            }
        }
    }
    // Renditions alone make no Choice, as the picture is required.
    if (variants.isEmpty())
        return std::nullopt;

    // Codec goes before height: with a limit of 1080, an AVC variant of 720 beats a non-AVC one of
    // 1080.
    const bool anyAvc = std::any_of(variants.begin(), variants.end(), [](const Variant &v) { return v.avc; });
    // Both lists point into `variants`, which must not change from here on.
    QList<const Variant *> candidates;
    QList<const Variant *> fitting;
    for (const auto &v : std::as_const(variants)) {
        if (anyAvc && !v.avc)
            continue;
        candidates.append(&v);
        if (v.height <= maxHeight)
            fitting.append(&v);
    }
    // `candidates` cannot be empty here, so `picture` is never null. With heights 1080 and 720 and
    // a limit of 480 nothing fits, and the lowest, 720, is taken.
    const Variant *picture = fitting.isEmpty()
        ? best(candidates, [](const Variant &a, const Variant &b) { return a.height < b.height; })
        : best(fitting, [](const Variant &a, const Variant &b) { return a.height > b.height; });
    choice.picture = picture->url;
    return choice;
}

std::optional<QUrl> singleFile(const QString &playlist, const QUrl &base)
{
    const QStringList lines = playlistLines(playlist);
    if (std::none_of(lines.begin(), lines.end(),
                     [](const QString &l) { return l.startsWith(QStringLiteral("#EXT-X-BYTERANGE")); }))
        return std::nullopt;
    // Segments repeat the same address, which the set reduces to one entry. Addresses are compared
    // as written, before resolving.
    QSet<QString> files;
    for (const auto &line : lines) {
        if (!line.isEmpty() && !line.startsWith(u'#'))
            files.insert(line);
    }
    if (files.size() != 1)
        return std::nullopt;
    return address(*files.begin(), base);
}

std::optional<double> duration(const QString &playlist)
{
    const QStringList lines = playlistLines(playlist);
    if (!lines.contains(QStringLiteral("#EXT-X-ENDLIST")))
        return std::nullopt;
    double total = 0;
    int segments = 0;
    for (const auto &line : lines) {
        if (!line.startsWith(QStringLiteral("#EXTINF:")))
            continue;
        // "#EXTINF:" has 8 characters; the duration ends at the first comma, so
        // "#EXTINF:9.6,Title" gives "9.6".
        const QString value = line.mid(8).section(u',', 0, 0).trimmed();
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        // One bad duration voids the whole result, since a partial sum would look like a real
        // length.
        if (!ok || !std::isfinite(seconds) || seconds < 0)
            return std::nullopt;
        total += seconds;
        ++segments;
    }
    if (segments == 0)
        return std::nullopt;
    return total;
}

} // namespace pelvanor::HLS
