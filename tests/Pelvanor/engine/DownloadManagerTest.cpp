/*
 * Runs a DownloadManager against a local HTTP server and a store on disk, and checks what ends up
 * in the records, the files and the desktop callbacks. A test registers replies for paths, queues
 * films with enqueue or inserts records straight into the store's main context, and then waits
 * until the records settle. Records inserted directly start nothing by themselves; the next
 * enqueue or resumeAfterLaunch picks them up. Replies that stall, break off or come late hold a
 * transfer in a chosen state, so that limits, cancels and retries meet it there. The speed
 * calculation is tested alone, without server or engine.
 */
#include "Pelvanor/engine/DownloadManager.h"
#include "engine/KeptRelay.h"

#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/engine/StreamLoad.h"
#include "Pelvanor/store/StoreContainer.h"
#include "store/TestContext.h"

#include "Platform/StreamTool.h"

#include "support/FakeHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;

namespace {

// The engine works on the store's context, the relays and the app context, and its desktop
// callbacks write into the lists below. Those lists are declared after the engine and so would be
// destroyed before it; TearDown therefore ends the engine while everything it uses still exists.
class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings and the endpoints have to be in place before makeEngine, because the engine
        // is built on this context.
        configure({});
        auto container = StoreContainer::open(dir.filePath(u"Pelvanor.store"_s));
        ASSERT_TRUE(container.ok());
        store = std::move(*container);
        app.context.endpoints = Endpoints::allAt(server.url());
        // The handlers are given by position: the badge number, opening a folder, revealing a
        // file. They only record their argument, so a test can check what the desktop would have
        // been asked to do.
        app.context.desktop = {[this](qint64 n) { badges.append(n); }, [this](const QString &f) { opened.append(f); },
                               [this](const QString &f) { revealed.append(f); }};
        makeEngine();
    }
    void makeEngine()
    {
        // The old engine has to be gone before the new one is built. With the assignment alone the
        // new one would be constructed first, and for a moment two engines would share one store
        // context and one set of relays.
        engine.reset();
        engine = std::make_unique<DownloadManager>(app.context, store->mainContext(), relays.collaborators());
    }
    void TearDown() override
    {
        engine.reset();
    }

    // Settings with the download folder in the test's own folder. The after-download work (its own
    // tests) stays off: no look-ups beside the transfers.
    void configure(std::optional<QJsonValue> parallel = std::nullopt)
    {
        // The parallel value is put in as raw JSON under the setting's key, which lets a test
        // store a number out of range or a text. With nullopt nothing is added for it. Tests also
        // call this while an engine is running and expect the new value to count from then on.
        QJsonObject json = settingsObject({{Setting::downloadFolder, folder()}, {Setting::downloadWriteTags, false}});
        if (parallel)
            json.insert(settingItem(Setting::downloadParallel).key, *parallel);
        app.use(QJsonDocument(json).toJson());
    }
    QString folder() const { return dir.filePath(u"downloads"_s); }

    // Only the standard link is filled, so a film asked for in HD is loaded as "sd". The id tells
    // films apart; films with the same default title compete for the same file name.
    Film film(const QString &id, const QString &path, const QString &title = u"Der Fall"_s)
    {
        Film f;
        f.id = id;
        f.channel = u"ARD"_s;
        f.topic = u"Spielfilm"_s;
        f.title = title;
        f.duration = 5400;
        f.video = server.url(path).toString();
        return f;
    }

    // Waiting and loading are the states that still change by themselves; a record in one of these
    // three stays there until somebody acts on it.
    bool settled(DownloadRecord *r)
    {
        const DownloadState s = r->state();
        return s == DownloadState::done || s == DownloadState::failed || s == DownloadState::cancelled;
    }
    // The time limit covers the whole list, not each record. Running out of it is noted as a
    // failure, but the test goes on, so the checks after it still show which state each record was
    // stuck in.
    void waitSettled(const QList<DownloadRecord *> &records, int ms = 20'000)
    {
        EXPECT_TRUE(waitUntil([&] { return std::all_of(records.begin(), records.end(), [&](auto *r) { return settled(r); }); }, ms));
    }

    QTemporaryDir dir;
    TestContext app;
    FakeHttpServer server;
    std::unique_ptr<StoreContainer> store;
    KeptRelay relays;
    std::unique_ptr<DownloadManager> engine;
    QList<qint64> badges;
    QStringList opened;
    QStringList revealed;
};

} // namespace

TEST_F(DownloadManagerTest, DownloadsAFilmIntoTheDownloadFolder)
{
    server.on(u"/f.mp4"_s, Reply::text(QByteArray(200'000, 'v'), 200, "video/mp4"));
    DownloadRecord *r = engine->enqueue(film(u"a"_s, u"/f.mp4"_s), Quality::hd, QString());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->filePath(), folder() + u"/Der Fall.mp4"_s);
    EXPECT_EQ(r->quality(), u"sd"_s); // only the standard link exists
    EXPECT_EQ(r->seconds(), 5400);
    // No event has been processed since enqueue, so the start happened inside that call.
    EXPECT_EQ(r->state(), DownloadState::loading);
    waitSettled({r});
    EXPECT_EQ(r->state(), DownloadState::done);
    EXPECT_EQ(r->bytes(), 200'000);
    EXPECT_TRUE(r->finishedAt());
    EXPECT_EQ(readFile(r->filePath()).size(), 200'000);
    EXPECT_FALSE(engine->knows(r->uuid())); // nothing left of the transfer
    EXPECT_EQ(engine->openCount(), 0);
    ASSERT_FALSE(badges.isEmpty());
    EXPECT_EQ(badges.last(), 0); // the badge goes once nothing waits or loads

    // The finished state reached the store.
    engine.reset();
    // The engine uses the store's context and therefore goes first. Opening the file anew then
    // proves that the state was saved, since nothing is left in memory to answer from.
    store.reset();
    auto reopened = StoreContainer::open(dir.filePath(u"Pelvanor.store"_s));
    ASSERT_TRUE(reopened.ok());
    ASSERT_EQ((*reopened)->mainContext()->fetch().size(), 1);
    EXPECT_EQ((*reopened)->mainContext()->fetch().first()->state(), DownloadState::done);
}

TEST_F(DownloadManagerTest, FinishedDownloadsAreRemembered)
{
    SeenStore seen(app.context);
    engine->setSeen(&seen);
    server.on(u"/f.mp4"_s, Reply::text("film"));
    server.on(u"/gone.mp4"_s, Reply::text("gone", 404));
    DownloadRecord *r = engine->enqueue(film(u"a"_s, u"/f.mp4"_s), Quality::sd, QString());
    DownloadRecord *failed = engine->enqueue(film(u"b"_s, u"/gone.mp4"_s, u"Anderer Film"_s), Quality::sd, QString());
    waitSettled({r, failed});
    // Two downloads have settled but one got a 404: a failed film must not count as seen.
    ASSERT_EQ(seen.entries().size(), 1);
    EXPECT_EQ(seen.entries().begin()->title, u"Der Fall"_s);
    EXPECT_EQ(seen.entries().begin()->date, *r->finishedAt());
    EXPECT_TRUE(seen.match(film(u"c"_s, u"/f.mp4"_s))); // the same film under another id

    // The engine holds the memory weakly.
    {
        SeenStore gone(app.context);
        engine->setSeen(&gone);
    }
    EXPECT_EQ(engine->seen(), nullptr);
}

TEST_F(DownloadManagerTest, CachedFactsGoIntoTheRecord)
{
    // The replies never finish, so the values checked below can only come from enqueue itself and
    // not from anything done after a download.
    Reply stall;
    stall.mode = Reply::Mode::Stall;
    server.onPrefix(u"/"_s, [stall](const FakeHttpServer::Request &) { return stall; });
    FilmFacts facts(app.context);
    engine->setFacts(&facts);
    TMDB::Info info;
    info.imdb = u"tt0113189"_s;
    info.poster = u"/poster.jpg"_s;
    info.year = 1995;
    facts.set(info, u"plain"_s, std::nullopt);
    facts.set(info, u"dated"_s, std::nullopt);

    DownloadRecord *plain = engine->enqueue(film(u"plain"_s, u"/a.mp4"_s, u"GoldenEye"_s), Quality::sd, QString());
    EXPECT_EQ(plain->imdb(), u"tt0113189"_s);
    EXPECT_EQ(plain->poster(), u"/poster.jpg"_s);
    EXPECT_EQ(plain->filmYear(), 1995);
    // A year in the broadcast title is never replaced by the facts'.
    DownloadRecord *dated = engine->enqueue(film(u"dated"_s, u"/b.mp4"_s, u"GoldenEye (1996)"_s), Quality::sd, QString());
    EXPECT_EQ(dated->imdb(), u"tt0113189"_s);
    // Zero means that no year was stored. The number and the poster are still taken from the
    // facts; only their 1995 is held back, because the title already says 1996.
    EXPECT_EQ(dated->filmYear(), 0);
    DownloadRecord *unknown = engine->enqueue(film(u"unknown"_s, u"/c.mp4"_s, u"Anders"_s), Quality::sd, QString());
    EXPECT_EQ(unknown->imdb(), QString());
}

TEST_F(DownloadManagerTest, ParallelLimitFollowsTheSetting)
{
    // A missing value, 0 and a text give the default of 2. Other numbers are brought into the
    // range 1 to 4: -3 becomes 1 and 9 becomes 4.
    struct Case {
        const char *name;
        std::optional<QJsonValue> parallel;
        int limit;
    } cases[] = {{"missing", std::nullopt, 2}, {"0", 0, 2},  {"1", 1, 1},          {"-3", -3, 1},
                 {"3", 3, 3},                   {"9", 9, 4}, {"a text", u"3"_s, 2}};
    int round = 0;
    for (const auto &c : cases) {
        configure(c.parallel);
        // The expected maximum falls from 2 to 1 and from 4 to 2 between rounds, so the server's
        // count has to start afresh each time.
        server.clearRequests();
        Reply slow = Reply::text("film");
        // Each answer is held back long enough for requests to overlap; answered at once, they
        // could pass one after another and the limit would never be reached.
        slow.delayMs = 150;
        QList<DownloadRecord *> started;
        // Five films are one more than the highest limit of 4, so in every round at least one has
        // to wait.
        for (int i = 0; i < 5; ++i) {
            const QString path = u"/r%1/f%2.mp4"_s.arg(round).arg(i);
            server.on(path, slow);
            started.append(engine->enqueue(film(u"r%1-%2"_s.arg(round).arg(i), path, u"Film %1"_s.arg(i)), Quality::sd,
                                           QString()));
        }
        waitSettled(started);
        EXPECT_EQ(server.maxConcurrent(), c.limit) << c.name;
        ++round;
    }
}

TEST_F(DownloadManagerTest, StartThatFailsAtOnceLeavesTheSlotToTheNext)
{
    // With a single slot, the good film can load only if both failed starts give the slot back.
    configure(1);
    server.on(u"/ok.mp4"_s, Reply::text("ok"));
    // This record and the next are inserted without enqueue and stay waiting until the enqueue
    // below starts the queue. The first one's link is no valid address, so it fails before any
    // request is made.
    auto bad = std::make_unique<DownloadRecord>(u"x"_s, u"Kaputt"_s, u"ARD"_s, QString(), u"::kein link"_s, u"sd"_s,
                                                folder() + u"/Kaputt.mp4"_s);
    auto blocked = std::make_unique<DownloadRecord>(u"y"_s, u"Blockiert"_s, u"ARD"_s, QString(),
                                                    server.url(u"/ok.mp4"_s).toString(), u"sd"_s,
                                                    dir.filePath(u"file/Blockiert.mp4"_s));
    // A plain file now stands where the second record's folder would have to be, so the folder
    // cannot be created, whatever rights the user running the test has.
    ASSERT_TRUE(writeFile(dir.filePath(u"file"_s), "a file where a folder should be"));
    DownloadRecord *b = store->mainContext()->insert(std::move(bad));
    DownloadRecord *c = store->mainContext()->insert(std::move(blocked));
    DownloadRecord *good = engine->enqueue(film(u"z"_s, u"/ok.mp4"_s), Quality::sd, QString());
    waitSettled({b, c, good});
    EXPECT_EQ(b->state(), DownloadState::failed);
    EXPECT_EQ(b->message(), u"Der Link ist ungültig."_s);
    EXPECT_EQ(c->state(), DownloadState::failed);
    EXPECT_EQ(c->message(), u"Der Zielordner lässt sich nicht anlegen: Ein Teil des Pfads ist kein Ordner."_s);
    EXPECT_EQ(good->state(), DownloadState::done);
}

TEST_F(DownloadManagerTest, RecordWithoutAPathFailsAndFreesItsSlot)
{
    configure(1);
    server.on(u"/ok.mp4"_s, Reply::text("ok"));
    // The last argument, the target path, is empty while the link is good, so the failure comes
    // from the path alone.
    DownloadRecord *pathless = store->mainContext()->insert(std::make_unique<DownloadRecord>(
        u"x"_s, u"Ohne Pfad"_s, u"ARD"_s, QString(), server.url(u"/ok.mp4"_s).toString(), u"sd"_s, QString()));
    DownloadRecord *next = engine->enqueue(film(u"z"_s, u"/ok.mp4"_s), Quality::sd, QString());
    waitSettled({pathless, next});
    EXPECT_EQ(pathless->state(), DownloadState::failed);
    EXPECT_EQ(pathless->message(), u"Die Datei lässt sich nicht speichern: Der Download hat keinen gültigen Zielpfad."_s);
    EXPECT_FALSE(engine->transfers().isTransferring(pathless->uuid()));
    EXPECT_EQ(next->state(), DownloadState::done);
}

TEST_F(DownloadManagerTest, PassingFaultsAreTriedThreeTimes)
{
    Reply cut = Reply::text(QByteArray(50'000, 'c'));
    // The connection breaks after 10'000 of 50'000 bytes. Such a fault may pass, so the transfer
    // is repeated, three requests in all, before the record fails.
    cut.mode = Reply::Mode::Cut;
    cut.cutAfter = 10'000;
    server.on(u"/cut.mp4"_s, cut);
    DownloadRecord *r = engine->enqueue(film(u"a"_s, u"/cut.mp4"_s), Quality::sd, QString());
    waitSettled({r});
    EXPECT_EQ(r->state(), DownloadState::failed);
    EXPECT_EQ(r->message(), u"Die Netzwerkverbindung wurde unterbrochen."_s);
    EXPECT_EQ(server.count(u"/cut.mp4"_s), 3);
    // The counter is back at zero after the final failure, so a later retry by the user would
    // begin with a full set of attempts.
    EXPECT_EQ(engine->transfers().attempts(r->uuid()), 0);
    EXPECT_FALSE(QFile::exists(r->filePath()));
}

TEST_F(DownloadManagerTest, PassingFaultThenSuccess)
{
    int calls = 0;
    server.on(u"/flaky.mp4"_s, [&calls](const FakeHttpServer::Request &) {
        Reply reply = Reply::text(QByteArray(20'000, 'f'));
        // The first request breaks off after 100 bytes and the second delivers all 20'000. The
        // record must then show 20'000 and not 20'100: bytes of the broken attempt do not count.
        if (++calls == 1) {
            reply.mode = Reply::Mode::Cut;
            reply.cutAfter = 100;
        }
        return reply;
    });
    DownloadRecord *r = engine->enqueue(film(u"a"_s, u"/flaky.mp4"_s), Quality::sd, QString());
    waitSettled({r});
    EXPECT_EQ(r->state(), DownloadState::done);
    EXPECT_EQ(r->bytes(), 20'000);
    EXPECT_EQ(engine->transfers().attempts(r->uuid()), 0); // cleared by the finish
}

TEST_F(DownloadManagerTest, ErrorStatusFailsAtOnce)
{
    server.on(u"/gone.mp4"_s, Reply::text("gone", 404));
    DownloadRecord *r = engine->enqueue(film(u"a"_s, u"/gone.mp4"_s), Quality::sd, QString());
    waitSettled({r});
    EXPECT_EQ(r->state(), DownloadState::failed);
    EXPECT_EQ(r->message(), u"Der Sender antwortet mit Fehler 404. Der Link ist vermutlich abgelaufen."_s);
    // An error status is a final answer from the server, unlike a broken connection, so there is
    // one request and not three.
    EXPECT_EQ(server.count(u"/gone.mp4"_s), 1);
    EXPECT_FALSE(QFile::exists(r->filePath()));
}

TEST_F(DownloadManagerTest, StalledTransferTimesOutThreeTimes)
{
    Reply stall;
    stall.mode = Reply::Mode::Stall;
    server.on(u"/stall.mp4"_s, stall);
    // Set before the film is queued, so that it applies to the first attempt too. It has to be
    // short because three attempts must run out one after another within the limit of waitSettled.
    relays.relay->setTimeout(200);
    DownloadRecord *r = engine->enqueue(film(u"a"_s, u"/stall.mp4"_s), Quality::sd, QString());
    waitSettled({r});
    EXPECT_EQ(r->state(), DownloadState::failed);
    EXPECT_EQ(r->message(), u"Zeitüberschreitung bei der Anforderung."_s);
    EXPECT_EQ(server.count(u"/stall.mp4"_s), 3);
}

TEST_F(DownloadManagerTest, FollowsRedirects)
{
    server.on(u"/old.mp4"_s, Reply::redirect(server.url(u"/new.mp4"_s).toString()));
    server.on(u"/new.mp4"_s, Reply::text("new place"));
    DownloadRecord *r = engine->enqueue(film(u"a"_s, u"/old.mp4"_s), Quality::sd, QString());
    waitSettled({r});
    EXPECT_EQ(r->state(), DownloadState::done);
    EXPECT_EQ(readFile(r->filePath()), "new place");
}

TEST_F(DownloadManagerTest, FilmsAreQueuedOnceUnderFreeNames)
{
    Reply stall;
    stall.mode = Reply::Mode::Stall;
    server.onPrefix(u"/"_s, [stall](const FakeHttpServer::Request &) { return stall; });
    // One slot, and the first film never finishes, so the later ones stay waiting. Their paths
    // must count as taken although no file exists for them yet.
    configure(1);

    DownloadRecord *first = engine->enqueue(film(u"a"_s, u"/a.mp4"_s), Quality::sd, QString());
    ASSERT_TRUE(first);
    EXPECT_FALSE(engine->enqueue(film(u"a"_s, u"/a.mp4"_s), Quality::sd, QString())); // active already
    DownloadRecord *second = engine->enqueue(film(u"b"_s, u"/b.mp4"_s), Quality::sd, QString());
    EXPECT_EQ(second->filePath(), folder() + u"/Der Fall 2.mp4"_s); // taken by a waiting record
    // This name is held by a file on disk that no record knows. The third film skips 2 because of
    // a record and 3 because of the file, and lands on 4.
    ASSERT_TRUE(writeFile(folder() + u"/Der Fall 3.mp4"_s, "from elsewhere"));
    DownloadRecord *third = engine->enqueue(film(u"c"_s, u"/c.mp4"_s), Quality::sd, QString());
    EXPECT_EQ(third->filePath(), folder() + u"/Der Fall 4.mp4"_s);

    Film none = film(u"d"_s, u"/d.mp4"_s);
    // Without a link in any quality there is nothing to load, and enqueue returns null instead of
    // a record that could only fail.
    none.video.clear();
    EXPECT_FALSE(engine->enqueue(none, Quality::sd, QString()));

    // A film whose record was cancelled gets a new record, which takes the old one's place: the
    // download list shows one record per version of a film.
    engine->cancel(first);
    EXPECT_EQ(first->state(), DownloadState::cancelled);
    const QUuid cancelled = first->uuid();
    DownloadRecord *again = engine->enqueue(film(u"a"_s, u"/a.mp4"_s), Quality::sd, QString());
    ASSERT_TRUE(again);
    EXPECT_NE(again->uuid(), cancelled);
    // A cancelled record no longer holds its path, so the new one gets the plain name again and
    // not number 5.
    EXPECT_EQ(again->filePath(), folder() + u"/Der Fall.mp4"_s);
    // The cancelled record has left the list, and its successor stands at the end, not in the old
    // position.
    EXPECT_EQ(engine->records(), (QList<DownloadRecord *>{second, third, again}));
}

TEST_F(DownloadManagerTest, AFailedFilmLoadedAgainLeavesOneRecord)
{
    server.on(u"/a.mp4"_s, Reply::text("gone", 404));
    DownloadRecord *failed = engine->enqueue(film(u"a"_s, u"/a.mp4"_s), Quality::sd, QString());
    DownloadRecord *other = engine->enqueue(film(u"b"_s, u"/a.mp4"_s, u"Anderer Film"_s), Quality::sd, QString());
    waitSettled({failed, other});
    ASSERT_EQ(failed->state(), DownloadState::failed);
    ASSERT_EQ(other->state(), DownloadState::failed);

    // This replaces the 404 for the same path. The other film failed on that path too, but nobody
    // queues it again, so its record must stay as it is.
    server.on(u"/a.mp4"_s, Reply::text("film A"));
    DownloadRecord *again = engine->enqueue(film(u"a"_s, u"/a.mp4"_s), Quality::sd, QString());
    ASSERT_TRUE(again);
    // Another film's failure stays until the user clears the list.
    EXPECT_EQ(engine->records(), (QList<DownloadRecord *>{other, again}));
    waitSettled({again});
    EXPECT_EQ(again->state(), DownloadState::done);
    // Gone from the store for good, not only from memory.
    engine.reset();
    store.reset();
    auto reopened = StoreContainer::open(dir.filePath(u"Pelvanor.store"_s));
    ASSERT_TRUE(reopened.ok());
    // The other film's failure and the new download remain; a replaced record still in the store
    // would make it three.
    EXPECT_EQ((*reopened)->mainContext()->fetch().size(), 2);
}

TEST_F(DownloadManagerTest, ARetryNeverReplacesAFileAnotherRecordHolds)
{
    int calls = 0;
    server.on(u"/a.mp4"_s, [&calls](const FakeHttpServer::Request &) {
        // The first request fails and later ones succeed, so the retry below can write a real
        // file, which must not land on the one that now belongs to the second record.
        return ++calls == 1 ? Reply::text("gone", 404) : Reply::text("film A");
    });
    server.on(u"/b.mp4"_s, Reply::text("film B"));
    DownloadRecord *a = engine->enqueue(film(u"a"_s, u"/a.mp4"_s), Quality::sd, QString());
    waitSettled({a});
    ASSERT_EQ(a->state(), DownloadState::failed);

    // Its path counts as free again: the same title from another channel takes it.
    Film other = film(u"b"_s, u"/b.mp4"_s);
    // With another id and another channel this is a different film for the queue, so it does not
    // replace the failed record but gets one beside it.
    other.channel = u"ZDF"_s;
    DownloadRecord *b = engine->enqueue(other, Quality::sd, QString());
    ASSERT_EQ(b->filePath(), a->filePath());
    waitSettled({b});
    ASSERT_EQ(b->state(), DownloadState::done);

    engine->retry(a);
    // The path was free when the second film was queued and is taken now, so retry has to choose
    // the target again. Keeping the old path would overwrite "film B" with "film A", which the two
    // content checks at the end would show.
    EXPECT_EQ(a->filePath(), folder() + u"/Der Fall 2.mp4"_s);
    waitSettled({a});
    EXPECT_EQ(a->state(), DownloadState::done);
    EXPECT_EQ(readFile(b->filePath()), "film B");
    EXPECT_EQ(readFile(a->filePath()), "film A");
}

TEST_F(DownloadManagerTest, SeriesEpisodesGoIntoTheirGroupsFolder)
{
    Reply stall;
    stall.mode = Reply::Mode::Stall;
    server.onPrefix(u"/"_s, [stall](const FakeHttpServer::Request &) { return stall; });
    Film episode = film(u"e1"_s, u"/e1.mp4"_s, u"Folge 3: Kalte Spur (S02/E03)"_s);
    episode.topic = u"Kommissarin Brandt"_s;
    // The group has 120 characters and a colon. The folder gets the name that FileName::safe makes
    // of it with a limit of 80, while the record keeps the text unchanged.
    const QString group = u"Kommissarin Brandt: "_s + QString(100, u'x');
    DownloadRecord *grouped = engine->enqueue(episode, Quality::sd, group);
    ASSERT_TRUE(grouped);
    EXPECT_EQ(QFileInfo(grouped->filePath()).absolutePath(), folder() + u'/' + FileName::safe(group, 80));
    EXPECT_EQ(grouped->group(), group);
    EXPECT_EQ(grouped->season(), 2);
    EXPECT_EQ(grouped->episode(), 3);
    EXPECT_EQ(grouped->showName(), QString()); // the group names the show

    // The same episode without a group goes directly into the download folder. Its show name then
    // comes from the topic, as no group names the show. The new id is needed because the first one
    // is still active and would be refused.
    Film single = episode;
    single.id = u"e2"_s;
    DownloadRecord *alone = engine->enqueue(single, Quality::sd, QString());
    ASSERT_TRUE(alone);
    EXPECT_EQ(QFileInfo(alone->filePath()).absolutePath(), folder());
    EXPECT_EQ(alone->showName(), u"Kommissarin Brandt"_s);
}

TEST_F(DownloadManagerTest, TestModeQueuesButStartsNothing)
{
    app.testMode();
    // SetUp has already built an engine on the normal context; it is replaced so that the engine
    // under test starts out in test mode.
    makeEngine();
    server.on(u"/f.mp4"_s, Reply::text("film"));
    DownloadRecord *r = engine->enqueue(film(u"a"_s, u"/f.mp4"_s), Quality::sd, QString());
    ASSERT_TRUE(r);
    // A start would have made it loading within enqueue.
    EXPECT_EQ(r->state(), DownloadState::waiting);
    EXPECT_FALSE(engine->transfers().isTransferring(r->uuid()));
    EXPECT_EQ(relays.relay->running(), 0);
    EXPECT_EQ(engine->openCount(), 0);
    EXPECT_TRUE(badges.isEmpty());
}

TEST_F(DownloadManagerTest, ArchivePageIsResolvedToItsFile)
{
    // The page link is resolved in two steps: the metadata names the file, and the download
    // address is built from the page's identifier and that name.
    server.on(u"/metadata/Detour_1945"_s,
              Reply::json(R"({"files":[{"name":"Detour_1945_512kb.mp4","format":"h.264","size":"11","length":"4052.45"}]})"));
    server.on(u"/download/Detour_1945/Detour_1945_512kb.mp4"_s, Reply::text("detour film"));
    Film archive = film(u"ia-Detour_1945"_s, u"/details/Detour_1945"_s, u"Detour"_s);
    archive.channel = u"Internet Archive"_s;
    // No duration is known beforehand, so the record can take it from the file's entry: 4052.45
    // seconds are stored as 4052.
    archive.duration = 0;
    DownloadRecord *r = engine->enqueue(archive, Quality::hd, QString());
    ASSERT_TRUE(r);
    waitSettled({r});
    EXPECT_EQ(r->state(), DownloadState::done);
    EXPECT_EQ(r->link(), server.url(u"/download/Detour_1945/Detour_1945_512kb.mp4"_s).toString());
    EXPECT_EQ(r->seconds(), 4052); // taken from the archive's file
    EXPECT_EQ(readFile(r->filePath()), "detour film");
}

TEST_F(DownloadManagerTest, ArchiveWithoutFileFails)
{
    server.on(u"/metadata/Empty"_s, Reply::json("{}"));
    // The channel stays ARD here, unlike in the test before, and the page is looked up all the
    // same: the channel name does not decide whether a film is treated as an archive page.
    Film archive = film(u"ia-Empty"_s, u"/details/Empty"_s, u"Leer"_s);
    DownloadRecord *r = engine->enqueue(archive, Quality::hd, QString());
    waitSettled({r});
    EXPECT_EQ(r->state(), DownloadState::failed);
    EXPECT_EQ(r->message(),
              u"Zu diesem Film liegt im Internet Archive keine MP4-Datei, oder das Archiv ist nicht erreichbar."_s);
}

TEST_F(DownloadManagerTest, CancelledArchiveLookUpKeepsItsLink)
{
    // The file exists in this answer, so a look-up that ignored the cancel would have something to
    // write into the record, and the link would change.
    Reply slow = Reply::json(R"({"files":[{"name":"a.mp4","format":"h.264","size":"1"}]})");
    slow.delayMs = 300;
    server.on(u"/metadata/Slow"_s, slow);
    Reply later = Reply::json(R"({"files":[{"name":"b.mp4","format":"h.264","size":"1"}]})");
    later.delayMs = 600; // answered after the cancelled look-up would have been
    server.on(u"/metadata/Later"_s, later);
    server.on(u"/download/Later/b.mp4"_s, Reply::text("b"));
    DownloadRecord *r = engine->enqueue(film(u"ia-Slow"_s, u"/details/Slow"_s), Quality::hd, QString());
    const QString link = r->link();
    EXPECT_EQ(r->state(), DownloadState::loading);
    // The cancel has to hit a look-up already under way; before the request arrives it would only
    // test a start that never happened.
    ASSERT_TRUE(waitUntil([&] { return server.count(u"/metadata/Slow"_s) == 1; }));
    engine->cancel(r);
    DownloadRecord *other = engine->enqueue(film(u"ia-Later"_s, u"/details/Later"_s, u"Später"_s), Quality::hd, QString());
    // The second look-up serves as the clock. It starts later and takes 600 ms against 300, so
    // once it has settled, the cancelled one's answer would have come and done its harm.
    waitSettled({other});
    EXPECT_EQ(other->state(), DownloadState::done);
    EXPECT_EQ(r->state(), DownloadState::cancelled);
    EXPECT_EQ(r->link(), link);
    EXPECT_FALSE(engine->transfers().isTransferring(r->uuid()));
}

TEST_F(DownloadManagerTest, OldTransferCannotTouchItsRetry)
{
    int calls = 0;
    server.on(u"/f.mp4"_s, [&calls](const FakeHttpServer::Request &) {
        Reply reply = Reply::text(QByteArray(1000, 'n'));
        if (++calls == 1)
            reply.mode = Reply::Mode::Stall;
        else
            reply.delayMs = 200; // the old transfer's end arrives while the retry loads
        return reply;
    });
    DownloadRecord *r = engine->enqueue(film(u"a"_s, u"/f.mp4"_s), Quality::sd, QString());
    ASSERT_TRUE(waitUntil([&] { return server.count(u"/f.mp4"_s) == 1; }));
    engine->cancel(r);
    // Cancel and retry follow each other without events in between, so the old transfer reports
    // its end when the same record is loading again. The engine has to tell the two transfers
    // apart; going by the record alone, it would end the retry with the old one's result.
    engine->retry(r);
    EXPECT_EQ(r->state(), DownloadState::loading);
    waitSettled({r});
    EXPECT_EQ(r->state(), DownloadState::done);
    EXPECT_EQ(r->bytes(), 1000);
}

TEST(TransferQueue, SpeedIsSmoothed)
{
    // A transfer that starts slowly (1 kB/s for its first two seconds), then runs steadily at 10 kB/s,
    // reported every half second.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    Job::Bytes p{0, 0, 0, t0};
    // 2000 bytes in 2 seconds give 1000 bytes per second, taken over unsmoothed because there is
    // no earlier speed to blend with.
    p = TransferQueue::advance(p, 2000, 100'000, t0.addSecs(2));
    EXPECT_NEAR(p.speed, 1000, 1e-9); // the first report: the rate since the start
    QList<double> speeds{p.speed};
    // Each step adds 5000 bytes in half a second, a rate of 10'000. A step may close at most a
    // quarter of the remaining gap, so the first one leads from 1000 to 3250 at the highest. Four
    // steps must pass 5000, which keeps the smoothing from being too sluggish.
    for (int i = 1; i <= 40; ++i)
        speeds.append((p = TransferQueue::advance(p, 2000 + i * 5000, 100'000, t0.addMSecs(2000 + i * 500))).speed);
    for (int i = 1; i < speeds.size(); ++i) {
        EXPECT_GT(speeds[i], speeds[i - 1]) << i;            // rises toward the steady rate
        EXPECT_LT(speeds[i], 10'000) << i;                   // never overshoots it
        EXPECT_LE(speeds[i] - speeds[i - 1], 0.25 * (10'000 - speeds[i - 1])) << i; // never jumps
    }
    EXPECT_GT(speeds[4], 5000);         // half way within a few reports
    EXPECT_NEAR(speeds.last(), 10'000, 100);
    EXPECT_EQ(p.received, 202'000);
    // More has arrived than was announced, 202'000 against 100'000 bytes; both numbers are kept as
    // reported and not adjusted to each other.
    EXPECT_EQ(p.expected, 100'000);

    // A report without time passing keeps the speed; a pause lowers it gradually.
    const auto same = TransferQueue::advance(p, p.received + 500, 100'000, p.measuredAt);
    EXPECT_DOUBLE_EQ(same.speed, p.speed);
    const auto paused = TransferQueue::advance(p, p.received, 100'000, p.measuredAt.addSecs(1));
    EXPECT_LT(paused.speed, p.speed);
    EXPECT_GT(paused.speed, 0.5 * p.speed);
}

TEST_F(DownloadManagerTest, RevealShowsTheFileOrOpensTheFolder)
{
    auto gone = std::make_unique<DownloadRecord>(u"x"_s, u"Weg"_s, u"ARD"_s, QString(), u"https://a.de/f.mp4"_s,
                                                 u"sd"_s, folder() + u"/Weg.mp4"_s);
    DownloadRecord *r = store->mainContext()->insert(std::move(gone));
    engine->reveal(r);
    // The record's file does not exist, so there is nothing to reveal and the folder is opened in
    // its place.
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_EQ(opened, QStringList{folder()});
    EXPECT_TRUE(QDir(folder()).exists()); // made when missing
    ASSERT_TRUE(writeFile(r->filePath(), "x"));
    engine->reveal(r);
    EXPECT_EQ(revealed, QStringList{r->filePath()});
}

TEST_F(DownloadManagerTest, StreamsAreAssembledByFfmpeg)
{
    ASSERT_TRUE(StreamTool::path());
    server.serveFolder(u"/hls/"_s, TestMedia::streams());
    Film stream = film(u"s"_s, u"/hls/ladder/master.m3u8"_s);
    // The link moves to the low quality and the standard one is left empty. A request for HD
    // therefore has to go down to "low", the only link there is.
    stream.videoLow = std::exchange(stream.video, QString());
    stream.duration = 6;
    DownloadRecord *r = engine->enqueue(stream, Quality::hd, QString());
    ASSERT_TRUE(r);
    waitSettled({r}, 60'000);
    EXPECT_EQ(r->state(), DownloadState::done) << r->message().toStdString();
    EXPECT_EQ(r->quality(), u"low"_s);
    EXPECT_EQ(r->bytes(), QFileInfo(r->filePath()).size());
    const auto tracks = TestMedia::tracks(r->filePath());
    ASSERT_FALSE(tracks.isEmpty());
    EXPECT_EQ(tracks.first().height, 288); // "low" asks for at most 432 lines
    // The stream is written to a work file beside the target first; after success only the
    // finished film may remain.
    EXPECT_FALSE(QFile::exists(StreamLoad::workFile(r->filePath())));
}

TEST_F(DownloadManagerTest, CancelledStreamLeavesNoWorkFile)
{
    // Segments come slowly, so the cancel finds ffmpeg writing its work file.
    server.onPrefix(u"/slow/"_s, [](const FakeHttpServer::Request &request) {
        const bool segment = request.path.endsWith(u".ts"_s);
        // Cutting off the five characters of "/slow" leaves the path inside the folder of test
        // streams, with its leading slash.
        Reply reply = Reply::fromFile(TestMedia::streams() + request.path.mid(5),
                                      segment ? "video/mp2t" : "application/vnd.apple.mpegurl");
        // Playlists and segments ending in "0.ts" come at once, so ffmpeg can begin writing; the
        // other segments take a second each and keep it busy until the cancel.
        reply.delayMs = segment && !request.path.endsWith(u"0.ts"_s) ? 1000 : 0;
        return reply;
    });
    DownloadRecord *r = engine->enqueue(film(u"s"_s, u"/slow/ladder/v0/index.m3u8"_s), Quality::sd, QString());
    ASSERT_TRUE(r);
    const QString work = StreamLoad::workFile(r->filePath());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(work).size() > 0; }, 30'000)) << "ffmpeg never wrote";
    engine->cancel(r);
    // The record changes at once, while ffmpeg may still be running. The state is checked again
    // after the work file has gone, because the end of the stopped process must not turn the
    // cancel into a failure.
    EXPECT_EQ(r->state(), DownloadState::cancelled);
    EXPECT_FALSE(engine->transfers().isTransferring(r->uuid()));
    // The stopped stream removes its work file when ffmpeg has ended.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(work); }, 20'000));
    EXPECT_EQ(r->state(), DownloadState::cancelled);
    EXPECT_FALSE(QFile::exists(r->filePath()));
}

TEST_F(DownloadManagerTest, StreamWithoutFfmpegFails)
{
    // Without ffmpeg no stream is queued; one queued in an earlier run fails when it starts.
    app.context.ffmpeg = std::nullopt;
    // The context has changed after SetUp built its engine, so a new one is made that knows no
    // ffmpeg from the start.
    makeEngine();
    EXPECT_FALSE(engine->enqueue(film(u"t"_s, u"/hls/other.m3u8"_s), Quality::sd, QString()));
    // Inserted directly, because enqueue refuses the stream. This is the state a store is in when
    // ffmpeg was there at queueing and has disappeared since.
    DownloadRecord *r = store->mainContext()->insert(std::make_unique<DownloadRecord>(
        u"s"_s, u"Stream"_s, u"ORF"_s, QString(), server.url(u"/hls/master.m3u8"_s).toString(), u"sd"_s,
        folder() + u"/Stream.mp4"_s));
    engine->resumeAfterLaunch(); // pumps
    // Checked without waiting: the missing program is noticed during the start itself, before any
    // request or process.
    EXPECT_EQ(r->state(), DownloadState::failed);
    EXPECT_EQ(r->message(),
              u"Diese Sendung ist ein Stream. Zum Laden braucht Pelvanor das Programm ffmpeg auf dem Rechner."_s);
}
