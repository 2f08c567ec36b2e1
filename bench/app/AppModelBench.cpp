// The application model at the sizes of a long-used library: construction on a store of 10,000
// records with a films folder of 5,000 films (and when the library index is ready after it), film-list
// pages appended to long lists, and the download-list rows and choice that the menu's enabled
// checks read at every change.
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/Store.h"

#include "support/LongUsedStore.h"

#include <chrono>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;
using namespace pelvanor::bench;

namespace {

// The benchmarks below take records().at(filedCount + 5) or at(filedCount + 7) as a row of the
// download list and at(7) as a filed film, so these counts and the order in which fill() lays the
// records down have to fit together.
constexpr int recordCount = 10'000;
constexpr int filedCount = 3'000;
constexpr int libraryFolders = 5'000;

// Runs the event loop until done() holds. The condition is tested before the first wait, so one
// that is already true costs nothing; otherwise it has to come true through work done meanwhile,
// as there is no time limit.
void spin(const std::function<bool()> &done)
{
    while (!done()) {
        // Each turn runs a fresh loop for about a millisecond, so queued events and finished
        // background work are delivered between two tests. A time taken around spin() is therefore
        // exact to roughly one millisecond.
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The folder is declared before the context and so is destroyed after it: the store and settings
// paths in run point into that folder.
struct Fixture {
    QTemporaryDir folder{u"/tmp/pelvanor-bench-XXXXXX"_s};
    AppContext run;

    Fixture()
    {
        const QString downloads = folder.filePath(u"downloads"_s);
        const QString films = folder.filePath(u"Filme"_s);
        QDir().mkpath(downloads);
        run.storeFile = folder.filePath(u"Pelvanor.store"_s);
        run.settingsPath = folder.filePath(u"settings.json"_s);
        run.settings().setValue<Setting::downloadFolder>(downloads);
        run.settings().setValue<Setting::libraryMovies>(films);

        for (int i = 0; i < libraryFolders; ++i) {
            // The years run from 1950 to 1999 and start over: i = 0 gives 1950, i = 49 gives 1999,
            // i = 50 gives 1950 again. The numbers from 100'000 up stay apart from those of the
            // listed films, which start at 0, and of the queued records, which start above 50'000.
            const QString name = titleOf(100'000 + i) + u" (19%1)"_s.arg(50 + i % 50);
            QDir().mkpath(films + u'/' + name);
            touch(films + u'/' + name + u'/' + name + u".mp4"_s);
        }

        // This container lives only until the constructor ends; model() opens the same file again
        // for each model it makes.
        auto container = StoreContainer::open(run.storeFile);
        if (!container.ok())
            std::abort();
        ModelContext *context = (*container)->mainContext();
        fill(context, downloads, films, {.records = recordCount, .filed = filedCount});
    }

    // Opens the shared store anew and hands the container over to the core, which the model then
    // owns. Callers that need no special services leave the argument out; pagedModel() fills in
    // just the catalogue.
    std::unique_ptr<AppModel> model(AppModel::Services services = {})
    {
        auto container = StoreContainer::open(run.storeFile);
        if (!container.ok())
            std::abort();
        return std::make_unique<AppModel>(std::make_unique<AppCore>(run, std::move(*container)), std::move(services));
    }
};

// Built on the first call, so the folders and records are made once per run. All benchmarks share
// this store and these settings, which is why those that alter a record put it back.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

void ConstructModel(benchmark::State &state)
{
    Fixture &f = fixture();
    f.model(); // the first start writes the memory of all finished records once
    double indexMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto container = StoreContainer::open(f.run.storeFile);
        state.ResumeTiming();
        // Started together with the benchmark's clock but not stopped with it: it also covers the
        // wait for the library index, which state's own time leaves out.
        QElapsedTimer timer;
        timer.start();
        AppModel model(std::make_unique<AppCore>(f.run, std::move(*container)));
        benchmark::DoNotOptimize(model.browsing().sidebar());
        state.PauseTiming();
        spin([&] { return model.seen()->library().size() >= libraryFolders; });
        indexMs += double(timer.nsecsElapsed()) / 1e6;
        // The clock runs again before the scope closes, so the model's destruction counts towards
        // the iteration; FirstRows keeps it out.
        state.ResumeTiming();
    }
    state.counters["indexReady_ms"] = benchmark::Counter(indexMs, benchmark::Counter::kAvgIterations);
}
// The number of rounds is fixed because the wait for the index passes with the clock paused, and a
// count chosen from the timed part alone would not allow for it.
BENCHMARK(ConstructModel)->Unit(benchmark::kMillisecond)->Iterations(5);

// Awaits nothing, so the page is there as soon as the task is made and the paging figures hold no
// network time.
QCoro::Task<Result<FilmPage>> answer(FilmPage page)
{
    co_return page;
}

// Film lists of any length, made once.
const QList<Film> &filmsFrom(int offset, int count)
{
    // Keyed by offset and count. The returned reference points into this hash and may not outlive
    // the next call, which can insert and move the entries; callers copy the list into a page at
    // once.
    static QHash<QPair<int, int>, QList<Film>> made;
    auto found = made.find({offset, count});
    if (found == made.end()) {
        QList<Film> films;
        for (int i = offset; i < offset + count; ++i) {
            Film film;
            // The id depends on the number alone, so film 900 is the same film in whichever list
            // it appears. Overlapping ranges thereby give pages of films that are already listed.
            film.id = u"f%1"_s.arg(i);
            film.channel = u"ARD"_s;
            film.topic = u"Spielfilm"_s;
            film.title = titleOf(i);
            film.description = u"Eine Tierärztin kehrt nach Jahren in ihr Heimatdorf zurück."_s;
            film.duration = 5400;
            film.video = u"https://media.example.org/%1.mp4"_s.arg(i);
            films.append(film);
        }
        found = made.insert({offset, count}, films);
    }
    return *found;
}

// A model whose first page lists `listed` films; each page after it holds 150 films of which the
// last `fresh` are new.
std::unique_ptr<AppModel> pagedModel(int listed, int fresh)
{
    // With listed = 1000 and fresh = 5, offset 1000 gives 1000 + 5 * 1 - 150 = 855: films 855 to
    // 1004, of which 1000 to 1004 are new. Offset 1150 gives 860, so 1005 to 1009 are new. With
    // fresh = 150 the result is the offset itself.
    const auto firstOf = [listed, fresh](int offset) { return listed + fresh * ((offset - listed) / 150 + 1) - 150; };
    // Makes the six later pages in advance, so that building films does not fall into the timed
    // loads.
    for (int offset = listed; offset < listed + 900; offset += 150)
        filmsFrom(firstOf(offset), 150);
    AppModel::Catalogue catalogue;
    // Captures by value, since the model calls this long after pagedModel() has returned.
    catalogue.mediathek = [listed, firstOf](FilmQuery query, bool, CancelToken) {
        if (query.offset == 0)
            return answer(FilmPage{filmsFrom(0, listed), 50'000, listed});
        return answer(FilmPage{filmsFrom(firstOf(query.offset), 150), 50'000, 150});
    };
    return fixture().model({.catalogue = catalogue});
}

// Six pages of 150 new films appended one page per load to a list of `range(0)` films.
void AppendPages(benchmark::State &state)
{
    const int listed = int(state.range(0));
    auto model = pagedModel(listed, 150);
    for (auto _ : state) {
        state.PauseTiming();
        // Brings the list back to its first page with the clock stopped, so each round appends to
        // the same length.
        QCoro::waitFor(model->reload());
        state.ResumeTiming();
        for (int page = 0; page < 6; ++page)
            QCoro::waitFor(model->loadMore());
        // Six pages of 150 make 900: a list of 1000 must end at 1900, otherwise per_page would
        // divide by the wrong number of pages.
        if (model->paging().films().size() != listed + 900)
            std::abort();
    }
    // The six pages of each iteration over the time taken, inverted, give seconds per page: 12 ms
    // for an iteration shows as 0.002.
    state.counters["per_page"] =
        benchmark::Counter(6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(AppendPages)->Arg(1'000)->Arg(5'000)->Arg(9'000)->Unit(benchmark::kMillisecond);

// One load of six pages whose films are nearly all listed already (5 new ones each).
void PagesOfListedFilms(benchmark::State &state)
{
    const int listed = int(state.range(0));
    auto model = pagedModel(listed, 5);
    for (auto _ : state) {
        state.PauseTiming();
        QCoro::waitFor(model->reload());
        state.ResumeTiming();
        // A single call has to go through all six pages: 6 * 5 new films make 30, and the check
        // below stops the run at any other number.
        QCoro::waitFor(model->loadMore());
        if (model->paging().films().size() != listed + 30)
            std::abort();
    }
    state.counters["per_page"] =
        benchmark::Counter(6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(PagesOfListedFilms)->Arg(1'000)->Arg(9'000)->Unit(benchmark::kMillisecond);

// One model with a choice of 500 rows, shared by the benchmarks that read rows. Its initialiser
// calls fixture(), so the fixture is finished first and, as a static, destroyed last, after this
// model.
struct Rows {
    std::unique_ptr<AppModel> model = fixture().model();

    Rows()
    {
        model->browsing().setSidebar(SidebarItem::downloads);
        QSet<QString> chosen;
        const QList<Stock::Entry> rows = model->selection().entries(false);
        // Takes every second row, 0, 2, 4 up to 998, so the choice is scattered and needs at least
        // 999 rows to reach 500.
        for (int i = 0; i < rows.size() && chosen.size() < 500; i += 2)
            chosen.insert(rows.at(i).id);
        model->selection().setSelectedEntries(chosen);
    }
};

Rows &rows()
{
    static Rows r;
    return r;
}

void DownloadListRows(benchmark::State &state)
{
    AppModel &model = *rows().model;
    // Nothing changes between the reads, so this is the price of asking again for an unchanged
    // list; RowsAfterAChange shows the other case.
    for (auto _ : state)
        benchmark::DoNotOptimize(model.selection().entries(false));
}
BENCHMARK(DownloadListRows)->Unit(benchmark::kMillisecond);

void LibraryRows(benchmark::State &state)
{
    AppModel &model = *rows().model;
    for (auto _ : state)
        benchmark::DoNotOptimize(model.selection().entries(true));
}
BENCHMARK(LibraryRows)->Unit(benchmark::kMillisecond);

void ChosenDownloads500(benchmark::State &state)
{
    AppModel &model = *rows().model;
    for (auto _ : state) {
        const QList<DownloadRecord *> chosen = model.selection().chosenDownloads();
        if (chosen.size() < 500)
            std::abort();
    }
}
BENCHMARK(ChosenDownloads500)->Unit(benchmark::kMillisecond);

// The first read after a record changed: all rows made again (file existence stays known).
void RowsAfterAChange(benchmark::State &state)
{
    AppModel &model = *rows().model;
    DownloadRecord *record = model.downloads()->records().at(filedCount + 5);
    const QString title = record->title();
    int round = 0;
    for (auto _ : state) {
        // Odd rounds add the suffix and even ones take it off, so the title differs from the one
        // before in every round.
        record->setTitle(title + (++round % 2 ? u" (1)"_s : QString()));
        benchmark::DoNotOptimize(model.selection().entries(false));
    }
    // An odd number of rounds leaves the suffix on, and later benchmarks use the same record.
    record->setTitle(title);
}
BENCHMARK(RowsAfterAChange)->Unit(benchmark::kMillisecond);

// What the menu's enabled checks read after one change on each page: a download's title and a
// filed film's title change, then both pages and the 500 chosen rows are read, each timed.
void ChecksAfterAChange(benchmark::State &state)
{
    AppModel &model = *rows().model;
    DownloadRecord *download = model.downloads()->records().at(filedCount + 7);
    DownloadRecord *filed = model.downloads()->records().at(7);
    const QString downloadTitle = download->title();
    const QString filedTitle = filed->title();
    double downloadsMs = 0;
    double libraryMs = 0;
    double chosenMs = 0;
    int round = 0;
    for (auto _ : state) {
        const bool odd = ++round % 2;
        download->setTitle(odd ? downloadTitle + u" (1)"_s : downloadTitle);
        filed->setTitle(odd ? filedTitle + u" (1)"_s : filedTitle);
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(model.selection().entries(false));
        // Both stamps count from the same start, so the library's share is the difference: stamps
        // of 4 ms and 6 ms mean 4 ms for downloads and 2 ms for the library.
        const qint64 downloads = timer.nsecsElapsed();
        benchmark::DoNotOptimize(model.selection().entries(true));
        const qint64 library = timer.nsecsElapsed();
        // Flips the title once more, so the chosen rows are read after a change of their own and
        // not straight after the list was read. The stamp is taken after the setter, which keeps
        // it out of chosenMs.
        download->setTitle(odd ? downloadTitle : downloadTitle + u" (1)"_s);
        const qint64 changed = timer.nsecsElapsed();
        if (model.selection().chosenDownloads().size() < 500)
            std::abort();
        downloadsMs += double(downloads) / 1e6;
        libraryMs += double(library - downloads) / 1e6;
        chosenMs += double(timer.nsecsElapsed() - changed) / 1e6;
    }
    download->setTitle(downloadTitle);
    filed->setTitle(filedTitle);
    state.counters["downloads_ms"] = benchmark::Counter(downloadsMs, benchmark::Counter::kAvgIterations);
    state.counters["library_ms"] = benchmark::Counter(libraryMs, benchmark::Counter::kAvgIterations);
    state.counters["chosen_ms"] = benchmark::Counter(chosenMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(ChecksAfterAChange)->Unit(benchmark::kMillisecond);

// A record's stage changes: a finished film is re-encoded ("Originalgröße" → "Verkleinert") and
// back, its row moving between the sections.
void RowsAfterAStageChange(benchmark::State &state)
{
    AppModel &model = *rows().model;
    DownloadRecord *record = model.downloads()->records().at(filedCount + 5);
    const bool shrunk = record->shrunk();
    for (auto _ : state) {
        // Flips the flag each time, so every read follows a real move between sections.
        record->setShrunk(!record->shrunk());
        benchmark::DoNotOptimize(model.selection().entries(false));
    }
    record->setShrunk(shrunk);
}
BENCHMARK(RowsAfterAStageChange)->Unit(benchmark::kMillisecond);

// A download is queued and taken out again: the records themselves change.
void RowsAfterARecordComesAndGoes(benchmark::State &state)
{
    AppModel &model = *rows().model;
    ModelContext *store = model.container()->mainContext();
    int round = 0;
    for (auto _ : state) {
        ++round;
        auto made = std::make_unique<DownloadRecord>(u"new-%1"_s.arg(round), titleOf(50'000 + round), u"ZDF"_s,
                                                     u"Filme"_s, u"https://media.example.org/f.mp4"_s, u"hd"_s,
                                                     u"/tmp/nowhere.mp4"_s);
        made->setCreatedAt(QDateTime::currentDateTimeUtc());
        // The context takes the record over; the plain pointer is good until remove() and is not
        // touched after it.
        DownloadRecord *record = store->insert(std::move(made));
        benchmark::DoNotOptimize(model.selection().entries(false));
        store->remove(record);
        // Each iteration holds two reads, one with the extra record and one without, and leaves
        // the list at its former length for the next.
        benchmark::DoNotOptimize(model.selection().entries(false));
    }
}
BENCHMARK(RowsAfterARecordComesAndGoes)->Unit(benchmark::kMillisecond);

// The first rows of a model just built: every row made and sorted (the window's first list).
void FirstRows(benchmark::State &state)
{
    fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto model = fixture().model();
        // Waiting here keeps the scan's work from running into the timed reads.
        spin([&] { return model->seen()->library().size() >= libraryFolders; }); // the scan is done
        state.ResumeTiming();
        benchmark::DoNotOptimize(model->selection().entries(false));
        benchmark::DoNotOptimize(model->selection().entries(true));
        state.PauseTiming();
        // Destroyed with the clock stopped, so only the two reads count.
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstRows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
