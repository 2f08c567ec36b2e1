// The after-download chain, the facts look-up and completing a record from the media library.
#include "engine/EngineFixture.h"

#include "Pelvanor/media/Tagger.h"
#include "Pelvanor/store/Prefs.h"

#include "support/ServiceTest.h"

#include <QCryptographicHash>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;
using Request = FakeHttpServer::Request;

namespace {

QByteArray tmdb(const char *name)
{
    return fixture("tmdb", name);
}

// Awaits `wait`, then notes that it ended.
QCoro::Task<void> noteEnd(QCoro::Task<void> wait, std::shared_ptr<bool> ended)
{
    co_await std::move(wait);
    *ended = true;
}

// The fake services answer like TMDb, Wikidata and the media library; unknown questions find nothing.
class AfterDownloadTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        server.on(u"/w/api.php"_s, [this](const Request &r) {
            const bool search = r.queryValue(u"action"_s) == u"wbsearchentities";
            const QString key = search ? r.queryValue(u"search"_s) : r.queryValue(u"ids"_s);
            const auto &answers = search ? searches : entities;
            return answers.contains(key) ? answers.value(key) : Reply::json(R"({"search":[],"success":1})");
        });
        server.on(u"/3/search/movie"_s, Reply::json(R"({"page":1,"results":[],"total_pages":0,"total_results":0})"));
    }
    void knowGoldenEyeAtWikidata()
    {
        searches[u"GoldenEye"_s] = Reply::json(fixture("wikidata", "search-goldeneye.json"));
        entities[u"Q190525"_s] = Reply::json(fixture("wikidata", "entity-goldeneye.json"));
    }
    void knowGoldenEyeAtTmdb(const QByteArray &details = tmdb("movie-710.json"))
    {
        server.on(u"/3/search/movie"_s, Reply::json(tmdb("search-goldeneye.json")));
        server.on(u"/3/movie/710"_s, Reply::json(details));
    }
    int asked(const QString &prefix) const
    {
        int n = 0;
        for (const Request &r : server.requests())
            n += r.path.startsWith(prefix);
        return n;
    }
    bool lookUp(DownloadRecord *r, bool needsFile = false)
    {
        const QList<DownloadRecord *> one{r};
        return runTask(engine->afterDownload().lookUp(one, needsFile));
    }
    static QByteArray digest(const QString &path)
    {
        return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
    }

    // Wikidata's answers by search text; the map below holds those by entity id. A film is known
    // when both have its entry, because the search leads to the id and the entity holds the facts.
    QHash<QString, Reply> searches;
    QHash<QString, Reply> entities;
};

} // namespace

TEST_F(AfterDownloadTest, TheChainLooksUpTagsAndFilesAFinishedFilm)
{
    configure({{Setting::libraryAuto, true}});
    knowGoldenEyeAtWikidata();
    DownloadRecord *r = finishedFilm(u"GoldenEye"_s, u"GoldenEye.mp4"_s);
    r->setSeconds(130 * 60);
    const QUuid uuid = r->uuid();

    engine->afterDownload().writeTags(r);
    // From the start the file is the chain's: nothing else may write or move it.
    EXPECT_TRUE(engine->afterDownload().isTagging(uuid));
    EXPECT_FALSE(engine->filing().canFile(r));
    EXPECT_FALSE(engine->afterDownload().canAddTags(r));

    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
    EXPECT_FALSE(engine->afterDownload().isTagging(uuid));
    EXPECT_EQ(r->imdb(), u"tt0113189"_s);
    EXPECT_EQ(r->filmYear(), 1995);
    EXPECT_TRUE(r->tagged());
    EXPECT_FALSE(r->hasCover()); // neither a poster nor a programme page
    const QString target = movies() + u"/GoldenEye (1995) [imdbid-tt0113189]/GoldenEye (1995) [imdbid-tt0113189].mp4"_s;
    EXPECT_EQ(r->filePath(), target);
    EXPECT_EQ(titleIn(target), u"GoldenEye"_s);
    EXPECT_EQ(r->bytes(), QFileInfo(target).size());
    EXPECT_FALSE(Files::exists(downloads() + u"/GoldenEye.mp4"_s));
    EXPECT_EQ(asked(u"/3/"_s), 0); // without a token TMDb is not asked
    EXPECT_EQ(asked(u"/w/"_s), 2); // once, for the tags: the filing finds it looked up
}

TEST_F(AfterDownloadTest, WithTaggingOffTheFilmIsStillFiledUntagged)
{
    configure({{Setting::libraryAuto, true}, {Setting::downloadWriteTags, false}});
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    const QByteArray before = digest(r->filePath());
    engine->afterDownload().writeTags(r);
    EXPECT_FALSE(engine->afterDownload().isTagging(r->uuid()));
    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
    EXPECT_FALSE(r->tagged());
    EXPECT_EQ(digest(r->filePath()), before);
    EXPECT_EQ(r->filePath(), movies() + u"/Der Fall/Der Fall.mp4"_s);
}

TEST_F(AfterDownloadTest, ATaggedFilmGetsNoNewTags)
{
    configure({{Setting::libraryAuto, true}});
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    r->setTagged(true);
    const QByteArray before = digest(r->filePath());
    engine->afterDownload().writeTags(r);
    EXPECT_FALSE(engine->afterDownload().isTagging(r->uuid()));
    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
    EXPECT_EQ(digest(r->filePath()), before);
}

TEST_F(AfterDownloadTest, InATestStoreAFinishedDownloadStaysAsItIs)
{
    app.testMode();
    configure({{Setting::libraryAuto, true}, {Setting::downloadShrink, true}});
    makeEngine();
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    engine->afterDownload().writeTags(r);
    // Nothing started: no mark, no queue, no task that could still change the record.
    EXPECT_FALSE(engine->knows(r->uuid()));
    EXPECT_FALSE(engine->shrinkQueue().isShrinking(r));
    EXPECT_FALSE(runTask(engine->afterDownload().lookUp({r}, false)));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AfterDownloadTest, DuringTheLiveSelfTestFilmsAreTaggedAndFiledWithoutALookUp)
{
    app.testMode({.works = true});
    configure({{Setting::libraryAuto, true}});
    makeEngine();
    const auto library = Prefs::library(app.context, Setting::libraryMovies, u"Filme"_s);
    ASSERT_TRUE(library);
    // The test store's films folder is shared by every test run on the machine: a name of our own.
    const QString title = u"Probe "_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    DownloadRecord *r = finishedFilm(title, u"Probe.mp4"_s);
    engine->afterDownload().writeTags(r);
    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
    EXPECT_TRUE(r->tagged());
    EXPECT_EQ(r->filePath(), *library + u'/' + title + u'/' + title + u".mp4"_s);
    EXPECT_EQ(titleIn(r->filePath()), title);
    EXPECT_TRUE(server.requests().isEmpty());
    QDir(*library + u'/' + title).removeRecursively();
}

TEST_F(AfterDownloadTest, WithShrinkingOnAFilmIsQueuedToBeFiledAfterwardsAndAnMkvFiledAtOnce)
{
    configure({{Setting::libraryAuto, true}, {Setting::downloadShrink, true}, {Setting::downloadWriteTags, false}});
    DownloadRecord *mp4 = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    DownloadRecord *mkv = finished(u"Die Spur"_s, u"Die Spur.mkv"_s);
    engine->afterDownload().writeTags(mp4);
    engine->afterDownload().writeTags(mkv);
    EXPECT_TRUE(engine->shrinkQueue().isShrinking(mp4));
    EXPECT_TRUE(engine->shrinkQueue().filesAfterwards(mp4->uuid()));
    EXPECT_FALSE(engine->shrinkQueue().isShrinking(mkv));
    ASSERT_TRUE(waitUntil([&] { return mkv->filed(); }));
    EXPECT_EQ(mkv->filePath(), movies() + u"/Die Spur/Die Spur.mkv"_s);
}

TEST_F(AfterDownloadTest, WhileTheChainTagsAFileNothingElseWritesOrMovesIt)
{
    configure({{Setting::libraryAuto, true}});
    knowGoldenEyeAtWikidata();
    // The look-up takes a while, long enough for the user to act on the record meanwhile.
    Reply slow = Reply::json(fixture("wikidata", "search-goldeneye.json"));
    slow.delayMs = 300;
    searches[u"GoldenEye"_s] = slow;
    server.on(u"/api/query"_s, Reply::json(mediathekAnswer({})));
    DownloadRecord *r = finishedFilm(u"GoldenEye"_s, u"GoldenEye.mp4"_s);
    r->setSeconds(130 * 60);

    engine->afterDownload().writeTags(r);
    runTask(engine->afterDownload().addTags(r));
    const FilingOffer offer = engine->filing().filingOffer({r});
    engine->filing().file({FilingPlan{QUuid::createUuid(), r, movies() + u"/x/x.mp4"_s, u"Filme/x/x.mp4"_s, false, {}, {}}});

    EXPECT_TRUE(offer.plans.isEmpty());
    EXPECT_FALSE(engine->filing().isFiling(r->uuid()));
    EXPECT_EQ(asked(u"/api/"_s), 0); // the tagging on demand did not start
    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
    // One writer: the chain's tags in a whole film, filed where the plan of the chain put it.
    EXPECT_EQ(titleIn(r->filePath()), u"GoldenEye"_s);
    EXPECT_TRUE(r->filePath().startsWith(movies() + u"/GoldenEye (1995) [imdbid-tt0113189]/"_s));
    const auto asset = Media::open(r->filePath());
    ASSERT_TRUE(asset && asset->seconds);
    EXPECT_NEAR(*asset->seconds, 2.0, 0.1);
    EXPECT_EQ(engine->job(r->uuid(), Job::Kind::tags).note, std::nullopt);
    EXPECT_FALSE(Files::exists(movies() + u"/x/x.mp4"_s));
}

TEST_F(AfterDownloadTest, WaitingForTagsEndsWithTheTagWriteOrWithTheEngine)
{
    // The look-up takes a while, and the chain holds the file meanwhile.
    Reply slow = Reply::json(R"({"search":[],"success":1})");
    slow.delayMs = 300;
    server.on(u"/w/api.php"_s, slow);
    DownloadRecord *untouched = finished(u"B"_s, u"B.mp4"_s);
    runTask(engine->afterDownload().tagsDone(untouched->uuid())); // nothing is written: over at once

    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    engine->afterDownload().writeTags(r);
    const auto ended = std::make_shared<bool>(false);
    noteEnd(engine->afterDownload().tagsDone(r->uuid()), ended);
    QCoreApplication::processEvents();
    EXPECT_FALSE(*ended);
    ASSERT_TRUE(waitUntil([&] { return *ended; }));
    EXPECT_TRUE(r->tagged()); // the write has ended and its outcome is on the record

    // An engine that goes away never ends its tag write; whoever waits for it goes on all the same.
    DownloadRecord *next = finishedFilm(u"Die Spur"_s, u"Die Spur.mp4"_s);
    engine->afterDownload().writeTags(next);
    const auto released = std::make_shared<bool>(false);
    noteEnd(engine->afterDownload().tagsDone(next->uuid()), released);
    engine.reset();
    ASSERT_TRUE(waitUntil([&] { return *released; }));
}

TEST_F(AfterDownloadTest, TmdbFactsComeFirstAndTheTitleYearStays)
{
    storeToken();
    knowGoldenEyeAtTmdb();
    knowGoldenEyeAtWikidata();
    DownloadRecord *r = finishedFilm(u"GoldenEye (1996)"_s, u"GoldenEye.mp4"_s);
    r->setSeconds(130 * 60);
    EXPECT_TRUE(lookUp(r));
    EXPECT_EQ(r->imdb(), u"tt0113189"_s);
    EXPECT_EQ(r->poster(), u"/z0ljRnNxIO7CRBhLEO0DvLgAFPR.jpg"_s);
    EXPECT_EQ(r->filmYear(), 0); // the broadcast title says 1996, and that wins
    EXPECT_TRUE(engine->afterDownload().lookedUp(r->uuid()));
    EXPECT_EQ(asked(u"/w/"_s), 0);
    EXPECT_EQ(server.requests(u"/3/search/movie"_s).first().header("authorization"),
              "Bearer aaaaaaaaaa.bbbbbbbbbb.cccccccccc");

    // Asked once per run.
    server.clearRequests();
    r->setPoster(QString());
    EXPECT_FALSE(lookUp(r));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AfterDownloadTest, WhenTmdbFindsNothingWikidataIsAsked)
{
    storeToken();
    knowGoldenEyeAtWikidata();
    DownloadRecord *r = finishedFilm(u"GoldenEye"_s, u"GoldenEye.mp4"_s);
    r->setSeconds(130 * 60);
    EXPECT_TRUE(lookUp(r));
    EXPECT_GE(asked(u"/3/search/movie"_s), 1);
    EXPECT_EQ(r->imdb(), u"tt0113189"_s);
    EXPECT_EQ(r->filmYear(), 1995);
    EXPECT_EQ(r->poster(), QString()); // Wikidata has none
}

TEST_F(AfterDownloadTest, ARefusedTokenIsAskedOnceAndWikidataAnswersForEveryFilm)
{
    storeToken();
    knowGoldenEyeAtWikidata();
    server.on(u"/3/search/movie"_s, Reply::json(tmdb("error-invalid-token.json"), 401));
    DownloadRecord *first = finishedFilm(u"GoldenEye"_s, u"GoldenEye.mp4"_s);
    DownloadRecord *second = finishedFilm(u"GoldenEye"_s, u"GoldenEye 2.mp4"_s);
    for (DownloadRecord *r : {first, second})
        r->setSeconds(130 * 60);
    const QList<DownloadRecord *> both{first, second};
    EXPECT_TRUE(runTask(engine->afterDownload().lookUp(both, false)));
    EXPECT_EQ(asked(u"/3/"_s), 1);
    for (DownloadRecord *r : {first, second}) {
        EXPECT_EQ(r->imdb(), u"tt0113189"_s);
        EXPECT_EQ(r->filmYear(), 1995);
    }
}

TEST_F(AfterDownloadTest, EpisodesKnownNumbersAndBusyFilesAreNotLookedUp)
{
    knowGoldenEyeAtWikidata();
    DownloadRecord *episode = finishedFilm(u"GoldenEye"_s, u"E.mp4"_s);
    episode->setShowName(u"Bond"_s);
    episode->setEpisode(2);
    DownloadRecord *grouped = finishedFilm(u"GoldenEye"_s, u"G.mp4"_s);
    grouped->setGroup(u"Bond"_s);
    grouped->setEpisode(3);
    // Without a token a known number is all there is to find.
    DownloadRecord *known = finishedFilm(u"GoldenEye"_s, u"K.mp4"_s);
    known->setImdb(u"tt0113189"_s);
    DownloadRecord *gone = insert(u"GoldenEye"_s, downloads() + u"/gone.mp4"_s, 10);
    const QList<DownloadRecord *> all{episode, grouped, known};
    EXPECT_FALSE(runTask(engine->afterDownload().lookUp(all, false)));
    EXPECT_FALSE(lookUp(gone, true)); // a file that cannot be filed, when only such are wanted
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(episode->imdb(), QString());
}

TEST_F(AfterDownloadTest, AKnownImdbNumberIsNeverReplacedByAnotherFilmsFacts)
{
    storeToken();
    // The search by number fails, and the title search lands on a film with another number, or on
    // one without any.
    server.on(u"/3/find/tt0113189"_s, Reply::json(tmdb("error-invalid-token.json"), 500));
    for (const QByteArray &number : {QByteArray("\"tt0000042\""), QByteArray("null")}) {
        SCOPED_TRACE(number.toStdString());
        knowGoldenEyeAtTmdb(tmdb("movie-710.json").replace("\"tt0113189\"", number));
        DownloadRecord *r = finishedFilm(u"GoldenEye"_s, u"GoldenEye "_s + QString::fromLatin1(number) + u".mp4"_s);
        r->setSeconds(130 * 60);
        r->setImdb(u"tt0113189"_s);
        EXPECT_FALSE(lookUp(r));
        EXPECT_EQ(r->imdb(), u"tt0113189"_s);
        EXPECT_EQ(r->poster(), QString()); // the other film's poster is not this one's
    }
}

TEST_F(AfterDownloadTest, CompletingFillsTheRecordFromTheMediaLibrary)
{
    Film film;
    film.id = u"abc"_s;
    film.channel = u"ZDF"_s;
    film.topic = u"Kommissarin Brandt"_s;
    film.title = u"Kalte Spur (S02/E01)"_s;
    film.description = u"Ein Fall im Moor."_s;
    film.website = u"https://www.zdf.de/kalte-spur"_s;
    film.timestamp = 1'700'000'000;
    server.on(u"/api/query"_s, Reply::json(mediathekAnswer({film})));
    DownloadRecord *r = finishedFilm(film.title, u"K.mp4"_s);
    r->setFilmID(u"abc"_s);
    r->setChannel(u"ZDF"_s);
    r->setTopic(film.topic);

    const Result<bool> done = runTask(engine->afterDownload().complete(r));
    ASSERT_TRUE(done.ok());
    EXPECT_TRUE(*done);
    EXPECT_EQ(r->website(), film.website);
    EXPECT_EQ(r->summary(), film.description);
    EXPECT_EQ(r->broadcastAt(), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    EXPECT_EQ(r->season(), 2);
    EXPECT_EQ(r->episode(), 1);
    EXPECT_EQ(r->showName(), u"Kommissarin Brandt"_s);

    // With its programme link the record is complete: nothing is asked again.
    server.clearRequests();
    EXPECT_TRUE(runTask(engine->afterDownload().complete(r)).value());
    EXPECT_TRUE(server.requests().isEmpty());

    // A broadcast without a time or an episode marker clears the time and keeps the numbers.
    film.timestamp = 0;
    film.title = u"Kalte Spur"_s;
    server.on(u"/api/query"_s, Reply::json(mediathekAnswer({film})));
    engine->afterDownload().fill(r, film);
    EXPECT_EQ(r->broadcastAt(), std::nullopt);
    EXPECT_EQ(r->season(), 2);
    EXPECT_EQ(r->episode(), 1);
}

TEST_F(AfterDownloadTest, CompletingTellsAMissingBroadcastFromALibraryThatDoesNotAnswer)
{
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"F.mp4"_s);
    server.on(u"/api/query"_s, Reply::json(mediathekAnswer({})));
    const Result<bool> missing = runTask(engine->afterDownload().complete(r));
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);

    server.on(u"/api/query"_s, Reply::json(R"({"result":null,"err":["Index wird neu aufgebaut"]})", 503));
    const Result<bool> failed = runTask(engine->afterDownload().complete(r));
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().message.isEmpty());
}
