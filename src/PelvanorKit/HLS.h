#pragma once

#include <optional>

#include <QHash>
#include <QMap>
#include <QString>
#include <QUrl>

// Which renditions of an HLS stream a download takes. Pure functions of the playlists' texts; the
// stream download fetches them.
namespace pelvanor::HLS {

// The playlists handed to ffmpeg. Every URL is absolute and http or https.
struct Choice {
    QUrl picture;
    std::optional<QUrl> sound;     // none: the sound travels inside the picture variant
    std::optional<QUrl> subtitles;
    QString subtitleLanguage = QStringLiteral("und"); // ISO 639-2
    QString soundLanguage = QStringLiteral("und");    // of the chosen sound rendition, ISO 639-2

    bool operator==(const Choice &) const = default;
};

// The tallest AVC variant no taller than `maxHeight` (else the lowest), the default sound and
// subtitle renditions (else the first); nothing when the master lists no usable variant.
std::optional<Choice> choose(const QString &master, const QUrl &base, int maxHeight);
// The one file a media playlist addresses by byte ranges.
std::optional<QUrl> singleFile(const QString &playlist, const QUrl &base);
// The seconds a finished media playlist lasts (its "#EXTINF" durations summed); nothing for a
// playlist that may still grow (no "#EXT-X-ENDLIST") or whose durations do not all read.
std::optional<double> duration(const QString &playlist);
// The attribute list of a tag line ("#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\"").
QMap<QString, QString> attributes(const QString &line);
// Two-letter to three-letter language codes.
const QHash<QString, QString> &languages();

} // namespace pelvanor::HLS
