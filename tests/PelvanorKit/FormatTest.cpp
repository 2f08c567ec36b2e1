/*
 * Pins down the German texts shown for dates, lengths, remaining time, byte counts, film summaries
 * and descriptions. Most tests walk a table of inputs and expected texts, with values at each
 * rounding step and at the ends of the number range, where careless arithmetic would overflow.
 */
#include "PelvanorKit/Format.h"

#include <limits>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// Every case runs with an English default locale: the texts must stay German anyway.
class FormatTest : public testing::Test {
protected:
    // The default locale belongs to the whole process, so TearDown() has to set it back for the
    // tests that follow.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// Built in local time, so the expected texts hold in whatever time zone the tests run.
QDateTime local(int year, int month, int day, int hour = 12, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

} // namespace

TEST_F(FormatTest, DaysAndTimesAreGerman)
{
    EXPECT_EQ(Format::day(local(2024, 3, 5)), u"05.03.2024"_s);
    EXPECT_EQ(Format::day(local(1999, 12, 31, 23, 59)), u"31.12.1999"_s);
    // At one hour east of UTC this moment is 23:30 on 4 March in UTC. The text must still say the
    // 5th.
    EXPECT_EQ(Format::day(local(2024, 3, 5, 0, 30).toUTC()), u"05.03.2024"_s); // shown in local time
    EXPECT_EQ(Format::dayAndTime(local(2024, 3, 5, 14, 30)), u"5. März 2024 um 14:30 Uhr"_s);
    EXPECT_EQ(Format::dayAndTime(local(2025, 1, 9, 9, 5)), u"9. Januar 2025 um 09:05 Uhr"_s);
}

TEST_F(FormatTest, LengthsInHoursAndMinutes)
{
    // Whole hours drop the minutes, and negative lengths stay in minutes. 10000 is 166 times 60
    // plus 40; the largest value leaves 7 minutes over.
    const std::pair<qint64, QString> cases[] = {
        {-5, u"-5 Min."_s},
        {0, u"0 Min."_s},
        {45, u"45 Min."_s},
        {59, u"59 Min."_s},
        {60, u"1 Std."_s},
        {61, u"1 Std. 1 Min."_s},
        {90, u"1 Std. 30 Min."_s},
        {120, u"2 Std."_s},
        {10000, u"166 Std. 40 Min."_s},
        {int64Max, u"153722867280912930 Std. 7 Min."_s},
        {int64Min, u"-9223372036854775808 Min."_s},
    };
    for (const auto &[minutes, text] : cases)
        EXPECT_EQ(Format::length(minutes), text) << minutes;
}

TEST_F(FormatTest, RemainingTimeRoundsHalfMinutesUp)
{
    // 89 seconds are 1.48 minutes and give 1, while 90 are 1.5 and give 2. 3570 seconds are 59.5
    // minutes, rounded to 60 and so shown as an hour. Below 60 seconds nothing is rounded up, and
    // infinity ends at the largest 64-bit number of minutes.
    const std::pair<double, QString> cases[] = {
        {0.5, u"noch unter 1 Min."_s},
        {59.9, u"noch unter 1 Min."_s},
        {60, u"noch 1 Min."_s},
        {89, u"noch 1 Min."_s},
        {90, u"noch 2 Min."_s},
        {3570, u"noch 1 Std."_s},
        {5400, u"noch 1 Std. 30 Min."_s},
        {1e300, u"noch 153722867280912930 Std. 7 Min."_s},
        {std::numeric_limits<double>::infinity(), u"noch 153722867280912930 Std. 7 Min."_s},
        {std::numeric_limits<double>::quiet_NaN(), u"noch unter 1 Min."_s},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(Format::remaining(seconds), text) << seconds;
}

TEST_F(FormatTest, ByteCountsInDecimalUnits)
{
    // kB has no decimals, MB up to one, larger units up to two, and trailing zeros go. The unit is
    // chosen after rounding: 999,500 bytes would be 1000 kB and become 1 MB, and 999.95 MB becomes
    // 1 GB. Halves round away from zero, so -1500 gives -2 kB.
    const std::pair<qint64, QString> cases[] = {
        {0, u"Null Byte"_s},
        {1, u"1 Byte"_s},
        {999, u"999 Byte"_s},
        {1000, u"1 kB"_s},
        {1499, u"1 kB"_s},
        {1500, u"2 kB"_s},
        {999'499, u"999 kB"_s},
        {999'500, u"1 MB"_s},
        {1'000'000, u"1 MB"_s},
        {1'234'567, u"1,2 MB"_s},
        {999'950'000, u"1 GB"_s},
        {1'234'567'890, u"1,23 GB"_s},
        {2'000'000'000, u"2 GB"_s},
        {4'700'000'000'000, u"4,7 TB"_s},
        {int64Max, u"9,22 EB"_s},
        {-1500, u"-2 kB"_s},
        {int64Min, u"-9,22 EB"_s},
    };
    for (const auto &[count, text] : cases)
        EXPECT_EQ(Format::bytes(count), text) << count;
}

TEST_F(FormatTest, FilmSummaryJoinsChannelLengthAndDay)
{
    Film film;
    film.channel = u"ARD"_s;
    EXPECT_EQ(Format::meta(film), u"ARD"_s);

    film.duration = 5400;
    film.timestamp = local(2024, 3, 5, 20, 15).toSecsSinceEpoch();
    EXPECT_EQ(Format::meta(film), u"ARD · 1 Std. 30 Min. · 05.03.2024"_s);

    // A timestamp of 0 means no day is known, so the cases below end with the length.
    film.timestamp = 0;
    // Seconds are rounded to minutes first: 29 give 0 and the length is left out, 30 give 1.
    // Negative lengths are left out too.
    const std::pair<qint64, QString> durations[] = {
        {29, u"ARD"_s},
        {30, u"ARD · 1 Min."_s},
        {-600, u"ARD"_s},
        {int64Max, u"ARD · 2562047788015215 Std. 30 Min."_s},
    };
    for (const auto &[seconds, text] : durations) {
        film.duration = seconds;
        EXPECT_EQ(Format::meta(film), text) << seconds;
    }

    film.channel.clear();
    film.duration = 60;
    EXPECT_EQ(Format::meta(film), u" · 1 Min."_s); // the channel always leads, even empty
}

TEST_F(FormatTest, ACutDescriptionEndsInAnEllipsis)
{
    // Only a last line made of the five dots counts as the mark of a cut, whatever line ending or
    // blanks surround it. It is replaced by an ellipsis after the text before it, or by nothing
    // when there is no such text. Dots inside a line stay.
    const std::pair<QString, QString> cases[] = {
        {u"Kommissar Brandt ermittelt in einem\n....."_s, u"Kommissar Brandt ermittelt in einem …"_s},
        {u"Zwei Sätze. Der dritte\r\n.....  \n"_s, u"Zwei Sätze. Der dritte …"_s},
        {u"Kurz und ganz."_s, u"Kurz und ganz."_s},
        {u"Er zögert... und geht.\nZweite Zeile"_s, u"Er zögert... und geht.\nZweite Zeile"_s},
        {u"Punkte … am Ende ....."_s, u"Punkte … am Ende ....."_s}, // not the service's own line
        {u"\n....."_s, QString()},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(Format::description(text), shown) << text.toStdString();
}
