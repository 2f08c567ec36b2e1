// The re-encoding queue: one film at a time, its outcome on the record, filing afterwards.
#include "engine/EngineFixture.h"

#include "Pelvanor/media/Shrinker.h"

#include <deque>
#include <thread>

#include <QCoro/QCoroTimer>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Outcome = Shrinker::Outcome;
using Reply = FakeHttpServer::Reply;

namespace {

// A re-encoder that answers when the test says so; a cancel ends a run as the real one does.
class FakeShrinker {
public:
    // One run as the queue handed it over. The test and the running coroutine share it: the test
    // sets the outcome, the coroutine reads it.
    struct Call {
        QString film;
        Shrinker::Progress progress;
        CancelToken cancel;
        // Empty while the run lasts; setting it ends the run.
        std::optional<Outcome> outcome;
        bool taggingAtStart = false;
    };

    // The engine is the one `engine` holds when a film is handed over.
    ShrinkQueue::Work work(const std::unique_ptr<DownloadManager> &engine)
    {
        // The pointer is captured by reference because this function is made before the engine is,
        // and makeEngine may put another one in its place later. The fake and the pointer both
        // have to outlive the function returned.
        return [this, &engine](QString film, Shrinker::Progress progress, CancelToken cancel) {
            auto call = std::make_shared<Call>(Call{film, progress, cancel, std::nullopt, false});
            if (!watched.isNull())
                call->taggingAtStart = engine->afterDownload().isTagging(watched);
            // The call is listed before its coroutine starts, so a test sees it as soon as the
            // queue has asked for the run.
            calls.push_back(call);
            return run(call);
        };
    }
    // Static, with the call passed by value: the coroutine's frame holds its own share, so a
    // suspended run depends neither on the lambda nor on the fake.
    static QCoro::Task<Outcome> run(std::shared_ptr<Call> call)
    {
        using namespace std::chrono_literals;
        // The outcome is looked at before the cancel, so a run that has both ends with the outcome
        // the test set.
        while (!call->outcome) {
            if (call->cancel.isCancelled())
                co_return Outcome::kept(u"Abgebrochen. Die Datei ist unverändert."_s);
            // The sleep hands control back to the event loop between looks. The outcome needs no
            // lock as long as the test sets it on the thread that runs this loop.
            co_await QCoro::sleepFor(2ms);
        }
        co_return *call->outcome;
    }

    // In the order the runs began. Ended runs stay in, so the size counts starts and not runs in
    // progress.
    std::deque<std::shared_ptr<Call>> calls;
    // While this is null, the fake does not touch the engine at all.
    QUuid watched; // whose tagging is looked at when a run starts
};

class ShrinkQueueTest : public EngineFixture {
protected:
    void SetUp() override
    {
        // Has to come before the base's SetUp, which makes the engine from the collaborators. The
        // engine pointer is still empty here; the fake reads it only when a film arrives.
        collaborators.shrink = fake.work(engine);
        EngineFixture::SetUp();
    }
    // No value means that the record's shrink job has no note, which is different from an empty
    // one.
    std::optional<QString> note(const DownloadRecord *r) const { return engine->job(r->uuid(), Job::Kind::shrink).note; }

    FakeShrinker fake;
};

} // namespace

// C.m4v is refused for being shrunk already and D.mkv for its format, while E.MOV passes: the case
// of the extension does not matter. A is handed over twice and must be queued once.
TEST_F(ShrinkQueueTest, QueuesEachFilmThatCanBeReencodedOnce)
{
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *waiting = finished(u"B"_s, u"B.mp4"_s);
    waiting->setState(DownloadState::waiting);
    DownloadRecord *shrunk = finished(u"C"_s, u"C.m4v"_s);
    shrunk->setShrunk(true);
    DownloadRecord *mkv = finished(u"D"_s, u"D.mkv"_s);
    DownloadRecord *mov = finished(u"E"_s, u"E.MOV"_s);
    // Filed, and its file moved away since.
    DownloadRecord *gone = finished(u"F"_s, u"F.mp4"_s);
    gone->setFiled(true);
    ASSERT_TRUE(QFile::remove(gone->filePath()));
    EXPECT_EQ(engine->shrinkQueue().shrinkable(), (QList<DownloadRecord *>{a, mov}));

    engine->shrinkQueue().shrink({a, waiting, shrunk, mkv, a, mov, gone});
    // The running film stays in the queue, at its front, until its run has ended.
    EXPECT_EQ(engine->shrinkQueue().queue(), (QList<QUuid>{a->uuid(), mov->uuid()}));
    EXPECT_TRUE(engine->shrinkQueue().isShrinking(a));
    EXPECT_TRUE(engine->shrinkQueue().isShrinking(mov));
    EXPECT_FALSE(engine->shrinkQueue().isShrinking(mkv));
    EXPECT_FALSE(engine->shrinkQueue().canShrink(a));
    EXPECT_EQ(fake.calls.size(), 1u); // the first runs, the second waits its turn
    // 0.0 and not an empty value: the run has begun but reported nothing yet. A job that is not
    // running has no fraction.
    EXPECT_EQ(engine->job(a->uuid(), Job::Kind::shrink).fraction, 0.0);
}

TEST_F(ShrinkQueueTest, OneFilmAtATimeInTheOrderQueued)
{
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *b = finished(u"B"_s, u"B.mp4"_s);
    engine->shrinkQueue().shrink({a});
    engine->shrinkQueue().shrink({b}); // while one runs: no second loop
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls.front()->film, a->filePath());

    // The sizes on the record come from the outcome, 2000 before and 900 after; the fake leaves
    // the file as it is.
    fake.calls.front()->outcome = Outcome::shrunk(2000, 900);
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 2; }));
    // No further wait is needed here: the outcome of one film is on its record before the next
    // film is handed over.
    EXPECT_TRUE(a->shrunk());
    EXPECT_EQ(a->bytesBefore(), 2000);
    EXPECT_EQ(a->bytes(), 900);
    EXPECT_FALSE(engine->shrinkQueue().isShrinking(a));
    EXPECT_EQ(fake.calls.back()->film, b->filePath());
    // A failure leaves the reason as a note and the record unshrunk, and the queue still runs
    // empty.
    fake.calls.back()->outcome = Outcome::failed(u"Kaputt."_s);
    ASSERT_TRUE(waitUntil([&] { return engine->shrinkQueue().queue().isEmpty(); }));
    EXPECT_EQ(note(b), u"Kaputt."_s);
    EXPECT_FALSE(b->shrunk());

    // The loop ended with the queue; a new record starts it again.
    DownloadRecord *c = finished(u"C"_s, u"C.mp4"_s);
    engine->shrinkQueue().shrink({c});
    // Checked without waiting, since shrink reaches the re-encoder before it returns when nothing
    // else is running.
    EXPECT_EQ(fake.calls.size(), 3u);
}

TEST_F(ShrinkQueueTest, AFilmInHevcAlreadyCountsAsShrunkOtherRefusalsOnlyNote)
{
    DownloadRecord *hevc = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *small = finished(u"B"_s, u"B.mp4"_s);
    engine->shrinkQueue().shrink({hevc, small});
    // Both refusals are of the same kind and differ here only in their sentence, yet just this one
    // marks the record as shrunk, which keeps the film from being queued again. The other film may
    // be tried once more.
    fake.calls.front()->outcome = Outcome::kept(u"Der Film ist schon in HEVC."_s);
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 2; }));
    fake.calls.back()->outcome = Outcome::kept(u"Kleiner geht es nicht. Die Datei bleibt, wie sie ist."_s);
    ASSERT_TRUE(waitUntil([&] { return engine->shrinkQueue().queue().isEmpty(); }));
    EXPECT_TRUE(hevc->shrunk());
    EXPECT_EQ(note(hevc), u"Der Film ist schon in HEVC."_s);
    EXPECT_FALSE(small->shrunk());
    EXPECT_TRUE(note(small));
    EXPECT_TRUE(engine->shrinkQueue().canShrink(small));
    EXPECT_FALSE(engine->shrinkQueue().canShrink(hevc));

    // Queuing again clears the old note.
    engine->shrinkQueue().shrink({small});
    // The note goes at the moment of queuing, before the new run has any outcome.
    EXPECT_EQ(note(small), std::nullopt);
}

TEST_F(ShrinkQueueTest, CancellingTheRunningFilmOrAWaitingOne)
{
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *b = finished(u"B"_s, u"B.mp4"_s);
    DownloadRecord *c = finished(u"C"_s, u"C.mp4"_s);
    engine->shrinkQueue().shrink({a, b, c});
    engine->shrinkQueue().cancelShrink(b); // only waited: out at once, the running one goes on
    EXPECT_FALSE(engine->shrinkQueue().isShrinking(b));
    EXPECT_EQ(engine->shrinkQueue().queue(), (QList<QUuid>{a->uuid(), c->uuid()}));
    // Taking out a waiting film must not reach the token of the one that is running.
    EXPECT_FALSE(fake.calls.front()->cancel.isCancelled());

    engine->shrinkQueue().cancelShrink(a);
    // The fake sees the cancel only when its sleep ends, so a is still running when cancelShrink
    // returns. The second call then is for c, which shows that b was skipped.
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 2; }));
    EXPECT_EQ(note(a), u"Abgebrochen. Die Datei ist unverändert."_s);
    EXPECT_FALSE(engine->shrinkQueue().isShrinking(a));
    EXPECT_EQ(fake.calls.back()->film, c->filePath());
    fake.calls.back()->outcome = Outcome::shrunk(10, 5);
    ASSERT_TRUE(waitUntil([&] { return c->shrunk(); }));
}

TEST_F(ShrinkQueueTest, ProgressIsShownWhileTheRunLasts)
{
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    engine->shrinkQueue().shrink({a});
    const auto call = fake.calls.front();
    // The report comes from another thread. join makes sure that it has been made; the wait gives
    // the event loop time to bring it to the job.
    std::thread([progress = call->progress] { progress(0.25); }).join();
    ASSERT_TRUE(waitUntil([&] { return engine->job(a->uuid(), Job::Kind::shrink).fraction == 0.25; }));
    call->outcome = Outcome::shrunk(2, 1);
    ASSERT_TRUE(waitUntil([&] { return a->shrunk(); }));
    // A report after the end is dropped.
    std::thread([progress = call->progress] { progress(0.5); }).join();
    DownloadRecord *b = finished(u"B"_s, u"B.mp4"_s);
    engine->shrinkQueue().shrink({b});
    // By now another film is running, so a late report from the first could show up on the wrong
    // job or bring the old one back.
    ASSERT_TRUE(waitUntil([&] { return engine->job(b->uuid(), Job::Kind::shrink).isRunning(); }));
    // Delivers whatever the late report may have queued. Without it the check below could pass
    // merely because the report had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->job(a->uuid(), Job::Kind::shrink).fraction, std::nullopt);
}

TEST_F(ShrinkQueueTest, TheTagWriterFinishesBeforeTheFilmIsReencoded)
{
    // The chain's look-up takes a while; the user asks for re-encoding meanwhile.
    Reply slow = Reply::json(R"({"search":[],"success":1})");
    slow.delayMs = 300;
    server.on(u"/w/api.php"_s, slow);
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    // Set before the film is queued, because the fake looks at the tagging when a run starts.
    // Asking the engine after the wait would prove nothing: the tagging could have ended in
    // between.
    fake.watched = r->uuid();
    engine->afterDownload().writeTags(r);
    engine->shrinkQueue().shrink({r});
    // The film counts as queued while it still waits for its tags, although no run has started.
    EXPECT_TRUE(engine->shrinkQueue().isShrinking(r));
    ASSERT_TRUE(waitUntil([&] { return !fake.calls.empty(); }));
    EXPECT_FALSE(fake.calls.front()->taggingAtStart);
    EXPECT_TRUE(r->tagged());
    EXPECT_EQ(titleIn(r->filePath()), u"Der Fall"_s); // the re-encoder reads the tagged film
}

TEST_F(ShrinkQueueTest, AFilmMarkedForFilingIsFiledAfterItsTurnWhenWanted)
{
    configure({{Setting::downloadShrink, true}, {Setting::downloadWriteTags, false}, {Setting::libraryAuto, true}});
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    // With tag writing switched off the chain goes straight on to re-encoding, so the call is
    // there without a wait.
    engine->afterDownload().writeTags(a);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_FALSE(engine->filing().canFile(a)); // not while it waits for or goes through re-encoding
    // A failed run does not hold the filing back: the film is filed as it is, and its mark is
    // cleared.
    fake.calls.front()->outcome = Outcome::failed(u"Kaputt."_s);
    ASSERT_TRUE(waitUntil([&] { return a->filed(); }));
    EXPECT_EQ(a->filePath(), movies() + u"/A/A.mp4"_s);
    EXPECT_FALSE(engine->shrinkQueue().filesAfterwards(a->uuid()));

    configure({{Setting::downloadShrink, true}, {Setting::downloadWriteTags, false}, {Setting::libraryAuto, false}});
    DownloadRecord *b = finished(u"B"_s, u"B.mp4"_s);
    engine->afterDownload().writeTags(b);
    ASSERT_EQ(fake.calls.size(), 2u);
    // The same chain with automatic filing off: even a successful run leaves the film where it is,
    // with no mark.
    fake.calls.back()->outcome = Outcome::shrunk(4, 2);
    ASSERT_TRUE(waitUntil([&] { return b->shrunk(); }));
    EXPECT_FALSE(engine->shrinkQueue().filesAfterwards(b->uuid()));
    EXPECT_FALSE(b->filed());
}

TEST_F(ShrinkQueueTest, ARecordRemovedWhileItWaitsOrRunsIsSkipped)
{
    configure({{Setting::libraryAuto, true}});
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *b = finished(u"B"_s, u"B.mp4"_s);
    DownloadRecord *c = finished(u"C"_s, u"C.mp4"_s);
    engine->shrinkQueue().shrink({a, b, c});
    // b goes while it waits and a while it runs. Both pointers are done with after this; only c is
    // looked at again.
    engine->remove(b);
    engine->remove(a);
    // The outcome arrives for a record that is gone. The queue has to drop it and go on to c,
    // passing over b.
    fake.calls.front()->outcome = Outcome::shrunk(2, 1);
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 2; }));
    EXPECT_EQ(fake.calls.back()->film, c->filePath());
    EXPECT_EQ(engine->shrinkQueue().queue(), QList<QUuid>{c->uuid()});
}

TEST_F(ShrinkQueueTest, InATestStoreRecordsAreQueuedButNotReencoded)
{
    app.testMode();
    // The engine is made again so that it starts out in test mode; the fake follows, as it holds
    // the pointer and not the engine.
    makeEngine();
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    engine->shrinkQueue().shrink({a});
    EXPECT_TRUE(engine->shrinkQueue().isShrinking(a));
    EXPECT_TRUE(fake.calls.empty()); // a loop would have asked the re-encoder by now
}

TEST_F(ShrinkQueueTest, TheRealReencoderShrinksAFilm)
{
    collaborators.shrink = {}; // the real re-encoder
    makeEngine();
    TestMedia::FilmOptions options;
    options.seconds = 1;
    // The bitrate is set high for one second of film to leave the re-encoder room: a result that
    // is not smaller would be refused and the film left unshrunk.
    options.videoBitrate = u"2M"_s;
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s, options);
    // Read before the run, which replaces the record's size with the new one.
    const qint64 before = r->bytes();
    engine->shrinkQueue().shrink({r});
    ASSERT_TRUE(waitUntil([&] { return engine->shrinkQueue().queue().isEmpty(); }, 60'000));
    EXPECT_TRUE(r->shrunk()) << (note(r) ? note(r)->toStdString() : std::string());
    EXPECT_EQ(r->bytesBefore(), before);
    EXPECT_EQ(r->bytes(), QFileInfo(r->filePath()).size());
    // Opens the file at the record's path, so the check is on what is on disk and not on what the
    // record says.
    const auto asset = Media::open(r->filePath());
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->first(Media::Kind::video)->isHevc());
}

// The film is at the front of the queue but held up by the delayed look-up, so there is no run yet
// whose token could be cancelled.
TEST_F(ShrinkQueueTest, AFilmTakenOutWhileItWaitsForItsTagsIsNotReencoded)
{
    Reply slow = Reply::json(R"({"search":[],"success":1})");
    slow.delayMs = 300;
    server.on(u"/w/api.php"_s, slow);
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    DownloadRecord *next = finished(u"B"_s, u"B.mp4"_s);
    engine->afterDownload().writeTags(r);
    engine->shrinkQueue().shrink({r, next});
    engine->shrinkQueue().cancelShrink(r); // its turn has come, but it only waits
    EXPECT_FALSE(engine->shrinkQueue().isShrinking(r));
    ASSERT_TRUE(waitUntil([&] { return !fake.calls.empty(); }));
    EXPECT_EQ(fake.calls.front()->film, next->filePath());
    // Cancelling takes the film out of the re-encoding only; its tagging runs to the end. As this
    // is checked without a wait, it also shows that the next film starts only after that.
    EXPECT_TRUE(r->tagged());
}
