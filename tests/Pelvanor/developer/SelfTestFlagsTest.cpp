/*
 * Puts sample command lines through SelfTest::requested and SelfTest::live and compares both
 * answers, so that a switch which changes sides between offline and live, or is no longer matched
 * exactly, fails here.
 */
#include "Pelvanor/developer/SelfTestFlags.h"

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

TEST(SelfTestSwitches, FlagsOnTheCommandLine)
{
    // The live rows are requested as well; a switch in capitals or with =1 appended counts as
    // neither.
    struct Case {
        QStringList args; // after the program's name
        bool requested;
        bool live;
    } cases[] = {
        {{}, false, false},
        {{u"--selftest"_s}, true, false},
        {{u"--selftest-live"_s}, true, true},
        {{u"--probe-list"_s}, true, true},
        {{u"--probe-tag"_s, u"/tmp/a.mp4"_s}, true, false},
        {{u"--probe-stream"_s}, true, true},
        {{u"--probe-sort"_s}, true, false},
        {{u"--SELFTEST"_s}, false, false},
        {{u"--selftest=1"_s}, false, false},
    };
    for (const auto &c : cases) {
        const QStringList args = QStringList{u"pelvanor"_s} + c.args;
        EXPECT_EQ(SelfTest::requested(args), c.requested) << args.join(u' ').toStdString();
        EXPECT_EQ(SelfTest::live(args), c.live) << args.join(u' ').toStdString();
    }
}
