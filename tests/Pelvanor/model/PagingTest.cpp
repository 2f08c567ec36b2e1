/*
 * Drives the loading of the film list page by page against a fake catalogue. The fake records each
 * request in fake.pages and either answers it at once through fake.answer or, while that is unset,
 * holds it until the test responds. The tests follow the offsets asked for to see when a load
 * stops, where the next one goes on, and what reloads, cancelled loads and errors leave in the
 * list. The last test puts the real catalogue and a local HTTP server in place of the fake.
 */
#include "model/ModelFixture.h"

#include "support/FakeHttpServer.h"
#include "support/RunTask.h"
#include "support/ServiceTest.h"

#include <QSet>
#include <QSignalSpy>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// There are two ways to load. With fake.answer set, runTask() carries a load to its end;
// startLoad() and startReload() return while the request is still held, which lets a test look at
// the state in between or answer out of order.
class PagingTest : public ModelTest {
protected:
    // Starts a load without waiting for it; the fake holds its requests until answered.
    void startLoad(AppModel &m, CancelToken cancel = {}) { m.loadMore(std::move(cancel)); }
    void startReload(AppModel &m, CancelToken cancel = {}) { m.reload(std::move(cancel)); }

    // In the order of asking, which need not be the order of answering.
    QList<int> offsetsAsked() const
    {
        QList<int> offsets;
        for (const auto &call : fake.pages)
            offsets.append(call->query.offset);
        return offsets;
    }

    // A repeated id shrinks the set, so the sizes match only without duplicates.
    static bool unique(const QList<Film> &films)
    {
        QSet<QString> ids;
        for (const Film &f : films)
            ids.insert(f.id);
        return ids.size() == films.size();
    }
};

} // namespace

TEST_F(PagingTest, QueryKeyNamesPageSendersSearchAndReloads)
{
    AppModel &m = build();
    // The fields are page, senders, search text and reload count, joined by bars. The search text
    // goes in as typed, leading blanks included, and a missing page leaves its field empty.
    EXPECT_EQ(m.browsing().queryKey(), u"spielfilme|both||0"_s);
    m.browsing().setSidebar(SidebarItem::krimi);
    m.browsing().setSenders(SenderGroup::zdf);
    m.browsing().setSearchText(u"  Tatort Köln"_s);
    m.browsing().setReloadCount(3);
    EXPECT_EQ(m.browsing().queryKey(), u"krimi|zdf|  Tatort Köln|3"_s);
    m.browsing().setSidebar(std::nullopt);
    EXPECT_EQ(m.browsing().queryKey(), u"|zdf|  Tatort Köln|3"_s);
}

TEST_F(PagingTest, LoadStopsOnceFortyNewFilmsCame)
{
    AppModel &m = build();
    // Full pages of 150 rows, of which the filter keeps 12 new films each.
    fake.answer = [](const FakeCatalogue::PageCall &call) -> std::optional<Result<FilmPage>> {
        // Numbering the films from the offset gives every page new ids: 0 to 11 on the first, 150
        // to 161 on the second.
        return pageOf(someFilms(u"f"_s, 12, call.query.offset), 150);
    };
    runTask(m.reload());
    // Three pages bring 36 films, still below forty; the fourth brings 48 and ends the load. The
    // offset moves by the 150 rows asked for, not by the 12 films kept.
    EXPECT_EQ(offsetsAsked(), (QList<int>{0, 150, 300, 450}));
    EXPECT_EQ(m.paging().films().size(), 48);
    EXPECT_EQ(m.paging().total(), 5000);
    EXPECT_FALSE(m.paging().reachedEnd());
    EXPECT_FALSE(m.paging().isLoading());

    // The next load goes on where this one ended.
    runTask(m.loadMore());
    EXPECT_EQ(offsetsAsked().mid(4, 1), QList<int>{600});
    const FilmQuery &query = fake.pages.first()->query;
    EXPECT_EQ(query.category.id, u"spielfilme"_s);
    EXPECT_EQ(query.size, 150);
}

TEST_F(PagingTest, AtMostSixRequestsPerLoad)
{
    AppModel &m = build();
    fake.answer = [](const FakeCatalogue::PageCall &call) -> std::optional<Result<FilmPage>> {
        // Two films a page would need twenty pages to reach forty, so the cap of six requests ends
        // the load with 6 * 2 = 12.
        return pageOf(someFilms(u"f"_s, 2, call.query.offset), 150);
    };
    runTask(m.reload());
    EXPECT_EQ(fake.pages.size(), 6);
    EXPECT_EQ(m.paging().films().size(), 12);
}

TEST_F(PagingTest, AShortPageEndsTheList)
{
    AppModel &m = build();
    fake.answer = [](const FakeCatalogue::PageCall &) -> std::optional<Result<FilmPage>> {
        // The end is judged by the 37 rows sent, not by the 30 films the filter kept. After that,
        // loadMore() sends no request.
        return pageOf(someFilms(u"f"_s, 30), 37, 37);
    };
    runTask(m.reload());
    EXPECT_EQ(fake.pages.size(), 1);
    EXPECT_TRUE(m.paging().reachedEnd());
    EXPECT_EQ(m.paging().total(), 37);
    runTask(m.loadMore());
    EXPECT_EQ(fake.pages.size(), 1);
}

TEST_F(PagingTest, FullPagesEndAtTheOffsetLimit)
{
    AppModel &m = build();
    fake.answer = [](const FakeCatalogue::PageCall &call) -> std::optional<Result<FilmPage>> {
        // The total of 50000 lies far beyond the offset limit, so neither it nor a short page can
        // be what ends this list.
        return pageOf(someFilms(u"f"_s, 150, call.query.offset), 150, 50000);
    };
    runTask(m.reload());
    // One page of 150 films already exceeds forty, so each load sends one request. The bound of
    // 100 keeps the loop finite should the end not come.
    while (!m.paging().reachedEnd() && fake.pages.size() < 100)
        runTask(m.loadMore());
    // 66 pages reach 9900, still below the limit; the 67th brings the offset to 10050.
    EXPECT_EQ(fake.pages.size(), 67);
    // Index 65 is the 66th page: 65 * 150 = 9750.
    EXPECT_EQ(fake.pages.at(65)->query.offset, 9750);
    EXPECT_EQ(fake.pages.last()->query.offset, 9900);
    EXPECT_EQ(m.paging().films().size(), 67 * 150);
}

TEST_F(PagingTest, APageOfListedFilmsStillMovesTheOffset)
{
    AppModel &m = build();
    // The service keeps sending the same films (and once a film twice within a page).
    fake.answer = [](const FakeCatalogue::PageCall &call) -> std::optional<Result<FilmPage>> {
        // Each page holds the same 20 ids, and the first one 21 entries with one id twice. Nothing
        // new comes after the first page, so the load runs on to its six requests. If the offset
        // stood still, it would ask for the same page six times.
        QList<Film> films = someFilms(u"f"_s, 20);
        if (call.query.offset == 0)
            films.append(films.first());
        return pageOf(films, 150);
    };
    runTask(m.reload());
    EXPECT_EQ(offsetsAsked(), (QList<int>{0, 150, 300, 450, 600, 750}));
    EXPECT_EQ(m.paging().films().size(), 20);
    EXPECT_TRUE(unique(m.paging().films()));
}

TEST_F(PagingTest, OwnPagesAndNoPageLoadNothing)
{
    AppModel &m = build();
    for (const std::optional<SidebarItem> page : {std::optional(SidebarItem::downloads),
                                                  std::optional(SidebarItem::library),
                                                  std::optional<SidebarItem>()}) {
        m.browsing().setSidebar(page);
        // Counts changes, so even a loading state that is switched on and off again within the
        // call would be noticed.
        QSignalSpy loading(&m.paging(), &Paging::isLoadingChanged);
        runTask(m.reload());
        runTask(m.loadMore());
        EXPECT_TRUE(fake.pages.isEmpty());
        EXPECT_FALSE(m.paging().isLoading());
        EXPECT_EQ(loading.count(), 0);
    }
}

TEST_F(PagingTest, FailuresShowTheirMessageUnlessCancelled)
{
    AppModel &m = build();
    fake.answer = [](const FakeCatalogue::PageCall &call) -> std::optional<Result<FilmPage>> {
        // The first page counts and moves the offset to 150; the request there fails as cancelled,
        // which leaves no message and does not move the offset.
        if (call.query.offset == 0)
            return pageOf(someFilms(u"f"_s, 10), 150);
        return netError(NetCode::Cancelled);
    };
    runTask(m.reload());
    EXPECT_EQ(m.paging().films().size(), 10);
    EXPECT_FALSE(m.paging().errorText());
    EXPECT_EQ(fake.pages.size(), 2); // no request after the failed one

    fake.answer = [](const FakeCatalogue::PageCall &) -> std::optional<Result<FilmPage>> {
        return MediathekError::server(u"Query invalid"_s);
    };
    runTask(m.loadMore());
    ASSERT_TRUE(m.paging().errorText());
    EXPECT_EQ(*m.paging().errorText(), MediathekError::server(u"Query invalid"_s).message);
    EXPECT_EQ(m.paging().films().size(), 10); // the films loaded before stay

    // The next load asks again from the same offset; its success takes the message away.
    fake.answer = [](const FakeCatalogue::PageCall &call) -> std::optional<Result<FilmPage>> {
        // The ids start at 100 + 150 = 250 and so miss the ten listed ones: 10 + 50 = 60.
        return pageOf(someFilms(u"f"_s, 50, 100 + call.query.offset), 150);
    };
    runTask(m.loadMore());
    EXPECT_EQ(fake.pages.last()->query.offset, 150);
    EXPECT_FALSE(m.paging().errorText());
    EXPECT_EQ(m.paging().films().size(), 60);
}

TEST_F(PagingTest, AStaleAnswerAfterAReloadChangesNothing)
{
    AppModel &m = build();
    fake.honourCancel = false; // let the old answer really arrive
    startReload(m);
    ASSERT_EQ(fake.waiting(), 1);
    // Keeps hold of the first request, to answer it after the second has taken over.
    const auto old = fake.pages.at(0);
    startReload(m);
    ASSERT_EQ(fake.waiting(), 2);
    EXPECT_TRUE(old->cancelled); // a reload aborts the requests of the generation before
    EXPECT_TRUE(m.paging().isLoading());

    // These 50 films belong to the earlier generation and are dropped; only the newer load may
    // fill the list or end the loading state.
    old->respond(pageOf(someFilms(u"old"_s, 50), 150));
    EXPECT_TRUE(m.paging().films().isEmpty());
    EXPECT_TRUE(m.paging().isLoading()); // still the newer load's
    EXPECT_EQ(fake.pages.size(), 2); // the old load asks no further

    // The load goes on inside respond(), so the results can be checked right after it without
    // waiting.
    fake.pages.at(1)->respond(pageOf(someFilms(u"new"_s, 50), 150));
    EXPECT_EQ(m.paging().films().size(), 50);
    EXPECT_EQ(m.paging().films().first().id, u"new0"_s);
    EXPECT_FALSE(m.paging().isLoading());
}

TEST_F(PagingTest, TwoLoadsOnAnEmptyListListEachFilmOnce)
{
    AppModel &m = build();
    startLoad(m);
    startLoad(m); // a running load on an empty list does not hold a second one back
    ASSERT_EQ(fake.waiting(), 2);
    EXPECT_EQ(offsetsAsked(), (QList<int>{0, 0}));

    // Answered out of order; the first page has films, the second the same ones and more.
    fake.pages.at(1)->respond(pageOf(someFilms(u"f"_s, 60), 150));
    EXPECT_EQ(m.paging().films().size(), 60);
    EXPECT_TRUE(m.paging().isLoading()); // the other load still runs
    fake.pages.at(0)->respond(pageOf(someFilms(u"f"_s, 70), 150));
    EXPECT_FALSE(m.paging().isLoading());
    EXPECT_EQ(m.paging().films().size(), 70);
    EXPECT_TRUE(unique(m.paging().films()));

    // The page was counted once: the next load asks for the page after it.
    fake.answer = [](const FakeCatalogue::PageCall &) -> std::optional<Result<FilmPage>> {
        // Ten rows are a short page, so this load ends after one request. Had both answers moved
        // the offset, that request would ask for 300 instead of 150.
        return pageOf({}, 10, 160);
    };
    runTask(m.loadMore());
    EXPECT_EQ(fake.pages.last()->query.offset, 150);
}

TEST_F(PagingTest, ACancelledLoadOnlyEndsItsLoading)
{
    AppModel &m = build();
    CancelToken cancel;
    startReload(m, cancel);
    ASSERT_EQ(fake.waiting(), 1);
    EXPECT_TRUE(m.paging().isLoading());
    // The load was given a copy of the token, and cancelling this one still reaches it, as copies
    // share their state.
    cancel.cancel();
    EXPECT_TRUE(fake.pages.at(0)->cancelled);
    EXPECT_FALSE(m.paging().isLoading());
    EXPECT_FALSE(m.paging().errorText());
    EXPECT_TRUE(m.paging().films().isEmpty());

    // The same generation loads again from where it stood.
    fake.answer = [](const FakeCatalogue::PageCall &) -> std::optional<Result<FilmPage>> {
        // Forty films are just enough to end the load, so the request at offset 0 stays the last
        // one.
        return pageOf(someFilms(u"f"_s, 40), 150);
    };
    runTask(m.loadMore());
    EXPECT_EQ(fake.pages.last()->query.offset, 0);
    EXPECT_EQ(m.paging().films().size(), 40);
}

TEST_F(PagingTest, ShelvesAreReadOnePageOfOneHundredFiftyAtATime)
{
    AppModel &m = build();
    fake.answer = [](const FakeCatalogue::PageCall &call) -> std::optional<Result<FilmPage>> {
        // Shelf pages count from 1, so offset 300 is page 300 / 150 + 1 = 3. The rows add up to
        // the total: 150 + 150 + 90 = 390.
        const int rows = call.page < 3 ? 150 : 90;
        return pageOf(someFilms(u"ia"_s, 5, call.page * 10), rows, 390);
    };
    m.browsing().setSidebar(SidebarItem::iaNoir);
    m.browsing().setSearchText(u"dark city"_s);
    runTask(m.reload());
    // Five films are far below forty, yet a shelf load stops after one page. That is why it takes
    // three loads to reach the third.
    runTask(m.loadMore());
    EXPECT_FALSE(m.paging().reachedEnd());
    runTask(m.loadMore()); // offset 300
    ASSERT_EQ(fake.pages.size(), 3);
    const auto &third = *fake.pages.at(2);
    EXPECT_EQ(third.shelf.id, u"iaNoir"_s);
    EXPECT_EQ(third.search, u"dark city"_s);
    EXPECT_EQ(third.page, 3);
    EXPECT_EQ(third.rows, 150);
    // Only 90 rows came: the end, though the offset moved on by a whole page.
    EXPECT_TRUE(m.paging().reachedEnd());
    EXPECT_EQ(m.paging().films().size(), 15);
    EXPECT_EQ(m.paging().total(), 390);
    runTask(m.loadMore());
    EXPECT_EQ(fake.pages.size(), 3);
}

TEST_F(PagingTest, ReloadEmptiesTheListAndItsSelection)
{
    AppModel &m = build();
    fake.answer = [](const FakeCatalogue::PageCall &) -> std::optional<Result<FilmPage>> {
        // With 37 rows the first load reaches the end and sets the total to 37, so there is
        // something for the second reload to reset.
        return pageOf(someFilms(u"f"_s, 45), 37, 37);
    };
    runTask(m.reload());
    m.selection().setSelectedFilms({u"f1"_s});
    // Without an answer function the request is held, and the emptied list can be seen before new
    // films come.
    fake.answer = nullptr;
    startReload(m);
    EXPECT_TRUE(m.paging().films().isEmpty());
    EXPECT_TRUE(m.selection().selectedFilms().isEmpty());
    EXPECT_FALSE(m.paging().reachedEnd());
    EXPECT_EQ(m.paging().total(), 0);
    EXPECT_EQ(fake.pages.last()->query.offset, 0);
}

namespace {

// Adds the HTTP server to the paging fixture. A test must still point the endpoints at it and set
// liveCatalogue before build().
class LivePagingTest : public PagingTest {
protected:
    FakeHttpServer server;
};

} // namespace

TEST_F(LivePagingTest, PagesBothServicesOverHttp)
{
    AppContext context = makeContext();
    context.endpoints = Endpoints::allAt(server.url());
    context.ffmpeg.reset();
    liveCatalogue = true;
    AppModel &m = build(context);

    // Three rows are a short page, which explains both the single request and the end of the list.
    server.on(u"/api/query"_s, FakeHttpServer::Reply::json(mediathekAnswer(someFilms(u"live"_s, 3))));
    runTask(m.reload());
    EXPECT_EQ(m.paging().films().size(), 3);
    EXPECT_TRUE(m.paging().reachedEnd()); // fewer than 150 rows
    EXPECT_EQ(server.count(u"/api/query"_s), 1);

    server.on(u"/advancedsearch.php"_s, FakeHttpServer::Reply::json(fixture("archive", "search-noir.json")));
    m.browsing().setSidebar(SidebarItem::iaNoir);
    runTask(m.reload());
    EXPECT_FALSE(m.paging().films().isEmpty());
    EXPECT_EQ(m.paging().films().first().channel, InternetArchive::channel);
    EXPECT_FALSE(m.paging().errorText());

    // Takes the place of the good answer on the same path. The status 503 has to reach the user as
    // the archive's own message for it.
    server.on(u"/advancedsearch.php"_s, FakeHttpServer::Reply::text("busy", 503));
    runTask(m.reload());
    ASSERT_TRUE(m.paging().errorText());
    EXPECT_EQ(*m.paging().errorText(), ArchiveError::status(503).message);
}
