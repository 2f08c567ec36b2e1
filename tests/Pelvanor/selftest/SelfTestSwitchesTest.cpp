/*
 * Checks which command-line flags ask for a self-test run and which of those runs count as live,
 * by putting argument lists through the two questions the program asks of them.
 */
#include "Pelvanor/selftest/SelfTest.h"

#include <gtest/gtest.h>

using namespace pelvanor;

TEST(SelfTestSwitches, FlagsOnTheCommandLine)
{
    // A live case is requested as well, while --probe-tag and --probe-sort are requested without
    // being live. Near misses such as "--SELFTEST" give false for both.
    struct Case {
        QStringList args;
        bool requested;
        bool live;
    } cases[] = {
        {{QStringLiteral("pelvanor")}, false, false},
        {{QStringLiteral("pelvanor"), QStringLiteral("--selftest")}, true, false},
        {{QStringLiteral("pelvanor"), QStringLiteral("--selftest-live")}, true, true},
        {{QStringLiteral("pelvanor"), QStringLiteral("--probe-list")}, true, true},
        {{QStringLiteral("pelvanor"), QStringLiteral("--probe-tag"), QStringLiteral("/tmp/a.mp4")}, true, false},
        {{QStringLiteral("pelvanor"), QStringLiteral("--probe-stream")}, true, true},
        {{QStringLiteral("pelvanor"), QStringLiteral("--probe-sort")}, true, false},
        {{QStringLiteral("pelvanor"), QStringLiteral("--SELFTEST")}, false, false},
        {{QStringLiteral("pelvanor"), QStringLiteral("--selftest=1")}, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SelfTest::requested(c.args), c.requested) << c.args.join(u' ').toStdString();
        EXPECT_EQ(SelfTest::live(c.args), c.live) << c.args.join(u' ').toStdString();
    }
}
