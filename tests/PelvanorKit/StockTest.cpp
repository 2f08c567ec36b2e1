#include "PelvanorKit/Stock.h"

#include <random>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::Stock;
using namespace Qt::StringLiterals;

namespace {

QUuid uuid(int n)
{
    return QUuid(u"00000000-0000-0000-0000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), Qt::UTC);
}

Item item(int n, const QString &title, Stage stage, QDateTime date = at(12), const QString &show = {})
{
    return Item{uuid(n), title, show, stage, date};
}

QStringList ids(const QList<Entry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.id);
    return out;
}

const Stage allOfThem[] = {Stage::loading, Stage::original, Stage::shrunk, Stage::missing, Stage::filed};

} // namespace

TEST(Stock, StagesAndLabels)
{
    const struct {
        Stage stage;
        QString raw, title;
    } cases[] = {
        {Stage::loading, u"loading"_s, u"Wird geladen"_s}, {Stage::original, u"original"_s, u"Originalgröße"_s},
        {Stage::shrunk, u"shrunk"_s, u"Verkleinert"_s},    {Stage::missing, u"missing"_s, u"Datei fehlt"_s},
        {Stage::filed, u"filed"_s, u"In Jellyfin"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rawValue(c.stage), c.raw);
        EXPECT_EQ(title(c.stage), c.title);
        EXPECT_EQ(fromRaw<Stage>(c.raw), c.stage);
    }
    EXPECT_FALSE(fromRaw<Stage>(u"Loading"_s));
    EXPECT_FALSE(fromRaw<Stage>(u""_s));
    EXPECT_TRUE(std::equal(std::begin(inFolder), std::end(inFolder), std::begin(allStages)));
    EXPECT_EQ(std::size(inFolder), 4u);

    EXPECT_EQ(label(u""_s), u"Deutsch"_s);
    EXPECT_EQ(label(u"englisch"_s), u"Englisch"_s);
    EXPECT_EQ(label(u"original"_s), u"Original"_s);
    EXPECT_EQ(label(u"espanol"_s), u"espanol"_s);
}

TEST(Stock, DisplayTitles)
{
    EXPECT_EQ(title(item(1, u"Kalte Spur (S02/E01)"_s, Stage::original, at(12), u"Kommissarin Brandt"_s)),
              u"Kommissarin Brandt · Kalte Spur (S02/E01)"_s);
    EXPECT_EQ(title(item(1, u"Die Uhrmacherin von Graz (2019) - Spielfilm, Österreich 2019"_s, Stage::original)),
              u"Die Uhrmacherin von Graz"_s);
    EXPECT_EQ(title(item(1, u"(2019) (Englisch)"_s, Stage::original)), u"(2019) (Englisch)"_s);
}

TEST(Stock, VersionsOfOneFilmShareARowGermanFirst)
{
    const auto rows = entries({item(1, u"GoldenEye (Englisch)"_s, Stage::original, at(9)),
                               item(2, u"GOLDENEYE – Spielfilm, USA 1995"_s, Stage::original, at(10)),
                               item(3, u"GoldenEye (OmU)"_s, Stage::original, at(8)),
                               item(4, u"GoldenEye"_s, Stage::filed, at(7))},
                              allOfThem);
    ASSERT_EQ(rows.size(), 2);
    const Entry &original = rows.at(0);
    EXPECT_EQ(original.id, u"original|goldeneye"_s);
    EXPECT_EQ(original.stage, Stage::original);
    EXPECT_EQ(original.title, u"GoldenEye"_s); // of the first item in input order
    EXPECT_EQ(original.items, (QList<QUuid>{uuid(2), uuid(1), uuid(3)}));
    EXPECT_EQ(original.versions, (QStringList{u"Deutsch"_s, u"Englisch"_s, u"Original"_s}));
    EXPECT_EQ(original.date, at(10));
    EXPECT_EQ(rows.at(1).id, u"filed|goldeneye"_s);
    EXPECT_EQ(rows.at(1).versions, QStringList{u"Deutsch"_s});

    // Equal versions by the upper-case text of their ids.
    const QUuid low(u"0000000a-0000-0000-0000-000000000000"_s);
    const QUuid high(u"0000000B-0000-0000-0000-000000000000"_s);
    const auto same = entries({Item{high, u"Film"_s, {}, Stage::shrunk, at(1)},
                               Item{low, u"Film"_s, {}, Stage::shrunk, at(1)}},
                              allOfThem);
    ASSERT_EQ(same.size(), 1);
    EXPECT_EQ(same.at(0).items, (QList<QUuid>{low, high}));
}

TEST(Stock, EpisodesOfDifferentShowsStayApart)
{
    const auto rows = entries({item(1, u"Der Anfang"_s, Stage::original, at(12), u"Kommissarin Brandt"_s),
                               item(2, u"Der Anfang"_s, Stage::original, at(12), u"Die Maus"_s),
                               item(3, u"Der Anfang"_s, Stage::original, at(12))},
                              allOfThem);
    EXPECT_EQ(ids(rows), (QStringList{u"original|deranfang"_s, u"original|diemaus/deranfang"_s,
                                      u"original|kommissarinbrandt/deranfang"_s}));
    EXPECT_EQ(rows.at(1).title, u"Die Maus · Der Anfang"_s);
}

TEST(Stock, RowDatesAndTheOrderOfStages)
{
    const QList<Item> items = {
        item(1, u"Film"_s, Stage::loading, at(10)),     item(2, u"Film (Englisch)"_s, Stage::loading, at(9)),
        item(3, u"Film"_s, Stage::original, at(10)),    item(4, u"Film (Englisch)"_s, Stage::original, at(9)),
        item(5, u"Anderer"_s, Stage::missing, at(1)),   item(6, u"Dritter"_s, Stage::shrunk, at(1)),
        item(7, u"Gestern"_s, Stage::filed, at(8)),     item(8, u"Heute"_s, Stage::filed, at(11)),
        item(9, u"Auch heute"_s, Stage::filed, at(11)), item(10, u"Früher"_s, Stage::loading, at(7)),
    };
    const auto rows = entries(items, inFolder);
    EXPECT_EQ(ids(rows), (QStringList{u"loading|fruher"_s, u"loading|film"_s, u"original|film"_s,
                                      u"shrunk|dritter"_s, u"missing|anderer"_s}));
    EXPECT_EQ(rows.at(1).date, at(9));  // loading: the earliest
    EXPECT_EQ(rows.at(2).date, at(10)); // otherwise the latest

    // Filed rows newest first, equal dates by id descending; stages in the order given.
    const Stage filedFirst[] = {Stage::filed, Stage::missing, Stage::filed};
    EXPECT_EQ(ids(entries(items, filedFirst)), (QStringList{u"filed|heute"_s, u"filed|auchheute"_s,
                                                            u"filed|gestern"_s, u"missing|anderer"_s}));
    const Stage filedOnly[] = {Stage::filed};
    EXPECT_EQ(entries(items, filedOnly).size(), 3);
    EXPECT_TRUE(entries(items, {}).isEmpty());
    EXPECT_TRUE(entries({}, allOfThem).isEmpty());
}

TEST(Stock, TitlesSortLikeAFileManager)
{
    const auto rows = entries({item(1, u"Folge 10"_s, Stage::original), item(2, u"folge 2"_s, Stage::original),
                               item(3, u"Ärger im Bau"_s, Stage::original), item(4, u"Zebra"_s, Stage::original),
                               item(5, u"Arger im Bau!"_s, Stage::original, at(12), u"X"_s),
                               // loading rows of one date by id
                               item(6, u"B"_s, Stage::loading, at(3)), item(7, u"A"_s, Stage::loading, at(3))},
                              allOfThem);
    QStringList titles;
    for (const auto &e : rows)
        titles.append(e.title);
    EXPECT_EQ(titles, (QStringList{u"A"_s, u"B"_s, u"Ärger im Bau"_s, u"folge 2"_s, u"Folge 10"_s,
                                   u"X · Arger im Bau!"_s, u"Zebra"_s}));
}

namespace {

// Items that change at random: new ones, new titles, shows, stages and dates, removals and moves in
// the input order, with titles that fold together and dates that tie.
struct Churn {
    std::mt19937 random;
    QList<Item> items; // in input order
    int next = 0;

    explicit Churn(unsigned seed) : random(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    Item fresh()
    {
        static const QStringList titles = {
            u"GoldenEye"_s, u"GoldenEye (Englisch)"_s, u"GOLDENEYE – Spielfilm, USA 1995"_s, u"GoldenEye (OmU)"_s,
            u"Folge 2"_s, u"folge 10"_s, u"Ärger im Bau"_s, u"Arger im Bau!"_s, u"Der Anfang"_s,
            u"Der Anfang (Originalversion)"_s, u"(2019)"_s, u"Zebra (2001)"_s, u"Die Uhrmacherin von Graz (2019)"_s,
        };
        static const QStringList shows = {QString(), QString(), QString(), u"Die Maus"_s, u"Kommissarin Brandt"_s};
        ++next;
        const auto byte = [this] { return uchar(pick(256)); };
        const QUuid id(uint(random()), ushort(pick(65536)), ushort(pick(65536)), byte(), byte(), byte(), byte(), byte(),
                       byte(), byte(), byte());
        return Item{id, titles.at(pick(int(titles.size()))), shows.at(pick(int(shows.size()))), allOfThem[pick(5)],
                    at(8 + pick(4))};
    }

    // One change, told to the rows.
    void step(Rows &rows)
    {
        const int what = items.size() < 4 ? 0 : pick(8);
        if (what <= 1) {
            const int at = pick(int(items.size()) + 1);
            items.insert(at, fresh());
            rankFrom(rows, at, at);
            return;
        }
        Item &item = items[pick(int(items.size()))];
        switch (what) {
        case 2: item.title = fresh().title; break;
        case 3: item.show = fresh().show; break;
        case 4: item.stage = allOfThem[pick(5)]; break;
        case 5: item.date = at(8 + pick(4)); break;
        case 6: {
            const int from = pick(int(items.size()));
            rows.remove(items.at(from).id);
            items.removeAt(from);
            rankFrom(rows, from, -1);
            return;
        }
        default: {
            const int from = pick(int(items.size()));
            const int to = pick(int(items.size()));
            items.move(from, to);
            rankFrom(rows, std::min(from, to), -1);
            return;
        }
        }
        rows.put(item, items.indexOf(item));
    }

    // New ranks from `first` on, the new item at `added` put in whole.
    void rankFrom(Rows &rows, int first, int added)
    {
        for (int i = first; i < items.size(); ++i) {
            if (i == added || pick(3) == 0)
                rows.put(items.at(i), i);
            else
                rows.setRank(items.at(i).id, i);
        }
    }
};

} // namespace

TEST(Stock, KeptRowsEqualRowsMadeAfresh)
{
    const Stage filedOnly[] = {Stage::filed};
    const Stage mixed[] = {Stage::filed, Stage::missing, Stage::filed, Stage::loading};
    const std::span<const Stage> pages[] = {inFolder, filedOnly, mixed, allOfThem};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        for (std::span<const Stage> stages : pages) {
            Churn churn(seed);
            Rows rows(stages);
            for (int round = 0; round < 150; ++round) {
                for (int n = churn.pick(4); n >= 0; --n)
                    churn.step(rows);
                ASSERT_EQ(rows.entries(), entries(churn.items, stages)) << "seed " << seed << ", round " << round;
            }
            // Versions of one kind in a row follow the upper-case text of their ids.
            for (const Entry &e : rows.entries()) {
                for (qsizetype i = 1; i < e.items.size(); ++i) {
                    if (e.versions.at(i) == e.versions.at(i - 1)) {
                        EXPECT_LT(e.items.at(i - 1).toString().toUpper(), e.items.at(i).toString().toUpper());
                    }
                }
            }
            // A burst of changes is taken in at once.
            for (int n = 0; n < 600; ++n)
                churn.step(rows);
            ASSERT_EQ(rows.entries(), entries(churn.items, stages)) << "seed " << seed << " after a burst";
        }
    }
}
