#include "HevcEncoder.h"

#include "Files.h"

#include <cmath>
#include <thread>
#include <vector>

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

namespace pelvanor::HevcEncoder {

namespace {

struct CloseInput {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct FreeOutput {
    void operator()(AVFormatContext *c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct FreeCodec {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FreePacket {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FreeFrame {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct FreeScaler {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct FreeDictionary {
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};

using Input = std::unique_ptr<AVFormatContext, CloseInput>;
using Output = std::unique_ptr<AVFormatContext, FreeOutput>;
using Codec = std::unique_ptr<AVCodecContext, FreeCodec>;
using Packet = std::unique_ptr<AVPacket, FreePacket>;
using Frame = std::unique_ptr<AVFrame, FreeFrame>;
using Scaler = std::unique_ptr<SwsContext, FreeScaler>;

// An FFmpeg error as the user reads it: system errors in the program's German words, the
// libraries' own errors in a German frame.
QString errorText(int error)
{
    if (error < 0 && error > -4096)
        return Files::errorText(-error);
    if (error == AVERROR_INVALIDDATA)
        return QStringLiteral("Die Datei enthält fehlerhafte Daten.");
    if (error == AVERROR_EOF)
        return QStringLiteral("Die Datei endet vorzeitig.");
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QStringLiteral("Fehler der Medienbibliothek (%1).").arg(QString::fromUtf8(text));
}

QByteArray fileUrl(const QString &path)
{
    // "file:" keeps a colon in the name from being read as a protocol.
    return QByteArrayLiteral("file:") + QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

bool isPicture(const AVStream *s)
{
    return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

bool isCopied(const AVStream *s)
{
    const AVMediaType type = s->codecpar->codec_type;
    return type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE
        || (type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC));
}

} // namespace

// One encode: the film open for reading, the codecs and the new file.
class Job {
public:
    std::optional<Failure> failure;

    bool open(const QString &film);
    bool run(const QString &target, const Settings &settings, const CancelToken &cancel, const Progress &progress);

private:
    Input input;
    int picture = -1;
    Codec decoder;
    Codec encoder;
    Output output;
    std::vector<int> map; // input stream → output stream, -1 when left out
    Scaler scaler;
    Frame decoded;
    Frame scaled;
    Packet encoded;
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t frameTicks = 1; // one frame in the encoder's time base
    int64_t start = 0;      // the film's start in the picture's time base

    bool fail(Fault fault, QString text = {})
    {
        failure = Failure{fault, std::move(text)};
        return false;
    }

    bool openDecoder();
    bool openEncoder(const Settings &settings);
    bool openOutput(const QString &target, const Settings &settings);
    bool addStreams();
    bool encodeFrame(AVFrame *frame);
    bool drainEncoder();
    bool decode(const AVPacket *packet, const Progress &progress);
    bool copy(AVPacket *packet);
};

bool Job::open(const QString &film)
{
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *raw = nullptr;
    const int opened = avformat_open_input(&raw, fileUrl(film).constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return fail(Fault::CannotRead, errorText(opened));
    input.reset(raw);
    if (const int found = avformat_find_stream_info(raw, nullptr); found < 0)
        return fail(Fault::CannotRead, errorText(found));
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        if (isPicture(raw->streams[i])) {
            picture = int(i);
            return true;
        }
    }
    return fail(Fault::NoPicture);
}

bool Job::openDecoder()
{
    const AVStream *s = input->streams[picture];
    const AVCodec *codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec)
        return fail(Fault::CannotEncode);
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), s->codecpar) < 0)
        return fail(Fault::CannotEncode);
    decoder->pkt_timebase = s->time_base;
    decoder->thread_count = 0;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return fail(Fault::CannotEncode);
    return true;
}

namespace {

// Frames x265 encodes at once. The default of 1 would encode one frame at a time: half the speed.
// x265's own choice (3 frames up to 15 cores) leaves a third of a larger machine idle, its rows
// waiting on one another; 6 frames keep more cores busy at a size and picture quality within a
// fraction of a percent.
int frameThreads()
{
    return std::thread::hardware_concurrency() >= 12 ? 6 : 0;
}

} // namespace

bool Job::openEncoder(const Settings &settings)
{
    const AVStream *s = input->streams[picture];
    const AVCodec *codec = avcodec_find_encoder_by_name("libx265");
    if (!codec)
        return fail(Fault::CannotEncode);
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder)
        return fail(Fault::CannotEncode);
    AVCodecContext *e = encoder.get();
    e->width = decoder->width;
    e->height = decoder->height;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->sample_aspect_ratio = decoder->sample_aspect_ratio;
    e->color_primaries = decoder->color_primaries;
    e->color_trc = decoder->color_trc;
    e->colorspace = decoder->colorspace;
    e->chroma_sample_location = decoder->chroma_sample_location;
    e->color_range = decoder->pix_fmt == AV_PIX_FMT_YUV420P ? decoder->color_range : AVCOL_RANGE_MPEG;
    // The source's own clock: pictures keep their times, also in films of varying frame rate.
    e->time_base = s->time_base;
    const double fps = settings.frameRate > 0 ? settings.frameRate : 25;
    e->framerate = av_d2q(fps, 1'000'000);
    e->bit_rate = settings.bitRate;
    e->gop_size = std::max(1, int(std::lround(settings.keyFrameSeconds * fps)));
    e->thread_count = settings.threads > 0 ? settings.threads : frameThreads();
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    frameTicks = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(e->framerate), e->time_base));

    AVDictionary *options = nullptr;
    const QByteArray preset = settings.preset.isEmpty() ? QByteArray(defaultPreset) : settings.preset.toUtf8();
    av_dict_set(&options, "preset", preset.constData(), 0);
    av_dict_set(&options, "x265-params", "log-level=error", 0);
    const int opened = avcodec_open2(e, codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return fail(Fault::CannotEncode);
    return true;
}

bool Job::openOutput(const QString &target, const Settings &settings)
{
    AVFormatContext *raw = nullptr;
    // The muxer opens the file again by this name to move the index to the front.
    const QByteArray url = fileUrl(target);
    if (avformat_alloc_output_context2(&raw, nullptr, settings.quickTime ? "mov" : "mp4", url.constData()) < 0
        || !raw)
        return fail(Fault::CannotWrite);
    output.reset(raw);
    av_dict_copy(&raw->metadata, input->metadata, 0);
    return true;
}

namespace {

bool copyStreamFacts(const AVStream *from, AVStream *to)
{
    av_dict_copy(&to->metadata, from->metadata, 0);
    to->disposition = from->disposition;
    to->sample_aspect_ratio = from->sample_aspect_ratio;
    to->avg_frame_rate = from->avg_frame_rate;
    // The display matrix among them: the picture keeps its rotation.
    for (int i = 0; i < from->nb_side_data; ++i) {
        const AVPacketSideData &side = from->side_data[i];
        uint8_t *data = av_stream_new_side_data(to, side.type, side.size);
        if (!data)
            return false;
        memcpy(data, side.data, side.size);
    }
    return true;
}

} // namespace

bool Job::addStreams()
{
    AVFormatContext *out = output.get();
    map.assign(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *from = input->streams[i];
        const bool isThePicture = int(i) == picture;
        // A track the new container cannot hold is left out, as are data and timecode tracks.
        if (!isThePicture
            && (!isCopied(from) || avformat_query_codec(out->oformat, from->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1))
            continue;
        AVStream *to = avformat_new_stream(out, nullptr);
        if (!to || !copyStreamFacts(from, to))
            return fail(Fault::CannotWrite, errorText(AVERROR(ENOMEM)));
        if (isThePicture) {
            if (avcodec_parameters_from_context(to->codecpar, encoder.get()) < 0)
                return fail(Fault::CannotEncode);
            // Players of Apple's devices take HEVC only under this tag; FFmpeg's own choice is hev1.
            to->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
            to->time_base = encoder->time_base;
            av_dict_set(&to->metadata, "encoder", nullptr, 0);
        } else {
            if (avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
                return fail(Fault::CannotWrite, errorText(AVERROR(ENOMEM)));
            to->codecpar->codec_tag = 0;
            to->time_base = from->time_base;
        }
        map[i] = to->index;
    }
    return true;
}

bool Job::run(const QString &target, const Settings &settings, const CancelToken &cancel, const Progress &progress)
{
    if (!openOutput(target, settings) || !openDecoder() || !openEncoder(settings) || !addStreams())
        return false;
    AVFormatContext *in = input.get();
    AVFormatContext *out = output.get();

    if (const int opened = avio_open2(&out->pb, out->url, AVIO_FLAG_WRITE, nullptr, nullptr); opened < 0)
        return fail(Fault::CannotWrite, errorText(opened));
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int started = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (started < 0)
        return fail(Fault::CannotWrite, errorText(started));
    // Writing the header names the libraries as the file's encoder ("©too"); the index is written at
    // the end from these tags, so the film keeps the encoder it had, or none.
    const AVDictionaryEntry *encoder = av_dict_get(in->metadata, "encoder", nullptr, 0);
    av_dict_set(&out->metadata, "encoder", encoder ? encoder->value : nullptr, 0);

    start = in->start_time != AV_NOPTS_VALUE
        ? av_rescale_q(in->start_time, AV_TIME_BASE_Q, in->streams[picture]->time_base)
        : 0;
    encoded.reset(av_packet_alloc());
    decoded.reset(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!encoded || !decoded || !packet)
        return fail(Fault::Broken, errorText(AVERROR(ENOMEM)));

    for (;;) {
        if (cancel.isCancelled())
            return fail(Fault::Cancelled);
        const int read = av_read_frame(in, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return fail(Fault::Broken, errorText(read));
        const bool ok = packet->stream_index == picture ? decode(packet.get(), progress) : copy(packet.get());
        av_packet_unref(packet.get());
        if (!ok)
            return false;
    }
    if (!decode(nullptr, progress) || !encodeFrame(nullptr))
        return false;
    if (cancel.isCancelled())
        return fail(Fault::Cancelled);
    if (const int ended = av_write_trailer(out); ended < 0)
        return fail(Fault::Broken, errorText(ended));
    if (const int closed = avio_closep(&out->pb); closed < 0)
        return fail(Fault::Broken, errorText(closed));
    return true;
}

bool Job::copy(AVPacket *packet)
{
    const int to = map[packet->stream_index];
    if (to < 0)
        return true;
    av_packet_rescale_ts(packet, input->streams[packet->stream_index]->time_base, output->streams[to]->time_base);
    packet->stream_index = to;
    packet->pos = -1;
    if (const int written = av_interleaved_write_frame(output.get(), packet); written < 0)
        return fail(Fault::Broken, errorText(written));
    return true;
}

bool Job::decode(const AVPacket *packet, const Progress &progress)
{
    const int sent = avcodec_send_packet(decoder.get(), packet);
    // A damaged picture is passed over, as players do; the length check afterwards catches a film
    // that lost much.
    if (sent < 0 && sent != AVERROR_INVALIDDATA)
        return fail(Fault::Broken, errorText(sent));
    AVFrame *frame = decoded.get();
    const AVRational base = input->streams[picture]->time_base;
    for (;;) {
        const int received = avcodec_receive_frame(decoder.get(), frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received == AVERROR_INVALIDDATA)
            continue;
        if (received < 0)
            return fail(Fault::Broken, errorText(received));
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = lastPts == AV_NOPTS_VALUE ? start : lastPts + frameTicks;
        // Two pictures at one time cannot both be stored; the later one goes.
        if (lastPts != AV_NOPTS_VALUE && pts <= lastPts) {
            av_frame_unref(frame);
            continue;
        }
        lastPts = pts;
        frame->pts = pts;
        if (progress)
            progress(double(pts - start) * av_q2d(base));
        const bool ok = encodeFrame(frame);
        av_frame_unref(frame);
        if (!ok)
            return false;
    }
}

bool Job::encodeFrame(AVFrame *frame)
{
    AVFrame *picture = frame;
    if (frame) {
        // The encoder chooses its own picture types; the source's would be followed.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        const auto format = AVPixelFormat(frame->format);
        if (format != AV_PIX_FMT_YUV420P || frame->width != encoder->width || frame->height != encoder->height) {
            scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height, format, encoder->width,
                                              encoder->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                              nullptr));
            if (!scaled)
                scaled.reset(av_frame_alloc());
            if (!scaler || !scaled)
                return fail(Fault::Broken, errorText(AVERROR(ENOMEM)));
            av_frame_unref(scaled.get());
            scaled->format = AV_PIX_FMT_YUV420P;
            scaled->width = encoder->width;
            scaled->height = encoder->height;
            if (const int got = av_frame_get_buffer(scaled.get(), 0); got < 0)
                return fail(Fault::Broken, errorText(got));
            if (const int done = sws_scale_frame(scaler.get(), scaled.get(), frame); done < 0)
                return fail(Fault::Broken, errorText(done));
            av_frame_copy_props(scaled.get(), frame);
            scaled->pict_type = AV_PICTURE_TYPE_NONE;
            picture = scaled.get();
        }
    }
    if (const int sent = avcodec_send_frame(encoder.get(), picture); sent < 0)
        return fail(Fault::Broken, errorText(sent));
    return drainEncoder();
}

bool Job::drainEncoder()
{
    AVStream *to = output->streams[map[picture]];
    for (;;) {
        const int received = avcodec_receive_packet(encoder.get(), encoded.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return fail(Fault::Broken, errorText(received));
        if (encoded->duration <= 0)
            encoded->duration = frameTicks;
        av_packet_rescale_ts(encoded.get(), encoder->time_base, to->time_base);
        encoded->stream_index = to->index;
        const int written = av_interleaved_write_frame(output.get(), encoded.get());
        if (written < 0)
            return fail(Fault::Broken, errorText(written));
    }
}

std::optional<Failure> encode(const QString &film, const QString &target, const Settings &settings,
                              const CancelToken &cancel, const Progress &progress)
{
    Job job;
    if (job.open(film))
        job.run(target, settings, cancel, progress);
    return job.failure;
}

} // namespace pelvanor::HevcEncoder
