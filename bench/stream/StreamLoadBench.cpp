// A 60 s 720p HLS stream assembled through StreamLoad (alone, and queued in the download engine)
// and by plain ffmpeg, one after the other in each round (the order alternating), from the same
// local server. Plain ffmpeg gets what StreamLoad hands it: the chosen media playlists (or the one
// file behind byte-range playlists) and the same output options ("+faststart" included); only
// StreamLoad's own reading of the playlists counts against it. Each side is timed from the start
// of its work to its last byte on disk, with the old file deleted and everything synced before the
// clock starts. Counters: medians with min and max in seconds; "ratio" is StreamLoad's median over
// plain ffmpeg's and should stay at or below 1.1.
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/StoreContainer.h"
#include "Pelvanor/engine/StreamLoad.h"

#include "Platform/StreamTool.h"

#include "support/FakeHttpServer.h"
#include "support/RunTask.h"

#include <algorithm>
#include <vector>

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

bool ffmpeg(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(u"ffmpeg"_s, QStringList{u"-nostdin"_s, u"-y"_s, u"-loglevel"_s, u"error"_s} + arguments);
    return process.waitForFinished(600'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList source()
{
    return {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=1280x720:rate=25"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
            u"sine=frequency=440:sample_rate=48000"_s, u"-t"_s, u"60"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
            u"veryfast"_s, u"-g"_s, u"50"_s, u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"128k"_s};
}

QStringList hls(const QStringList &more)
{
    return QStringList{u"-f"_s, u"hls"_s, u"-hls_time"_s, u"4"_s, u"-hls_playlist_type"_s, u"vod"_s} + more;
}

bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The stream in two shapes: "segmented" (one 720p variant in 4 s segments with its sound) and
// "single" (byte-range playlists of one picture file and one sound file).
struct Fixture {
    QTemporaryDir folder{u"/tmp/pelvanor-bench-XXXXXX"_s};
    test::FakeHttpServer server;
    bool ready = false;

    Fixture()
    {
        const QString segmented = folder.filePath(u"segmented"_s);
        const QString single = folder.filePath(u"single"_s);
        ready = QDir().mkpath(segmented)
            && ffmpeg(segmented, source() + QStringList{u"-map"_s, u"0:v"_s, u"-map"_s, u"1:a"_s}
                                     + hls({u"-var_stream_map"_s, u"v:0,a:0"_s, u"-master_pl_name"_s, u"master.m3u8"_s,
                                            u"-hls_segment_filename"_s, u"v%v/seg%d.ts"_s, u"v%v/index.m3u8"_s}))
            && QDir().mkpath(single)
            && ffmpeg(single, source() + QStringList{u"-an"_s} + hls({u"-hls_flags"_s, u"single_file"_s, u"pic.m3u8"_s}))
            && ffmpeg(single, source() + QStringList{u"-vn"_s} + hls({u"-hls_flags"_s, u"single_file"_s, u"snd.m3u8"_s}))
            && write(single + u"/master.m3u8"_s,
                     "#EXTM3U\n"
                     "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",LANGUAGE=\"de\",DEFAULT=YES,URI=\"snd.m3u8\"\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1280x720,CODECS=\"avc1.64001f,mp4a.40.2\",AUDIO=\"a\"\n"
                     "pic.m3u8\n");
        server.serveFolder(u"/"_s, folder.path());
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Each run writes a new file, as a download does (replacing an old one would add the time to free
// its blocks); the deletion and the write-back of earlier runs happen before the clock starts.
void clearAway(const QString &target)
{
    QFile::remove(target);
    ::sync();
}

// What StreamLoad runs, without its progress pipe: the same inputs and output options.
QStringList plainArguments(const StreamLoad::Inputs &inputs, const QString &target)
{
    return QStringList{u"-nostdin"_s, u"-y"_s, u"-loglevel"_s, u"error"_s} + inputs.arguments
        + QStringList{u"-c:v"_s, u"copy"_s, u"-c:a"_s, u"copy"_s, u"-movflags"_s, u"+faststart"_s, u"-f"_s, u"mp4"_s, target};
}

double plainFfmpeg(const StreamLoad::Inputs &inputs, const QString &target)
{
    clearAway(target);
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(*StreamTool::path(), plainArguments(inputs, target));
    const bool ok = process.waitForFinished(600'000) && process.exitCode() == 0;
    return ok ? clock.nsecsElapsed() / 1e9 : -1;
}

double streamLoad(const QString &link, const QString &target)
{
    clearAway(target);
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    bool ok = false;
    StreamLoad load(QUuid::createUuid(), target, StreamLoad::workFile(target), 60, link, 720, *StreamTool::path(),
                    [&](const QUuid &, const DownloadEvent &e) {
                        if (e.kind == DownloadEvent::Kind::progress)
                            return;
                        ok = e.kind == DownloadEvent::Kind::finished;
                        loop.quit();
                    });
    load.start();
    loop.exec();
    return ok ? clock.nsecsElapsed() / 1e9 : -1;
}

// The same download queued in the engine: a record is made, started by the pump, and done.
double throughEngine(const QString &link, const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    AppContext run; // outside test mode, no desktop
    run.settingsPath = folder + u"/settings.json"_s;
    run.settings().setValue<Setting::downloadFolder>(folder + u"/films"_s);
    run.ffmpeg = StreamTool::path();
    auto store = StoreContainer::open(folder + u"/bench.store"_s);
    if (!store.ok())
        return -1;
    DownloadManager engine(run, (*store)->mainContext());
    ::sync();
    Film film;
    film.id = u"bench"_s;
    film.title = u"Stream"_s;
    film.duration = 60;
    film.videoHD = link;
    QElapsedTimer clock;
    clock.start();
    DownloadRecord *record = engine.enqueue(film, Quality::hd, QString());
    QEventLoop loop;
    QObject::connect(record, &DownloadRecord::stateRawChanged, &loop, [&] {
        if (record->state() != DownloadState::loading && record->state() != DownloadState::waiting)
            loop.quit();
    });
    if (record->state() == DownloadState::loading)
        loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    return record->state() == DownloadState::done ? seconds : -1;
}

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

Spread spread(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    return {median, seconds.front(), seconds.back()};
}

void StreamLoadAgainstPlainFfmpeg(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.ready || !StreamTool::path()) {
        state.SkipWithError("no ffmpeg, or the stream could not be made");
        return;
    }
    const QString link =
        f.server.url(state.range(0) == 0 ? u"/segmented/master.m3u8"_s : u"/single/master.m3u8"_s).toString();
    const bool engine = state.range(1) == 1;
    const auto inputs = test::runTask(StreamLoad::inputs(link, 720));
    if (!inputs) {
        state.SkipWithError("the playlists could not be read");
        return;
    }
    const QString plainTarget = f.folder.filePath(u"plain.mp4"_s);
    const QString oursTarget = f.folder.filePath(u"ours.mp4"_s);
    plainFfmpeg(*inputs, plainTarget); // warms the caches for both
    std::vector<double> plain;
    std::vector<double> ours;
    bool plainFirst = true;
    for (auto _ : state) {
        // Alternating, so that neither always runs on the warmer machine.
        double a = plainFirst ? plainFfmpeg(*inputs, plainTarget) : 0;
        const double b = engine ? throughEngine(link, f.folder.filePath(u"engine"_s)) : streamLoad(link, oursTarget);
        if (!plainFirst)
            a = plainFfmpeg(*inputs, plainTarget);
        plainFirst = !plainFirst;
        if (a < 0 || b < 0) {
            state.SkipWithError("a download failed");
            return;
        }
        plain.push_back(a);
        ours.push_back(b);
        state.SetIterationTime(b);
    }
    const Spread p = spread(plain);
    const Spread o = spread(ours);
    state.counters["ffmpeg_median"] = p.median;
    state.counters["ffmpeg_min"] = p.min;
    state.counters["ffmpeg_max"] = p.max;
    state.counters["ours_median"] = o.median;
    state.counters["ours_min"] = o.min;
    state.counters["ours_max"] = o.max;
    state.counters["ratio"] = o.median / p.median;
}
BENCHMARK(StreamLoadAgainstPlainFfmpeg)
    ->ArgNames({"single", "engine"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
