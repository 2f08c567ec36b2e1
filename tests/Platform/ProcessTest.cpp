/*
 * Runs real child processes and checks the status that Process::run gives, and that waiting for a
 * child needs no free worker thread.
 */
#include "Platform/Process.h"

#include "support/HeldLanes.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

TEST(Process, GivesTheExitStatusOrWhyThereIsNone)
{
    // A normal exit gives its own code, death by a signal gives 128 without the signal number
    // added, and a program that cannot be started gives -1.
    struct Case {
        QString program;
        QStringList arguments;
        int status;
    } cases[] = {
        {u"/bin/sh"_s, {u"-c"_s, u"exit 3"_s}, 3},
        {u"/bin/true"_s, {}, 0},
        {u"/bin/sh"_s, {u"-c"_s, u"kill -9 $$"_s}, 128},
        {u"/nicht/da/ffmpeg"_s, {}, -1},
    };
    // Twice each: the process is gone before the next one starts.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases)
            EXPECT_EQ(runTaskFor(Process::run(c.program, c.arguments)), c.status) << c.program.toStdString();
    }
}

TEST(Process, AChildIsAwaitedWithoutTakingAThread)
{
    HeldLanes held;
    ASSERT_TRUE(held.holdFiles(Executor::fileThreads));
    ASSERT_TRUE(held.holdEncoding(Executor::encodingThreads));
    EXPECT_EQ(runTaskFor(Process::run(u"/bin/sh"_s, {u"-c"_s, u"sleep 0.1; exit 3"_s})), 3);
}
