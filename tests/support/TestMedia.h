#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <ostream>

// Real media for tests, made by the ffmpeg program at test time.
namespace pelvanor::test::TestMedia {

// Runs `program` (ffmpeg, ffprobe) to its end and returns its exit code, -1 when it did not run.
int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

// A folder of HLS streams, each 6 s of `testsrc2` and `sine` in 2 s segments, made on first use and
// kept in the build folder for later test processes:
//   ladder/  master.m3u8 with three variants 256x144, 512x288 and 1024x576 (v0, v1, v2/index.m3u8),
//            each in segments with its own sound;
//   split/   master.m3u8 with the picture variants 256x144 and 512x288 (v0, v1) in segments and one
//            separate sound rendition (v2/index.m3u8, German, default);
//   single/  byte-range playlists of one file each: pic (512x288 picture only), snd (sound only),
//            muxed (512x288 picture and sound); subs.m3u8, a WebVTT subtitle playlist (subs.vtt).
QString streams();

// The seconds every stream of streams() lasts.
inline constexpr double streamSeconds = 6.0;

struct Track {
    QString type;     // "video", "audio", "subtitle"
    QString codec;    // "h264", "aac", "mov_text"
    int height = 0;   // pictures only
    QString language; // tag, "" when none

    bool operator==(const Track &) const = default;
};
// "video/h264/288/" in failure messages.
void PrintTo(const Track &track, std::ostream *os);

// A short film file, made by ffmpeg on first use and kept in the build folder (keyed by its
// options), so many tests can share it. Copy it before changing it: the returned file is shared.
struct FilmOptions {
    double seconds = 2;
    int width = 320;
    int height = 180;
    int rate = 25;                       // frames per second
    QString extension = QStringLiteral("mp4"); // "mp4", "m4v", "mov", "MP4", "mkv", "m4a" (sound only) …
    QString videoCodec = QStringLiteral("h264"); // "h264", "hevc", "" for no picture
    QString videoTag;                    // e.g. "hvc1" or "hev1" for HEVC; "" for ffmpeg's choice
    QString videoBitrate;                // e.g. "2M"; "" for the encoder's default
    bool sound = true;                   // AAC
    bool subtitle = false;               // mov_text (srt in .mkv), German
    bool cover = false;                  // an attached JPEG picture (ffmpeg's mov muxer drops it)
    int rotation = 0;                    // display rotation in degrees, counter-clockwise as ffprobe shows it
    QStringList extra;                   // more output options, e.g. {"-metadata", "title=X"}

    QString key() const;
};
QString film(const FilmOptions &options = {});
// Copies film(options) to `path` (folders made on the way); false when that fails.
bool copyFilm(const QString &path, const FilmOptions &options = {});
// A small JPEG picture of the given size, made by ffmpeg.
QString picture(int width, int height);

// The tracks of a media file as ffprobe reads them; empty when it cannot read the file.
QList<Track> tracks(const QString &file);
// The file's length in seconds as ffprobe reads it; 0 when it cannot.
double duration(const QString &file);
// Everything ffprobe tells of the file's format and streams (-show_format -show_streams, JSON);
// empty when it cannot read the file.
QJsonObject probe(const QString &file);

} // namespace pelvanor::test::TestMedia
