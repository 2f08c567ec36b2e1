/*
 * Checks that work given to the executor runs on a thread of its lanes and that the awaiting
 * coroutine goes on where it started. One test awaits from the main thread and from a second event
 * loop, one fills a lane and uses the other, and one follows a dedicated thread to its end.
 */
#include "PelvanorKit/Executor.h"

#include "support/HeldLanes.h"
#include "support/RunTask.h"
#include "support/Wait.h"

#include <atomic>
#include <memory>
#include <optional>

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

struct Hop {
    QThread *worker = nullptr;  // where the work ran
    QThread *resumed = nullptr; // where the awaiting coroutine went on
    std::unique_ptr<int> value; // a result that can only be moved
};

QCoro::Task<Hop> hop(bool encoding)
{
    auto work = [] { return std::make_pair(QThread::currentThread(), std::make_unique<int>(7)); };
    std::pair<QThread *, std::unique_ptr<int>> done;
    if (encoding)
        done = co_await Executor::encoding(std::move(work));
    else
        done = co_await Executor::files(std::move(work));
    // Read after the co_await, so currentThread() is the thread the coroutine was resumed on,
    // while done.first was taken inside the work.
    co_return Hop{done.first, QThread::currentThread(), std::move(done.second)};
}

struct Awaited {
    std::optional<Hop> hop;
    std::atomic_bool done = false;
};

QCoro::Task<void> hopInto(bool encoding, std::shared_ptr<Awaited> out)
{
    out->hop = co_await hop(encoding);
    // Set last: the waiting thread reads hop only once done is true, and the atomic store makes
    // the finished result visible to it.
    out->done = true;
}

} // namespace

TEST(Executor, ResultsComeBackOnTheAwaitingThread)
{
    QThread *const gui = QThread::currentThread();
    QThread other;
    other.start();
    QObject there;
    there.moveToThread(&other);
    for (const bool encoding : {false, true}) {
        SCOPED_TRACE(encoding ? "encoding" : "files");
        const Hop here = runTask(hop(encoding));
        EXPECT_NE(here.worker, gui);
        EXPECT_EQ(here.resumed, gui);
        ASSERT_TRUE(here.value);
        EXPECT_EQ(*here.value, 7);

        // Any thread with an event loop may await.
        auto out = std::make_shared<Awaited>();
        // Queued to the other thread, because that is where the object lives. The shared pointer
        // keeps the result alive for the coroutine, whose task is dropped here.
        QMetaObject::invokeMethod(&there, [encoding, out] { hopInto(encoding, out); });
        ASSERT_TRUE(waitUntil([&] { return out->done.load(); }));
        EXPECT_EQ(out->hop->resumed, &other);
        EXPECT_NE(out->hop->worker, &other);
        EXPECT_NE(out->hop->worker, gui);
    }
    // A QThread must not be destroyed while it runs, so its loop is ended and waited for.
    other.quit();
    other.wait();
}

TEST(Executor, AJobOnOneLaneHoldsUpNeitherTheOtherLaneNorTheAwaitingThread)
{
    auto answer = [] { return 42; };
    {
        // A film being re-encoded for an hour.
        HeldLanes held;
        // Takes every encoding thread, so an answer can only come if the file lane has threads of
        // its own.
        ASSERT_TRUE(held.holdEncoding(Executor::encodingThreads));
        EXPECT_EQ(runTaskFor(Executor::files(answer)), 42);
    }
    {
        // Every file thread busy with slow moves.
        HeldLanes held;
        ASSERT_TRUE(held.holdFiles(Executor::fileThreads));
        EXPECT_EQ(runTaskFor(Executor::encoding(answer)), 42);
    }
}

TEST(Executor, AThreadOfItsOwnRunsItsLoopAndIsWaitedForAtItsEnd)
{
    std::atomic<QThread *> ran = nullptr;
    std::atomic_bool stop = false, ended = false;
    {
        Executor::Thread thread(u"Schleife"_s, [&] {
            ran = QThread::currentThread();
            while (!stop)
                QThread::msleep(1);
            // The pause makes the loop end well after stop is set. If the destructor didn't wait,
            // ended would still be false below.
            QThread::msleep(50);
            ended = true;
        });
        ASSERT_TRUE(waitUntil([&] { return ran.load() != nullptr; }));
        EXPECT_NE(ran.load(), QThread::currentThread());
        EXPECT_EQ(ran.load()->objectName(), u"Schleife"_s);
        stop = true;
    }
    EXPECT_TRUE(ended);
}
