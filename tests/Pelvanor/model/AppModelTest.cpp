/*
 * Checks the model as a whole: its state right after being built, which setters signal, what it
 * picks up from the store and disk at start, and what becomes of open requests when it is
 * destroyed. Each test goes through build(), which opens the store and constructs the model, so
 * records, settings and films that the start should see have to be in place before that call.
 */
#include "model/ModelFixture.h"

#include "Pelvanor/memory/FilmFacts.h"

#include <QSignalSpy>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

using AppModelTest = ModelTest;

} // namespace

TEST_F(AppModelTest, StartsOnTheFirstPageWithNothingPending)
{
    AppModel &m = build();
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::spielfilme);
    EXPECT_EQ(m.browsing().archive(), Archive::mediathek);
    EXPECT_EQ(m.browsing().senders(), SenderGroup::both);
    EXPECT_EQ(m.browsing().settingsTab(), SettingsTab::general);
    EXPECT_TRUE(m.browsing().searchText().isEmpty());
    EXPECT_EQ(m.browsing().reloadCount(), 0);
    EXPECT_TRUE(m.paging().films().isEmpty());
    EXPECT_EQ(m.paging().total(), 0);
    EXPECT_FALSE(m.paging().reachedEnd() || m.paging().isLoading() || m.offers().needsLibrary());
    EXPECT_FALSE(m.paging().errorText() || m.offers().repeatOffer() || m.offers().seriesOffer()
                 || m.requests().seriesSearch() || m.offers().seriesError() || m.selection().shownVersion());
    EXPECT_TRUE(m.selection().selectedFilms().isEmpty() && m.selection().selectedEntries().isEmpty());
    // The engine holds the model's facts and memory.
    EXPECT_EQ(m.downloads()->facts(), m.facts());
    EXPECT_EQ(m.downloads()->seen(), m.seen());
    EXPECT_EQ(m.downloads()->context(), m.container()->mainContext());
}

TEST_F(AppModelTest, ValuesNotifyOnlyWhenTheyChangeAndQuestionsAlways)
{
    AppModel &m = build();
    QSignalSpy search(&m.browsing(), &Browsing::searchTextChanged);
    QSignalSpy entries(&m.selection(), &Selection::selectedEntriesChanged);
    QSignalSpy version(&m.selection(), &Selection::shownVersionChanged);
    QSignalSpy error(&m.offers(), &Offers::seriesErrorChanged);
    QSignalSpy library(&m.offers(), &Offers::needsLibraryChanged);
    QSignalSpy repeat(&m.offers(), &Offers::repeatOfferChanged);
    QSignalSpy series(&m.offers(), &Offers::seriesOfferChanged);

    // Each setter gets the value the model already holds after build(), so the five counts must
    // add up to 0. The spies are never cleared, so the later counts of 1 include this step.
    m.browsing().setSearchText(QString());
    m.selection().setSelectedEntries({});
    m.selection().setShownVersion(std::nullopt);
    m.offers().setSeriesError(std::nullopt);
    m.offers().setNeedsLibrary(false);
    EXPECT_EQ(search.count() + entries.count() + version.count() + error.count() + library.count(), 0);

    const QUuid id = QUuid::createUuid();
    m.browsing().setSearchText(u"Tatort"_s);
    m.browsing().setSearchText(u"Tatort"_s);
    m.selection().setSelectedEntries({u"original|derfall"_s});
    m.selection().setSelectedEntries({u"original|derfall"_s});
    m.selection().setShownVersion(id);
    m.selection().setShownVersion(id);
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(entries.count(), 1);
    EXPECT_EQ(version.count(), 1);

    // Offers signal even when nullopt replaces nullopt: two assignments give 2 signals, one gives
    // 1. A comparison with the old value in these setters would break this.
    m.offers().setRepeatOffer(std::nullopt);
    m.offers().setRepeatOffer(std::nullopt);
    m.offers().setSeriesOffer(std::nullopt);
    EXPECT_EQ(repeat.count(), 2);
    EXPECT_EQ(series.count(), 1);
}

TEST_F(AppModelTest, FinishedDownloadsAreNotedAndTheLibraryScannedAtStart)
{
    ASSERT_TRUE(writeFile(filmsFolder() + u"/Der Fall (2020)/Der Fall (2020).mp4"_s));
    writeSettings();
    {
        // The block closes this container before build() opens the same store file, so the model
        // finds the two records only because save() has written them.
        auto container = StoreContainer::open(ctx.context.storeFile);
        ASSERT_TRUE(container.ok());
        ModelContext *context = (*container)->mainContext();
        auto done = std::make_unique<DownloadRecord>(u"a"_s, u"Die Spur"_s, u"ZDF"_s, u"Krimi"_s, QString(), u"hd"_s,
                                                     u"/nowhere/a.mp4"_s);
        done->setState(DownloadState::done);
        context->insert(std::move(done));
        context->insert(std::make_unique<DownloadRecord>(u"b"_s, u"Das Ende"_s, u"ZDF"_s, u"Krimi"_s, QString(),
                                                         u"hd"_s, u"/nowhere/b.mp4"_s));
        ASSERT_TRUE(context->save().ok());
    }
    AppModel &m = build();
    // Of the two records only "Die Spur" was set to done, so one entry is noted, under the key
    // "diespur|". It is expected as soon as build() returns, whereas the library scan may finish
    // later and is waited for.
    EXPECT_EQ(m.seen()->entries().size(), 1);
    EXPECT_TRUE(m.seen()->entries().contains(u"diespur|"_s));
    EXPECT_TRUE(waitUntil([&] { return m.seen()->library().contains(u"derfall"_s); }));
}

TEST_F(AppModelTest, AModelThatGoesCancelsTheLoadAndSearchStillWaiting)
{
    AppModel &m = build();
    m.reload();
    Film episode = someFilms(u"e"_s, 1).first();
    episode.topic = u"Kommissarin Brandt"_s;
    m.findSeries(episode);
    // waiting() counts unanswered page requests only, so the series request is checked through its
    // own list.
    ASSERT_EQ(fake.waiting(), 1);
    ASSERT_EQ(fake.series.size(), 1);
    QSignalSpy questions(&m.offers(), &Offers::seriesOfferChanged);
    QSignalSpy errors(&m.offers(), &Offers::seriesErrorChanged);

    // After this, m dangles. The fake shares ownership of its calls, so their cancelled flags can
    // still be read, and the spies keep the counts they gathered, which start after both requests
    // were sent.
    model.reset();
    EXPECT_TRUE(fake.pages.first()->cancelled);
    EXPECT_TRUE(fake.series.first()->cancelled);
    // Ended quietly: neither an offer nor an error to show.
    EXPECT_EQ(questions.count() + errors.count(), 0);
}
