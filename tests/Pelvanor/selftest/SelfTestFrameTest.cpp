/*
 * Tests inside this process how arguments choose a run, how checks turn into printed lines and an
 * exit status, and what the filters for films, file names and records keep. The recorded checks
 * and the output function are state of the whole process, so tests that record checks reset it
 * around themselves. The fixture collects the printed lines in a list, while the thread test sends
 * the real standard output through a pipe. In both, the status is asked for after the checks,
 * since asking without a summary adds a failed check.
 */
#include "Pelvanor/selftest/Script.h"
#include "Pelvanor/selftest/SelfTest.h"

#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/DownloadRecord.h"
#include "Pelvanor/store/Store.h"

#include "store/TestContext.h"

#include "support/QtPrinters.h"

#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// Puts the program's name in front as on a real command line, so an empty list of words means a
// start without flags.
QStringList line(std::initializer_list<const char *> words)
{
    QStringList args{u"pelvanor"_s};
    for (const char *word : words)
        args.append(QString::fromUtf8(word));
    return args;
}

// The frame's lines as a run prints them, collected.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelfTest::Testing::reset();
        // The lines keep their newline, which is why the expected texts end in one.
        SelfTest::Testing::setOutput([this](const QByteArray &l) { lines.append(QString::fromUtf8(l)); });
    }
    void TearDown() override
    {
        // The output function holds a pointer to this fixture, so it has to go before the fixture
        // does.
        SelfTest::Testing::setOutput({});
        SelfTest::Testing::reset();
    }

    QStringList lines;
};

} // namespace

namespace pelvanor::SelfTest {
// GoogleTest finds this printer by argument-dependent lookup, so it stands in the namespace of
// Dispatch and not in the unnamed one above.
void PrintTo(const Dispatch &d, std::ostream *os)
{
    *os << "row " << int(d.run) << " with (" << d.arguments.join(u", "_s).toStdString() << ")";
}
} // namespace pelvanor::SelfTest

// A probe's row matches only with enough words after its flag, and another flag counts as such a
// word. With "--probe-year --probe-sort f" the sort probe has one word where it needs two, so the
// year probe matches and gets both "--probe-sort" and "f".
TEST(SelfTestDispatch, FirstMatchingRowWinsWithTheArgumentsAfterItsFlag)
{
    using Run = SelfTest::Run;
    struct Case {
        const char *name;
        QStringList args;
        SelfTest::Dispatch expected;
    } cases[] = {
        {"the offline script", line({"--selftest"}), {Run::offline, {}}},
        {"a tag probe with too few arguments falls through to the offline script",
         line({"--probe-tag", "f.mp4"}), {Run::offline, {}}},
        {"a tag probe with file and page", line({"--probe-tag", "f.mp4", "https://x"}),
         {Run::probeTag, {u"f.mp4"_s, u"https://x"_s}}},
        {"a too short stream probe still means the live script", line({"--probe-stream", "zdf"}), {Run::live, {}}},
        {"a too short retag probe still means the live script", line({"--probe-retag", "f.mp4", "T"}),
         {Run::live, {}}},
        {"the film probe without names", line({"--probe-film"}), {Run::probeFilm, {}}},
        {"the cover probe wins over the live script", line({"--selftest-live", "--probe-cover", "f.mp4"}),
         {Run::probeCover, {u"f.mp4"_s}}},
        {"the arguments follow the flag's first position",
         line({"--probe-cover", "a.mp4", "--probe-cover", "b.mp4"}),
         {Run::probeCover, {u"a.mp4"_s, u"--probe-cover"_s, u"b.mp4"_s}}},
        {"rows are tried in table order, not in command-line order",
         line({"--probe-retag", "f", "T", "ZDF", "--probe-sort", "f", "/lib"}), {Run::probeSort, {u"f"_s, u"/lib"_s}}},
        {"the shrink probe keeps its cancel word", line({"--probe-shrink", "f.mp4", "cancel"}),
         {Run::probeShrink, {u"f.mp4"_s, u"cancel"_s}}},
        {"the list probe anywhere, before the live switch", line({"--selftest-live", "--probe-list"}),
         {Run::probeList, {}}},
        {"a probe without enough arguments lets a later row match", line({"--probe-year", "--probe-sort", "f"}),
         {Run::probeYear, {u"--probe-sort"_s, u"f"_s}}},
        {"the archive probe with its words", line({"--probe-archive", "harbor"}), {Run::probeArchive, {u"harbor"_s}}},
        {"the live script", line({"--selftest-live"}), {Run::live, {}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SelfTest::dispatch(c.args), c.expected) << c.name;
}

TEST_F(FrameTest, CheckLinesShowADetailOnlyForAFailure)
{
    SelfTest::check(u"a passed check"_s, true, u"never shown"_s);
    SelfTest::check(u"a failed check"_s, false);
    SelfTest::check(u"another failed check"_s, false, u"3"_s);
    EXPECT_EQ(lines, QStringList({u"PASS a passed check\n"_s, u"FAIL a failed check\n"_s,
                                  u"FAIL another failed check: 3\n"_s}));
}

TEST_F(FrameTest, TheSummarySaysHowManyFailedAndEndsWithTheStatus)
{
    struct Case {
        QList<bool> passed;
        QString summary;
        int status;
    } cases[] = {
        {{true, false, true}, u"SELFTEST FAIL 1 of 3 checks\n"_s, 1},
        {{true, true, true}, u"SELFTEST PASS 3 checks\n"_s, 0},
    };
    DeveloperSwitches switches;
    switches.selfTest = true;
    for (const Case &c : cases) {
        // Resetting forgets the checks and the finished state but keeps the output function, so
        // the next case still prints into the list.
        SelfTest::Testing::reset();
        lines.clear();
        for (qsizetype i = 0; i < c.passed.size(); ++i)
            SelfTest::check(u"check %1"_s.arg(i), c.passed.at(i));
        ASSERT_FALSE(SelfTest::finished());
        SelfTest::summarize();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), c.summary);
        EXPECT_TRUE(SelfTest::finished());
        EXPECT_EQ(SelfTest::exitCode(), c.status);
        // The program's own status, 0 here, gives way to the result of the run.
        EXPECT_EQ(SelfTest::processStatus(switches, 0), c.status);
    }
}

TEST_F(FrameTest, AForcedCheckFailsWhateverItFound)
{
    SelfTest::Testing::failCheck(u"the one"_s);
    SelfTest::check(u"the one"_s, true);
    SelfTest::check(u"another"_s, true);
    EXPECT_EQ(lines, QStringList({u"FAIL the one: forced\n"_s, u"PASS another\n"_s}));
}

TEST_F(FrameTest, AProgramEndedBeforeTheRunSaysSoAndFails)
{
    DeveloperSwitches plain;
    // Without a self-test the status passes through unchanged and nothing is printed.
    EXPECT_EQ(SelfTest::processStatus(plain, 3), 3);
    EXPECT_TRUE(lines.isEmpty());

    DeveloperSwitches selfTest;
    selfTest.selfTest = true;
    SelfTest::check(u"one"_s, true);
    // No summary came before this call, so it records a failed check itself and then sums up: one
    // passed and this one make 1 of 2.
    EXPECT_EQ(SelfTest::processStatus(selfTest, 0), 1);
    EXPECT_EQ(lines, QStringList({u"PASS one\n"_s, u"FAIL the self-test ran to its end: the program ended first\n"_s,
                                  u"SELFTEST FAIL 1 of 2 checks\n"_s}));
}

TEST_F(FrameTest, WithoutATestStoreTheRunIsRefusedAtOnce)
{
    test::TestContext made; // outside a test store
    DeveloperSwitches switches;
    switches.selfTest = true;
    switches.arguments = line({"--selftest"});
    AppModel model(AppCore::open(made.context));
    // Stays empty if the callback is never called, which a plain int could not tell from status 0.
    std::optional<int> ended;
    SelfTest::runIfRequested(model, switches, [&](int status) { ended = status; });
    EXPECT_EQ(lines, QStringList(u"SELFTEST refused: set APP_STORE to a file in /tmp\n"_s));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(SelfTest::exitCode(), 1);

    // Without a self-test flag nothing happens at all.
    SelfTest::Testing::reset();
    lines.clear();
    switches.selfTest = false;
    switches.arguments = line({});
    AppModel plain(AppCore::open(made.context));
    ended.reset();
    SelfTest::runIfRequested(plain, switches, [&](int status) { ended = status; });
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(ended, std::nullopt);
}

// Checks from several threads at once reach standard output as whole lines, each one counted.
TEST(SelfTestOutput, LinesFromManyThreadsStayWhole)
{
    // With no output function set, checks write to the real standard output; the count must start
    // at zero for the totals below.
    SelfTest::Testing::reset();
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Text still buffered from before would otherwise land in the pipe and add lines.
    std::fflush(stdout);
    const int savedOut = ::dup(STDOUT_FILENO);
    ASSERT_GE(savedOut, 0);
    // After the next line, standard output is the pipe's only write end, so restoring it later
    // ends the reader's loop.
    ASSERT_GE(::dup2(pipeEnds[1], STDOUT_FILENO), 0);
    ::close(pipeEnds[1]);

    QByteArray read;
    // Has to run while the writers do: 400 lines of over 9000 characters are more than the pipe
    // holds, and without a reader the writers would block and never be joined.
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            read.append(buffer, n);
    });
    // Longer than a pipe takes at once, so a line written in pieces could be split by another.
    const QString longName(9000, u'x');
    constexpr int threads = 8;
    constexpr int each = 50;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t, &longName] {
            for (int i = 0; i < each; ++i)
                SelfTest::check(u"%1 %2 "_s.arg(t).arg(i) + longName, i % 2 == 0);
        });
    }
    // Joined before the status is asked for, so that the two closing lines come after those of
    // every check.
    for (auto &w : writers)
        w.join();
    DeveloperSwitches switches;
    switches.selfTest = true;
    const int status = SelfTest::processStatus(switches, 0); // one more failed check and the summary
    // Must come before standard output is switched back, or lines still buffered would miss the
    // pipe.
    std::fflush(stdout);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    // The bytes belong to the reader thread until it has ended.
    reader.join();
    ::close(pipeEnds[0]);
    SelfTest::Testing::reset();

    constexpr int made = threads * each;
    const QList<QByteArray> got = read.split('\n');
    ASSERT_EQ(got.size(), made + 3); // the checks, the run's end, the summary, and "" after the last
    int passed = 0;
    // The order between threads is open, so each line is tested at its two ends: a piece of
    // another line inside would break one of them or the line count.
    for (int n = 0; n < made; ++n) {
        const QString l = QString::fromUtf8(got.at(n));
        ASSERT_TRUE(l.endsWith(longName)) << n;
        ASSERT_TRUE(l.startsWith(u"PASS "_s) || l.startsWith(u"FAIL "_s)) << n;
        passed += l.startsWith(u"PASS "_s);
    }
    EXPECT_EQ(passed, made / 2);
    // Half of the 400 checks fail and the early end adds one, which gives 201 of 401.
    EXPECT_EQ(got.at(made + 1), u"SELFTEST FAIL %1 of %2 checks"_s.arg(made / 2 + 1).arg(made + 1).toUtf8());
    EXPECT_EQ(status, 1);
}

TEST(SelfTestFilters, KeepWhatTheirTestHolds)
{
    auto film = [](const char *id, const char *channel, qint64 duration, const char *low, const char *sd) {
        Film f;
        f.id = QString::fromUtf8(id);
        f.channel = QString::fromUtf8(channel);
        f.duration = duration;
        f.videoLow = QString::fromUtf8(low);
        f.video = QString::fromUtf8(sd);
        return f;
    };
    // The durations sit at the limits: 600 is too short for a long film and 601 is enough, while a
    // stream of 90 is dropped and one of 91 kept. The address ending in ".M3U8" shows that case
    // does not matter and that the second address counts when the low one is empty.
    const QList<Film> films = {
        film("short", "ZDF", 600, "https://x/a.m3u8", ""),
        film("long", "ZDF", 601, "https://x/a.mp4", ""),
        film("brief stream", "ZDF", 90, "https://x/a.m3u8", ""),
        film("stream", "ZDF", 91, "https://x/a.m3u8", ""),
        film("stream above low", "ZDF", 700, "", "https://x/b.M3U8"),
        film("other channel", "ARD", 700, "https://x/a.m3u8", ""),
    };
    auto ids = [](const QList<Film> &kept) {
        QStringList out;
        for (const Film &f : kept)
            out.append(f.id);
        return out;
    };
    EXPECT_EQ(ids(SelfTest::longFilms(films)), QStringList({u"long"_s, u"stream above low"_s, u"other channel"_s}));
    EXPECT_EQ(ids(SelfTest::streamFilms(films, u"ZDF"_s, Streams::Loadable)),
              QStringList({u"short"_s, u"stream"_s, u"stream above low"_s}));
    // The same films give nothing once streams cannot be loaded.
    EXPECT_TRUE(SelfTest::streamFilms(films, u"ZDF"_s, Streams::NotLoadable).isEmpty());

    // Case matters here, and ".ablegen" counts only at the very end of a name.
    EXPECT_EQ(SelfTest::leftoversOfFiledFilm({u"Selbsttest Film.mp4"_s, u"Selbsttest Folge.mp4"_s,
                                              u"x.mp4.ablegen"_s, u"x.ablegen.mp4"_s, u"selbsttest film.mp4"_s}),
              QStringList({u"Selbsttest Film.mp4"_s, u"x.mp4.ablegen"_s}));

    DownloadRecord a(u"a"_s, u"A"_s, u"ZDF"_s, u"T"_s, {}, u"sd"_s, {});
    DownloadRecord b(u"b"_s, u"B"_s, u"ZDF"_s, u"T"_s, {}, u"sd"_s, {});
    a.setGroup(u"Kommissarin Brandt"_s);
    b.setGroup(u"kommissarin brandt"_s);
    // The groups differ only in case, so just the first record matches; it comes back as the same
    // pointer, not as a copy.
    EXPECT_EQ(SelfTest::recordsOfGroup({&a, &b}, u"Kommissarin Brandt"_s), QList<DownloadRecord *>({&a}));
}
