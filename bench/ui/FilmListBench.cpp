// The film list at the length of a long search: 10,000 films, a fifth of them loaded before (in the
// store and the memory of loaded films), the window's list column 420 × 700 offscreen.
// - a page of 150 films appended to 9,850, until the visible rows are painted again;
// - scrolling one page of 10,000 rows, per frame (the delegate painting the visible rows);
// - a selection of 1,000 rows reaching the model's selectedFilms (with and without the detail
//   column, which then shows the summary of the 1,000).
#include "support/AppScoped.h"

#include "Pelvanor/UI/FilmDetail.h"
#include "Pelvanor/UI/FilmList.h"
#include "Pelvanor/UI/FilmListModel.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/Store.h"
#include "Pelvanor/store/StoreContainer.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

constexpr int listLength = 10'000;
constexpr int pageSize = 150;

QList<Film> films(int from, int count)
{
    static const QStringList topics{u"Tatort"_s, u"Spielfilm"_s, u"Polizeiruf 110"_s, u"Der Bergdoktor"_s};
    QList<Film> out;
    out.reserve(count);
    for (int i = from; i < from + count; ++i) {
        Film f;
        f.id = u"film-"_s + QString::number(i);
        f.channel = i % 3 ? u"ARD"_s : u"ZDF"_s;
        f.topic = topics[i % topics.size()];
        f.title = i % 5 == 0 ? u"Ein ziemlich langer Titel für die Sendung %1, der in der Liste zwei Zeilen braucht"_s.arg(i)
                             : u"Sendung Nummer %1"_s.arg(i);
        f.duration = 60 * (40 + i % 80);
        f.timestamp = 1'700'000'000 - i * 3600;
        f.video = u"https://media.example.org/%1.mp4"_s.arg(i);
        out.append(f);
    }
    return out;
}

void settle()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::processEvents();
}

QCoro::Task<Result<FilmPage>> nextPage(int *served)
{
    const int from = *served;
    *served += pageSize;
    co_return FilmPage{films(from, pageSize), 50'000, pageSize};
}

// The first page of a list: all of `films` at once, the list ending there or not.
QCoro::Task<Result<FilmPage>> firstPage(QList<Film> films, bool ends)
{
    co_return FilmPage{films, 50'000, ends ? 0 : pageSize};
}

struct Fixture {
    QTemporaryDir folder{u"/tmp/pelvanor-bench-XXXXXX"_s};
    AppContext run;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QSplitter> window;
    FilmList *list = nullptr;
    FilmDetail *detail = nullptr;
    QList<Film> all;
    int served = listLength;
    // What a reload lists.
    QList<Film> first;
    bool firstEnds = false;

    Fixture()
    {
        run.storeFile = folder.filePath(u"Pelvanor.store"_s);
        run.settingsPath = folder.filePath(u"settings.json"_s);
        run.settings().setValue<Setting::downloadFolder>(folder.filePath(u"downloads"_s));

        all = films(0, listLength);
        {
            auto container = StoreContainer::open(run.storeFile);
            if (!container.ok())
                std::abort();
            ModelContext *store = (*container)->mainContext();
            for (int i = 0; i < listLength; i += 5) {
                const Film &f = all[i];
                auto record = std::make_unique<DownloadRecord>(f.id, f.title, f.channel, f.topic, f.video, u"hd"_s,
                                                               folder.filePath(f.id + u".mp4"_s));
                record->setState(DownloadState::done);
                record->setFinishedAt(QDateTime::currentDateTimeUtc());
                store->insert(std::move(record));
            }
            if (!store->save().ok())
                std::abort();
        }
        AppModel::Catalogue catalogue;
        catalogue.mediathek = [this](FilmQuery query, bool, CancelToken) {
            return query.offset == 0 ? firstPage(first, firstEnds) : nextPage(&served);
        };
        model = std::make_unique<AppModel>(AppCore::open(run), AppModel::Services{.catalogue = catalogue});
        showFilms(all, false);

        window = std::make_unique<QSplitter>();
        list = new FilmList(*model, window.get());
        detail = new FilmDetail(*model, window.get());
        window->addWidget(list);
        window->addWidget(detail);
        window->resize(1000, 700);
        window->setSizes({420, 580});
        // Its load task reloads the list once when shown; then the bench lists the films itself.
        window->show();
        settle();
        showFilms(all, false);
        list->view()->doItemsLayout();
    }

    // Lists the films through the paging's own path: a reload whose first page holds them all.
    void showFilms(const QList<Film> &films, bool ends)
    {
        first = films;
        firstEnds = ends;
        QCoro::waitFor(model->reload());
    }

    // Paints the list's visible rows, as a frame on screen would.
    void paint()
    {
        QImage frame(list->view()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        list->view()->viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
};

Fixture &fixture()
{
    return bench::appScoped<Fixture>();
}

void AppendPageAndRepaint(benchmark::State &state)
{
    Fixture &f = fixture();
    const QList<Film> before = f.all.mid(0, listLength - pageSize);
    QScrollBar *bar = f.list->view()->verticalScrollBar();
    for (auto _ : state) {
        state.PauseTiming();
        f.showFilms(before, false);
        f.list->view()->doItemsLayout();
        // In the middle: the paging row stays out of sight, so only the bench loads.
        bar->setValue(bar->maximum() / 2);
        f.paint();
        state.ResumeTiming();

        // The paging's own path: the request answered at once, its films appended.
        QCoro::waitFor(f.model->loadMore());
        f.list->view()->doItemsLayout();
        f.paint();
    }
    state.counters["rows"] = double(f.model->paging().films().size());
}
BENCHMARK(AppendPageAndRepaint)->Unit(benchmark::kMillisecond)->Iterations(30);

void ScrollOnePage(benchmark::State &state)
{
    Fixture &f = fixture();
    f.showFilms(f.all, true);
    f.list->view()->doItemsLayout();
    QScrollBar *bar = f.list->view()->verticalScrollBar();
    bar->setValue(0);
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        f.paint();
    }
    state.counters["rows"] = double(f.model->paging().films().size());
}
BENCHMARK(ScrollOnePage)->Unit(benchmark::kMillisecond);

void SelectThousandRows(benchmark::State &state)
{
    Fixture &f = fixture();
    f.showFilms(f.all, true);
    f.list->view()->doItemsLayout();
    f.detail->setVisible(state.range(0) != 0);
    QItemSelectionModel *selection = f.list->view()->selectionModel();
    FilmListModel *rows = f.list->listModel();
    int start = 0;
    for (auto _ : state) {
        start = start == 0 ? 2000 : 0; // a selection other than the last one each time
        selection->select(QItemSelection(rows->index(start), rows->index(start + 999)),
                          QItemSelectionModel::ClearAndSelect);
        if (f.model->selection().selectedFilms().size() != 1000)
            state.SkipWithError("selection did not reach the model");
    }
    f.detail->setVisible(true);
}
BENCHMARK(SelectThousandRows)->Arg(0)->Arg(1)->ArgName("detail")->Unit(benchmark::kMillisecond);

} // namespace
