#pragma once

#include "PelvanorKit/Result.h"

#include <array>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

extern "C" {
#include <libavcodec/codec_id.h>
}

// What the program needs to know of a media file, read with the FFmpeg libraries, and the
// iTunes-style item list of MP4, M4V and MOV files, written with TagLib. Every call blocks and may be
// made from any thread; none of them keeps state.
namespace pelvanor::Media {

enum class Kind { video, audio, subtitle };

struct Track {
    Kind kind = Kind::video;
    int index = -1;              // the stream's index in the file
    AVCodecID codec = AV_CODEC_ID_NONE;
    QString codecName;           // libavcodec's name: "h264", "hevc", "aac", "mov_text", …
    QString codecTag;            // the container's four-character code ("avc1", "hvc1", "hev1"); "" when none
    int width = 0;               // pictures: the stored size in pixels, before any rotation
    int height = 0;
    double frameRate = 0;        // pictures: average frames per second; 0 when unknown
    qint64 bitRate = 0;          // bits per second; 0 when unknown
    QString language;            // ISO 639-2 code such as "deu"; "" when none or undetermined
    // Pictures: the display matrix's rotation in degrees counter-clockwise, as ffprobe shows it
    // (0, 90, 180, 270).
    int rotation = 0;
    // Pictures: the display matrix as stored (16.16 and 2.30 fixed point, row by row); none when absent.
    std::optional<std::array<qint32, 9>> displayMatrix;
    double seconds = 0;          // the track's own length; 0 when unknown

    // HEVC by its codec, whatever the container calls it ("hvc1", "hev1", …).
    bool isHevc() const { return codec == AV_CODEC_ID_HEVC; }
    bool operator==(const Track &) const = default;
};

struct Asset {
    QString format;                 // the demuxer's name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    std::optional<double> seconds;  // the file's length; none unless a finite number above zero
    qint64 bitRate = 0;             // of the whole file, bits per second; 0 when unknown
    // Picture, sound and subtitle tracks in file order. An attached picture (the cover) is no
    // picture track; data, timecode and attachment streams are left out as well.
    QList<Track> tracks;
    QByteArray cover;               // the embedded cover's bytes as stored (JPEG or PNG); empty when none

    QList<Track> ofKind(Kind kind) const;
    int count(Kind kind) const;
    // The first track of the kind; none when there is none.
    std::optional<Track> first(Kind kind) const;
};

// The file's facts; none when it cannot be read as media. Only local files are opened: no protocol
// other than "file" is allowed, also not for files a playlist inside names.
std::optional<Asset> open(const QString &path);

// One item of the iTunes item list ("moov/udta/meta/ilst").
struct Item {
    enum class Type {
        text,   // UTF-8 text
        sint32, // a signed number of four bytes
        sint8,  // a signed number of one byte
        jpeg,   // a JPEG picture
        png,    // a PNG picture (read only; the program writes JPEG)
        other,  // anything else (read only)
    };
    QString key;            // four characters, "©" being U+00A9: "©nam", "desc", "tvsn", "covr", …
    Type type = Type::text;
    QString text;           // text items
    qint64 number = 0;      // number items
    QByteArray data;        // pictures

    static Item ofText(const QString &key, const QString &text);
    static Item ofInt32(const QString &key, qint32 number);
    static Item ofInt8(const QString &key, qint8 number);
    static Item ofJpeg(const QString &key, const QByteArray &data);

    bool operator==(const Item &) const = default;
};

// The file's items, ordered by key; none when the file cannot be read as MP4 or MOV.
std::optional<QList<Item>> items(const QString &path);

// Writes `target` as a copy of `source` whose item list holds exactly `items`, the old items gone.
// Pictures and sound are copied unchanged, in one pass and in the kernel where it can; `source` is
// only read. `target` must not exist yet; whatever goes wrong, no `target` is left behind. The
// target's data is on the disk when this returns successfully.
Result<void> writeWithItems(const QString &source, const QString &target, const QList<Item> &items);

} // namespace pelvanor::Media
