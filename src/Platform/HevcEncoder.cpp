#include "HevcEncoder.h"

#include "Files.h"

#include "PelvanorKit/Executor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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
        // A job that stops early still has its file open, and avformat_free_context does not close
        // it. After a complete run `pb` is already null.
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
    // AVERROR packs a system error as its negative number, so AVERROR(ENOSPC), -28 on Linux, gets
    // the text for a full disk. The libraries' own codes are built from four-letter tags and lie
    // far below -4096.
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

// Cover art is stored as a video stream too; without the second condition a cover that comes first
// would be encoded as the film.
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

// The encoded pictures of the film's later part, in the order the encoder gave them, written to a
// file by the encoding thread and read back by the one that writes the film.
class Spill {
public:
    enum class Got { packet, end, waiting };

    ~Spill()
    {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.constData());
        }
    }

    bool create(const QString &name)
    {
        path = QFile::encodeName(name);
        // A killed run's leftover goes; a link put in its place is never followed.
        ::unlink(path.constData());
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd >= 0;
    }

    // The writer's side.
    bool put(const AVPacket *p)
    {
        const Head head{p->pts, p->dts, p->duration, p->flags, p->size};
        const auto *bytes = reinterpret_cast<const uint8_t *>(&head);
        buffer.insert(buffer.end(), bytes, bytes + sizeof head);
        buffer.insert(buffer.end(), p->data, p->data + p->size);
        return buffer.size() < (1 << 20) || flush();
    }

    // Makes all that was put readable.
    bool flush()
    {
        // Only this side writes, at the end of the file; the reader reads at its own offsets.
        if (const int failure = Files::writeAll(fd, reinterpret_cast<const char *>(buffer.data()), buffer.size())) {
            errno = failure;
            return false;
        }
        written += int64_t(buffer.size());
        buffer.clear();
        std::lock_guard lock(mutex);
        readable = written;
        changed.notify_all();
        return true;
    }

    // Ends the writer's side: the reader reaches the end after what is readable.
    void finish()
    {
        std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    }

    // The reader's side: the next packet into `p`, waiting up to `wait` for one.
    Got next(AVPacket *p, std::chrono::milliseconds wait)
    {
        {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, wait, [&] { return done || readable > readAt; }))
                return Got::waiting;
            if (readable <= readAt)
                return Got::end;
        }
        Head head{};
        if (!readExactly(&head, sizeof head) || head.size < 0 || av_new_packet(p, head.size) < 0
            || !readExactly(p->data, size_t(head.size)))
            return Got::end;
        p->pts = head.pts;
        p->dts = head.dts;
        p->duration = head.duration;
        p->flags = head.flags;
        return Got::packet;
    }

    // Whether the reader has read all that was written.
    bool wholly()
    {
        std::lock_guard lock(mutex);
        return done && readAt == readable;
    }

private:
    struct Head {
        int64_t pts, dts, duration;
        int32_t flags, size;
    };

    QByteArray path;
    int fd = -1;
    std::vector<uint8_t> buffer; // the writer's, not yet in the file
    int64_t written = 0;         // the writer's
    int64_t readAt = 0;          // the reader's
    std::mutex mutex;
    std::condition_variable changed;
    int64_t readable = 0; // whole packets in the file
    bool done = false;

    bool readExactly(void *to, size_t size)
    {
        auto *bytes = static_cast<uint8_t *>(to);
        for (size_t at = 0; at < size;) {
            const ssize_t n = ::pread(fd, bytes + at, size - at, readAt);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += size_t(n);
            readAt += n;
        }
        return true;
    }
};

} // namespace

struct Later;

// One encode: the film open for reading, the codecs and the new file.
class Job {
public:
    // Written by fail and handed out by encode; empty means success.
    std::optional<Failure> failure;

    Job();
    ~Job();

    bool open(const QString &film);
    bool run(const QString &target, const Settings &settings, const CancelToken &cancel, const Progress &progress);

private:
    friend struct Later;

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
    // The pictures this job encodes, from `from` to before `until`, in the picture's time base.
    int64_t from = INT64_MIN;
    int64_t until = INT64_MAX;
    bool reachedUntil = false;
    Spill *spill = nullptr; // where encoded pictures go instead of the new file
    std::unique_ptr<Later> later;
    int64_t lastDts = AV_NOPTS_VALUE; // of the picture last written, in the encoder's time base

    QString film;
    Progress report;
    double own = 0; // seconds of the film this job has encoded

    // Returns false so that a step can record its reason and leave in one statement.
    bool fail(Fault fault, QString text = {})
    {
        failure = Failure{fault, std::move(text)};
        return false;
    }

    bool openDecoder();
    bool openEncoder(const Settings &settings, bool globalHeader);
    bool openOutput(const QString &target, const Settings &settings);
    bool addStreams();
    bool encodeFrame(AVFrame *frame);
    bool drainEncoder();
    bool decode(const AVPacket *packet, const Progress &progress);
    bool copy(AVPacket *packet);
    bool mux(AVPacket *picture);
    void tell();
    void startLater(const Settings &settings, const CancelToken &cancel);
    bool takeLater(const AVPacket *upTo, const CancelToken &cancel);
    bool encodeLater(const AVPacket *first, const CancelToken &cancel, const std::atomic<bool> &stop,
                     std::atomic<double> &done);
};

// The film's later part, encoded at the same time as the first by a job in a thread of its own,
// with the same settings, into a work file that the first job then writes into the new file.
struct Later {
    Job job;
    Spill spill;
    std::atomic<bool> stop = false;
    std::atomic<double> done = 0; // seconds of the film encoded
    Packet first;                 // the later part's first picture, read to find where it begins
    Packet pending;               // read from the spill and not yet written
    bool hasPending = false;
    std::optional<Executor::Thread> thread;

    ~Later()
    {
        stop = true;
        thread.reset();
    }
};

Job::Job() = default;
Job::~Job() = default;

bool Job::open(const QString &film)
{
    this->film = film;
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
    // Tells the decoder the unit of the packets' times.
    decoder->pkt_timebase = s->time_base;
    // Zero lets FFmpeg choose the number of threads. Frame threading holds pictures back, which is
    // why run drains the decoder at the end.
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

bool Job::openEncoder(const Settings &settings, bool globalHeader)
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
    if (globalHeader)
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
        // The new stream needs its own copy: each side frees its data with its own context.
        memcpy(data, side.data, side.size);
    }
    return true;
}

} // namespace

bool Job::addStreams()
{
    AVFormatContext *out = output.get();
    // Output streams are numbered without gaps, so indices shift once a track is left out:
    // picture, data and sound become 0, -1 and 1.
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
            // Only a wish: avformat_write_header may pick another time base, so packets are
            // converted to the stream's actual one just before writing.
            to->time_base = encoder->time_base;
            // A null value deletes the entry copied from the source, which would name the encoder
            // of the old picture.
            av_dict_set(&to->metadata, "encoder", nullptr, 0);
        } else {
            if (avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
                return fail(Fault::CannotWrite, errorText(AVERROR(ENOMEM)));
            // The source container's tag may mean nothing in the new one; zero lets the muxer
            // choose its own.
            to->codecpar->codec_tag = 0;
            to->time_base = from->time_base;
        }
        map[i] = to->index;
    }
    return true;
}

bool Job::run(const QString &target, const Settings &settings, const CancelToken &cancel, const Progress &progress)
{
    if (!openOutput(target, settings) || !openDecoder()
        || !openEncoder(settings, output->oformat->flags & AVFMT_GLOBALHEADER) || !addStreams())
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

    startLater(settings, cancel);
    report = progress;
    const Progress told = later ? Progress([this](double seconds) {
        own = seconds;
        tell();
    })
                                : progress;
    bool flushed = false; // the encoder has given all its pictures
    for (;;) {
        if (cancel.isCancelled())
            return fail(Fault::Cancelled);
        const int read = av_read_frame(in, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return fail(Fault::Broken, errorText(read));
        bool ok = true;
        if (packet->stream_index == picture) {
            if (!reachedUntil)
                ok = decode(packet.get(), told);
            // Once the later part's first picture is out of the decoder, all before it are too.
            if (ok && reachedUntil && !flushed) {
                ok = encodeFrame(nullptr);
                flushed = true;
                own = double(until - start) * av_q2d(in->streams[picture]->time_base);
            }
        } else {
            ok = (!flushed || takeLater(packet.get(), cancel)) && copy(packet.get());
        }
        av_packet_unref(packet.get());
        if (!ok)
            return false;
    }
    if (!flushed && (!decode(nullptr, told) || !encodeFrame(nullptr)))
        return false;
    if (later && !takeLater(nullptr, cancel))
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
    // A track that was left out is no failure; its packets are just passed over.
    const int to = map[packet->stream_index];
    if (to < 0)
        return true;
    av_packet_rescale_ts(packet, input->streams[packet->stream_index]->time_base, output->streams[to]->time_base);
    packet->stream_index = to;
    // The byte position in the source says nothing about the new file; -1 marks it as unknown.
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
        if (pts < from || pts >= until) {
            reachedUntil = reachedUntil || pts >= until;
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
    // The frame to send, null when flushing; inside this method the name hides the member that
    // holds the stream index.
    AVFrame *picture = frame;
    if (frame) {
        // The encoder chooses its own picture types; the source's would be followed.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        const auto format = AVPixelFormat(frame->format);
        if (format != AV_PIX_FMT_YUV420P || frame->width != encoder->width || frame->height != encoder->height) {
            // sws_getCachedContext either returns the old context or frees it and makes a new one.
            // release() therefore hands over ownership first; otherwise the old context could be
            // freed twice.
            scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height, format, encoder->width,
                                              encoder->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                              nullptr));
            if (!scaled)
                scaled.reset(av_frame_alloc());
            if (!scaler || !scaled)
                return fail(Fault::Broken, errorText(AVERROR(ENOMEM)));
            // The encoder may still refer to the previous picture's buffer, so each picture gets a
            // new one instead of overwriting it. The reset also clears format and size, which is
            // why they are set every time.
            av_frame_unref(scaled.get());
            scaled->format = AV_PIX_FMT_YUV420P;
            scaled->width = encoder->width;
            scaled->height = encoder->height;
            if (const int got = av_frame_get_buffer(scaled.get(), 0); got < 0)
                return fail(Fault::Broken, errorText(got));
            if (const int done = sws_scale_frame(scaler.get(), scaled.get(), frame); done < 0)
                return fail(Fault::Broken, errorText(done));
            // Brings over the picture's time, which scaling leaves unset.
            av_frame_copy_props(scaled.get(), frame);
            scaled->pict_type = AV_PICTURE_TYPE_NONE;
            picture = scaled.get();
        }
    }
    // The encoder is emptied after every frame, so it can take the next one and any negative
    // answer is a real failure.
    if (const int sent = avcodec_send_frame(encoder.get(), picture); sent < 0)
        return fail(Fault::Broken, errorText(sent));
    return drainEncoder();
}

bool Job::drainEncoder()
{
    for (;;) {
        const int received = avcodec_receive_packet(encoder.get(), encoded.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return fail(Fault::Broken, errorText(received));
        if (encoded->duration <= 0)
            encoded->duration = frameTicks;
        if (spill) {
            const int error = spill->put(encoded.get()) ? 0 : errno;
            av_packet_unref(encoded.get());
            if (error)
                return fail(Fault::Broken, errorText(AVERROR(error)));
        } else if (!mux(encoded.get())) {
            return false;
        }
    }
}

bool Job::mux(AVPacket *p)
{
    // The later part's encoder starts its decoding times anew; they must still follow the first's.
    if (lastDts != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE && p->dts <= lastDts)
        p->dts = lastDts + 1;
    if (p->dts != AV_NOPTS_VALUE)
        lastDts = p->dts;
    const AVStream *to = output->streams[map[picture]];
    av_packet_rescale_ts(p, encoder->time_base, to->time_base);
    p->stream_index = to->index;
    if (const int written = av_interleaved_write_frame(output.get(), p); written < 0)
        return fail(Fault::Broken, errorText(written));
    return true;
}

void Job::tell()
{
    if (report)
        report(own + (later ? later->done.load() : 0));
}

void Job::startLater(const Settings &settings, const CancelToken &cancel)
{
    // x265 keeps about half of a large machine's cores busy: a second encoder of the later half
    // puts the rest to work. A short film or a smaller machine gains too little.
    const double seconds = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0;
    const int pieces = settings.pieces > 0 ? settings.pieces
                                           : (std::thread::hardware_concurrency() >= 12 && seconds >= 60 ? 2 : 1);
    if (pieces < 2 || settings.spill.isEmpty() || seconds <= 0)
        return;
    auto l = std::make_unique<Later>();
    Job &j = l->job;
    if (!j.open(film) || !j.openDecoder() || !j.openEncoder(settings, encoder->flags & AV_CODEC_FLAG_GLOBAL_HEADER))
        return;
    // A track holds one set of parameter sets: both encoders must begin with the same.
    if (j.encoder->extradata_size != encoder->extradata_size
        || (encoder->extradata_size > 0
            && memcmp(j.encoder->extradata, encoder->extradata, size_t(encoder->extradata_size)) != 0))
        return;
    AVFormatContext *in = j.input.get();
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        if (int(i) != j.picture)
            in->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVRational base = in->streams[j.picture]->time_base;
    const int64_t middle = start + av_rescale_q(input->duration / 2, AV_TIME_BASE_Q, base);
    l->first.reset(av_packet_alloc());
    AVPacket *first = l->first.get();
    if (!first || av_seek_frame(in, j.picture, middle, AVSEEK_FLAG_BACKWARD) < 0)
        return;
    // The later part begins at a key picture of the film, which decodes on its own.
    for (;;) {
        if (av_read_frame(in, first) < 0)
            return;
        if (first->stream_index == j.picture && (first->flags & AV_PKT_FLAG_KEY) && first->pts != AV_NOPTS_VALUE)
            break;
        av_packet_unref(first);
    }
    l->pending.reset(av_packet_alloc());
    if (first->pts <= start || !l->pending || !l->spill.create(settings.spill))
        return;
    j.start = j.from = until = first->pts;
    j.spill = &l->spill;
    later = std::move(l);
    Later *raw = later.get();
    raw->thread.emplace(QStringLiteral("HEVC later half"), [raw, cancel] {
        Job &job = raw->job;
        if (job.encodeLater(raw->first.get(), cancel, raw->stop, raw->done) && !raw->spill.flush())
            job.fail(Fault::Broken, errorText(AVERROR(errno)));
        raw->spill.finish();
    });
}

bool Job::encodeLater(const AVPacket *first, const CancelToken &cancel, const std::atomic<bool> &stop,
                      std::atomic<double> &done)
{
    encoded.reset(av_packet_alloc());
    decoded.reset(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!encoded || !decoded || !packet)
        return fail(Fault::Broken, errorText(AVERROR(ENOMEM)));
    const Progress told = [&done](double seconds) { done = seconds; };
    if (!decode(first, told))
        return false;
    for (;;) {
        if (stop || cancel.isCancelled())
            return fail(Fault::Cancelled);
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return fail(Fault::Broken, errorText(read));
        const bool ok = packet->stream_index != picture || decode(packet.get(), told);
        av_packet_unref(packet.get());
        if (!ok)
            return false;
    }
    return decode(nullptr, told) && encodeFrame(nullptr);
}

// Writes the later part's pictures up to `upTo`'s time into the new file, all of them for none.
bool Job::takeLater(const AVPacket *upTo, const CancelToken &cancel)
{
    Later &l = *later;
    const AVRational base = encoder->time_base;
    for (;;) {
        if (l.hasPending) {
            if (upTo && upTo->dts != AV_NOPTS_VALUE
                && av_compare_ts(l.pending->dts, base, upTo->dts, input->streams[upTo->stream_index]->time_base) > 0)
                return true;
            l.hasPending = false;
            if (!mux(l.pending.get()))
                return false;
            tell();
        }
        switch (l.spill.next(l.pending.get(), std::chrono::milliseconds(100))) {
        case Spill::Got::packet:
            l.hasPending = true;
            break;
        case Spill::Got::waiting:
            if (cancel.isCancelled())
                return fail(Fault::Cancelled);
            tell();
            break;
        case Spill::Got::end:
            l.thread.reset();
            if (l.job.failure) {
                failure = l.job.failure;
                return false;
            }
            if (!l.spill.wholly())
                return fail(Fault::Broken, errorText(AVERROR(EIO)));
            return true;
        }
    }
}

// An empty result means that the target is complete and closed. After a failure, whatever was
// already written stays at `target`, as nothing here removes it.
std::optional<Failure> encode(const QString &film, const QString &target, const Settings &settings,
                              const CancelToken &cancel, const Progress &progress)
{
    Job job;
    if (job.open(film))
        job.run(target, settings, cancel, progress);
    return job.failure;
}

} // namespace pelvanor::HevcEncoder
