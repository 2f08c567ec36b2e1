// Downloads the given links through the download engine at once and prints wall and CPU time, so
// bench/download-throughput.sh can set them beside curl's. Usage: DownloadThroughputBench <folder> <url>…
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/StoreContainer.h"
#include "Platform/StreamTool.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>

using namespace pelvanor;

namespace {
// User and system time of all threads of this process, in seconds. Child processes are not
// included.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed apart: 1 s + 2 s and 600,000 + 700,000 µs give 3 + 1.3 =
    // 4.3.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

// Returns 2 for wrong arguments or a store that does not open, 1 for a refused or failed download,
// and 0 with the one result line on standard output.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s <folder> <url>...\n", argv[0]);
        return 2;
    }
    const QString folder = args.at(1);
    QDir().mkpath(folder);
    AppContext run; // outside test mode, no desktop
    run.ffmpeg = StreamTool::path(); // stream links too, as the program loads them
    run.settingsPath = folder + QStringLiteral("/settings.json");
    run.settings().setValue<Setting::downloadFolder>(folder + QStringLiteral("/films"));
    run.settings().setValue<Setting::downloadParallel>(4);

    auto store = StoreContainer::open(folder + QStringLiteral("/bench.store"));
    if (!store.ok())
        return 2;
    DownloadManager engine(run, (*store)->mainContext());

    // Both clocks start once the store and engine are ready, so setup is left out and queueing is
    // counted.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QList<DownloadRecord *> records;
    for (int i = 2; i < args.size(); ++i) {
        Film film;
        // The argument's position serves as id, so a link given twice still makes two films with
        // different ids.
        film.id = QString::number(i);
        film.title = QStringLiteral("Film %1").arg(i);
        film.video = args.at(i);
        DownloadRecord *record = engine.enqueue(film, Quality::sd, QString());
        if (!record) {
            std::fprintf(stderr, "refused: %s\n", qPrintable(film.video));
            return 1;
        }
        records.append(record);
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (DownloadRecord *r : records) {
            // Waiting counts as unfinished, so links that do not start at once are included. A
            // failed download counts as ended and cannot hold up the loop.
            if (r->state() == DownloadState::loading || r->state() == DownloadState::waiting)
                return;
        }
        app.quit();
    });
    // The end is noticed up to about 5 ms late, which goes into the wall time.
    poll.start(5);
    app.exec();
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    qint64 bytes = 0;
    for (DownloadRecord *r : records) {
        // One failure drops the whole result, since a total over fewer films would not compare.
        if (r->state() != DownloadState::done) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(r->message()));
            return 1;
        }
        bytes += r->bytes();
    }
    std::printf("engine wall=%.3f cpu=%.3f bytes=%lld\n", wall, cpu, static_cast<long long>(bytes));
    return 0;
}
