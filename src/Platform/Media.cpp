/*
 * Opens a media file with libavformat and copies its facts into plain Qt values. open() probes the
 * file and then walks its streams once: attached pictures can supply the cover, the others pass
 * through kindOf(), which drops what is no track, and trackOf(), which fills in the Track. The
 * Asset holds no pointer into FFmpeg's context, so it outlives the context that Input closes.
 * Numbers that are missing or unusable become 0 or none on the way.
 */
#include "Media.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/avutil.h>
}

namespace pelvanor::Media {

namespace {

struct CloseInput {
    // FFmpeg wants the address of the pointer in order to null it; here that is the parameter's
    // own copy.
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, CloseInput>;

std::optional<Kind> kindOf(const AVStream &stream)
{
    // FFmpeg presents a cover as a video stream, so this test has to come before the codec type.
    if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC)
        return std::nullopt;
    switch (stream.codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        return Kind::video;
    case AVMEDIA_TYPE_AUDIO:
        return Kind::audio;
    case AVMEDIA_TYPE_SUBTITLE:
        return Kind::subtitle;
    default:
        return std::nullopt;
    }
}

// The first character sits in the lowest byte: 0x31637661 holds 61 76 63 31 from the bottom up and
// gives "avc1". Unprintable bytes become "?", so a tag other than 0 gives four characters.
QString tagText(uint32_t tag)
{
    if (tag == 0)
        return {};
    QString text;
    for (int i = 0; i < 4; ++i) {
        const char c = char((tag >> (8 * i)) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return text;
}

double rateOf(AVRational rate)
{
    // FFmpeg writes an unknown rate as 0/0 or 0/1. 24000/1001 gives about 23.976.
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    const double value = av_q2d(rate);
    return std::isfinite(value) ? value : 0;
}

Track trackOf(const AVStream &stream, Kind kind)
{
    const AVCodecParameters &p = *stream.codecpar;
    Track t;
    t.kind = kind;
    t.index = stream.index;
    t.codec = p.codec_id;
    t.codecName = QString::fromLatin1(avcodec_get_name(p.codec_id));
    t.codecTag = tagText(p.codec_tag);
    t.bitRate = std::max<qint64>(p.bit_rate, 0);
    if (const AVDictionaryEntry *language = av_dict_get(stream.metadata, "language", nullptr, 0)) {
        const QString code = QString::fromUtf8(language->value);
        if (code != u"und")
            t.language = code;
    }
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        // The duration counts ticks of the stream's time base: 1536000 ticks of 1/12800 s are 120
        // s.
        const double seconds = double(stream.duration) * av_q2d(stream.time_base);
        t.seconds = std::isfinite(seconds) ? seconds : 0;
    }
    if (kind != Kind::video)
        return t;
    t.width = std::max(p.width, 0);
    t.height = std::max(p.height, 0);
    t.frameRate = rateOf(stream.avg_frame_rate);
    // The average rate can be missing; r_frame_rate is FFmpeg's estimate from the timestamps.
    if (t.frameRate == 0)
        t.frameRate = rateOf(stream.r_frame_rate);
    size_t size = 0;
    const uint8_t *side = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix takes 36 bytes; shorter side data is ignored.
    if (side && size >= 9 * sizeof(int32_t)) {
        std::array<qint32, 9> matrix {};
        std::memcpy(matrix.data(), side, sizeof(matrix));
        t.displayMatrix = matrix;
        const double angle = av_display_rotation_get(matrix.data());
        // The angle is not a number when the matrix cannot be inverted; the rotation then stays 0,
        // though the matrix is kept.
        if (std::isfinite(angle)) {
            // Rounds to the nearest quarter turn and brings it into 0 to 270: -90 gives -90 % 360
            // = -90, plus 360 is 270. Both 180 and -180 give 180.
            const int degrees = int(std::lround(angle / 90.0)) * 90;
            t.rotation = ((degrees % 360) + 360) % 360;
        }
    }
    return t;
}

} // namespace

QList<Track> Asset::ofKind(Kind kind) const
{
    QList<Track> out;
    for (const Track &t : tracks) {
        if (t.kind == kind)
            out.append(t);
    }
    return out;
}

int Asset::count(Kind kind) const
{
    return int(std::count_if(tracks.begin(), tracks.end(), [kind](const Track &t) { return t.kind == kind; }));
}

std::optional<Track> Asset::first(Kind kind) const
{
    for (const Track &t : tracks) {
        if (t.kind == kind)
            return t;
    }
    return std::nullopt;
}

std::optional<Asset> open(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    AVDictionary *options = nullptr;
    // A file may be a playlist that names other files or hosts: read local files only.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *raw = nullptr;
    const QByteArray native = path.toLocal8Bit();
    const int opened = avformat_open_input(&raw, native.constData(), nullptr, &options);
    // Options that were not used stay in the dictionary, so it is freed on success and failure
    // alike.
    av_dict_free(&options);
    // A failed open has already freed the context, so Input takes over only after this test.
    if (opened < 0)
        return std::nullopt;
    Input input(raw);
    // Some containers lack sizes, rates or lengths in their headers; this reads some packets to
    // find them.
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return std::nullopt;

    Asset asset;
    asset.format = QString::fromLatin1(input->iformat->name);
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0) {
        // The container's duration is in microseconds, not in a stream's time base: 5400000000 is
        // 5400 s.
        const double seconds = double(input->duration) / AV_TIME_BASE;
        if (std::isfinite(seconds))
            asset.seconds = seconds;
    }
    asset.bitRate = std::max<qint64>(input->bit_rate, 0);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream &stream = *input->streams[i];
        if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) {
            // The first cover with any bytes wins. They are copied because the packet goes away
            // with the context.
            if (asset.cover.isEmpty() && stream.attached_pic.data && stream.attached_pic.size > 0)
                asset.cover = QByteArray(reinterpret_cast<const char *>(stream.attached_pic.data),
                                         stream.attached_pic.size);
            continue;
        }
        if (const auto kind = kindOf(stream))
            asset.tracks.append(trackOf(stream, *kind));
    }
    return asset;
}

} // namespace pelvanor::Media
