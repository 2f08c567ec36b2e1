// The model's filing, shrinking and sorting questions: the films-folder gate, the batch source,
// the filing offer and its refresh, the sorting offer with its look-ups, the inbox and the chooser.
#include "model/ModelFixture.h"

#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/memory/Secrets.h"
#include "PelvanorKit/Format.h"
#include "Platform/Keyring.h"

#include "support/FakeHttpServer.h"
#include "support/PrivateSessionBus.h"
#include "support/ServiceTest.h"
#include "support/TestMedia.h"

#include <QSignalSpy>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;
using Request = FakeHttpServer::Request;

namespace {

// Runs the model against one local HTTP server that plays both film services. Tests fill searches
// and entities, or register TMDb replies, and then look at what the model's offers hold. Look-ups
// run on the event loop, so their results have to be waited for with waitUntil(), while the offers
// themselves are there as soon as the call returns.
class OffersTest : public ModelTest {
protected:
    // Each test starts without a stored token, because a token changes which service is asked
    // first. The private bus is requested before the first keyring call, so that it is in place
    // when the keyring is used. The endpoints are changed here because the tests build their model
    // afterwards.
    void SetUp() override
    {
        PrivateSessionBus::instance();
        ASSERT_TRUE(Keyring::remove(Secrets::service, Secrets::account).ok());
        ctx.context.endpoints = Endpoints::allAt(server.url());
        // Wikidata knows what the test tells it; TMDb finds nothing unless told.
        server.on(u"/w/api.php"_s, [this](const Request &r) {
            // Both Wikidata calls share one path and differ in their action: a search is keyed by
            // its text, the other call by the entity id. A key that was not filled in gets an
            // empty search result.
            const bool search = r.queryValue(u"action"_s) == u"wbsearchentities";
            const QString key = search ? r.queryValue(u"search"_s) : r.queryValue(u"ids"_s);
            const auto &answers = search ? searches : entities;
            Reply reply = answers.contains(key) ? answers.value(key) : Reply::json(R"({"search":[],"success":1})");
            // Read for each request, so a test can still set the delay after SetUp.
            reply.delayMs = wikidataDelay;
            return reply;
        });
        server.on(u"/3/search/movie"_s, Reply::json(R"({"page":1,"results":[],"total_pages":0,"total_results":0})"));
    }
    // The token goes after the base class has torn down. The result is ignored, since many tests
    // store no token and there may be nothing to remove.
    void TearDown() override
    {
        ModelTest::TearDown();
        (void)Keyring::remove(Secrets::service, Secrets::account);
    }

    // The look-up takes two steps, so both maps need an entry: the search by title leads to the id
    // Q190525, and that id to the entity. The title must match exactly, case included; otherwise
    // the empty answer is sent.
    void knowGoldenEyeAtWikidata()
    {
        searches[u"GoldenEye"_s] = Reply::json(fixture("wikidata", "search-goldeneye.json"));
        entities[u"Q190525"_s] = Reply::json(fixture("wikidata", "entity-goldeneye.json"));
    }
    // Replaces the empty search result from SetUp. The second path serves the details of film 710,
    // which hold what the search result alone does not settle, such as the length.
    void knowGoldenEyeAtTmdb()
    {
        server.on(u"/3/search/movie"_s, Reply::json(fixture("tmdb", "search-goldeneye.json")));
        server.on(u"/3/movie/710"_s, Reply::json(fixture("tmdb", "movie-710.json")));
    }
    // Needs a model, so call it after build() and before the films are offered.
    void storeToken() { ASSERT_TRUE(Secrets::setTMDBToken(model->context(), u"aaaaaaaaaa.bbbbbbbbbb.cccccccccc"_s)); }

    // Settings without a films folder.
    void noFilmsFolder() { writeSettings(); ctx.use({{Setting::downloadFolder, downloadFolder()}}); }

    // A finished download whose file lies in the download folder.
    DownloadRecord *finished(const QString &title, const QString &name = {})
    {
        // The file is named after the title unless a name is given. The id comes from the title as
        // well, so titles must differ within a test.
        const QString path = downloadFolder() + u'/' + (name.isEmpty() ? title + u".mp4"_s : name);
        EXPECT_TRUE(writeFile(path, "film"));
        auto made = std::make_unique<DownloadRecord>(u"id-"_s + title, title, u"ZDF"_s, u"Spielfilm"_s, QString(),
                                                     u"hd"_s, path);
        made->setState(DownloadState::done);
        made->setBytes(4);
        // Each record is dated one second after the one before (now + 1 s, now + 2 s), because
        // records made within the same instant would otherwise have no clear order.
        made->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(++m_made));
        // The store takes ownership; the returned pointer is borrowed from it.
        DownloadRecord *r = store().insert(std::move(made));
        EXPECT_TRUE(store().save().ok());
        return r;
    }
    // The number becomes part of the title and thereby of the id: show „Tatort“ and number 1 give
    // „id-Tatort Folge 1“. The same pair twice in a test would repeat the id.
    DownloadRecord *episode(const QString &show, int number)
    {
        DownloadRecord *r = finished(show + u" Folge "_s + QString::number(number));
        r->setShowName(show);
        r->setSeason(1);
        r->setEpisode(number);
        return r;
    }

    // A folder of empty files with these names.
    QString folderWith(const QString &name, const QStringList &files)
    {
        const QString folder = ctx.path(name);
        for (const QString &f : files)
            EXPECT_TRUE(writeFile(folder + u'/' + f, QByteArray()));
        return folder;
    }

    // Gives an empty list when there is no offer, so tests check the size before they take an
    // item.
    QList<SortItem *> sortItems() const
    {
        const SortOffer *offer = model->offers().sortOffer();
        return offer ? offer->items() : QList<SortItem *>();
    }
    // Also false without any offer or items. Waiting for it to turn false therefore proves
    // something only after the number of items has been checked.
    bool anyLooking() const
    {
        const QList<SortItem *> items = sortItems();
        return std::any_of(items.begin(), items.end(), [](const SortItem *i) { return i->looking(); });
    }
    // Counts the searches alone, as requests for entities arrive on the same path.
    int wikidataSearches() const
    {
        int n = 0;
        for (const Request &r : server.requests(u"/w/api.php"_s))
            n += r.queryValue(u"action"_s) == u"wbsearchentities";
        return n;
    }

    FakeHttpServer server;
    QHash<QString, Reply> searches;
    QHash<QString, Reply> entities;
    int wikidataDelay = 0;

private:
    int m_made = 0;
};

} // namespace

TEST_F(OffersTest, WithoutAFilmsFolderEveryEntryPointAsksForOneAndShowsNoSheet)
{
    noFilmsFolder();
    AppModel &m = build();
    DownloadRecord *r = finished(u"Film"_s);
    const QString films = folderWith(u"import"_s, {u"Film (2019).mkv"_s});
    int chooserAsked = 0;
    m.offers().setFilmChooser([&](auto) { ++chooserAsked; });

    const std::pair<const char *, std::function<void()>> entries[] = {
        {"filing", [&] { m.offerFiling({r}); }},
        {"sorting command", [&] { m.sortInbox(); }},
        {"drop", [&] { m.offerSorting({films}); }},
        {"open panel", [&] { m.chooseFilmsToSort(); }},
    };
    for (const auto &[name, call] : entries) {
        // Cleared before each entry; otherwise the flag set by the first would let the others
        // pass.
        m.offers().setNeedsLibrary(false);
        call();
        EXPECT_TRUE(m.offers().needsLibrary()) << name;
        EXPECT_FALSE(m.offers().filingOffer()) << name;
        EXPECT_FALSE(m.offers().sortOffer()) << name;
    }
    // The open panel must ask for the films folder before it asks for films, so the chooser stays
    // untouched.
    EXPECT_EQ(chooserAsked, 0);
}

TEST_F(OffersTest, BatchCommandsActOnTheChoiceOnlyWhenSeveralDownloadsAreChosen)
{
    AppModel &m = build();
    DownloadRecord *a = finished(u"A"_s);
    DownloadRecord *b = finished(u"B"_s);
    DownloadRecord *c = finished(u"C"_s);
    const QList<DownloadRecord *> all{a, b, c};

    m.browsing().setSidebar(SidebarItem::downloads);
    // One chosen download is no choice for a batch: the source falls back to all three. With two
    // chosen it is exactly those two.
    m.selection().select({a});
    EXPECT_FALSE(m.selection().batchIsChoice());
    EXPECT_EQ(m.selection().batchSource(), all);
    m.selection().select({a, c});
    EXPECT_TRUE(m.selection().batchIsChoice());
    EXPECT_EQ(m.selection().batchSource(), (QList<DownloadRecord *>{a, c}));

    for (DownloadRecord *r : all)
        r->setFiled(true);
    m.browsing().setSidebar(SidebarItem::library);
    m.selection().select({a, b});
    // Makes sure that two downloads really are chosen, so that the false below comes from the
    // library page and not from a lost selection.
    ASSERT_EQ(m.selection().chosenDownloads().size(), 2);
    EXPECT_FALSE(m.selection().batchIsChoice());
    EXPECT_EQ(m.selection().batchSource(), all);
}

TEST_F(OffersTest, FilingOpensOnlyWithPlansOrSkippedEpisodes)
{
    AppModel &m = build();
    QSignalSpy offered(&m.offers(), &Offers::filingOfferChanged);
    DownloadRecord *gone = finished(u"Verschwunden"_s);
    // Without its file the record yields neither a plan nor a skipped episode. No sheet opens and
    // no signal is sent, and the films folder is not what is missing.
    QFile::remove(gone->filePath());
    m.offerFiling({gone});
    EXPECT_FALSE(m.offers().filingOffer());
    EXPECT_EQ(offered.count(), 0);
    EXPECT_FALSE(m.offers().needsLibrary());

    // No series folder is chosen: the episodes stay behind, and the sheet says so.
    const QList<DownloadRecord *> episodes{episode(u"Tatort"_s, 1), episode(u"Tatort"_s, 2)};
    m.offerFiling(episodes);
    ASSERT_TRUE(m.offers().filingOffer());
    EXPECT_TRUE(m.offers().filingOffer()->plans.isEmpty());
    EXPECT_EQ(m.offers().filingOffer()->skippedSeries, 2);

    DownloadRecord *film = finished(u"Der Film"_s);
    // Called while the sheet for the episodes is still open; the new offer takes its place.
    m.offerFiling({film});
    ASSERT_TRUE(m.offers().filingOffer());
    ASSERT_EQ(m.offers().filingOffer()->plans.size(), 1);
    EXPECT_EQ(m.offers().filingOffer()->plans[0].shown, u"Filme/Der Film/Der Film.mp4"_s);
}

TEST_F(OffersTest, AnOpenFilingSheetGetsTheTargetsTheLookUpFinds)
{
    knowGoldenEyeAtWikidata();
    AppModel &m = build();
    DownloadRecord *r = finished(u"GoldenEye"_s);
    // 7800 s, a length that fits the film in the fixture. A length too far off would rule the
    // answer out.
    r->setSeconds(130 * 60);

    m.offerFiling({r});
    ASSERT_TRUE(m.offers().filingOffer());
    // The refresh must change the plans inside the same offer. A new id would mean that another
    // offer had taken its place.
    const QUuid id = m.offers().filingOffer()->id;
    EXPECT_EQ(m.offers().filingOffer()->plans.at(0).shown, u"Filme/GoldenEye/GoldenEye.mp4"_s);
    // Tests the offer first, because it is optional and must not be dereferenced while empty.
    const auto refreshed = [&] {
        return m.offers().filingOffer() && m.offers().filingOffer()->plans.at(0).shown.contains(u"1995"_s);
    };
    ASSERT_TRUE(waitUntil(refreshed));
    EXPECT_EQ(m.offers().filingOffer()->id, id);
    EXPECT_EQ(m.offers().filingOffer()->plans.at(0).shown,
              u"Filme/GoldenEye (1995) [imdbid-tt0113189]/GoldenEye (1995) [imdbid-tt0113189].mp4"_s);
}

TEST_F(OffersTest, AFilingSheetClosedBeforeTheLookUpEndsStaysClosed)
{
    knowGoldenEyeAtWikidata();
    // Holds the answer back long enough for the sheet to be closed first.
    wikidataDelay = 100;
    AppModel &m = build();
    DownloadRecord *r = finished(u"GoldenEye"_s);
    r->setSeconds(130 * 60);

    m.offerFiling({r});
    ASSERT_TRUE(m.offers().filingOffer());
    m.offers().setFilingOffer(std::nullopt);
    // Created after the closing, so that the signal of the closing itself is not counted.
    QSignalSpy changed(&m.offers(), &Offers::filingOfferChanged);
    // The year still reaches the record, which shows that the look-up ran to its end. The further
    // 50 ms leave room for a late refresh that would open the sheet again.
    ASSERT_TRUE(waitUntil([&] { return r->filmYear() == 1995; }));
    spinFor(50);
    EXPECT_FALSE(m.offers().filingOffer());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(OffersTest, SortingInTestModeOffersTheFilmFilesWithoutLookingThemUp)
{
    AppModel &m = build(true);
    // Test mode sorts into the test library; an existing folder there is joined under its real name.
    const QString movies = ctx.testFolders().library + u"/Filme"_s;
    ASSERT_TRUE(QDir().mkpath(movies + u"/FILM (2019)"_s));
    // Three files give two rows: the text file is left out, and a film without a year in its name
    // is still offered.
    const QString folder = folderWith(u"import"_s, {u"Film (2019).mkv"_s, u"notes.txt"_s, u"Ohne Jahr.mp4"_s});

    m.offerSorting({folder});
    const QList<SortItem *> items = sortItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->title(), u"Film"_s);
    EXPECT_EQ(items[0]->year(), u"2019"_s);
    EXPECT_EQ(items[0]->folderName(), u"FILM (2019)"_s);
    EXPECT_EQ(items[1]->title(), u"Ohne Jahr"_s);
    EXPECT_FALSE(anyLooking());
    // Lets the event loop run, since a look-up started by mistake would send its request only
    // then.
    spinFor(50);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(anyLooking());
}

TEST_F(OffersTest, LookUpsFillOnlyWhatIsEmptyAndAlwaysEnd)
{
    knowGoldenEyeAtWikidata();
    // Keeps the rows in their looking state while they are checked, and leaves time to fill in a
    // field before the answer.
    wikidataDelay = 100;
    AppModel &m = build();
    const QString folder = folderWith(u"import"_s, {u"GoldenEye.mp4"_s, u"Unbekannt.mkv"_s, u"Zeitlos (1970).mkv"_s});

    QSignalSpy offers(&m.offers(), &Offers::sortOfferChanged);
    m.offerSorting({folder});
    ASSERT_EQ(offers.count(), 1);
    const QList<SortItem *> items = sortItems();
    ASSERT_EQ(items.size(), 3);
    SortItem *goldenEye = items[0];
    SortItem *unknown = items[1];
    // Only the rows without a year show that they look.
    EXPECT_TRUE(goldenEye->looking());
    EXPECT_TRUE(unknown->looking());
    EXPECT_FALSE(items[2]->looking());
    // Typed before the answer comes.
    goldenEye->setImdb(u"tt9999999"_s);

    ASSERT_TRUE(waitUntil([&] { return !anyLooking(); }));
    // The empty year is filled from the answer, while the number typed by hand stays, although the
    // answer brings one of its own (tt0113189).
    EXPECT_EQ(goldenEye->year(), u"1995"_s);
    EXPECT_EQ(goldenEye->imdb(), u"tt9999999"_s);
    // Nothing found: the row just stops looking.
    EXPECT_TRUE(unknown->year().isEmpty());
    EXPECT_TRUE(unknown->imdb().isEmpty());
}

TEST_F(OffersTest, WithATokenTmdbAnswersAndTheYearOfTheFileNameStays)
{
    knowGoldenEyeAtTmdb();
    build();
    storeToken();
    model->offerSorting({folderWith(u"import"_s, {u"GoldenEye (1996).mp4"_s})});
    ASSERT_EQ(sortItems().size(), 1);
    SortItem *item = sortItems().first();
    EXPECT_FALSE(item->looking());
    // The row has its year from the file name and does not show that it looks, so waiting for
    // looking() to end would return at once. The IMDb number is the sign that the answer came.
    ASSERT_TRUE(waitUntil([&] { return !item->imdb().isEmpty(); }));
    EXPECT_EQ(item->imdb(), u"tt0113189"_s);
    // The film found is from 1995, yet 1996 stays because the field was not empty. TMDb's answer
    // was enough, so Wikidata gets no request.
    EXPECT_EQ(item->year(), u"1996"_s);
    EXPECT_EQ(server.count(u"/w/api.php"_s), 0);
}

TEST_F(OffersTest, TheFilmsLengthRulesOutAFilmOfAnotherLength)
{
    knowGoldenEyeAtTmdb();
    build();
    storeToken();
    // Two seconds are no 130-minute film: TMDb's answer does not fit, so Wikidata is asked next.
    const QString film = ctx.path(u"GoldenEye.mp4"_s);
    ASSERT_TRUE(TestMedia::copyFilm(film));
    model->offerSorting({film});
    ASSERT_EQ(sortItems().size(), 1);
    SortItem *item = sortItems().first();
    ASSERT_TRUE(waitUntil([&] { return !item->looking(); }));
    // The details had to be fetched to compare the lengths. Wikidata knows nothing in this test,
    // so the row ends without a number.
    EXPECT_GE(server.count(u"/3/movie/710"_s), 1);
    EXPECT_GE(wikidataSearches(), 1);
    EXPECT_TRUE(item->imdb().isEmpty());
}

TEST_F(OffersTest, FiftyFilmsAreLookedUpAtMostFourAtATime)
{
    // The delay makes requests overlap; with instant answers the peak could stay low even without
    // a limit. At four at a time, 50 films need at least 13 rounds, since 12 * 4 = 48.
    wikidataDelay = 20;
    AppModel &m = build();
    QStringList names;
    for (int i = 0; i < 50; ++i)
        names.append(u"Film Nummer %1.mp4"_s.arg(i));
    m.offerSorting({folderWith(u"many"_s, names)});
    ASSERT_EQ(sortItems().size(), 50);
    ASSERT_TRUE(waitUntil([&] { return !anyLooking(); }, 60'000));
    EXPECT_GE(wikidataSearches(), 50);
    EXPECT_LE(server.maxConcurrent(), Offers::sortLookUps);
}

TEST_F(OffersTest, TheInboxIsSortedWhenItHoldsFilmsElseTheChooserAsks)
{
    // A folder that holds just a text file counts as an inbox without films.
    const QString inbox = folderWith(u"inbox"_s, {u"liesmich.txt"_s});
    writeSettings({{Setting::libraryInbox, inbox}});
    AppModel &m = build();
    std::function<void(const QStringList &)> answer;
    int asked = 0;
    // Keeps the callback instead of calling it, as a real panel answers later. The test then
    // decides when the choice arrives.
    m.offers().setFilmChooser([&](std::function<void(const QStringList &)> chosen) {
        ++asked;
        answer = std::move(chosen);
    });

    m.sortInbox();
    ASSERT_EQ(asked, 1);
    EXPECT_FALSE(m.offers().sortOffer());
    // Cancelling answers nothing; confirming offers the chosen films.
    answer({folderWith(u"chosen"_s, {u"Film (2019).mkv"_s, u"notes.txt"_s})});
    ASSERT_EQ(sortItems().size(), 1);
    EXPECT_EQ(sortItems().first()->title(), u"Film"_s);
    EXPECT_EQ(sortItems().first()->year(), u"2019"_s);

    // An empty file is enough, because the offer goes by the file name. The chooser count stays at
    // 1, so this time the inbox itself was read.
    ASSERT_TRUE(writeFile(inbox + u"/Neu.mkv"_s, QByteArray()));
    m.sortInbox();
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(sortItems().size(), 1);
    EXPECT_EQ(sortItems().first()->title(), u"Neu"_s);
}

TEST(ShrinkOfferTest, TheQuestionIsSingularForExactlyOneFilm)
{
    DownloadRecord a(u"a"_s, u"A"_s, u"ZDF"_s, u"Film"_s, QString(), u"hd"_s, u"/tmp/a.mp4"_s);
    DownloadRecord b(u"b"_s, u"B"_s, u"ZDF"_s, u"Film"_s, QString(), u"hd"_s, u"/tmp/b.mp4"_s);
    a.setBytes(1'500'000'000);
    b.setBytes(500'000'000);
    const QString one = Format::offer(ShrinkOffer::of({&a}));
    EXPECT_EQ(one, u"Pelvanor rechnet den Film in HEVC um, einen nach dem anderen. Aus "_s + Format::bytes(1'500'000'000)
                       + u" wird etwa die Hälfte, das Bild sieht gleich aus. Das dauert pro Spielfilm rund eine "
                         "Viertelstunde. Das Original wird danach ersetzt und lässt sich nur durch erneutes Laden "
                         "zurückholen."_s);
    // The empty offer takes the plural too. Sizes are compared through Format::bytes, so the test
    // does not fix how numbers are written.
    for (const ShrinkOffer &offer : {ShrinkOffer::of({&a, &b}), ShrinkOffer::of({})}) {
        const QString text = Format::offer(offer);
        EXPECT_TRUE(text.startsWith(u"Pelvanor rechnet die Filme in HEVC um, einen nach dem anderen. Aus "_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"Die Originale werden danach ersetzt und lassen sich"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(Format::bytes(offer.bytes()) + u" wird etwa"_s)) << text.toStdString();
    }
    EXPECT_EQ(ShrinkOffer::of({&a, &b}).bytes(), 2'000'000'000);
}
