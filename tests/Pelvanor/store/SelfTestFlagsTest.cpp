/*
 * Checks which command lines ask for a self-test or probe, and which of those count as live.
 */
#include "Pelvanor/store/SelfTestFlags.h"

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// Puts the program name first, as in a real argument list.
QStringList line(std::initializer_list<const char *> words)
{
    QStringList args{u"pelvanor"_s};
    for (const char *word : words)
        args.append(QString::fromUtf8(word));
    return args;
}

} // namespace

TEST(SelfTestSwitches, FlagsOnTheCommandLine)
{
    // Flags must match exactly, so capitals or an added "=1" request nothing. "--probe-tag" is
    // followed by a file, which must not disturb the match. In these cases a live run is also a
    // requested one.
    struct Case {
        QStringList args;
        bool requested;
        bool live;
    } cases[] = {
        {line({}), false, false},
        {line({"--selftest"}), true, false},
        {line({"--selftest-live"}), true, true},
        {line({"--probe-list"}), true, true},
        {line({"--probe-tag", "/tmp/a.mp4"}), true, false},
        {line({"--probe-stream"}), true, true},
        {line({"--probe-sort"}), true, false},
        {line({"--SELFTEST"}), false, false},
        {line({"--selftest=1"}), false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SelfTest::requested(c.args), c.requested) << c.args.join(u' ').toStdString();
        EXPECT_EQ(SelfTest::live(c.args), c.live) << c.args.join(u' ').toStdString();
    }
}
