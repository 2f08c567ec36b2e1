/*
 * Checks the German texts and sums that two kinds of offer derive from their film lists. Two
 * helpers build the input: numbered films, and a repeat offer whose known films are copies of
 * entries in its own list. The table of repeat offers compares complete strings, so a changed
 * word, quotation mark or full stop shows up here. The offers are plain values, and the tests need
 * neither fixture nor event loop.
 */
#include "Pelvanor/model/RepeatOffer.h"
#include "Pelvanor/model/SeriesOffer.h"

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

Film film(int n, qint64 duration = 0, qint64 size = 0)
{
    Film f;
    f.id = u"f%1"_s.arg(n);
    f.title = u"Folge %1"_s.arg(n);
    f.duration = duration;
    f.size = size;
    return f;
}

RepeatOffer offer(int count, std::initializer_list<int> knownAt)
{
    RepeatOffer o;
    o.id = QUuid::createUuid();
    for (int i = 0; i < count; ++i)
        o.films.append(film(i));
    // Positions count from 0 and must lie below count, the range at() accepts. Their order becomes
    // the order of o.known.
    for (int i : knownAt)
        o.known.append(o.films.at(i));
    o.note = u"Schon geladen am 05.03.2024 von ZDF"_s;
    return o;
}

} // namespace

TEST(RepeatOfferTest, TextsFollowTheCountsOfFilmsKnownAndFresh)
{
    struct Case {
        const char *name;
        int count;
        std::initializer_list<int> known;
        QString title;
        std::optional<QString> freshLabel;
        QString allLabel;
        QString message;
        qsizetype fresh;
    };
    const QString note = u"Schon geladen am 05.03.2024 von ZDF"_s;
    // The message names the first known film, so {5, 7} gives „Folge 5“. With 2 films and 1 known,
    // 1 is fresh and the label is singular; 4 - 1 = 3 gives the plural with its number. Where
    // nothing is fresh the label is absent, not empty.
    const Case cases[] = {
        {"one film", 1, {0}, u"„Folge 0“ noch einmal laden?"_s, std::nullopt, u"Noch einmal laden"_s, note + u'.', 0},
        {"two, one known", 2, {1}, u"1 von 2 Sendungen hast du schon"_s, u"Nur die neue laden"_s, u"Alle 2 laden"_s,
         u"Darunter „Folge 1“: "_s + note + u'.', 1},
        {"three, all known", 3, {0, 1, 2}, u"Alle 3 Sendungen hast du schon"_s, std::nullopt, u"Alle 3 laden"_s,
         u"Darunter „Folge 0“: "_s + note + u'.', 0},
        {"four, one known", 4, {2}, u"1 von 4 Sendungen hast du schon"_s, u"Nur die 3 neuen laden"_s,
         u"Alle 4 laden"_s, u"Darunter „Folge 2“: "_s + note + u'.', 3},
        {"numbers without grouping", 1200, {5, 7}, u"2 von 1200 Sendungen hast du schon"_s,
         u"Nur die 1198 neuen laden"_s, u"Alle 1200 laden"_s, u"Darunter „Folge 5“: "_s + note + u'.', 1198},
    };
    for (const Case &c : cases) {
        const RepeatOffer o = offer(c.count, c.known);
        EXPECT_EQ(o.title(), c.title) << c.name;
        EXPECT_EQ(o.freshLabel(), c.freshLabel) << c.name;
        EXPECT_EQ(o.allLabel(), c.allLabel) << c.name;
        EXPECT_EQ(o.message(), c.message) << c.name;
        EXPECT_EQ(o.fresh().size(), c.fresh) << c.name;
    }
}

TEST(RepeatOfferTest, FreshFilmsKeepTheRequestOrder)
{
    const RepeatOffer o = offer(4, {0, 2});
    ASSERT_EQ(o.fresh().size(), 2);
    EXPECT_EQ(o.fresh().at(0).id, u"f1"_s);
    EXPECT_EQ(o.fresh().at(1).id, u"f3"_s);
}

TEST(SeriesOfferTest, MinutesRoundEachEpisodeAndBytesAddUp)
{
    SeriesOffer o;
    // 1799 s is 29 min 59 s: rounding gives 30, where cutting off would give 29 and a sum of 59.
    o.films = {film(1, 1799, 1'000'000'000), film(2, 1800, 0), film(3, 29, 500'000'000)};
    EXPECT_EQ(o.minutes(), 60); // 30 + 30 + 0
    EXPECT_EQ(o.bytes(), 1'500'000'000);
}

TEST(SeriesOfferTest, QuestionTextNamesLengthSizeAndTheSafeFolder)
{
    SeriesOffer o;
    o.topic = u"Kommissarin Brandt"_s;
    o.films = {film(1, 1799, 1'000'000'000), film(2, 1800, 1'500'000'000)};
    EXPECT_EQ(Format::offer(o), u"Zusammen 1 Std., mindestens 2,5 GB. Sie kommen in den Ordner „Kommissarin Brandt“ "
                                u"und laden der Reihe nach."_s);

    // Without sizes there is no lower bound, and the abbreviation's full stop ends the sentence.
    o.films = {film(1, 45 * 60), film(2, 0)};
    EXPECT_EQ(Format::offer(o), u"Zusammen 45 Min. Sie kommen in den Ordner „Kommissarin Brandt“ und laden der Reihe "
                                u"nach."_s);
}

TEST(SeriesOfferTest, QuestionTextShowsTheFolderNameTheDownloadsGet)
{
    SeriesOffer o;
    o.films = {film(1, 3600)};
    // A topic with a slash, one of 120 characters against the limit of 80, and a null one.
    for (const QString &topic : {u"Tatort: Köln/Bonn?"_s, QString(120, u'x'), QString()}) {
        o.topic = topic;
        const QString folder = FileName::safe(topic, 80);
        EXPECT_TRUE(Format::offer(o).contains(u"in den Ordner „"_s + folder + u"“ und"_s)) << topic.toStdString();
        EXPECT_FALSE(folder.contains(u'/'));
        EXPECT_LE(folder.size(), 80);
    }
}
