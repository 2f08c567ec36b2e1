#include "Platform/Process.h"

#include "support/HeldLanes.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

TEST(Process, AChildIsAwaitedWithoutTakingAThread)
{
    HeldLanes held;
    ASSERT_TRUE(held.holdFiles(Executor::fileThreads));
    ASSERT_TRUE(held.holdEncoding(Executor::encodingThreads));
    EXPECT_EQ(runTaskFor(Process::run(u"/bin/sh"_s, {u"-c"_s, u"sleep 0.1; exit 3"_s})), 3);
}
