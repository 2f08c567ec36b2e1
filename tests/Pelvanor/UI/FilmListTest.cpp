/*
 * Exercises the FilmList widget from outside: changes go in through the AppModel's browsing state
 * or the widget's own controls, and the checks read the requests recorded in fake.pages, the
 * paging state and the texts shown. Tests of automatic loading show the list; others keep an
 * unshown one called idle and set the model's state themselves. Loading is asynchronous, so steps
 * wait for a request count or a state before they check it. A window test at the end covers the
 * heading and the toolbar as the list moves in and out of the window.
 */
#include "Pelvanor/UI/FilmDetail.h"
#include "Pelvanor/UI/FilmList.h"
#include "Pelvanor/UI/FilmListModel.h"
#include "Pelvanor/UI/FilmListRow.h"
#include "Pelvanor/UI/ViewTask.h"

#include "WindowFixture.h"
#include "model/ModelFixture.h"
#include "support/RunTask.h"

#include <QActionGroup>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QStringList texts(const QMenu &menu)
{
    QStringList out;
    for (const QAction *a : menu.actions())
        out << a->text();
    return out;
}

// Compares the whole text, so "ARD" does not find "ARD und ZDF". Gives nullptr when nothing
// matches, which callers have to check before they use the action.
QAction *item(const QList<QAction *> &items, const QString &text)
{
    for (QAction *a : items) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

class FilmListTest : public ModelTest {
protected:
    void TearDown() override
    {
        // The list was built on the fixture's AppModel, so it goes first; the other order could
        // leave a widget that refers to a model already torn down.
        list.reset();
        ModelTest::TearDown();
    }

    // Every request answered at once with `perRequest` new films (the service "sent" a full page),
    // `total` hits in all.
    void answerPages(int perRequest = 150, qint64 total = 5000)
    {
        fake.answer = [this, perRequest, total](const FakeCatalogue::PageCall &call) -> std::optional<Result<FilmPage>> {
            // Ids count on from what was served, not from the offset, so a reload from offset 0
            // brings new ids as well.
            const int from = m_served;
            m_served += perRequest;
            // What the service claims to have sent is separate from the films handed over. With a
            // total of 1200, offset 0 gives 150 sent even if perRequest is 5; with a total of 3 it
            // gives 3, which ends the list after one request.
            const qint64 sent = call.query.offset + 150 >= total ? total - call.query.offset : 150;
            return pageOf(someFilms(u"f"_s, perRequest, from), sent, total);
        };
    }

    FilmList &show(AppModel &m, int height = 600)
    {
        // The height decides whether the paging row is in sight after the first load, and so
        // whether the list goes on loading by itself.
        list = std::make_unique<FilmList>(m);
        list->resize(420, height);
        list->show();
        return *list;
    }

    // Shows the list and waits for its first load.
    FilmList &showLoaded(AppModel &m, int height = 600)
    {
        show(m, height);
        // EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in
        // a function that returns a reference. After a timeout the test therefore runs on with an
        // unloaded list.
        EXPECT_TRUE(waitUntil([&] { return !m.paging().films().isEmpty() && !m.paging().isLoading(); }));
        return *list;
    }

    // In viewport coordinates, as visualRect gives them, so mouse events at this point must be
    // sent to the viewport and not to the view.
    QPoint rowCentre(int row) const
    {
        return list->view()->visualRect(list->listModel()->index(row)).center();
    }

    std::unique_ptr<FilmList> list;

private:
    int m_served = 0;
};

TEST_F(FilmListTest, TypedSearchReloadsOnceAfterThePauseAndAClearedFieldAtOnce)
{
    // Three hits in all fit into one request, so in this test the number of recorded pages equals
    // the number of loads.
    answerPages(3, 3);
    AppModel &m = build();
    showLoaded(m);
    ASSERT_EQ(fake.pages.size(), 1);

    QLineEdit *field = list->searchField();
    EXPECT_EQ(field->placeholderText(), u"Titel oder Thema"_s);
    field->setText(u"a"_s);
    field->setText(u"ab"_s);
    field->setText(u"abc"_s);
    EXPECT_EQ(m.browsing().searchText(), u"abc"_s);
    EXPECT_EQ(fake.pages.size(), 1); // nothing before the pause

    // One more request for three edits, and it carries the last text: each edit replaced the
    // waiting run before it.
    ASSERT_TRUE(waitUntil([&] { return fake.pages.size() == 2; }));
    EXPECT_EQ(fake.pages[1]->query.search, u"abc"_s);

    // An emptied field reloads without the pause, however long it is.
    list->setSearchPause(1h);
    field->clear();
    ASSERT_TRUE(waitUntil([&] { return fake.pages.size() == 3; }));
    EXPECT_EQ(fake.pages[2]->query.search, QString());
    // The runs for "a" and "ab" were cancelled: by now they would have asked too.
    EXPECT_EQ(fake.pages.size(), 3);
}

TEST_F(FilmListTest, SenderChangeCancelsTheWaitingReload)
{
    answerPages(3, 3);
    AppModel &m = build();
    showLoaded(m);
    // An hour's pause keeps the search's reload waiting for certain, so the token is taken from a
    // run that has not asked yet.
    list->setSearchPause(1h);
    m.browsing().setSearchText(u"Tatort"_s);
    // Kept here so that the cancellation of this run can still be checked once another load has
    // taken its place.
    const CancelToken waiting = list->loadTask()->token();
    ASSERT_FALSE(waiting.isCancelled());

    // Shortened before the next change, so that the new load cannot inherit the hour whichever way
    // it starts.
    list->setSearchPause(1ms);
    m.browsing().setSenders(SenderGroup::ard);
    EXPECT_TRUE(waiting.isCancelled());
    ASSERT_TRUE(waitUntil([&] { return fake.pages.size() == 2; }));
    EXPECT_EQ(fake.pages[1]->query.senders, SenderGroup::ard);
    // The text of the cancelled run is not lost: the query is built from the browsing state as it
    // stands when the load starts.
    EXPECT_EQ(fake.pages[1]->query.search, u"Tatort"_s);

    // A page change reloads at once too, the newest query only.
    m.browsing().setSearchText(QString());
    m.browsing().setSidebar(SidebarItem::krimi);
    // Clearing the search and changing the page are two changes but must end in one request that
    // holds both.
    ASSERT_TRUE(waitUntil([&] { return fake.pages.size() == 3; }));
    EXPECT_EQ(fake.pages[2]->query.category.id, u"krimi"_s);
    EXPECT_EQ(fake.pages[2]->query.search, QString());
}

TEST_F(FilmListTest, HideAccessSettingIsPartOfTheLoadAndReloads)
{
    answerPages(3, 3);
    AppModel &m = build();
    showLoaded(m);
    // The setting is the last part of the load key, after the browsing's query key. A change of
    // the setting alone therefore makes a new key and so a new load.
    EXPECT_TRUE(list->loadKey().endsWith(u"|true"_s)) << list->loadKey().toStdString();
    EXPECT_TRUE(fake.pages[0]->hideAccessVersions);

    m.context().settings().setValue<Setting::hideAccessVersions>(false);
    ASSERT_TRUE(waitUntil([&] { return fake.pages.size() == 2; }));
    EXPECT_FALSE(fake.pages[1]->hideAccessVersions);
    EXPECT_EQ(list->loadKey(), m.browsing().queryKey() + u"|false"_s);
}

TEST_F(FilmListTest, RetryAndReloadLoadTheSameQueryAgain)
{
    AppModel &m = build();
    // Kept as the answer until it is replaced, so a second request would fail in the same way and
    // the error state stays put until the button is clicked.
    fake.answer = [](const FakeCatalogue::PageCall &) -> std::optional<Result<FilmPage>> {
        return Error{Error::Domain::Mediathek, 0, u"Die Suche antwortet mit Fehler 503."_s};
    };
    show(m);
    ASSERT_TRUE(waitUntil([&] { return list->emptyState() == FilmList::Empty::error; }));
    EXPECT_EQ(list->emptyView()->content().description, u"Die Suche antwortet mit Fehler 503."_s);

    // Replaced before the click, so that the retry finds the new answer as soon as it asks.
    answerPages(3, 3);
    list->emptyView()->button()->click();
    // Two requests in all: the failed one and the retry. The list did not try again by itself in
    // between.
    ASSERT_TRUE(waitUntil([&] { return fake.pages.size() == 2 && !m.paging().films().isEmpty(); }));
    EXPECT_EQ(list->emptyState(), FilmList::Empty::none);

    EXPECT_EQ(list->reloadAction()->text(), u"Neu laden"_s);
    EXPECT_EQ(list->reloadAction()->toolTip(), u"Liste neu laden (Strg+R)"_s);
    list->reloadAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return fake.pages.size() == 3; }));
    // Reloading starts from the top of the list instead of asking for what follows the films
    // already there.
    EXPECT_EQ(fake.pages[2]->query.offset, 0);
    EXPECT_EQ(fake.pages[2]->query.category.id, fake.pages[1]->query.category.id);
}

TEST_F(FilmListTest, EmptyStatesInTheirOrder)
{
    AppModel &m = build();
    // Not shown: no load task interferes with the state set here.
    FilmList idle(m);
    struct Case {
        const char *name;
        bool films;
        std::optional<QString> error;
        bool loading;
        QString search;
        Archive archive;
        std::optional<SidebarItem> page;
        FilmList::Empty expected;
        QString label;
        QString description;
        QString symbol;
    };
    const QString mediathekNothing = u"Für diese Sender steht in der Kategorie nichts in der Liste."_s;
    // Several conditions hold at once in some rows, to pin down which one wins. The first has an
    // error, a running load and a search text, and shows the error; the second has the same error
    // but also films, and shows no empty state. Without either, loading comes before "no hits",
    // and "no hits" before "nothing". A search of a single space still counts as a search.
    const Case cases[] = {
        {"error before all", false, u"kaputt"_s, true, u"x"_s, Archive::mediathek, SidebarItem::krimi,
         FilmList::Empty::error, u"Die Suche ist nicht erreichbar"_s, u"kaputt"_s, u"wifi.exclamationmark"_s},
        {"films hide an error", true, u"kaputt"_s, false, {}, Archive::mediathek, SidebarItem::krimi,
         FilmList::Empty::none, {}, {}, {}},
        {"loading before no hits", false, {}, true, u"x"_s, Archive::mediathek, SidebarItem::krimi,
         FilmList::Empty::searching, u"Mediathek wird durchsucht"_s, {}, {}},
        {"loading the archive", false, {}, true, {}, Archive::internetArchive, SidebarItem::iaNoir,
         FilmList::Empty::searching, u"Internet Archive wird durchsucht"_s, {}, {}},
        {"loading more under films", true, {}, true, {}, Archive::mediathek, SidebarItem::krimi,
         FilmList::Empty::none, {}, {}, {}},
        {"blank search counts", false, {}, false, u" "_s, Archive::mediathek, SidebarItem::krimi,
         FilmList::Empty::noHits, u"Keine Treffer für „ “"_s, {}, u"magnifyingglass"_s},
        {"nothing in a category", false, {}, false, {}, Archive::mediathek, SidebarItem::krimi,
         FilmList::Empty::nothing, u"Keine Sendungen"_s, mediathekNothing, symbol(SidebarItem::krimi)},
        {"nothing on a shelf", false, {}, false, {}, Archive::internetArchive, SidebarItem::iaNoir,
         FilmList::Empty::nothing, u"Keine Sendungen"_s, u"In dieser Sammlung steht nichts."_s,
         symbol(SidebarItem::iaNoir)},
        {"nothing without a page", false, {}, false, {}, Archive::mediathek, std::nullopt, FilmList::Empty::nothing,
         u"Keine Sendungen"_s, mediathekNothing, u"film"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m.browsing().setArchive(c.archive);
        m.browsing().setSidebar(c.page);
        // The paging brought there through the catalogue: the films listed with more to come, a
        // load that failed, then one that waits for its answer.
        const QList<Film> listed = c.films ? someFilms(u"e"_s, 2) : QList<Film>{};
        // The end is left open, since loadMore has something to ask for only while more can come.
        listFilms(listed, 0, true);
        if (c.error)
            answerAtOnce(Error{Error::Domain::Mediathek, 0, *c.error}, [&] { return m.loadMore(); });
        if (c.loading)
            m.loadMore();
        // These three checks guard the setup. State left over from the previous case would
        // otherwise look like a wrong choice of empty state.
        ASSERT_EQ(m.paging().films(), listed);
        ASSERT_EQ(m.paging().errorText(), c.error);
        ASSERT_EQ(m.paging().isLoading(), c.loading);
        m.browsing().setSearchText(c.search);
        EXPECT_EQ(idle.emptyState(), c.expected);
        // isHidden and not isVisible: the list itself is never shown, so isVisible would be false
        // in every case, while isHidden reports what was set on the empty view itself.
        EXPECT_EQ(idle.emptyView()->isHidden(), c.expected == FilmList::Empty::none);
        if (c.expected == FilmList::Empty::none)
            continue;
        const EmptyContent::Content &shown = idle.emptyView()->content();
        EXPECT_EQ(shown.label, c.label);
        // Cases without a description leave it unchecked, so this does not claim that the view
        // shows none.
        if (!c.description.isEmpty()) {
            EXPECT_EQ(shown.description, c.description);
        }
        EXPECT_EQ(shown.symbol, c.symbol);
        EXPECT_EQ(shown.busy, c.expected == FilmList::Empty::searching);
        // Of these states the error alone offers a button, the one that the retry test clicks.
        EXPECT_EQ(shown.button.isEmpty(), c.expected != FilmList::Empty::error);
    }
}

TEST_F(FilmListTest, SubtitleNamesTheSourceAndCountsInTheUsersDigits)
{
    // A default-constructed QLocale is the current default. It is kept to be put back at the end,
    // because setDefault acts on the whole process and would change the digits in later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    AppModel &m = build();
    FilmList idle(m);
    QSignalSpy headings(&idle, &FilmList::headingChanged);
    struct Case {
        Archive archive;
        std::optional<SidebarItem> page;
        SenderGroup senders;
        int films;
        qint64 total;
        bool end;
        QString expected;
    };
    // Before the end the subtitle shows loaded and total: 150 of 2345 becomes "150 von 2.345". A
    // total of 9999 is shown as it is, 10000 as "über 10.000". At the end the loaded count stands
    // alone, so 1200 films give "1.200 Sendungen" even with a total of 10000, and one film takes
    // the singular. With nothing loaded the source stands alone. The children's page and the
    // Internet Archive name their own source whatever senders are chosen.
    const Case cases[] = {
        {Archive::mediathek, SidebarItem::spielfilme, SenderGroup::both, 0, 0, false, u"ARD und ZDF"_s},
        {Archive::mediathek, SidebarItem::spielfilme, SenderGroup::both, 150, 2345, false,
         u"ARD und ZDF · 150 von 2.345"_s},
        {Archive::mediathek, SidebarItem::krimi, SenderGroup::ard, 1, 1, true, u"ARD · 1 Sendung"_s},
        {Archive::mediathek, SidebarItem::krimi, SenderGroup::all, 300, 9999, false, u"Alle Sender · 300 von 9.999"_s},
        {Archive::mediathek, SidebarItem::krimi, SenderGroup::all, 300, 10000, false,
         u"Alle Sender · 300 von über 10.000"_s},
        {Archive::mediathek, SidebarItem::krimi, SenderGroup::all, 1200, 10000, true, u"Alle Sender · 1.200 Sendungen"_s},
        {Archive::mediathek, SidebarItem::kinder, SenderGroup::arte, 12, 40, false, u"KiKA und ZDFtivi · 12 von 40"_s},
        {Archive::mediathek, std::nullopt, SenderGroup::alpine, 0, 0, false, u"ORF und SRF"_s},
        {Archive::internetArchive, SidebarItem::iaFilme, SenderGroup::zdf, 87, 87, true,
         u"Internet Archive · 87 Sendungen"_s},
    };
    for (const Case &c : cases) {
        m.browsing().setArchive(c.archive);
        m.browsing().setSidebar(c.page);
        m.browsing().setSenders(c.senders);
        listFilms(someFilms(u"n"_s, c.films), c.total, !c.end);
        ASSERT_EQ(m.paging().total(), c.page ? c.total : 0);
        // Checks the setup: the flag decides between the two forms of the count, so a wrong one
        // would blame the subtitle.
        ASSERT_EQ(m.paging().reachedEnd(), c.end);
        EXPECT_EQ(idle.subtitle(), c.expected);
        EXPECT_EQ(idle.title(), c.page ? title(*c.page) : QString());
    }
    EXPECT_FALSE(headings.isEmpty());
    QLocale::setDefault(before);
}

TEST_F(FilmListTest, ArchiveMenuPicksArchiveAndSenders)
{
    AppModel &m = build();
    FilmList idle(m);
    QMenu *menu = idle.archiveMenu();
    const QList<QAction *> items = menu->actions();
    // Looks the entries up by their titles. A missing one comes back as nullptr, which the first
    // loop below catches before the later loops use the pointers.
    const auto senderItems = [&] {
        QList<QAction *> out;
        for (SenderGroup g : allSenderGroups)
            out << item(items, title(g));
        return out;
    };
    EXPECT_EQ(idle.archiveButton()->text(), u"Archiv: Mediatheken"_s);
    EXPECT_EQ(idle.archiveButton()->toolTip(), u"Archiv wechseln und Sender wählen"_s);
    QAction *mediathek = item(items, u"Mediatheken: ARD, ZDF, ORF, SRF und ARTE"_s);
    QAction *archive = item(items, u"Internet Archive: Englischsprachige Filmklassiker, frei zum Laden"_s);
    // Both are dereferenced from here on, so a changed menu text must stop the test instead of
    // crashing it.
    ASSERT_TRUE(mediathek && archive);
    EXPECT_TRUE(mediathek->isChecked());
    for (QAction *a : senderItems()) {
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->isVisible() && a->isEnabled());
    }
    EXPECT_TRUE(item(items, u"ARD und ZDF"_s)->isChecked());

    item(items, u"ARD"_s)->trigger();
    EXPECT_EQ(m.browsing().senders(), SenderGroup::ard);
    EXPECT_TRUE(item(items, u"ARD"_s)->isChecked());

    // The children's page brings its own channels.
    m.browsing().setSidebar(SidebarItem::kinder);
    EXPECT_EQ(idle.subtitle(), u"KiKA und ZDFtivi"_s);
    // On the children's page the senders stay visible but cannot be chosen. In the Internet
    // Archive, further down, they disappear.
    for (QAction *a : senderItems())
        EXPECT_TRUE(a->isVisible() && !a->isEnabled()) << a->text().toStdString();

    archive->trigger();
    EXPECT_EQ(m.browsing().archive(), Archive::internetArchive);
    // Switching the archive also moves the sidebar, to a page that belongs to the new archive.
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::iaFilme);
    EXPECT_EQ(idle.archiveButton()->text(), u"Archiv: Internet Archive"_s);
    EXPECT_TRUE(archive->isChecked() && !mediathek->isChecked());
    for (QAction *a : senderItems())
        EXPECT_FALSE(a->isVisible()) << a->text().toStdString();
}

TEST_F(FilmListTest, PagingRowLoadsTheNextPageWhenScrolledIntoSight)
{
    answerPages();
    AppModel &m = build();
    // At 400 pixels 150 rows do not fit, so the paging row starts out of sight. In a list tall
    // enough to show it, the next page would load without scrolling and the count below would be
    // wrong.
    showLoaded(m, 400);
    ASSERT_EQ(m.paging().films().size(), 150);
    EXPECT_EQ(fake.pages.size(), 1);
    EXPECT_FALSE(list->pagingRowVisible());

    list->view()->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return m.paging().films().size() == 300; }));
    // The second request begins where the first page of 150 ended.
    EXPECT_EQ(fake.pages[1]->query.offset, 150);
    // The new films pushed the row out of sight again: nothing more loads by itself.
    ASSERT_TRUE(waitUntil([&] { return !list->pagingRowVisible() && !list->isPaging(); }));
    // One scroll brings one page. A list that failed to notice that the row had left the view
    // would go on asking.
    EXPECT_EQ(fake.pages.size(), 2);
}

TEST_F(FilmListTest, PagingGoesOnWhileTheRowStaysInSightAndStopsAtTheEnd)
{
    // Few new films per request: one load does not fill a tall list.
    answerPages(5, 1200);
    AppModel &m = build();
    show(m, 1800);
    ASSERT_TRUE(waitUntil([&] {
        // One load makes at most requestsPerLoad requests of 5 films, so a larger count shows that
        // the list began another load by itself.
        return m.paging().films().size() > qsizetype(Paging::requestsPerLoad) * 5 && !list->pagingRowVisible()
            && !m.paging().isLoading();
    })) << m.paging().films().size();
    const QRect viewport = list->view()->viewport()->rect();
    // Paging may stop only once the films reach the lower edge of the viewport, so the bottom of
    // the last film lies at or below it.
    EXPECT_GE(list->view()->visualRect(list->listModel()->index(int(m.paging().films().size()) - 1)).bottom(),
              viewport.bottom());

    // At the end the paging row and its spinner go.
    list->view()->scrollToBottom();
    // 1200 hits at 150 sent per request make eight requests and 40 films. The limit of ten
    // requests ends the wait if the list goes on asking beyond that.
    ASSERT_TRUE(waitUntil([&] { return m.paging().reachedEnd() || fake.pages.size() > 10; }, 20'000));
    if (!m.paging().reachedEnd()) {
        // Scrolls again after each load, since new rows push the paging row out of sight. The
        // limit of 100 rounds keeps the loop finite if the end never comes, and the assertion
        // after it then fails.
        for (int i = 0; i < 100 && !m.paging().reachedEnd(); ++i) {
            list->view()->scrollToBottom();
            waitUntil([&] { return !m.paging().isLoading() && !list->isPaging(); });
        }
    }
    ASSERT_TRUE(m.paging().reachedEnd());
    ASSERT_TRUE(waitUntil([&] { return !list->listModel()->hasPagingRow() && !list->pagingRowVisible(); }));
    EXPECT_FALSE(list->isPaging());
}

TEST_F(FilmListTest, ContextMenuOffersLoadingAndTheWholeSeries)
{
    AppModel &m = build();
    QList<Film> films = someFilms(u"c"_s, 3);
    // Makes c1 a film whose title lacks its series topic. c0 stays as someFilms made it and gets
    // no series entry in its menu.
    films[1].topic = u"Tatort"_s;
    films[1].title = u"Stille Wasser"_s;
    listFilms(films);
    FilmList idle(m);

    auto one = idle.contextMenu({u"c1"_s});
    ASSERT_TRUE(one);
    EXPECT_EQ(texts(*one), (QStringList{u"Laden"_s, u"Alles von „Tatort“ laden …"_s}));
    // Triggered directly, without opening the menu, which would block the test until it was
    // closed.
    one->actions()[0]->trigger();
    ASSERT_EQ(enqueued.size(), 1);
    EXPECT_EQ(enqueued[0].film.id, u"c1"_s);
    one->actions()[1]->trigger();
    ASSERT_TRUE(waitUntil([&] { return fake.series.size() == 1; }));
    // The series request takes the clicked film as its pattern and goes to the catalogue, so it
    // arrives later than the direct download above.
    EXPECT_EQ(fake.series[0]->like.id, u"c1"_s);

    auto plain = idle.contextMenu({u"c0"_s});
    EXPECT_EQ(texts(*plain), QStringList{u"Laden"_s});

    // Four ids but three films: the id that is not listed is left out of both the count and the
    // download.
    auto three = idle.contextMenu({u"c2"_s, u"c0"_s, u"c1"_s, u"gone"_s});
    EXPECT_EQ(texts(*three), QStringList{u"3 Sendungen laden"_s});
    enqueued.clear();
    three->actions()[0]->trigger();
    ASSERT_EQ(enqueued.size(), 3);
    EXPECT_EQ(enqueued[0].film.id, u"c0"_s); // list order
    EXPECT_EQ(enqueued[2].film.id, u"c2"_s);

    // With no listed film among the ids there is no menu at all, so callers must expect null.
    EXPECT_EQ(idle.contextMenu({u"gone"_s}), nullptr);
    EXPECT_EQ(idle.contextMenu({}), nullptr);
}

TEST_F(FilmListTest, ClickedRowOrItsSelectionIsActedOnAndDoubleClickDownloads)
{
    fake.answer = [](const FakeCatalogue::PageCall &) -> std::optional<Result<FilmPage>> {
        return pageOf(someFilms(u"d"_s, 4), 4, 4);
    };
    AppModel &m = build();
    showLoaded(m);
    m.selection().setSelectedFilms({u"d1"_s, u"d2"_s});

    // A point on a selected row stands for the whole selection, one on an unselected row for that
    // row alone, and one below the last row for nothing.
    EXPECT_EQ(list->actedOn(rowCentre(2)), (QSet<QString>{u"d1"_s, u"d2"_s}));
    EXPECT_EQ(list->actedOn(rowCentre(0)), QSet<QString>{u"d0"_s});
    // Four rows leave the lower part of a 600 pixel list empty, so a point two pixels above the
    // bottom edge hits no row.
    EXPECT_TRUE(list->actedOn(QPoint(10, list->view()->viewport()->height() - 2)).isEmpty());

    m.selection().setSelectedFilms({});
    // The first click of a double-click selects the row.
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(3));
    QTest::mouseDClick(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(3));
    // Exactly one download, although the mouse was clicked and then double-clicked on the same
    // row.
    ASSERT_EQ(enqueued.size(), 1);
    EXPECT_EQ(enqueued[0].film.id, u"d3"_s);
}

TEST_F(FilmListTest, SelectionIsTheModelsBothWays)
{
    answerPages(150, 1000);
    AppModel &m = build();
    showLoaded(m);
    QItemSelectionModel *selection = list->view()->selectionModel();
    const auto index = [&](int row) { return list->listModel()->index(row); };

    // From the view to the model: rows 2 to 4 are selected in the view and read back as film ids.
    // The next step goes the other way.
    selection->select(QItemSelection(index(2), index(4)), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(m.selection().selectedFilms(), (QSet<QString>{u"f2"_s, u"f3"_s, u"f4"_s}));

    m.selection().setSelectedFilms({u"f7"_s, u"f9"_s});
    EXPECT_EQ(selection->selectedIndexes().size(), 2);
    EXPECT_TRUE(selection->isSelected(index(7)) && selection->isSelected(index(9)));

    // Paging keeps the selection; a reload empties it.
    runTask(m.loadMore());
    ASSERT_EQ(m.paging().films().size(), 300);
    EXPECT_EQ(m.selection().selectedFilms(), (QSet<QString>{u"f7"_s, u"f9"_s}));
    EXPECT_TRUE(selection->isSelected(index(7)));
    // The paging row is no film: selecting all leaves it out.
    list->view()->selectAll();
    // 300 and not 301, because the paging row is not selectable.
    EXPECT_EQ(m.selection().selectedFilms().size(), 300);

    list->reloadAction()->trigger();
    // The third request: the first load, the loadMore and now the reload.
    ASSERT_TRUE(waitUntil([&] { return fake.pages.size() == 3; }));
    EXPECT_TRUE(m.selection().selectedFilms().isEmpty());
    // Both sides are checked, as ids left in the model could bring the selection back, or act on
    // films no longer listed.
    EXPECT_TRUE(selection->selectedIndexes().isEmpty());
}

TEST_F(FilmListTest, LoadedFilmsShowTheCheckMarkTip)
{
    fake.answer = [](const FakeCatalogue::PageCall &) -> std::optional<Result<FilmPage>> {
        return pageOf(someFilms(u"k"_s, 2), 2, 2);
    };
    AppModel &m = build();
    auto record = std::make_unique<DownloadRecord>(u"k1"_s, u"Film 1"_s, u"ARD"_s, u"Spielfilm"_s, QString(),
                                                   u"sd"_s, downloadFolder() + u"/k1.mp4"_s);
    record->setState(DownloadState::done);
    store().insert(std::move(record));
    showLoaded(m);
    // Waits until the model has taken up the finished record; before that, row 1 has no mark to
    // give a tip for.
    ASSERT_TRUE(waitUntil([&] { return list->listModel()->isLoaded(1); }));

    const auto tipAt = [&](int row) {
        const QRect r = list->view()->visualRect(list->listModel()->index(row));
        // The middle of the check mark, worked out from the row's right edge inwards with
        // FilmRow's own measures. The tip belongs to this spot, so a change in the row's layout
        // has to be followed here.
        const QPoint at(r.right() - FilmRow::hPad - FilmRow::checkSize / 2, r.center().y());
        QHelpEvent help(QEvent::ToolTip, at, list->view()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->view()->viewport(), &help);
        // The tip of row 1 may still be on the screen when row 0 is asked, so visibility alone is
        // not enough: the event must have been accepted too.
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(1), u"Schon geladen oder in Jellyfin"_s);
    EXPECT_EQ(tipAt(0), QString()); // no mark, no tip
}

TEST_F(FilmListTest, HidingCancelsTheLoadAndShowingReloadsFromTheStart)
{
    answerPages(150, 1000);
    AppModel &m = build();
    showLoaded(m);
    m.selection().setSelectedFilms({u"f1"_s});

    // Another page in the window: the list goes, a load it started is cancelled.
    fake.answer = nullptr;
    // With no answer set, the request that this starts stays open, so there is a running load for
    // hide() to cancel.
    m.browsing().setReloadCount(m.browsing().reloadCount() + 1);
    ASSERT_TRUE(waitUntil([&] { return fake.pages.size() == 2; }));
    list->hide();
    // Checked without waiting: the cancellation must have happened by the time hide() returns.
    EXPECT_TRUE(fake.pages[1]->cancelled);

    answerPages(150, 1000);
    list->show();
    ASSERT_TRUE(waitUntil([&] { return fake.pages.size() == 3 && !m.paging().films().isEmpty(); }));
    // The 150 films listed before hiding are not continued. The list starts over, and the
    // selection goes with it.
    EXPECT_EQ(fake.pages[2]->query.offset, 0);
    EXPECT_TRUE(m.selection().selectedFilms().isEmpty());
}

TEST_F(FilmListTest, WholeListsLoadWhenThePageChanges)
{
    // Answered as the sample content answers: each page's every film at once, fewer than a page.
    fake.answer = [](const FakeCatalogue::PageCall &call) -> std::optional<Result<FilmPage>> {
        // The page "alle" gives more films than the others, so the growing count awaited below can
        // come only from its own answer. The count is also reported as sent and as total, so the
        // end is reached with far fewer than 150 films.
        const int count = call.query.category.id == u"alle" ? 9 : 4;
        return pageOf(someFilms(call.query.category.id, count), count, count);
    };
    AppModel &m = build(makeContext(true));
    show(m);
    ASSERT_TRUE(waitUntil([&] { return !m.paging().films().isEmpty(); }));
    const qsizetype spielfilme = m.paging().films().size();
    m.browsing().setSidebar(SidebarItem::alle);
    ASSERT_TRUE(waitUntil([&] { return m.paging().films().size() > spielfilme; })) << m.paging().films().size();
    EXPECT_TRUE(m.paging().reachedEnd());
    EXPECT_FALSE(list->listModel()->hasPagingRow());
}

class FilmListWindowTest : public WindowTest {};

TEST_F(FilmListWindowTest, InTheWindowTheListNamesThePageAndBringsItsToolbar)
{
    fake.answer = [](const FakeCatalogue::PageCall &) -> std::optional<Result<FilmPage>> {
        return pageOf(someFilms(u"w"_s, 3), 3, 3);
    };
    AppModel &m = build();
    open(m);
    installBrowseViews(*window, m);
    // The view is owned by the window, and the cast gives null if the window holds something else.
    // The same pointer is used again after a visit to the downloads page, so the window has to
    // keep the list alive while another page is shown.
    auto *list = qobject_cast<FilmList *>(window->contentView());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(qobject_cast<FilmDetail *>(window->detailView()), nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->headingSubtitle() == u"ARD und ZDF · 3 Sendungen"; }))
        << window->headingSubtitle().toStdString();
    EXPECT_EQ(window->headingTitle(), u"Spielfilme"_s);
    EXPECT_TRUE(waitUntil([&] { return list->toolbar()->isVisible(); }));
    // The list's toolbar is placed inside the window's toolbar, so it has to be hidden when the
    // list goes, as checked next.
    EXPECT_EQ(list->toolbar()->parentWidget(), static_cast<QWidget *>(window->toolbar()));

    m.browsing().setSidebar(SidebarItem::downloads);
    EXPECT_TRUE(waitUntil([&] { return !list->toolbar()->isVisible(); }));
    EXPECT_EQ(window->headingTitle(), u"Downloads"_s);

    m.browsing().setSidebar(SidebarItem::krimi);
    // Waits for the films as well as for the title, which alone would not show that the returning
    // list has loaded its page.
    ASSERT_TRUE(waitUntil([&] { return window->headingTitle() == u"Krimis" && !m.paging().films().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return window->headingSubtitle() == u"ARD und ZDF · 3 Sendungen"; }));
    EXPECT_TRUE(waitUntil([&] { return list->toolbar()->isVisible(); }));
}

} // namespace
