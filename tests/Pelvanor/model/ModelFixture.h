#pragma once

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/Store.h"

#include "store/TestContext.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestFiles.h"
#include "support/Wait.h"

#include <coroutine>
#include <functional>
#include <memory>

#include <QDir>

#include <gtest/gtest.h>

namespace pelvanor::test {

// Lets a coroutine wait until the test opens it; the waiting one resumes inside release(). The
// awaiter only points at the gate, as the compiler may copy it.
class Gate {
public:
    struct Awaiter {
        Gate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { gate->m_waiting = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

    void release()
    {
        m_open = true;
        if (m_waiting)
            std::exchange(m_waiting, {}).resume();
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiting;
};

// The web services as the model sees them, scripted: each request waits until the test answers it
// (in any order), unless `answer` answers at once. Like a network reply, a request whose token is
// cancelled ends with a cancel, unless `honourCancel` is off.
class FakeCatalogue {
public:
    template <typename T>
    struct Call {
        FilmQuery query;           // media-library requests
        Shelf shelf;               // archive requests
        QString search;
        int page = 0;
        int rows = 0;
        Film like;                 // series requests
        bool hideAccessVersions = false;
        CancelToken cancel;
        std::optional<Result<T>> result;
        Gate gate;
        bool cancelled = false;    // the token was cancelled while it waited

        bool answered() const { return result.has_value(); }
        void respond(Result<T> r)
        {
            if (answered())
                return;
            result.emplace(std::move(r));
            gate.release();
        }
    };
    using PageCall = Call<FilmPage>;
    using SeriesCall = Call<QList<Film>>;

    // Answers a media-library or archive request at once instead of waiting.
    std::function<std::optional<Result<FilmPage>>(const PageCall &)> answer;
    std::function<std::optional<Result<QList<Film>>>(const SeriesCall &)> answerSeries;
    bool honourCancel = true;

    QList<std::shared_ptr<PageCall>> pages;   // media-library and archive requests, in order sent
    QList<std::shared_ptr<SeriesCall>> series;

    AppModel::Catalogue catalogue()
    {
        AppModel::Catalogue c;
        c.mediathek = [this](FilmQuery query, bool hide, CancelToken cancel) {
            auto call = std::make_shared<PageCall>();
            call->query = std::move(query);
            call->hideAccessVersions = hide;
            call->cancel = std::move(cancel);
            return wait(call, pages);
        };
        c.archive = [this](Shelf shelf, QString search, int page, int rows, CancelToken cancel) {
            auto call = std::make_shared<PageCall>();
            call->shelf = std::move(shelf);
            call->search = std::move(search);
            call->page = page;
            call->rows = rows;
            call->cancel = std::move(cancel);
            return wait(call, pages);
        };
        c.series = [this](Film like, bool hide, CancelToken cancel) {
            auto call = std::make_shared<SeriesCall>();
            call->like = std::move(like);
            call->hideAccessVersions = hide;
            call->cancel = std::move(cancel);
            return wait(call, series);
        };
        return c;
    }

    int waiting() const
    {
        return int(std::count_if(pages.begin(), pages.end(), [](const auto &c) { return !c->answered(); }));
    }

private:
    template <typename T>
    QCoro::Task<Result<T>> wait(std::shared_ptr<Call<T>> call, QList<std::shared_ptr<Call<T>>> &calls)
    {
        calls.append(call);
        if (auto now = immediate(*call))
            co_return std::move(*now);
        const auto connection = call->cancel.onCancel(&m_context, [this, raw = call.get()] {
            raw->cancelled = true;
            if (honourCancel)
                raw->respond(netError(NetCode::Cancelled));
        });
        if (call->cancel.isCancelled() && honourCancel)
            call->respond(netError(NetCode::Cancelled));
        co_await call->gate.wait();
        QObject::disconnect(connection);
        co_return *call->result;
    }

    std::optional<Result<FilmPage>> immediate(const PageCall &call) { return answer ? answer(call) : std::nullopt; }
    std::optional<Result<QList<Film>>> immediate(const SeriesCall &call)
    {
        return answerSeries ? answerSeries(call) : std::nullopt;
    }

    QObject m_context;
};

// `count` films with ids "<prefix>0" … of one channel and topic, each of a feature film's length.
inline QList<Film> someFilms(const QString &prefix, int count, int from = 0)
{
    QList<Film> films;
    for (int i = from; i < from + count; ++i) {
        Film f;
        f.id = prefix + QString::number(i);
        f.channel = QStringLiteral("ARD");
        f.topic = QStringLiteral("Spielfilm");
        f.title = QStringLiteral("Film %1").arg(i);
        f.duration = 5400;
        f.video = QStringLiteral("https://media.example.org/%1.mp4").arg(f.id);
        films.append(f);
    }
    return films;
}

inline FilmPage pageOf(const QList<Film> &films, qint64 received, qint64 total = 5000)
{
    return FilmPage{films, total, received};
}

// A model on a store, settings file and films folder of its own, built when the test asks for it.
class ModelTest : public ::testing::Test {
protected:
    void TearDown() override { model.reset(); }

    QString settingsPath() const { return ctx.context.settingsPath; }
    QString filmsFolder() const { return ctx.path(QStringLiteral("Filme")); }
    QString downloadFolder() const { return ctx.path(QStringLiteral("downloads")); }

    // The settings file holding `members` besides the test's own folders.
    void writeSettings(const QJsonObject &members = {})
    {
        QJsonObject json = settingsObject({{Setting::downloadFolder, downloadFolder()}, {Setting::libraryMovies, filmsFolder()}});
        for (auto it = members.begin(); it != members.end(); ++it)
            json.insert(it.key(), it.value());
        ctx.use(QJsonDocument(json).toJson());
        // There, as a mounted drive's folder is: filing makes only what lies below it.
        QDir().mkpath(filmsFolder());
        m_written = true;
    }
    void writeSettings(SettingList members) { writeSettings(settingsObject(members)); }

    // The test's context; `testMode` makes it a run in a test store (the store, and so the memory of
    // loaded films, under /tmp; the fixed folders; nothing stored, looked up or started).
    AppContext makeContext(bool testMode = false)
    {
        if (!m_written)
            writeSettings();
        AppContext context = ctx.context;
        if (testMode) {
            auto store = TestStore::check(ctx.path(QStringLiteral("test.store")));
            EXPECT_TRUE(store.ok());
            if (store.ok())
                store->use(context);
            context.fixedFolders = ctx.testFolders();
        }
        return context;
    }

    // Opens the context's store and builds the model on it, with the fake catalogue (unless
    // `liveCatalogue` is on) and the enqueue recorder (unless `recordEnqueue` is off) given to it.
    AppModel &build(AppContext context)
    {
        auto container = StoreContainer::open(context.storeFile);
        EXPECT_TRUE(container.ok());
        AppModel::Services services;
        if (!liveCatalogue)
            services.catalogue = fake.catalogue();
        if (recordEnqueue) {
            services.enqueue = [this](const Film &film, Quality wanted, const QString &group) {
                enqueued.append({film, wanted, group});
            };
        }
        model = std::make_unique<AppModel>(std::make_unique<AppCore>(std::move(context), std::move(*container)),
                                           std::move(services));
        return *model;
    }
    AppModel &build(bool testMode = false) { return build(makeContext(testMode)); }

    ModelContext &store() { return *model->container()->mainContext(); }

    // Runs `load` with every request of the catalogue answered at once with `answer`.
    void answerAtOnce(const Result<FilmPage> &answer, const std::function<QCoro::Task<void>()> &load)
    {
        auto before = std::exchange(fake.answer, [answer](const FakeCatalogue::PageCall &) {
            return std::optional<Result<FilmPage>>(answer);
        });
        runTask(load());
        fake.answer = std::move(before);
    }
    // Lists `films` on the page shown, through the paging's own path: a reload whose pages hold
    // them all, of `total` hits (the films' number when 0); a page short of 150 rows ends the list,
    // so it ends unless `more`.
    void listFilms(const QList<Film> &films, qint64 total = 0, bool more = false)
    {
        const FilmPage page = pageOf(films, more ? Paging::pageSize : 0, total > 0 ? total : films.size());
        answerAtOnce(page, [this] { return model->reload(); });
    }

    struct Enqueued {
        Film film;
        Quality wanted;
        QString group;
    };

    TestContext ctx;
    FakeCatalogue fake;
    bool recordEnqueue = true;  // off: the engine queues for real
    bool liveCatalogue = false; // on: the services at the context's endpoints
    std::unique_ptr<AppModel> model;
    QList<Enqueued> enqueued;

private:
    bool m_written = false;
};

} // namespace pelvanor::test
