// What the probes print of outcomes, durations and progress.
#include "Pelvanor/selftest/Probes.h"

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::SelfTest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(ProbeTexts, OutcomesReadLikeTheirCases)
{
    struct Case {
        Shrinker::Outcome outcome;
        QString text;
    } cases[] = {
        {Shrinker::Outcome::shrunk(7340032, 2097152), u"shrunk(from: 7340032, to: 2097152)"_s},
        {Shrinker::Outcome::kept(u"Abgebrochen. Die Datei ist unverändert."_s),
         u"kept(\"Abgebrochen. Die Datei ist unverändert.\")"_s},
        {Shrinker::Outcome::failed(u"Pfad \"C:\\x\"\nzweite Zeile\t"_s), u"failed(\"Pfad \\\"C:\\\\x\\\"\\nzweite Zeile\\t\")"_s},
        {Shrinker::Outcome::kept(QString()), u"kept(\"\")"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Probes::describe(c.outcome), c.text);
}

TEST(ProbeTexts, DurationsAreSecondsWithTheirFraction)
{
    EXPECT_EQ(Probes::durationText(2'004'573'917ns), u"2.004573917 seconds"_s);
    EXPECT_EQ(Probes::durationText(2s), u"2.0 seconds"_s);
    EXPECT_EQ(Probes::durationText(1500ms), u"1.5 seconds"_s);
    EXPECT_EQ(Probes::durationText(0ns), u"0.0 seconds"_s);
}

// Every multiple of ten once and in order, also where the re-encoder skipped percents, and 100 at
// the end of a run that got there only in the last picture.
TEST(ProbeTexts, ProgressPrintsEachTenthItReaches)
{
    Testing::reset();
    QStringList lines;
    Testing::setOutput([&](const QByteArray &line) { lines.append(QString::fromUtf8(line).trimmed()); });

    Probes::TenthSteps steps;
    EXPECT_FALSE(steps.started());
    for (const double fraction : {0.0, 0.04, 0.08, 0.29, 0.3, 0.31, 0.57, 0.96})
        steps.report(fraction);
    EXPECT_EQ(lines, QStringList({u"PROBE 0 %"_s, u"PROBE 10 %"_s, u"PROBE 20 %"_s, u"PROBE 30 %"_s, u"PROBE 40 %"_s,
                                  u"PROBE 50 %"_s, u"PROBE 60 %"_s, u"PROBE 70 %"_s, u"PROBE 80 %"_s, u"PROBE 90 %"_s}));
    lines.clear();
    steps.complete();
    steps.report(1.0);
    EXPECT_EQ(lines, QStringList(u"PROBE 100 %"_s));

    // A run that never reported progress (a film already in HEVC) prints none at its end.
    lines.clear();
    Probes::TenthSteps none;
    none.complete();
    EXPECT_TRUE(lines.isEmpty());
    Testing::setOutput({});
}
