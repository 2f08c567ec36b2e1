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
    // Shared by the test and the coroutine: `calls` holds one pointer and the running `run`
    // another, so a test can set `outcome` or use `progress` even after the run has ended.
    struct Call {
        QString film;
        Shrinker::Progress progress;
        CancelToken cancel;
        std::optional<Outcome> outcome;
        // Stays false unless `work` was given a record to watch; then it holds that record's
        // `tagging` flag from the moment the re-encoder was asked.
        bool taggingAtStart = false;
    };

    // The returned function keeps `this` and the bare engine pointer, so both must outlive it. A
    // test that makes a new engine has to install the work again.
    DownloadManager::ShrinkWork work(const DownloadManager *engine, const QUuid &watched = {})
    {
        // Not a coroutine itself: the call is recorded at once, so `calls` grows the moment the
        // engine asks, and only the waiting is left to `run`.
        return [this, engine, watched](QString film, Shrinker::Progress progress, CancelToken cancel) {
            auto call = std::make_shared<Call>(Call{film, progress, cancel, std::nullopt, false});
            if (!watched.isNull())
                call->taggingAtStart = engine->state(watched).tagging;
            calls.push_back(call);
            return run(call);
        };
    }
    // Static, with the pointer passed by value: the coroutine frame then keeps the call alive
    // across its pauses and needs neither this object nor the lambda that started it.
    static QCoro::Task<Outcome> run(std::shared_ptr<Call> call)
    {
        using namespace std::chrono_literals;
        // Polls every 2 ms through the event loop instead of blocking it. The outcome is tested
        // before the cancel, so a call with both set ends with the outcome.
        while (!call->outcome) {
            if (call->cancel.isCancelled())
                co_return Outcome::kept(u"Abgebrochen. Die Datei ist unverändert."_s);
            co_await QCoro::sleepFor(2ms);
        }
        co_return *call->outcome;
    }

    // In the order the engine asked, with finished calls kept, so the size counts the runs started
    // so far and back() is the latest one.
    std::deque<std::shared_ptr<Call>> calls;
};

class ShrinkQueue : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine->setShrinkWork(fake.work(engine.get()));
    }
    // Read from the engine's state, not from the record. An empty optional means there is no note,
    // which differs from a note without text.
    std::optional<QString> note(const DownloadRecord *r) const { return engine->state(r->uuid()).shrinkNote; }

    FakeShrinker fake;
};

} // namespace

// `shrinkable()` and `shrink()` make the same choice: B is not done, C is shrunk already and D is
// an .mkv, while E passes although its ending is in capitals. Of the six entries queued below, two
// remain, because the second `a` is dropped as well.
TEST_F(ShrinkQueue, QueuesEachFilmThatCanBeReencodedOnce)
{
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *waiting = finished(u"B"_s, u"B.mp4"_s);
    waiting->setState(DownloadState::waiting);
    DownloadRecord *shrunk = finished(u"C"_s, u"C.m4v"_s);
    shrunk->setShrunk(true);
    DownloadRecord *mkv = finished(u"D"_s, u"D.mkv"_s);
    DownloadRecord *mov = finished(u"E"_s, u"E.MOV"_s);
    EXPECT_EQ(engine->shrinkable(), (QList<DownloadRecord *>{a, mov}));

    engine->shrink({a, waiting, shrunk, mkv, a, mov});
    EXPECT_EQ(engine->shrinkQueue(), (QList<QUuid>{a->uuid(), mov->uuid()}));
    EXPECT_TRUE(engine->isShrinking(a));
    EXPECT_TRUE(engine->isShrinking(mov));
    EXPECT_FALSE(engine->isShrinking(mkv));
    EXPECT_FALSE(engine->canShrink(a));
    EXPECT_EQ(fake.calls.size(), 1u); // the first runs, the second waits its turn
    // A run that has reported nothing yet shows 0.0, whereas a film whose run is over has no value
    // at all.
    EXPECT_EQ(engine->state(a->uuid()).shrinking, 0.0);
}

TEST_F(ShrinkQueue, OneFilmAtATimeInTheOrderQueued)
{
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *b = finished(u"B"_s, u"B.mp4"_s);
    engine->shrink({a});
    engine->shrink({b}); // while one runs: no second loop
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls.front()->film, a->filePath());

    fake.calls.front()->outcome = Outcome::shrunk(2000, 900);
    // The second call is the sign that the first film is settled: its outcome is on the record
    // before the engine asks for the next film, so the checks below need no waiting of their own.
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 2; }));
    EXPECT_TRUE(a->shrunk());
    // The arguments of `Outcome::shrunk` are the sizes before and after: 2000 goes to
    // bytesBefore() and 900 to bytes().
    EXPECT_EQ(a->bytesBefore(), 2000);
    EXPECT_EQ(a->bytes(), 900);
    EXPECT_FALSE(engine->isShrinking(a));
    EXPECT_EQ(fake.calls.back()->film, b->filePath());
    fake.calls.back()->outcome = Outcome::failed(u"Kaputt."_s);
    ASSERT_TRUE(waitUntil([&] { return engine->shrinkQueue().isEmpty(); }));
    EXPECT_EQ(note(b), u"Kaputt."_s);
    EXPECT_FALSE(b->shrunk());

    // The loop ended with the queue; a new record starts it again.
    DownloadRecord *c = finished(u"C"_s, u"C.mp4"_s);
    engine->shrink({c});
    // Checked without waiting: on an empty queue, `shrink` asks the re-encoder before it returns.
    EXPECT_EQ(fake.calls.size(), 3u);
}

// Both outcomes are made with `kept`, so only their texts differ. The one about HEVC marks the
// record as shrunk, which takes it out of the choice for good; the other leaves the film open to
// another try. The engine and the re-encoder must therefore agree on that wording.
TEST_F(ShrinkQueue, AFilmInHevcAlreadyCountsAsShrunkOtherRefusalsOnlyNote)
{
    DownloadRecord *hevc = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *small = finished(u"B"_s, u"B.mp4"_s);
    engine->shrink({hevc, small});
    fake.calls.front()->outcome = Outcome::kept(u"Der Film ist schon in HEVC."_s);
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 2; }));
    fake.calls.back()->outcome = Outcome::kept(u"Kleiner geht es nicht. Die Datei bleibt, wie sie ist."_s);
    ASSERT_TRUE(waitUntil([&] { return engine->shrinkQueue().isEmpty(); }));
    EXPECT_TRUE(hevc->shrunk());
    EXPECT_EQ(note(hevc), u"Der Film ist schon in HEVC."_s);
    EXPECT_FALSE(small->shrunk());
    EXPECT_TRUE(note(small));
    EXPECT_TRUE(engine->canShrink(small));
    EXPECT_FALSE(engine->canShrink(hevc));

    // Queuing again clears the old note.
    engine->shrink({small});
    // The note goes as soon as the film is queued, not only when its new run ends.
    EXPECT_EQ(note(small), std::nullopt);
}

TEST_F(ShrinkQueue, CancellingTheRunningFilmOrAWaitingOne)
{
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *b = finished(u"B"_s, u"B.mp4"_s);
    DownloadRecord *c = finished(u"C"_s, u"C.mp4"_s);
    engine->shrink({a, b, c});
    engine->cancelShrink(b); // only waited: out at once, the running one goes on
    EXPECT_FALSE(engine->isShrinking(b));
    EXPECT_EQ(engine->shrinkQueue(), (QList<QUuid>{a->uuid(), c->uuid()}));
    EXPECT_FALSE(fake.calls.front()->cancel.isCancelled());

    // For the running film a cancel only sets the token. The film leaves the queue once `run` has
    // seen that at its next poll and returned, hence the wait.
    engine->cancelShrink(a);
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 2; }));
    EXPECT_EQ(note(a), u"Abgebrochen. Die Datei ist unverändert."_s);
    EXPECT_FALSE(engine->isShrinking(a));
    // The second call is for the third film: b was taken out before its turn and did not reach the
    // re-encoder.
    EXPECT_EQ(fake.calls.back()->film, c->filePath());
    fake.calls.back()->outcome = Outcome::shrunk(10, 5);
    ASSERT_TRUE(waitUntil([&] { return c->shrunk(); }));
}

TEST_F(ShrinkQueue, ProgressIsShownWhileTheRunLasts)
{
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    engine->shrink({a});
    const auto call = fake.calls.front();
    // The report comes from another thread and may need the event loop to reach the state, so the
    // test polls for it. 0.25 is exact in binary, which makes the comparison with == sound.
    std::thread([progress = call->progress] { progress(0.25); }).join();
    ASSERT_TRUE(waitUntil([&] { return engine->state(a->uuid()).shrinking == 0.25; }));
    call->outcome = Outcome::shrunk(2, 1);
    ASSERT_TRUE(waitUntil([&] { return a->shrunk(); }));
    // A report after the end is dropped.
    std::thread([progress = call->progress] { progress(0.5); }).join();
    // A second film gives the late 0.5 time to arrive. processEvents() then delivers what is still
    // queued, so a report that had not been dropped would show on `a` in the last check.
    DownloadRecord *b = finished(u"B"_s, u"B.mp4"_s);
    engine->shrink({b});
    ASSERT_TRUE(waitUntil([&] { return engine->state(b->uuid()).shrinking.has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->state(a->uuid()).shrinking, std::nullopt);
}

TEST_F(ShrinkQueue, TheTagWriterFinishesBeforeTheFilmIsReencoded)
{
    // The chain's look-up takes a while; the user asks for re-encoding meanwhile.
    Reply slow = Reply::json(R"({"search":[],"success":1})");
    // The delay keeps the tag writer busy while `shrink` is called; with an instant answer the two
    // might not overlap.
    slow.delayMs = 300;
    server.on(u"/w/api.php"_s, slow);
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    // Replaces the work from SetUp by one that watches this record, so the call notes whether the
    // film was still being tagged when its run began.
    engine->setShrinkWork(fake.work(engine.get(), r->uuid()));
    engine->writeTags(r);
    engine->shrink({r});
    EXPECT_TRUE(engine->isShrinking(r));
    ASSERT_TRUE(waitUntil([&] { return !fake.calls.empty(); }));
    EXPECT_FALSE(fake.calls.front()->taggingAtStart);
    EXPECT_TRUE(r->tagged());
    EXPECT_EQ(titleIn(r->filePath()), u"Der Fall"_s); // the re-encoder reads the tagged film
}

// With tag writing off and re-encoding on, `writeTags` leads straight to the re-encoder. A failed
// run does not stop the filing when `library.auto` is on, and a successful one does not cause it
// when the setting is off; the `fileAfterShrink` mark is cleared in both cases.
TEST_F(ShrinkQueue, AFilmMarkedForFilingIsFiledAfterItsTurnWhenWanted)
{
    configure(R"("download.shrink":true,"download.writeTags":false,"library.auto":true)");
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    engine->writeTags(a);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_FALSE(engine->canFile(a)); // not while it waits for or goes through re-encoding
    fake.calls.front()->outcome = Outcome::failed(u"Kaputt."_s);
    ASSERT_TRUE(waitUntil([&] { return a->filed(); }));
    EXPECT_EQ(a->filePath(), movies() + u"/A/A.mp4"_s);
    EXPECT_FALSE(engine->state(a->uuid()).fileAfterShrink);

    configure(R"("download.shrink":true,"download.writeTags":false,"library.auto":false)");
    DownloadRecord *b = finished(u"B"_s, u"B.mp4"_s);
    engine->writeTags(b);
    ASSERT_EQ(fake.calls.size(), 2u);
    fake.calls.back()->outcome = Outcome::shrunk(4, 2);
    ASSERT_TRUE(waitUntil([&] { return b->shrunk(); }));
    EXPECT_FALSE(engine->state(b->uuid()).fileAfterShrink);
    EXPECT_FALSE(b->filed());
}

TEST_F(ShrinkQueue, ARecordRemovedWhileItWaitsOrRunsIsSkipped)
{
    configure(R"("library.auto":true)");
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *b = finished(u"B"_s, u"B.mp4"_s);
    DownloadRecord *c = finished(u"C"_s, u"C.mp4"_s);
    engine->shrink({a, b, c});
    engine->remove(b);
    engine->remove(a);
    // `run` looks at the outcome before the token, so this success is delivered even if removing
    // the running record has cancelled it. The engine then has a result for a record that is gone
    // and must pass on to c.
    fake.calls.front()->outcome = Outcome::shrunk(2, 1);
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 2; }));
    EXPECT_EQ(fake.calls.back()->film, c->filePath());
    EXPECT_EQ(engine->shrinkQueue(), QList<QUuid>{c->uuid()});
}

TEST_F(ShrinkQueue, InATestStoreRecordsAreQueuedButNotReencoded)
{
    app.testMode();
    // The engine is made anew after the switch to test mode, so the work installed in SetUp has to
    // be set again.
    makeEngine();
    engine->setShrinkWork(fake.work(engine.get()));
    DownloadRecord *a = finished(u"A"_s, u"A.mp4"_s);
    engine->shrink({a});
    EXPECT_TRUE(engine->isShrinking(a));
    EXPECT_TRUE(fake.calls.empty()); // a loop would have asked the re-encoder by now
}

TEST_F(ShrinkQueue, TheRealReencoderShrinksAFilm)
{
    // With an empty work function the engine falls back on the real re-encoder.
    engine->setShrinkWork({});
    TestMedia::FilmOptions options;
    options.seconds = 1;
    // The bit rate must leave something to save: a film that cannot get smaller is kept as it is,
    // and `shrunk()` would stay false.
    options.videoBitrate = u"2M"_s;
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s, options);
    const qint64 before = r->bytes();
    engine->shrink({r});
    // The queue empties after a failure too, so success is checked separately, with the note
    // printed as the reason.
    ASSERT_TRUE(waitUntil([&] { return engine->shrinkQueue().isEmpty(); }, 60'000));
    EXPECT_TRUE(r->shrunk()) << (note(r) ? note(r)->toStdString() : std::string());
    EXPECT_EQ(r->bytesBefore(), before);
    EXPECT_EQ(r->bytes(), QFileInfo(r->filePath()).size());
    const auto asset = Media::open(r->filePath());
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->first(Media::Kind::video)->isHevc());
}

TEST_F(ShrinkQueue, AFilmTakenOutWhileItWaitsForItsTagsIsNotReencoded)
{
    Reply slow = Reply::json(R"({"search":[],"success":1})");
    slow.delayMs = 300;
    server.on(u"/w/api.php"_s, slow);
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    DownloadRecord *next = finished(u"B"_s, u"B.mp4"_s);
    engine->writeTags(r);
    engine->shrink({r, next});
    // The cancel concerns the re-encoding alone. The tag writer carries on, and r is already
    // tagged when the call for `next`, the first one made, appears.
    engine->cancelShrink(r); // its turn has come, but it only waits
    EXPECT_FALSE(engine->isShrinking(r));
    ASSERT_TRUE(waitUntil([&] { return !fake.calls.empty(); }));
    EXPECT_EQ(fake.calls.front()->film, next->filePath());
    EXPECT_TRUE(r->tagged());
}
