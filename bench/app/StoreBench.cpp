// A download list of 10,000 records: opening the store, fetching it in queue order, saving one
// change, and writing all of it at once.
#include "Pelvanor/store/StoreContainer.h"

#include <memory>
#include <optional>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

constexpr int recordCount = 10'000;

void fill(ModelContext *context, int count)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        auto record = std::make_unique<DownloadRecord>(
            u"Gf8X2pq5rJd3yKcG1w0dL+e9hTzQmA/u7sVbN4o"_s + n, u"Folge "_s + n + u": Der Fall im Hörsaal"_s,
            u"ARD"_s, u"Tatort"_s, u"https://pdvideosdaserste-a.akamaihd.net/int/2025/"_s + n + u"_1920x1080.mp4"_s,
            u"hd"_s, u"/home/user/Videos/Pelvanor/Tatort/Folge "_s + n + u".mp4"_s);
        // Out of order on purpose, so the sort has work to do.
        record->setCreatedAt(start.addSecs((i * 7919) % count));
        record->setStateRaw(i % 10 == 0 ? u"failed"_s : u"done"_s);
        record->setBytes(qint64(1'500'000'000) + i);
        record->setSummary(u"Eine lange Beschreibung der Sendung mit Umlauten äöü und mehr Text."_s);
        record->setWebsite(u"https://www.ardmediathek.de/video/sendung/"_s + n);
        record->setFinishedAt(start.addSecs(count + i));
        context->insert(std::move(record));
    }
}

struct Fixture {
    QTemporaryDir folder{u"/tmp/pelvanor-bench-XXXXXX"_s};
    QString path = folder.filePath(u"bench.store"_s);

    Fixture()
    {
        auto container = StoreContainer::open(path);
        fill(container.value()->mainContext(), recordCount);
        (void)container.value()->mainContext()->save();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void OpenAndFetchSorted(benchmark::State &state)
{
    const QString path = fixture().path;
    for (auto _ : state) {
        auto container = StoreContainer::open(path);
        const auto records = container.value()->mainContext()->fetch();
        benchmark::DoNotOptimize(records.size());
    }
}
BENCHMARK(OpenAndFetchSorted)->Unit(benchmark::kMillisecond);

void FetchSortedAgain(benchmark::State &state)
{
    auto container = StoreContainer::open(fixture().path);
    ModelContext *context = container.value()->mainContext();
    const auto records = context->fetch();
    for (auto _ : state) {
        records.first()->setCreatedAt(records.first()->createdAt()); // forces a fresh sort
        benchmark::DoNotOptimize(context->fetch().size());
    }
}
BENCHMARK(FetchSortedAgain)->Unit(benchmark::kMicrosecond);

void SaveOneChange(benchmark::State &state)
{
    auto container = StoreContainer::open(fixture().path);
    ModelContext *context = container.value()->mainContext();
    DownloadRecord *record = context->fetch().at(recordCount / 2);
    qint64 n = 0;
    for (auto _ : state) {
        record->setMessage(QString::number(++n));
        if (!context->save())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(SaveOneChange)->Unit(benchmark::kMicrosecond);

void SaveTenThousandNew(benchmark::State &state)
{
    // Each round's store and folder go at the start of the next one, with the clock stopped:
    // closing the database and deleting its files is no part of the save.
    std::unique_ptr<StoreContainer> container;
    std::optional<QTemporaryDir> folder;
    for (auto _ : state) {
        state.PauseTiming();
        container.reset();
        folder.emplace(u"/tmp/pelvanor-bench-XXXXXX"_s);
        container = StoreContainer::open(folder->filePath(u"new.store"_s)).value();
        ModelContext *context = container->mainContext();
        fill(context, recordCount);
        state.ResumeTiming();
        if (!context->save())
            state.SkipWithError("save failed");
    }
    // The clock has stopped with the loop.
    container.reset();
    folder.reset();
}
BENCHMARK(SaveTenThousandNew)->Unit(benchmark::kMillisecond);

} // namespace
