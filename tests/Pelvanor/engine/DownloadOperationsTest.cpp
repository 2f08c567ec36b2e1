/*
 * These tests drive a DownloadManager against a local fake HTTP server and check how cancel,
 * retry, remove, reload, clean-up at launch and change signals treat stored records. Records are
 * planted straight into the store in a chosen state, and a retryAll on a group that matches
 * nothing then makes the engine start what waits. The server's replies decide how far a transfer
 * gets: stalled ones hold a record in loading, cut ones use up retries. Expectations right after a
 * call cover what the engine does synchronously; later effects need waitUntil, a signal spy or
 * processEvents to run the event loop first.
 */
#include "Pelvanor/engine/DownloadManager.h"
#include "engine/KeptRelay.h"

#include "Pelvanor/store/StoreContainer.h"
#include "store/TestContext.h"

#include "support/FakeHttpServer.h"
#include "support/TestFiles.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;

namespace {

// Gives each test its own temporary folder, settings, server, store and engine. The download limit
// is 1 unless a test changes it, so with two waiting records just one can load.
class DownloadOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.use({{Setting::downloadFolder, folder()}, {Setting::downloadParallel, 1}, {Setting::downloadWriteTags, false}});
        auto container = StoreContainer::open(dir.filePath(u"Pelvanor.store"_s));
        ASSERT_TRUE(container.ok());
        store = std::move(*container);
        // The endpoints must point at the local server before makeEngine hands the context to the
        // engine.
        app.context.endpoints = Endpoints::allAt(server.url());
        makeEngine();
        stall.mode = Reply::Mode::Stall;
        cut.mode = Reply::Mode::Cut;
        cut.cutAfter = 100;
    }
    // Destroys the old engine before building the next, so two engines never work on the same
    // store at once. The store stays as it is, which keeps planted records and their pointers
    // usable across a rebuild.
    void makeEngine()
    {
        engine.reset();
        engine = std::make_unique<DownloadManager>(app.context, store->mainContext(), relays.collaborators());
    }

    QString folder() const { return dir.filePath(u"downloads"_s); }

    // A stored record in the given state, without any transfer behind it.
    DownloadRecord *planted(const QString &name, DownloadState state, const QString &group = {})
    {
        // A group becomes a subfolder: b.mp4 in Serie lies at downloads/Serie/b.mp4, a record
        // without a group directly in downloads. Only the path is set here; no file is created.
        const QString path = group.isEmpty() ? folder() + u'/' + name : folder() + u'/' + group + u'/' + name;
        auto r = std::make_unique<DownloadRecord>(name, name, u"ARD"_s, QString(), server.url(u"/"_s + name).toString(),
                                                  u"sd"_s, path);
        // The state is written directly to the record and not through an engine operation, so a
        // waiting record stays put until something makes the engine look for work.
        r->setState(state);
        r->setGroup(group);
        // The store takes ownership; the raw pointer is for use by the test and must not be used
        // once the record has been removed.
        DownloadRecord *raw = store->mainContext()->insert(std::move(r));
        (void)store->mainContext()->save();
        return raw;
    }

    // Members are destroyed in reverse order, so the engine goes before the relays, store, server
    // and context it was built on, and the temporary folder goes last.
    QTemporaryDir dir;
    TestContext app;
    FakeHttpServer server;
    Reply stall;
    Reply cut = Reply::text(QByteArray(10'000, 'c')); // a connection dropped early: worth another try
    std::unique_ptr<StoreContainer> store;
    KeptRelay relays;
    std::unique_ptr<DownloadManager> engine;
};

} // namespace

TEST_F(DownloadOperationsTest, CancelStopsOnlyWhatWaitsOrLoads)
{
    // With each reply stalling, the started record cannot finish or fail by itself while the
    // cancels are checked.
    server.onPrefix(u"/"_s, [this](const FakeHttpServer::Request &) { return stall; });
    DownloadRecord *loading = planted(u"a.mp4"_s, DownloadState::waiting);
    DownloadRecord *waiting = planted(u"b.mp4"_s, DownloadState::waiting);
    DownloadRecord *failed = planted(u"c.mp4"_s, DownloadState::failed);
    DownloadRecord *done = planted(u"d.mp4"_s, DownloadState::done);
    engine->retryAll(u"none"_s); // pumps: the first waiting record starts, the limit is 1
    ASSERT_EQ(loading->state(), DownloadState::loading);
    ASSERT_EQ(waiting->state(), DownloadState::waiting);

    // The waiting record is cancelled while the other still holds the single slot. The other way
    // round, the freed slot could let it start first, and this would no longer test cancelling a
    // waiting record.
    engine->cancel(waiting);
    EXPECT_EQ(waiting->state(), DownloadState::cancelled);
    engine->cancel(done);
    EXPECT_EQ(done->state(), DownloadState::done);
    engine->cancel(failed);
    EXPECT_EQ(failed->state(), DownloadState::failed);
    engine->cancel(loading);
    EXPECT_EQ(loading->state(), DownloadState::cancelled);
    EXPECT_FALSE(engine->transfers().isTransferring(loading->uuid()));
    EXPECT_FALSE(engine->job(loading->uuid(), Job::Kind::transfer).bytes);
    // The stopped transfer's own end, once delivered, changes nothing.
    ASSERT_TRUE(waitUntil([&] { return relays.relay->running() == 0; }));
    // The relay reaching zero does not prove that the end has been delivered to the engine.
    // Running the pending events first keeps the last two checks from passing too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(loading->state(), DownloadState::cancelled);
    EXPECT_FALSE(engine->transfers().isTransferring(loading->uuid()));
}

TEST_F(DownloadOperationsTest, RetryCountSurvivesCancelAndRetry)
{
    int calls = 0;
    // Replies go by request number: the first is cut, the second stalls, the third and later ones
    // are cut again.
    server.on(u"/f.mp4"_s, [&](const FakeHttpServer::Request &) { return ++calls == 2 ? stall : cut; });
    DownloadRecord *r = planted(u"f.mp4"_s, DownloadState::failed);
    engine->retry(r);
    // First try cut (one retry used), second try stalls: cancel it and try again.
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    EXPECT_EQ(engine->transfers().attempts(r->uuid()), 1);
    // The count of 1 has to outlast this pair of calls. The third request is then cut and uses the
    // second retry, and the fourth is cut with none left, so the record fails at 4 calls. Had the
    // count started again at 0, a fifth request would have followed.
    engine->cancel(r);
    engine->retry(r);
    EXPECT_EQ(r->message(), QString());
    ASSERT_TRUE(waitUntil([&] { return r->state() == DownloadState::failed; }));
    EXPECT_EQ(calls, 4); // the third and fourth tries were cut: two retries in all, then failed
    EXPECT_EQ(r->message(), u"Die Netzwerkverbindung wurde unterbrochen."_s);
}

TEST_F(DownloadOperationsTest, RetryLeavesActiveRecordsAlone)
{
    server.onPrefix(u"/"_s, [this](const FakeHttpServer::Request &) { return stall; });
    DownloadRecord *r = planted(u"a.mp4"_s, DownloadState::waiting);
    engine->retryAll(u"nothing"_s);
    ASSERT_EQ(r->state(), DownloadState::loading);
    // The message is a marker. A retry that went ahead would clear it, so its survival shows that
    // the record was left alone, even if the state had merely passed through waiting back to
    // loading.
    r->setMessage(u"Hinweis"_s);
    engine->retry(r);
    EXPECT_EQ(r->state(), DownloadState::loading);
    EXPECT_EQ(r->message(), u"Hinweis"_s);
}

TEST_F(DownloadOperationsTest, GroupOperationsMatchTheGroupExactly)
{
    app.testMode(); // nothing starts
    // Built again after the switch, so that the engine is constructed with test mode already on.
    // States then change only through the calls below.
    makeEngine();
    DownloadRecord *single = planted(u"a.mp4"_s, DownloadState::waiting);
    DownloadRecord *episode = planted(u"b.mp4"_s, DownloadState::waiting, u"Serie"_s);
    // This name begins with the other group's name, so matching by prefix would wrongly catch it.
    DownloadRecord *other = planted(u"c.mp4"_s, DownloadState::waiting, u"Serie 2"_s);
    // An empty group stands for the records without a group, not for all records: the two in
    // groups keep waiting.
    engine->cancelAll(QString());
    EXPECT_EQ(single->state(), DownloadState::cancelled);
    EXPECT_EQ(episode->state(), DownloadState::waiting);
    engine->cancelAll(u"Serie"_s);
    EXPECT_EQ(episode->state(), DownloadState::cancelled);
    EXPECT_EQ(other->state(), DownloadState::waiting);
    episode->setMessage(u"alt"_s);
    engine->retryAll(u"Serie"_s);
    EXPECT_EQ(episode->state(), DownloadState::waiting);
    EXPECT_EQ(episode->message(), QString());
    // This one is cancelled as well but has no group, so retrying Serie must not bring it back.
    EXPECT_EQ(single->state(), DownloadState::cancelled);
}

TEST_F(DownloadOperationsTest, RemoveDeletesTheRecordButNoFile)
{
    server.onPrefix(u"/"_s, [this](const FakeHttpServer::Request &) { return stall; });
    DownloadRecord *loading = planted(u"a.mp4"_s, DownloadState::waiting);
    engine->retryAll(u"none"_s);
    ASSERT_EQ(loading->state(), DownloadState::loading);
    DownloadRecord *done = planted(u"d.mp4"_s, DownloadState::done);
    // Planting creates no file, so one is written here to give the removal something it could
    // wrongly delete.
    ASSERT_TRUE(writeFile(done->filePath(), "film"));
    engine->remove(loading);
    engine->remove(done);
    ASSERT_TRUE(waitUntil([&] { return relays.relay->running() == 0; }));
    QCoreApplication::processEvents(); // the stopped transfer's end finds no record
    EXPECT_EQ(engine->records().size(), 0);
    // The path is spelled out because the record has been removed and can no longer be asked for
    // it.
    EXPECT_TRUE(QFile::exists(folder() + u"/d.mp4"_s));
}

TEST_F(DownloadOperationsTest, MissingFilesCanBeLoadedAgainOrCleared)
{
    // In test mode a reloaded record stays waiting and does not go on to loading, which the state
    // check after the reload relies on.
    app.testMode();
    makeEngine();
    // Done but without a file on disk, which is what makes it missing.
    DownloadRecord *missing = planted(u"gone.mp4"_s, DownloadState::done);
    DownloadRecord *present = planted(u"here.mp4"_s, DownloadState::done);
    ASSERT_TRUE(writeFile(present->filePath()));
    DownloadRecord *filed = planted(u"filed.mp4"_s, DownloadState::done);
    filed->setFiled(true); // its file lies in the library now
    DownloadRecord *failed = planted(u"failed.mp4"_s, DownloadState::failed);
    DownloadRecord *cancelled = planted(u"cancelled.mp4"_s, DownloadState::cancelled);
    DownloadRecord *waiting = planted(u"waiting.mp4"_s, DownloadState::waiting);
    DownloadRecord *unknown = planted(u"odd.mp4"_s, DownloadState::waiting);
    unknown->setStateRaw(u"paused"_s); // an unknown state counts as failed

    EXPECT_TRUE(engine->isMissing(missing));
    EXPECT_FALSE(engine->isMissing(present));
    EXPECT_FALSE(engine->isMissing(filed));
    // Removable are the missing film and the three that count as failed or cancelled, in the order
    // they were planted. The present and filed films are done and not missing, and the waiting one
    // is still to come.
    EXPECT_EQ(engine->removable(), (QList<DownloadRecord *>{missing, failed, cancelled, unknown}));

    engine->reload(present); // its file is there: nothing happens
    EXPECT_EQ(present->state(), DownloadState::done);

    // These values stand for the results of an earlier run. They are set to something other than
    // their defaults so that the reset by reload can be seen.
    missing->setTagged(true);
    missing->setShrunk(true);
    missing->setBytes(10);
    missing->setBytesBefore(20);
    missing->setFinishedAt(QDateTime::currentDateTimeUtc());
    missing->setImdb(u"tt0113189"_s);
    engine->reload(missing);
    EXPECT_EQ(missing->state(), DownloadState::waiting);
    EXPECT_FALSE(missing->tagged());
    EXPECT_FALSE(missing->shrunk());
    EXPECT_EQ(missing->bytes(), 0);
    EXPECT_EQ(missing->bytesBefore(), 0);
    EXPECT_FALSE(missing->finishedAt());
    EXPECT_EQ(missing->imdb(), u"tt0113189"_s); // facts stay
    EXPECT_EQ(missing->filePath(), folder() + u"/gone.mp4"_s);

    // A film whose file went while it waited for re-encoding leaves the queue as it leaves the list.
    DownloadRecord *vanished = planted(u"vanished.mp4"_s, DownloadState::done);
    ASSERT_TRUE(writeFile(vanished->filePath(), "film"));
    // The file has to exist when the film is queued and is deleted only afterwards. That turns a
    // queued film into a missing one, which removeFinished then takes.
    engine->shrinkQueue().shrink({vanished});
    ASSERT_TRUE(engine->shrinkQueue().isShrinking(vanished));
    ASSERT_TRUE(QFile::remove(vanished->filePath()));
    // Copied now, because the record is gone after removeFinished.
    const QUuid gone = vanished->uuid();

    engine->removeFinished();
    // The first film stays although it was removable before: the reload made it waiting. The
    // failed, cancelled, unknown and vanished records are gone.
    EXPECT_EQ(engine->records(), (QList<DownloadRecord *>{missing, present, filed, waiting}));
    EXPECT_TRUE(QFile::exists(present->filePath()));
    EXPECT_TRUE(engine->shrinkQueue().queue().isEmpty());
    EXPECT_FALSE(engine->knows(gone));
}

TEST_F(DownloadOperationsTest, StartUpCleansWorkFilesAndResumes)
{
    server.onPrefix(u"/"_s, [](const FakeHttpServer::Request &) { return Reply::text("film"); });
    DownloadRecord *done = planted(u"Film.mp4"_s, DownloadState::done);
    DownloadRecord *episode = planted(u"Folge.mp4"_s, DownloadState::done, u"Serie"_s);
    // Loading with no transfer behind it is the state a record is left in when the program ends in
    // the middle of a download.
    DownloadRecord *interrupted = planted(u"Halb.mp4"_s, DownloadState::loading);
    interrupted->setMessage(u"bleibt"_s);
    const QString elsewhere = dir.filePath(u"alter Ordner"_s);
    DownloadRecord *moved = planted(u"Weg.mp4"_s, DownloadState::failed);
    // Its folder is no longer the one in the settings, so its part file is found only if the
    // clean-up also visits the folders of stored records.
    moved->setFilePath(elsewhere + u"/Weg.mp4"_s); // queued before the download folder changed
    // A folder of many finished films is listed once: the work files of its films go.
    for (int i = 1; i <= 9; ++i)
        planted(u"Teil %1.mp4"_s.arg(i), DownloadState::done, u"Viele"_s);
    const QString many = folder() + u"/Viele/"_s;
    const QString held = folder() + u"/.Anderswo.mp4.laden.part"_s;
    // A work file's name is a dot, the full file name, a marker and the extension again: Film.mp4
    // gives .Film.mp4.kleiner.mp4. Applying the same form to that result gives
    // ..Film.mp4.kleiner.mp4.kleiner.mp4, hence the names with two dots. In the download folder
    // itself such files go even when no record bears the name, as with Anders.mov.
    const QStringList gone = {
        many + u".Teil 3.mp4.kleiner.mp4"_s, many + u".Teil 9.mp4.kleiner.mp4"_s,
        folder() + u"/.Film.mp4.kleiner.mp4"_s, folder() + u"/Serie/.Folge.mp4.kleiner.mp4"_s,
        // The encoded later part of the picture, or the copy the tags go into, beside the new file.
        many + u"..Teil 3.mp4.kleiner.mp4.kleiner.mp4"_s, folder() + u"/Serie/..Folge.mp4.kleiner.mp4.kleiner.mp4"_s,
        folder() + u"/..Film.mp4.kleiner.mp4.kleiner.mp4"_s,
        folder() + u"/.Alt.mp4.eintragen.mp4"_s, folder() + u"/.Anders.mov.kleiner.mov"_s,
        // Part files of cut-short downloads and of removed records.
        folder() + u"/.Abgebrochen.mp4.laden.part"_s, folder() + u"/.Entfernt.mp4.laden.part"_s,
        folder() + u"/Serie/.Folge 2.mp4.laden.part"_s, elsewhere + u"/.Weg.mp4.laden.part"_s,
    };
    // Ownership matters here as well as form. The eintragen files of Folge.mp4 and Teil 4.mp4 stay
    // because stored records bear those names, while that of Alt.mp4 goes. In the group folder
    // Viele, a kleiner file of the unknown Fremd.mp4 stays too. Among the near misses, one has a
    // different last extension, one has no film name before the marker, and one is a directory
    // with a work file's name.
    const QStringList kept = {
        folder() + u"/Serie/.Folge.mp4.eintragen.mp4"_s, folder() + u"/.Halb.mp4.laden.mp4"_s,
        folder() + u"/Film.kleiner.mp4"_s, // not hidden
        folder() + u"/Film.laden.part"_s, folder() + u"/.Film.laden.partial"_s, held,
        dir.filePath(u"anderes/.Fremd.mp4.laden.part"_s), // not a folder of ours
        // Names that only resemble the work files' exact forms.
        folder() + u"/.Mein.kleiner.Plan.txt"_s, folder() + u"/.Mein.eintragen.Plan.txt"_s,
        folder() + u"/.Notizen.kleiner.mp4"_s, folder() + u"/.Film.mp4.kleiner.avi"_s, folder() + u"/.laden.part"_s,
        folder() + u"/.Ordner.mp4.kleiner.mp4/drin"_s,
        // Reached only through a link to a folder elsewhere.
        dir.filePath(u"verknüpft/.Fremd.mp4.laden.part"_s),
        many + u".Fremd.mp4.kleiner.mp4"_s, many + u".Teil 4.mp4.eintragen.mp4"_s, many + u"Teil 5.mp4"_s,
    };
    for (const auto &p : gone + kept)
        ASSERT_TRUE(writeFile(p));
    // Links are never followed nor taken for work files.
    ASSERT_TRUE(QFile::link(dir.filePath(u"verknüpft"_s), folder() + u"/Verknüpft"_s));
    const QStringList links = {folder() + u"/.Verweis.mp4.kleiner.mp4"_s, folder() + u"/.Verweis.mp4.laden.part"_s};
    for (const auto &link : links)
        ASSERT_TRUE(QFile::link(dir.filePath(u"anderes/.Fremd.mp4.laden.part"_s), link));
    ASSERT_TRUE(writeFile(done->filePath()));
    ASSERT_TRUE(writeFile(episode->filePath()));
    // Another instance of the program still writes this one.
    QProcess writer;
    // The shell opens the file for appending on descriptor 3 and reports ready only after that, so
    // the wait below guarantees that it is held. With exec, sleep takes over the same process and
    // descriptor, so the later kill ends the very process that holds the file.
    writer.start(u"/bin/sh"_s, {u"-c"_s, u"exec 3>>\"$0\"; echo ready; exec sleep 60"_s, held});
    ASSERT_TRUE(writer.waitForReadyRead(10'000));

    // A fresh engine on the same store plays the part of a new launch: it knows only what the
    // records and the folders tell it.
    makeEngine();
    engine->resumeAfterLaunch();
    // The writer may end only after the clean-up, since its open file is the reason why the part
    // file is kept.
    writer.kill();
    writer.waitForFinished();
    for (const auto &p : gone)
        EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
    for (const auto &p : kept)
        EXPECT_TRUE(QFile::exists(p)) << p.toStdString();
    // Asks about the link itself; QFile::exists would follow it and report on the target.
    for (const auto &link : links)
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << link.toStdString();
    EXPECT_EQ(interrupted->state(), DownloadState::loading); // waiting again, and started at once
    EXPECT_EQ(interrupted->message(), QString());
    ASSERT_TRUE(waitUntil([&] { return interrupted->state() == DownloadState::done; }));
}

TEST_F(DownloadOperationsTest, ChangesAreToldForExactlyTheChangedRecordsOncePerTurn)
{
    // Two slots let both waiting records start in the same turn, so that their changes can be
    // gathered into one signal.
    app.use({{Setting::downloadFolder, folder()}, {Setting::downloadParallel, 2}, {Setting::downloadWriteTags, false}});
    server.onPrefix(u"/"_s, [this](const FakeHttpServer::Request &) { return stall; });
    DownloadRecord *a = planted(u"a.mp4"_s, DownloadState::waiting);
    DownloadRecord *b = planted(u"b.mp4"_s, DownloadState::waiting);
    DownloadRecord *failed = planted(u"c.mp4"_s, DownloadState::failed);
    // Created after planting, so the counts below cover only what the operations cause.
    QSignalSpy told(engine.get(), &DownloadManager::recordsChanged);
    const auto last = [&] { return told.last().first().value<QSet<QUuid>>(); };

    engine->retryAll(u"none"_s); // pumps: both start in this turn
    // Changes are collected and sent when control returns to the event loop, which happens in the
    // wait below.
    EXPECT_EQ(told.count(), 0);  // told once the turn is over
    ASSERT_TRUE(told.wait());
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(last(), (QSet<QUuid>{a->uuid(), b->uuid()}));
    EXPECT_EQ(engine->transfers().way(a->uuid()), TransferQueue::Way::http);
    EXPECT_EQ(engine->job(a->uuid(), Job::Kind::transfer).bytes->received, 0);

    // Cancelling a record the engine holds nothing for changes no state: only b is told.
    engine->cancel(failed);
    engine->cancel(b);
    ASSERT_TRUE(told.wait());
    // Two cancels in one turn add a single signal, taking the count from 1 to 2.
    EXPECT_EQ(told.count(), 2);
    EXPECT_EQ(last(), QSet<QUuid>{b->uuid()});
    // The record is still stored as cancelled; what has ended is that the engine holds anything
    // for it.
    EXPECT_FALSE(engine->knows(b->uuid()));
    EXPECT_TRUE(engine->transfers().isTransferring(a->uuid()));
}

TEST_F(DownloadOperationsTest, ProgressIsToldPerRecord)
{
    // 40,000 bytes in chunks of 1,000 make 40 chunks, and at 20 ms each the transfer takes about
    // 0.8 seconds. That leaves time to observe it part of the way.
    Reply slow = Reply::text(QByteArray(40'000, 's'));
    slow.mode = Reply::Mode::Slow;
    slow.chunk = 1000;
    slow.intervalMs = 20;
    server.on(u"/a.mp4"_s, slow);
    relays.relay->setProgressInterval(50);
    DownloadRecord *a = planted(u"a.mp4"_s, DownloadState::waiting);
    DownloadRecord *b = planted(u"b.mp4"_s, DownloadState::waiting); // waits: the limit is 1
    QSignalSpy told(engine.get(), &DownloadManager::recordsChanged);
    engine->retryAll(u"none"_s);

    qint64 seen = 0;
    ASSERT_TRUE(waitUntil([&] {
        const Job job = engine->job(a->uuid(), Job::Kind::transfer);
        if (!job.bytes)
            return false;
        seen = std::max(seen, job.bytes->received);
        // The total may not be known yet. Waiting for at least 1 also keeps the division below
        // from dividing by zero.
        if (job.bytes->expected < 1)
            return false;
        // A transfer tells how far it is the way every job does: the share of its bytes.
        EXPECT_EQ(job.phase, Job::Phase::running);
        EXPECT_EQ(job.fraction, double(job.bytes->received) / double(job.bytes->expected));
        return seen > 0;
    }));
    // Each signal must name the loading record alone; the one that waits has not changed and must
    // not be told.
    for (const auto &call : std::as_const(told))
        EXPECT_EQ(call.first().value<QSet<QUuid>>(), QSet<QUuid>{a->uuid()});
    EXPECT_FALSE(engine->transfers().isTransferring(b->uuid()));
    // Both records have no group, so this stops the transfer and empties the queue before the
    // fixture is taken down.
    engine->cancelAll(QString());
}

TEST_F(DownloadOperationsTest, RemovingARunningRecordForgetsAllItsState)
{
    int calls = 0;
    // The cut first request leaves a used retry behind and the stalled second keeps a transfer
    // running, so the removal has both kinds of state to forget.
    server.on(u"/f.mp4"_s, [&](const FakeHttpServer::Request &) { return ++calls == 1 ? cut : stall; });
    DownloadRecord *r = planted(u"f.mp4"_s, DownloadState::waiting);
    // Copied up front, because the record cannot be asked after its removal.
    const QUuid uuid = r->uuid();
    engine->retryAll(u"none"_s);
    ASSERT_TRUE(waitUntil([&] { return calls == 2; })); // one retry used, the second try runs
    ASSERT_EQ(engine->transfers().attempts(uuid), 1);
    ASSERT_TRUE(engine->transfers().isTransferring(uuid));

    QSignalSpy told(engine.get(), &DownloadManager::recordsChanged);
    engine->remove(r);
    EXPECT_FALSE(engine->knows(uuid));
    EXPECT_FALSE(engine->knows(uuid));
    ASSERT_TRUE(told.wait());
    // The signal carries ids, not records, so a removal can still be told after the record is
    // gone.
    EXPECT_TRUE(told.last().first().value<QSet<QUuid>>().contains(uuid));
    // The stopped transfer ends in the relay; its late end finds nothing to change.
    ASSERT_TRUE(waitUntil([&] { return relays.relay->running() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine->knows(uuid));
}
