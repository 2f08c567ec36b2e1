#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

// The tracks of a media file as ffprobe reads them; empty when it cannot read the file.
QList<Track> tracks(const QString &file);
// The file's length in seconds as ffprobe reads it; 0 when it cannot.
double duration(const QString &file);

} // namespace pelvanor::test::TestMedia
