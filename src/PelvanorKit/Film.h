#pragma once

#include "Enum.h"
#include "Result.h"

#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

namespace pelvanor {

// Whether HLS playlist links count as usable: only once ffmpeg was found at start-up.
enum class Streams : bool { NotLoadable = false, Loadable = true };

// The download qualities, in the order hd, sd, low.
enum class Quality { hd, sd, low };

constexpr auto rawTexts(Quality)
{
    return std::to_array<RawText<Quality>>({{Quality::hd, u"hd"}, {Quality::sd, u"sd"}, {Quality::low, u"low"}});
}
inline constexpr auto allQualities = allValues<Quality>();
// "HD", "Standard", "Klein".
QString title(Quality quality);
inline size_t qHash(Quality q, size_t seed = 0) { return ::qHash(rawValue(q), seed); }

// One broadcast of the media libraries or one film of the Internet Archive.
struct Film {
    QString id;
    QString channel;
    QString topic;
    QString title;
    QString description;
    qint64 timestamp = 0; // seconds since 1970, 0 = none
    qint64 duration = 0;  // seconds, 0 = none
    qint64 size = 0;      // bytes, 0 = none
    QString website;
    QString subtitle;
    QString video;
    QString videoLow;
    QString videoHD;

    bool operator==(const Film &) const = default;

    // Whole minutes, rounded half up: 29 s give 0, 30 s give 1.
    qint64 minutes() const;
    std::optional<QDateTime> date() const;
    // A year from 1920 to 2049 at the end of the title or before an opening parenthesis.
    std::optional<int> year() const;
    // Audio description, sign language or plain language.
    bool isAccessVersion() const;
    bool isTrailer() const;

    // Season and number of a series episode as its title names them (see Series.cpp).
    struct Episode {
        int season = 0; // 0 when the title names only an episode number
        int number = 0;
        bool operator==(const Episode &) const = default;
    };
    // Read from the title alone; nothing when it names no episode.
    std::optional<Episode> episode() const;
    // The topic names a series rather than a kind of programme.
    bool hasSeriesTopic() const;
    // The title marks an English or French version, or one in the language of production.
    bool isOtherLanguage() const;

    QString link(Quality quality) const;
    static bool isStream(const QString &link);
    // Qualities with a usable link, in the order hd, sd, low.
    QList<Quality> qualities(Streams streams) const;
    // The wanted quality, else the nearest lower, else the nearest higher one with a usable link.
    std::optional<Quality> bestQuality(Quality wanted, Streams streams) const;

    // Lenient reading: wrong or missing texts are empty, integers may also be fractions or digit
    // strings. Fails only when `json` is not an object.
    static Result<Film> fromJson(const QJsonValue &json);
    static Film fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

size_t qHash(const Film &film, size_t seed = 0);

namespace Link {
// The link as a URL, or nothing when it does not read as one.
std::optional<QUrl> parse(const QString &link);
// What follows the last dot of the path's last component, without query or fragment; "" for none.
QString pathExtension(const QUrl &url);
// An http or https URL that is not an HLS playlist unless streams are loadable.
bool isUsable(const QString &link, Streams streams);
} // namespace Link

namespace FileName {
// Room left in every name we make for the hidden work-file wrappers (".<name>.schreiben.<ext>") and
// the " 2", " 3" … of a free name, so those also stay within the file system's 255 bytes.
inline constexpr int wrapperReserve = 24;
inline constexpr int maxNameBytes = 255;

// A single, never empty file or folder name ("Film" when nothing is left), at most `maxLength`
// reader-visible characters and `maxBytes` bytes of UTF-8, without blanks at either end.
QString safe(const QString &text, int maxLength, int maxBytes = maxNameBytes);
// A download's file name with its extension.
QString make(const Film &film, const QString &link);
} // namespace FileName

} // namespace pelvanor
