// The download list over a store of 10,000 records (3,000 filed, 6,000 finished in the download
// folder, 1,000 waiting, failed or loading): opening it, a progress tick of four running downloads,
// and one record changing its stage. Painted on the offscreen platform.
#include "Pelvanor/UI/DownloadEntries.h"
#include "Pelvanor/UI/DownloadList.h"
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/Store.h"

#include "support/LongUsedStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;
using namespace pelvanor::bench;

namespace {

constexpr int recordCount = 10'000;
constexpr int filedCount = 3'000;

// Everything the event loop has to do now, painting included.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct Fixture {
    QTemporaryDir folder{u"/tmp/pelvanor-bench-XXXXXX"_s};
    AppContext run;
    std::unique_ptr<AppModel> model;
    QList<DownloadRecord *> running; // the four loading ones, at the top of the list
    DownloadRecord *finished = nullptr;

    Fixture()
    {
        const QString downloads = folder.filePath(u"downloads"_s);
        const QString films = folder.filePath(u"Filme"_s);
        QDir().mkpath(downloads);
        QDir().mkpath(films);
        run.settingsPath = folder.filePath(u"settings.json"_s);
        TestStore::check(folder.filePath(u"test.store"_s)).value().use(run); // nothing is transferred
        QFile settings(run.settingsPath);
        if (!settings.open(QIODevice::WriteOnly))
            std::abort();
        settings.write("{}");
        settings.close();

        auto container = StoreContainer::open(run.storeFile);
        if (!container.ok())
            std::abort();
        ModelContext *context = (*container)->mainContext();
        fill(context, downloads, films,
             {.records = recordCount, .filed = filedCount, .loading = 4, .filedFiles = true});
        model = std::make_unique<AppModel>(std::make_unique<AppCore>(run, std::move(*container)));
        model->browsing().setSidebar(SidebarItem::downloads);
        for (DownloadRecord *r : model->downloads()->records()) {
            if (r->state() == DownloadState::loading)
                running.append(r);
            if (!finished && r->state() == DownloadState::waiting)
                finished = r;
        }
        model->selection().entries(false); // the model's rows, made once
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

std::unique_ptr<DownloadList> openList(Fixture &f)
{
    auto list = std::make_unique<DownloadList>(*f.model, DownloadWork::of(*f.model), false);
    list->resize(480, 760);
    list->show();
    settle();
    return list;
}

// From nothing to the painted list, the model's rows already made (they are the model's cost).
void OpenList(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        auto list = openList(f);
        benchmark::DoNotOptimize(list->entries()->shownCount());
        state.PauseTiming();
        list.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(OpenList)->Unit(benchmark::kMillisecond);

// The engine tells of four running downloads: their rows are told changed and painted again.
void ProgressTick(benchmark::State &state)
{
    Fixture &f = fixture();
    auto list = openList(f);
    QSet<QUuid> ticked;
    for (DownloadRecord *r : f.running)
        ticked.insert(r->uuid());
    QSignalSpy changed(list->entries(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(list->entries(), &QAbstractItemModel::modelReset);
    for (auto _ : state) {
        Q_EMIT f.model->downloads()->recordsChanged(ticked);
        settle();
    }
    state.counters["rowsTold"] =
        benchmark::Counter(double(changed.size()), benchmark::Counter::kAvgIterations);
    state.counters["resets"] = double(reset.size());
}
BENCHMARK(ProgressTick)->Unit(benchmark::kMillisecond);

// A waiting record starts loading and stops again: the list takes the difference and paints it.
// "ui_ms" leaves out the model's own making of its rows, which "rows_ms" counts.
void StageChange(benchmark::State &state)
{
    Fixture &f = fixture();
    auto list = openList(f);
    double rowsMs = 0;
    double uiMs = 0;
    double refreshMs = 0; // of ui_ms: the rows' update, before the event loop paints them
    bool loading = false;
    for (auto _ : state) {
        loading = !loading;
        f.finished->setState(loading ? DownloadState::loading : DownloadState::waiting);
        QElapsedTimer timer;
        timer.start();
        f.model->selection().entries(false);
        const qint64 rows = timer.nsecsElapsed();
        list->entries()->refresh();
        const qint64 refreshed = timer.nsecsElapsed();
        settle();
        rowsMs += double(rows) / 1e6;
        uiMs += double(timer.nsecsElapsed() - rows) / 1e6;
        refreshMs += double(refreshed - rows) / 1e6;
    }
    state.counters["rows_ms"] = benchmark::Counter(rowsMs, benchmark::Counter::kAvgIterations);
    state.counters["ui_ms"] = benchmark::Counter(uiMs, benchmark::Counter::kAvgIterations);
    state.counters["refresh_ms"] = benchmark::Counter(refreshMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(StageChange)->Unit(benchmark::kMillisecond);

// A stage change that moves a row from one section to another: a finished file is deleted by hand.
void RowMovesSection(benchmark::State &state)
{
    Fixture &f = fixture();
    auto list = openList(f);
    DownloadRecord *moving = nullptr;
    for (DownloadRecord *r : f.model->downloads()->records()) {
        if (r->state() == DownloadState::done && !r->filed() && !r->shrunk()) {
            moving = r;
            break;
        }
    }
    double uiMs = 0;
    bool shrunk = false;
    for (auto _ : state) {
        shrunk = !shrunk;
        moving->setShrunk(shrunk); // "Originalgröße" ↔ "Verkleinert"
        f.model->selection().entries(false);
        QElapsedTimer timer;
        timer.start();
        list->entries()->refresh();
        settle();
        uiMs += double(timer.nsecsElapsed()) / 1e6;
    }
    state.counters["ui_ms"] = benchmark::Counter(uiMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(RowMovesSection)->Unit(benchmark::kMillisecond);

} // namespace
