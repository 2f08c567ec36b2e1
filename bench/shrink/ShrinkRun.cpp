// The re-encoder as a command for bench/shrink/*.sh, which time it against the ffmpeg program:
//   ShrinkRun settings FILM            the encoder settings the re-encoder chooses for FILM
//   ShrinkRun shrink FILM              re-encodes FILM in place, as the program does
//   ShrinkRun encode FILM OUT PRESET [THREADS]
//                                      writes FILM re-encoded to OUT with another x265 preset (and
//                                      number of frames in parallel), a long film's later half
//                                      waiting in OUT's work file as in the program
#include "Pelvanor/media/Shrinker.h"
#include "Platform/HevcEncoder.h"
#include "Platform/Media.h"

#include <cmath>
#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>

extern "C" {
#include <libavutil/log.h>
}

using namespace pelvanor;

namespace {

// What Shrinker::run() asks of the encoder for this film.
std::optional<HevcEncoder::Settings> settingsFor(const QString &film)
{
    const auto asset = Media::open(film);
    const auto picture = asset ? asset->first(Media::Kind::video) : std::nullopt;
    if (!picture)
        return std::nullopt;
    HevcEncoder::Settings s;
    s.bitRate = Shrinker::pictureRate(double(picture->bitRate), QFileInfo(film).size(),
                                      asset->seconds.value_or(std::nan("")), picture->width, picture->height);
    s.frameRate = picture->frameRate > 0 ? picture->frameRate : 25;
    s.quickTime = QFileInfo(film).suffix().toLower() == QStringLiteral("mov");
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == QStringLiteral("settings")) {
        const auto s = settingsFor(args[1]);
        if (!s)
            return 1;
        std::printf("rate=%lld gop=%ld preset=%s\n", s->bitRate, std::lround(s->keyFrameSeconds * s->frameRate),
                    HevcEncoder::defaultPreset);
        return 0;
    }
    if (args.size() >= 2 && args[0] == QStringLiteral("shrink")) {
        const Shrinker::Outcome outcome = Shrinker::run(args[1]);
        std::printf("outcome=%d from=%lld to=%lld %s\n", int(outcome.kind), outcome.from, outcome.to,
                    outcome.text.toUtf8().constData());
        return outcome.kind == Shrinker::Outcome::Kind::Shrunk ? 0 : 1;
    }
    if (args.size() >= 4 && args[0] == QStringLiteral("encode")) {
        auto s = settingsFor(args[1]);
        if (!s)
            return 1;
        s->preset = args[3];
        s->threads = args.size() >= 5 ? args[4].toInt() : 0;
        s->spill = Shrinker::temp(args[2]);
        const auto failure = HevcEncoder::encode(args[1], args[2], *s);
        if (failure)
            std::fprintf(stderr, "%s\n", failure->text.toUtf8().constData());
        return failure ? 1 : 0;
    }
    std::fprintf(stderr, "usage: ShrinkRun settings FILM | shrink FILM | encode FILM OUT PRESET [THREADS]\n");
    return 2;
}
