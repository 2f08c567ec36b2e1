#include "Pelvanor/seed/SeedData.h"

#include "Pelvanor/developer/StartUp.h"

#include "model/ModelFixture.h"

#include "support/FakeHttpServer.h"
#include "support/RunTask.h"

#include "PelvanorKit/Mediathek.h"

#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

TEST(SeedDataTest, SampleBroadcastsFollowTheirTable)
{
    const QList<Film> &films = SeedData::films();
    ASSERT_EQ(films.size(), 13);
    // Equal addresses show that both calls return the same list, so a reference to it stays
    // usable.
    EXPECT_EQ(&films, &SeedData::films()); // built once

    const Film &doku = films.at(7);
    EXPECT_EQ(doku.id, u"seed-7"_s);
    EXPECT_EQ(doku.channel, u"ZDF"_s);
    EXPECT_EQ(doku.topic, u"Dokus"_s);
    EXPECT_EQ(doku.title, u"Wälder im Wandel"_s);
    EXPECT_EQ(doku.duration, 2640);
    EXPECT_EQ(doku.size, 924'000'000);
    EXPECT_EQ(doku.timestamp, 1796395200);
    EXPECT_TRUE(doku.description.startsWith(u"Eine Tierärztin kehrt"_s));

    for (int n = 0; n < films.size(); ++n) {
        const Film &f = films.at(n);
        EXPECT_EQ(f.id, u"seed-%1"_s.arg(n));
        EXPECT_TRUE(f.website.startsWith(u"https://"_s) && f.website.endsWith(u"/film/%1"_s.arg(n))) << n;
        EXPECT_TRUE(f.video.endsWith(u"/film%1_sd.mp4"_s.arg(n))) << n;
        EXPECT_TRUE(f.videoLow.endsWith(u"/film%1_low.mp4"_s.arg(n))) << n;
        // Films 0, 3, 6, 9 and 12 have no HD link, so the samples include both kinds.
        EXPECT_EQ(f.videoHD.isEmpty(), n % 3 == 0) << n;
        EXPECT_TRUE(f.subtitle.isEmpty());
    }
    EXPECT_TRUE(films.at(1).videoHD.endsWith(u"/film1_hd.mp4"_s));
    EXPECT_EQ(films.at(12).title, u"Hochwasser (S02/E04)"_s);
}

TEST(SeedDataTest, EveryCategoryKeepsASampleUnderBothSenderGroups)
{
    // A category that keeps no sample would show an empty page in a seeded run. A film counts only
    // if it passes both the match that mimics the server and the filter applied to the answer;
    // each true adds 1 to kept.
    for (const Category &category : Category::all()) {
        FilmQuery query;
        query.category = category;
        query.senders = SenderGroup::both;
        int kept = 0;
        for (const Film &f : SeedData::films())
            kept += query.matchesLikeServer(f) && query.keep(f, true, Streams::NotLoadable);
        EXPECT_GT(kept, 0) << category.id.toStdString();
    }
}

TEST(SeedDataTest, ArchiveSamplesDifferByShelfButShareTheirLinks)
{
    const QList<Shelf> &shelves = Shelf::all();
    // The test compares the first two shelves, so it must stop here if there are fewer.
    ASSERT_GE(shelves.size(), 2);
    const QList<Film> first = SeedData::archiveFilms(shelves.at(0));
    const QList<Film> second = SeedData::archiveFilms(shelves.at(1));
    ASSERT_EQ(first.size(), 5);
    ASSERT_EQ(second.size(), 5);
    // The shelf's id is part of the film's id, so the same sample on two shelves counts as two
    // films although both lead to one link.
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(first.at(n).id, u"ia-seed-"_s + shelves.at(0).id + u"-%1"_s.arg(n));
        EXPECT_NE(first.at(n).id, second.at(n).id);
        EXPECT_EQ(first.at(n).video, second.at(n).video);
        EXPECT_EQ(first.at(n).website, first.at(n).video);
        EXPECT_EQ(first.at(n).video, u"https://archive.org/details/seed%1"_s.arg(n));
        EXPECT_EQ(first.at(n).channel, InternetArchive::channel);
        EXPECT_EQ(first.at(n).topic, shelves.at(0).title);
        EXPECT_EQ(first.at(n).size, 0);
        EXPECT_EQ(first.at(n).timestamp, 0);
        EXPECT_TRUE(first.at(n).videoHD.isEmpty() && first.at(n).videoLow.isEmpty());
    }
    EXPECT_EQ(first.at(1).title, u"Midnight on Harbor Street (1951)"_s);
    EXPECT_EQ(first.at(3).duration, 101 * 60);
}

namespace {

// The switches of a run in a test store that asks for nothing yet.
DeveloperSwitches inTestStore()
{
    DeveloperSwitches switches;
    switches.testStore = TestStore::check(u"/tmp/pelvanor-seed-check.store"_s).value();
    return switches;
}

class SeedInsertTest : public ModelTest {
protected:
    // Keeps the order of the records passed in. The pointers still belong to the store, so they
    // must not be used after a record is removed or the model is reset.
    QList<DownloadRecord *> inState(const QList<DownloadRecord *> &records, DownloadState state)
    {
        QList<DownloadRecord *> found;
        for (DownloadRecord *r : records) {
            if (r->state() == state)
                found.append(r);
        }
        return found;
    }
};

} // namespace

TEST_F(SeedInsertTest, FillsAStoreWithElevenSampleRecordsAndTheirFiles)
{
    // The model must exist first, as store() reaches the store through it.
    build();
    // One fixed time goes into the insert and the checks below, so the created times can be
    // compared exactly.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SeedData::insert(store(), downloadFolder(), filmsFolder(), now);
    const QList<DownloadRecord *> records = store().fetch();
    ASSERT_EQ(records.size(), 11);
    EXPECT_EQ(inState(records, DownloadState::done).size(), 7);
    EXPECT_EQ(inState(records, DownloadState::waiting).size(), 3);
    const QList<DownloadRecord *> failed = inState(records, DownloadState::failed);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first()->filmID(), u"seed-2"_s);
    EXPECT_EQ(failed.first()->message(), u"Der Sender antwortet mit Fehler 404. Der Link ist vermutlich abgelaufen."_s);

    // The sample files exist but are empty, whatever size the record itself states.
    for (const DownloadRecord *r : inState(records, DownloadState::done)) {
        EXPECT_TRUE(QFileInfo(r->filePath()).isFile()) << r->filePath().toStdString();
        EXPECT_EQ(QFileInfo(r->filePath()).size(), 0);
    }
    // Oldest first: the extra films days ago, the first four hours ago, the series last.
    EXPECT_EQ(records.first()->filmID(), u"seed-extra-2"_s);
    EXPECT_EQ(records.last()->title(), u"Hochwasser (S02/E04)"_s);

    // Position 6 is the last record before the series, which starts at 7.
    const DownloadRecord *first = records.at(6);
    EXPECT_EQ(first->filmID(), u"seed-0"_s);
    EXPECT_TRUE(first->tagged() && first->hasCover());
    EXPECT_EQ(first->summary(), SeedData::films().first().description);
    EXPECT_EQ(first->quality(), u"sd"_s);
    EXPECT_EQ(first->filePath(), downloadFolder() + u"/Das Haus am Deich.mp4"_s);
    EXPECT_EQ(first->bytes(), SeedData::films().first().size);
    EXPECT_FALSE(first->finishedAt());

    // This film has already been moved into the library, so its path lies in the films folder, in
    // a subfolder named like the file.
    const DownloadRecord *filed = records.first();
    EXPECT_TRUE(filed->filed() && filed->shrunk());
    EXPECT_EQ(filed->filePath(), filmsFolder() + u"/Sturm über Amrum (2018)/Sturm über Amrum (2018).mp4"_s);
    EXPECT_EQ(filed->filedAt(), QDateTime::fromSecsSinceEpoch(1797000000, Qt::UTC));
    EXPECT_EQ(filed->bytesBefore(), 4'960'000'000);
    EXPECT_EQ(filed->finishedAt(), filed->createdAt());
    // Four days are 345600 seconds before the time passed in.
    EXPECT_EQ(filed->createdAt(), now.addSecs(-4 * 86400));

    const DownloadRecord *episode = records.at(7);
    EXPECT_EQ(episode->title(), u"Kalte Spur (S02/E01)"_s);
    EXPECT_EQ(episode->group(), u"Kommissarin Brandt"_s);
    // Film 9 is the first episode of the series; its file goes into a folder named after the
    // group.
    const Film &kalteSpur = SeedData::films().at(9);
    EXPECT_EQ(episode->filePath(),
              downloadFolder() + u"/Kommissarin Brandt/"_s + FileName::make(kalteSpur, kalteSpur.video));
    // A created time after now sorts the episode behind the records dated now or earlier.
    EXPECT_EQ(episode->createdAt(), now.addSecs(100));
}

TEST_F(SeedInsertTest, OnlyAnEmptyTestStoreAskedForIsFilled)
{
    struct Case {
        const char *name;
        bool seed;
        bool live;
        QStringList arguments;
        bool recordBefore;
    };
    const Case cases[] = {
        {"no seed asked for", false, false, {}, false},
        {"a store with a record", true, false, {}, true},
        {"the live self-test", true, true, {u"--selftest-live"_s}, false},
        {"an offline probe", true, false, {u"--probe-tag"_s}, false},
    };
    for (const Case &c : cases) {
        DeveloperSwitches switches = inTestStore();
        switches.seed = c.seed;
        switches.live = c.live;
        switches.selfTest = !c.arguments.isEmpty();
        switches.arguments = c.arguments;
        build(true);
        for (DownloadRecord *r : store().fetch())
            store().remove(r);
        if (c.recordBefore)
            store().insert(std::make_unique<DownloadRecord>(u"x"_s, u"X"_s, u"ZDF"_s, u"Filme"_s, QString(), u"hd"_s,
                                                            u"/tmp/Pelvanor-downloads/x.mp4"_s));
        (void)store().save();
        SeedData::insertIfRequested(*model, switches);
        EXPECT_EQ(store().fetchCount(), c.recordBefore ? 1 : 0) << c.name;
        model.reset();
    }
}

TEST_F(SeedInsertTest, AskedForInTheTestStoreItFillsTheTestFolders)
{
    DeveloperSwitches switches = inTestStore();
    switches.seed = true;
    switches.selfTest = true; // the offline self-test keeps its seeding
    switches.arguments = {u"--selftest"_s};
    build(true);
    const FixedFolders folders = ctx.testFolders();
    SeedData::insertIfRequested(*model, switches);
    const QList<DownloadRecord *> records = store().fetch();
    ASSERT_EQ(records.size(), 11);
    for (const DownloadRecord *r : records) {
        EXPECT_TRUE(r->filePath().startsWith(folders.downloads + u'/')
                    || r->filePath().startsWith(folders.library + u"/Filme/"_s));
        if (r->state() != DownloadState::done)
            continue;
        EXPECT_TRUE(QFileInfo::exists(r->filePath())) << r->filePath().toStdString();
    }
}

TEST(SeedDataTest, SampleFilmsStandInOnlyOfflineInATestStore)
{
    auto context = [](bool test, bool seed, bool selfTest, bool live) {
        DeveloperSwitches c;
        if (test)
            c.testStore = *TestStore::check(u"/tmp/pelvanor-seed-check.store"_s);
        c.seed = seed;
        c.selfTest = selfTest;
        c.live = live;
        return c;
    };
    EXPECT_TRUE(SeedData::requested(context(true, true, false, false)));
    EXPECT_TRUE(SeedData::requested(context(true, false, true, false))); // the offline self-test
    EXPECT_FALSE(SeedData::requested(context(true, true, true, true)));  // the live one
    EXPECT_FALSE(SeedData::requested(context(true, false, false, false)));
    EXPECT_FALSE(SeedData::requested(context(false, true, true, false)));
}

namespace {

// A model on a test store, built as the composition root builds it: with the sample content's
// services when the context asks to seed. Every web service is at a local server, which counts
// what reaches it.
class SampleCatalogueTest : public ModelTest {
protected:
    AppModel &builtAsTheRootDoes(bool seed)
    {
        AppContext context = makeContext(true);
        DeveloperSwitches switches = inTestStore();
        switches.seed = seed;
        context.endpoints = Endpoints::allAt(server.url());
        auto container = StoreContainer::open(context.storeFile);
        EXPECT_TRUE(container.ok());
        DownloadManager::Collaborators engine = SeedData::engineIfRequested(switches);
        AppModel::Services services = SeedData::servicesIfRequested(switches, context);
        model = std::make_unique<AppModel>(
            std::make_unique<AppCore>(std::move(context), std::move(*container), std::move(engine)), std::move(services));
        return *model;
    }

    FakeHttpServer server;
};

} // namespace

TEST_F(SampleCatalogueTest, ListsTheSampleFilmsAllAtOnce)
{
    AppModel &m = builtAsTheRootDoes(true);
    const Paging &paging = m.paging();
    runTask(m.reload());
    EXPECT_TRUE(paging.reachedEnd());
    EXPECT_FALSE(paging.films().isEmpty());
    EXPECT_EQ(paging.total(), paging.films().size());
    for (const Film &f : paging.films())
        EXPECT_NE(f.topic, u"Tatort"_s);

    m.browsing().setSidebar(SidebarItem::iaFilme);
    m.browsing().setSearchText(u"  street   HARBOR "_s);
    runTask(m.reload());
    ASSERT_EQ(paging.films().size(), 1);
    EXPECT_EQ(paging.films().first().title, u"Midnight on Harbor Street (1951)"_s);
    m.browsing().setSearchText(QString());
    runTask(m.reload());
    EXPECT_EQ(paging.films().size(), 5);
    EXPECT_TRUE(paging.reachedEnd());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SampleCatalogueTest, SeriesArePickedFromTheSampleFilms)
{
    writeSettings({{Setting::hideAccessVersions, false}});
    AppModel &m = builtAsTheRootDoes(true);
    const Film first = SeedData::films().at(9); // "Kalte Spur (S02/E01)"
    runTask(m.findSeries(first));
    ASSERT_TRUE(m.offers().seriesOffer());
    QStringList titles;
    for (const Film &f : m.offers().seriesOffer()->films)
        titles.append(f.title);
    EXPECT_EQ(titles, (QStringList{u"Kalte Spur (S02/E01)"_s, u"Der zweite Mann (S02/E02)"_s,
                                   u"Am Ende der Nacht (S02/E03)"_s, u"Hochwasser (S02/E04)"_s}));
    EXPECT_EQ(m.offers().seriesOffer()->minutes(), 59 + 58 + 61 + 60);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SampleCatalogueTest, NotAskedForTheServicesStay)
{
    AppModel &m = builtAsTheRootDoes(false);
    runTask(m.reload());
    EXPECT_FALSE(server.requests().isEmpty());
}

TEST_F(SampleCatalogueTest, CompletingARecordPicksAmongTheSampleFilms)
{
    AppModel &m = builtAsTheRootDoes(true);
    DownloadRecord *r = store().insert(std::make_unique<DownloadRecord>(
        u"x"_s, u"Kalte Spur (S02/E01)"_s, u"ZDF"_s, u"Kommissarin Brandt"_s, QString(), u"hd"_s, filmsFolder() + u"/K.mp4"_s));
    EXPECT_TRUE(runTask(m.downloads()->afterDownload().complete(r)).value());
    EXPECT_FALSE(r->website().isEmpty());
    EXPECT_EQ(r->episode(), 1);
    DownloadRecord *unknown = store().insert(std::make_unique<DownloadRecord>(
        u"y"_s, u"Nicht dabei"_s, u"ZDF"_s, u"Filme"_s, QString(), u"hd"_s, filmsFolder() + u"/N.mp4"_s));
    EXPECT_FALSE(runTask(m.downloads()->afterDownload().complete(unknown)).value());
    EXPECT_TRUE(server.requests().isEmpty());
}
