/*
 * Drives the whole main window over a test model: columns and heading, the sidebar, the alerts and
 * the start-up steps. A test builds the model, opens the window on it, changes the model's
 * browsing or offers, and then looks at the widgets or at the list of downloads that were asked
 * for. Alerts are the other way round as well: a click or key in the box has to clear the value
 * that raised it. Much of this takes effect on a later turn of the event loop, so such results are
 * waited for and not read at once. Whatever the fixture takes as a switch or hook is set before
 * the model is built or the window opened.
 */
#include "Pelvanor/UI/MainWindow.h"
#include "Pelvanor/UI/Sidebar.h"

#include "WindowFixture.h"

#include "support/FakeHttpServer.h"
#include "support/SmallDisk.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Adds readable forms of the sidebar to the shared window fixture, so that a test can compare it
// as plain text.
class MainWindowTest : public WindowTest {
protected:
    // The sidebar as text: headers in brackets, a badge after the title.
    QStringList rows()
    {
        // The badge is added only when the model has one, so a row without a count is its bare
        // title: "Downloads", but "Downloads (1)" with one waiting.
        QStringList out;
        SidebarModel *m = window->sidebar()->rows();
        for (int i = 0; i < m->rowCount(); ++i) {
            const QModelIndex index = m->index(i);
            const QString text = index.data().toString();
            if (index.data(SidebarModel::HeaderRole).toBool())
                out.append(u'[' + text + u']');
            else if (const QVariant badge = index.data(SidebarModel::BadgeRole); badge.isValid())
                out.append(text + u" ("_s + badge.toString() + u')');
            else
                out.append(text);
        }
        return out;
    }

    // Empty when no row is selected, which is the state for no page.
    std::optional<SidebarItem> selectedRow()
    {
        const QModelIndexList picked = window->sidebar()->selectionModel()->selectedIndexes();
        if (picked.isEmpty())
            return std::nullopt;
        return window->sidebar()->rows()->page(picked.first().row());
    }

    // A fresh id each time, so two offers with the same films are still different offers.
    SeriesOffer seriesOf(const QList<Film> &films)
    {
        return SeriesOffer{QUuid::createUuid(), u"Kommissarin Brandt"_s, u"ZDF"_s, films};
    }
};

TEST_F(MainWindowTest, TheWindowIsNamedAndSizedAndHasThreeColumnsUnderOneToolbar)
{
    open(build());
    EXPECT_EQ(window->objectName(), u"main"_s);
    EXPECT_EQ(window->windowTitle(), u"Pelvanor"_s);
    EXPECT_EQ(window->size(), QSize(1200, 760));
    EXPECT_EQ(window->minimumSize(), QSize(900, 520));
    EXPECT_EQ(window->findChildren<QToolBar *>().size(), 1);
    ASSERT_EQ(window->splitter()->count(), 3);
    EXPECT_EQ(window->splitter()->widget(0), window->sidebar());
    EXPECT_EQ(window->splitter()->sizes().at(0), 212);
    EXPECT_EQ(window->sidebar()->minimumWidth(), 180);
    EXPECT_EQ(window->splitter()->widget(1)->minimumWidth(), 320);
    // No view has set a heading yet, so it comes from the page the window starts on.
    EXPECT_EQ(window->headingTitle(), u"Spielfilme"_s);
}

TEST_F(MainWindowTest, TheSidebarFollowsTheArchiveAndThePageBothWays)
{
    AppModel &m = build();
    open(m);
    // Watches the model through the rest of the test and aborts on an inconsistent change, such as
    // rows that come or go without the matching signals.
    QAbstractItemModelTester tester(window->sidebar()->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rows(), (QStringList{u"[Mediatheken]"_s, u"Spielfilme"_s, u"In Spielfilmlänge"_s, u"Krimis"_s, u"Serien"_s,
                                   u"Dokus"_s, u"Kinderfilme"_s, u"Alle Sendungen"_s, u"[Meine Filme]"_s, u"Downloads"_s,
                                   u"In Jellyfin"_s}));
    EXPECT_EQ(selectedRow(), SidebarItem::spielfilme);

    // Choosing a row sets the page; a header row is no page.
    const auto rowOf = [&](SidebarItem page) { return window->sidebar()->rows()->index(*window->sidebar()->rows()->row(page)); };
    // A real click in the middle of the row, so the path from the view through the selection to
    // the model is covered.
    QTest::mouseClick(window->sidebar()->viewport(), Qt::LeftButton, {},
                      window->sidebar()->visualRect(rowOf(SidebarItem::dokus)).center());
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::dokus);
    // Row 0 is the header "[Mediatheken]".
    EXPECT_FALSE(window->sidebar()->rows()->flags(window->sidebar()->rows()->index(0)) & Qt::ItemIsSelectable);

    // A shelf page switches the archive: the first section changes, "Meine Filme" stays.
    m.browsing().setSidebar(SidebarItem::iaComedy);
    EXPECT_EQ(rows(), (QStringList{u"[Internet Archive]"_s, u"Spielfilme"_s, u"Film Noir"_s, u"Sci-Fi und Horror"_s,
                                   u"Komödien"_s, u"Fernsehklassiker"_s, u"[Meine Filme]"_s, u"Downloads"_s,
                                   u"In Jellyfin"_s}));
    EXPECT_EQ(selectedRow(), SidebarItem::iaComedy);
    // No page must also clear the selected row and not leave the last one marked.
    m.browsing().setSidebar(std::nullopt);
    EXPECT_EQ(selectedRow(), std::nullopt);
}

TEST_F(MainWindowTest, TheDownloadsRowCountsWaitingAndLoadingDownloads)
{
    FakeHttpServer server;
    FakeHttpServer::Reply stall;
    // The answer never completes, so the download stays in its loading state and the count holds
    // at 1 until it is cancelled.
    stall.mode = FakeHttpServer::Reply::Mode::Stall;
    server.on(u"/stalls.mp4"_s, stall);
    // Set before the model is built.
    recordEnqueue = false; // the engine queues and starts for real
    AppModel &m = build();
    open(m);
    EXPECT_TRUE(rows().contains(u"Downloads"_s));

    Film f = film(u"a"_s, u"Kalte Spur"_s);
    f.video = server.url(u"/stalls.mp4"_s).toString();
    m.start({f}, {});
    // The engine picks up the film on later turns of the event loop, so the badge is waited for.
    ASSERT_TRUE(waitUntil([&] { return rows().contains(u"Downloads (1)"_s); }));
    m.downloads()->cancel(m.downloads()->records().first());
    EXPECT_TRUE(waitUntil([&] { return rows().contains(u"Downloads"_s); }));
}

TEST_F(MainWindowTest, TheColumnsShowTheViewsOfThePageKind)
{
    AppModel &m = build();
    open(m);
    // Plain labels stand in for the real views; the test is only about which of them the window
    // puts where.
    auto *filmList = new QLabel(u"Filme"_s);
    auto *filmDetail = new QLabel(u"Film"_s);
    auto *downloadList = new QLabel(u"Downloads"_s);
    auto *downloadDetail = new QLabel(u"Download"_s);
    auto *search = new QLabel(u"Suche"_s);
    auto *buttons = new QLabel(u"Knöpfe"_s);
    window->setBrowseViews({filmList, filmDetail, search});
    window->setOwnViews({downloadList, downloadDetail, buttons});

    EXPECT_EQ(window->contentView(), filmList);
    EXPECT_EQ(window->detailView(), filmDetail);
    // The toolbar lays its items out one turn later.
    EXPECT_TRUE(waitUntil([&] { return search->isVisible() && !buttons->isVisible(); }));
    // Both pages of the user's own films share one set of views.
    for (SidebarItem own : {SidebarItem::downloads, SidebarItem::library}) {
        m.browsing().setSidebar(own);
        EXPECT_TRUE(window->showsOwnViews());
        EXPECT_EQ(window->contentView(), downloadList);
        EXPECT_EQ(window->detailView(), downloadDetail);
        EXPECT_TRUE(waitUntil([&] { return buttons->isVisible() && !search->isVisible(); }));
    }
    // No page: the film list and its detail.
    m.browsing().setSidebar(std::nullopt);
    EXPECT_EQ(window->contentView(), filmList);
    EXPECT_EQ(window->detailView(), filmDetail);
    // The views name the page from now on.
    window->setHeading(u"Krimis"_s, u"ARD und ZDF · 150 von 2.345"_s);
    m.browsing().setSidebar(SidebarItem::krimi);
    EXPECT_EQ(window->headingTitle(), u"Krimis"_s);
    // The title would read "Krimis" from the page as well; it is the subtitle that shows the
    // heading set by a view surviving the page change.
    EXPECT_EQ(window->headingSubtitle(), u"ARD und ZDF · 150 von 2.345"_s);
}

// The series holds one film loaded before and one new one, so accepting the first question has to
// lead to a second, and the page must stay until that is answered.
TEST_F(MainWindowTest, AcceptingASeriesThatAsksAgainShowsTheRepeatAlertNextOnTheSamePage)
{
    AppModel &m = build(true);
    open(m);
    const Film known = film(u"e1"_s, u"Kalte Spur"_s, u"Kommissarin Brandt"_s);
    const Film fresh = film(u"e2"_s, u"Hochwasser"_s, u"Kommissarin Brandt"_s);
    DownloadRecord *before = recordOf(known, DownloadState::done);
    // The film is noted as seen and then its record is deleted and saved away. Only the memory
    // knows it now, so the repeat question must come from there and not from the list of
    // downloads.
    m.seen()->note({before});
    store().remove(before);
    ASSERT_TRUE(store().save().ok());
    m.browsing().setSidebar(SidebarItem::serien);

    m.offers().setSeriesOffer(seriesOf({known, fresh}));
    QMessageBox *series = alert();
    ASSERT_TRUE(series);
    EXPECT_EQ(series->text(), u"2 Sendungen von „Kommissarin Brandt“ laden?"_s);
    EXPECT_EQ(labels(series), (QStringList{u"2 laden"_s, u"Abbrechen"_s}));
    EXPECT_EQ(series->defaultButton()->text(), u"2 laden"_s);
    button(series, u"2 laden"_s)->click();

    QMessageBox *repeat = nullptr;
    // The first box may still be up when the second is due, so the wait asks for a different box
    // that is already visible.
    ASSERT_TRUE(waitUntil([&] {
        repeat = qobject_cast<QMessageBox *>(window->presenter()->shown());
        return repeat && repeat != series && repeat->isVisible();
    }));
    // The series offer has to be gone by now, or its question would come back after this one.
    EXPECT_FALSE(m.offers().seriesOffer());
    EXPECT_EQ(repeat->text(), m.offers().repeatOffer()->title());
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::serien);
    EXPECT_EQ(labels(repeat), (QStringList{u"Nur die neue laden"_s, u"Alle 2 laden"_s, u"Abbrechen"_s}));
    button(repeat, u"Nur die neue laden"_s)->click();
    // Of the two films only e2 is loaded, and it still carries the series name as its group.
    ASSERT_EQ(enqueued.size(), 1);
    EXPECT_EQ(enqueued.first().film.id, u"e2"_s);
    EXPECT_EQ(enqueued.first().group, u"Kommissarin Brandt"_s);
    EXPECT_TRUE(waitUntil([&] { return !m.offers().repeatOffer() && !window->presenter()->shown(); }));
}

TEST_F(MainWindowTest, AcceptingASeriesWithoutQuestionsShowsTheDownloads)
{
    AppModel &m = build(true);
    open(m);
    m.browsing().setSidebar(SidebarItem::serien);
    // Neither film has been loaded before, so no second question comes in between.
    m.offers().setSeriesOffer(seriesOf({film(u"e1"_s, u"Kalte Spur (S02/E01)"_s, u"Kommissarin Brandt"_s),
                               film(u"e2"_s, u"Hochwasser (S02/E02)"_s, u"Kommissarin Brandt"_s)}));
    QMessageBox *series = alert();
    ASSERT_TRUE(series);
    // Return presses the default button, here the one that loads the films.
    QTest::keyClick(series, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return m.browsing().sidebar() == SidebarItem::downloads; }));
    EXPECT_EQ(enqueued.size(), 2);
    EXPECT_FALSE(m.offers().repeatOffer());
}

// The button for only the new films is left out when there are none, and no button is the default,
// since each film would be loaded again.
TEST_F(MainWindowTest, RepeatAlertsOfferOnlyWhatFits)
{
    AppModel &m = build(true);
    open(m);
    const Film a = film(u"a"_s, u"Kalte Spur"_s);
    const Film b = film(u"b"_s, u"Hochwasser"_s);

    // The one film is also the one already loaded, and nothing is new.
    m.offers().setRepeatOffer(RepeatOffer{QUuid::createUuid(), {a}, {a}, {}, u"Schon geladen am 01.05.2024 von ZDF"_s});
    QMessageBox *one = alert();
    ASSERT_TRUE(one);
    EXPECT_EQ(labels(one), (QStringList{u"Noch einmal laden"_s, u"Abbrechen"_s}));
    EXPECT_FALSE(one->defaultButton());
    QTest::keyClick(one, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !m.offers().repeatOffer(); }));

    m.offers().setRepeatOffer(RepeatOffer{QUuid::createUuid(), {a, b}, {a, b}, {}, u"Schon geladen"_s});
    QMessageBox *all = alert();
    ASSERT_TRUE(all);
    EXPECT_EQ(labels(all), (QStringList{u"Alle 2 laden"_s, u"Abbrechen"_s}));
    EXPECT_FALSE(all->defaultButton());
    button(all, u"Alle 2 laden"_s)->click();
    // Counts both alerts of this test: two films from this one and none from the one closed with
    // Escape.
    EXPECT_EQ(enqueued.size(), 2);
}

TEST_F(MainWindowTest, ReturnOnTheRepeatQuestionForAKnownFilmLoadsNothing)
{
    AppModel &m = build(true);
    open(m);
    const Film a = film(u"a"_s, u"Kalte Spur"_s);
    m.offers().setRepeatOffer(RepeatOffer{QUuid::createUuid(), {a}, {a}, {}, u"Schon geladen am 01.05.2024 von ZDF"_s});
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), u"Pelvanor"_s);
    // Asks each button itself, because a dialog can make a button the default without the box
    // reporting one.
    for (QAbstractButton *b : box->buttons())
        EXPECT_FALSE(qobject_cast<QPushButton *>(b)->isDefault()) << b->text().toStdString();
    // Where the keyboard rests, and on the box itself: neither loads the film again.
    ASSERT_TRUE(QApplication::focusWidget());
    // The focus rests on the button that does no harm.
    EXPECT_EQ(QApplication::focusWidget(), button(box, u"Abbrechen"_s));
    // Return goes first to the focused button and then to the box, and Enter on the number pad is
    // a separate key, so each of them is tried.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_TRUE(enqueued.isEmpty());
    // The keys do not answer the question either: the offer stands and the same box stays up until
    // a button is clicked.
    EXPECT_TRUE(m.offers().repeatOffer());
    EXPECT_EQ(window->presenter()->shown(), box);
    button(box, u"Abbrechen"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !m.offers().repeatOffer(); }));
    EXPECT_TRUE(enqueued.isEmpty());
}

TEST_F(MainWindowTest, TheMissingLibraryAlertOpensTheGeneralSettings)
{
    AppModel &m = build(true);
    open(m);
    // Starts on another tab, so that the switch to the general one can be seen.
    m.browsing().setSettingsTab(SettingsTab::appearance);
    m.offers().setNeedsLibrary(true);
    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"Noch kein Jellyfin-Ordner gewählt"_s);
    EXPECT_EQ(labels(box), (QStringList{u"Einstellungen öffnen"_s, u"Abbrechen"_s}));
    // Here Return is meant to act, since opening the settings loads nothing.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(m.browsing().settingsTab(), SettingsTab::general);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(waitUntil([&] { return !m.offers().needsLibrary(); }));
}

// Closing a box by Escape or by its cancel button has to clear the value in the model; a value
// left behind would raise the same alert again.
TEST_F(MainWindowTest, CancellingAnAlertClearsItsValueForGood)
{
    AppModel &m = build(true);
    open(m);
    m.offers().setSeriesError(u"Zu „Kommissarin Brandt“ gibt es gerade keine Folgen."_s);
    QMessageBox *error = alert();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), u"Die Reihe lässt sich nicht laden"_s);
    EXPECT_EQ(labels(error), (QStringList{u"OK"_s}));
    QTest::keyClick(error, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !m.offers().seriesError(); }));

    // Raised only after the first value is cleared, so the two alerts do not overlap.
    m.offers().setNeedsLibrary(true);
    QMessageBox *library = alert();
    ASSERT_TRUE(library);
    button(library, u"Abbrechen"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !m.offers().needsLibrary(); }));
    // Nothing comes back by itself.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->presenter()->shown());
    EXPECT_EQ(settingsOpened, 0);
}

// The history lives on a tiny disk that is filled up, so that writing it fails for real. The user
// is told once, the retries go on silently, and the file is written as soon as there is room.
TEST_F(MainWindowTest, AMemoryThatCannotBeSavedIsToldOnceInTheWindow)
{
    // 2 << 20 is 2,097,152 bytes, so filling it is quick. Where such a disk cannot be mounted the
    // test is skipped with the reason and does not fail.
    SmallDisk disk(2 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    AppContext context = makeContext();
    // Puts the store on the small disk before the model opens it.
    context.storeFile = disk.filePath(u"Pelvanor.store"_s);
    AppModel &m = build(context);
    open(m);
    // With 20 milliseconds between attempts, several of them fail within the 100 milliseconds
    // waited below.
    m.seen()->setRetryPause(std::chrono::milliseconds(20));
    // Made while the disk still has room; only the note after the filling is meant to fail.
    DownloadRecord *r = recordOf(film(u"a"_s, u"Kalte Spur"_s), DownloadState::done);
    ASSERT_TRUE(disk.fill());
    m.seen()->note({r});

    QMessageBox *box = alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"Der Lade-Verlauf lässt sich nicht sichern"_s);
    EXPECT_TRUE(box->informativeText().startsWith(u"Pelvanor kann die Liste der geladenen Filme nicht schreiben: "_s))
        << box->informativeText().toStdString();
    EXPECT_EQ(labels(box), QStringList{u"OK"_s});
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !m.seen()->saveNotice(); }));
    // The retries that fail meanwhile ask nothing more.
    spinFor(100);
    EXPECT_FALSE(window->presenter()->shown());

    disk.makeRoom();
    // No new note is needed: the retry alone gets the pending history onto the disk.
    ASSERT_TRUE(waitUntil([&] { return !m.seen()->unsaved(); }));
    EXPECT_TRUE(QFile::exists(context.memoryFile()));
}

TEST_F(MainWindowTest, StartUpStepsRunOnceInOrderAfterTheWindowShows)
{
    AppModel &m = build(makeContext(true));
    QStringList order;
    // Starts at -1, so a self-test that never ran can be told from one that found no records.
    qsizetype seeded = -1;
    // The hooks have to be in place before the window is opened, as they run once it shows.
    hooks.sampleRecords = [&](AppModel &model) {
        order.append(u"seed"_s);
        model.container()->mainContext()->insert(std::make_unique<DownloadRecord>(
            u"s"_s, u"S"_s, u"ZDF"_s, u"Filme"_s, QString(), u"hd"_s, u"/tmp/Pelvanor-downloads/s.mp4"_s));
    };
    hooks.selfTest = [&](AppModel &model) {
        order.append(u"selftest"_s);
        seeded = model.downloads()->records().size();
    };
    hooks.snapshot = [&](AppModel &) { order.append(u"snapshot"_s); };
    open(m);
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (QStringList{u"seed"_s, u"selftest"_s, u"snapshot"_s}));
    // The sample records were in the store before the self-test's turn.
    EXPECT_EQ(seeded, 1);
    // A second show must not start the steps again, or the sample records would go in twice.
    window->hide();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(order.size(), 3);
}

} // namespace
