/*
 * Checks the decisions behind a snapshot run inside the test process, without starting the
 * program. Variables pass through StartUp::fromProcess into DeveloperSwitches, from which Snapshot
 * reads the request or the reason to refuse it. Other tests hand lists of records to the functions
 * that choose what a picture shows; list order matters there, because the earliest suitable
 * records win. The last test pins the demo facts, poster and earlier record.
 */
#include "Pelvanor/snapshot/Snapshot.h"

#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Film.h"

#include "support/QtPrinters.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// Only the variables named by the caller exist in this environment. A null QString still inserts
// its variable, so it stands for one that is set but empty.
DeveloperSwitches contextOf(std::initializer_list<std::pair<const char *, QString>> variables,
                            const QStringList &arguments = {u"pelvanor"_s})
{
    QProcessEnvironment env;
    for (const auto &[name, value] : variables)
        env.insert(QString::fromLatin1(name), value);
    auto run = StartUp::fromProcess(arguments, env);
    // The ASSERT macros need a function that returns void, so a helper with a result has to use
    // EXPECT.
    EXPECT_TRUE(run.ok());
    return std::move(run).value().switches;
}

// Records as the engine lists them, oldest first.
class Records {
public:
    // State, filed and tagged are set independently, so a test can build mixtures such as a failed
    // record that is filed and tagged. The pointer stays valid as long as this Records object
    // lives.
    DownloadRecord *add(const QString &title, DownloadState state, bool filed = false, bool tagged = false)
    {
        DownloadRecord::Values v;
        v.uuid = QUuid::createUuid();
        v.title = title;
        v.stateRaw = rawValue(state);
        v.filed = filed;
        v.tagged = tagged;
        v.filePath = u"/tmp/Pelvanor-downloads/"_s + title + u".mp4"_s;
        // Each record has its own allocation, so the plain pointers in the list stay good when the
        // vector grows and moves its elements.
        m_owned.push_back(std::make_unique<DownloadRecord>(v));
        list.append(m_owned.back().get());
        return list.back();
    }
    QList<DownloadRecord *> list;

private:
    std::vector<std::unique_ptr<DownloadRecord>> m_owned;
};

// Comparing titles instead of pointers makes a failed test readable. It needs distinct titles
// within one test.
QStringList titles(const QList<DownloadRecord *> &records)
{
    QStringList t;
    for (const DownloadRecord *r : records)
        t.append(r->title());
    return t;
}

} // namespace

TEST(SnapshotRequestTest, FolderAndPageFilterAsTheEnvironmentGivesThem)
{
    // An unset variable and an empty one both mean that no run is asked for.
    EXPECT_EQ(Snapshot::request(contextOf({})), std::nullopt);
    EXPECT_EQ(Snapshot::request(contextOf({{"APP_SNAPSHOT", QString()}})), std::nullopt);

    // Both lists are checked by exact name; a group missing from both is simply not tested in that
    // case.
    struct Case {
        const char *name;
        std::optional<QString> pages;
        QStringList allowed, refused;
    } cases[] = {
        {"no filter", std::nullopt, {u"spielfilme"_s, u"batch"_s, u"settings"_s, u"anything"_s}, {}},
        {"empty filter", u""_s, {}, {u"spielfilme"_s, u"batch"_s, u"settings"_s}},
        {"two names", u"library,settings"_s, {u"library"_s, u"settings"_s}, {u"downloads"_s, u"batch"_s}},
        {"empty pieces dropped", u",,batch,"_s, {u"batch"_s}, {u""_s, u"filing"_s}},
        {"blanks kept", u"batch, filing"_s, {u"batch"_s, u" filing"_s}, {u"filing"_s}},
        {"case counts", u"Batch"_s, {u"Batch"_s}, {u"batch"_s}},
    };
    // The filter is cut at commas, and only empty pieces are dropped. From ",,batch," just "batch"
    // remains, while "batch, filing" keeps the blank and so allows " filing" but not "filing".
    for (const Case &c : cases) {
        DeveloperSwitches context = contextOf({{"APP_SNAPSHOT", u"/tmp/shots/"_s}});
        // Set directly on the switches: nullopt lets every name through, an empty string none.
        context.snapshotPages = c.pages;
        const auto request = Snapshot::request(context);
        ASSERT_TRUE(request) << c.name;
        EXPECT_EQ(request->folder, u"/tmp/shots/"_s) << c.name;
        for (const QString &name : c.allowed)
            EXPECT_TRUE(request->allows(name)) << c.name << " " << name.toStdString();
        for (const QString &name : c.refused)
            EXPECT_FALSE(request->allows(name)) << c.name << " " << name.toStdString();
    }
    // Nothing normalised: the folder's slash and the picture's name meet as they are.
    EXPECT_EQ(Snapshot::picturePath(u"/tmp/shots/"_s, u"batch"_s, Snapshot::Pass::dark), u"/tmp/shots//batch-dark.png"_s);

    // The waits' factor: a positive number, else 1.
    for (const auto &[text, pace] : {std::pair{u"0.25"_s, 0.25}, {u"2"_s, 2.0}, {u"0"_s, 1.0}, {u"-1"_s, 1.0},
                                     {u"schnell"_s, 1.0}, {u"inf"_s, 1.0}}) {
        const auto request = Snapshot::request(contextOf({{"APP_SNAPSHOT", u"/tmp/s"_s}, {"APP_SNAPSHOT_PACE", text}}));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->pace, pace) << text.toStdString();
    }
}

TEST(SnapshotRequestTest, RefusedOutsideATestStoreAndBesideASelfTest)
{
    const std::pair<const char *, QString> asked{"APP_SNAPSHOT", u"/tmp/shots"_s};
    const std::pair<const char *, QString> store{"APP_STORE", u"/tmp/snapshot-test.store"_s};
    // Without a request there is nothing to refuse, whether the variable is unset or empty.
    EXPECT_EQ(Snapshot::refusal(contextOf({store})), std::nullopt);
    EXPECT_EQ(Snapshot::refusal(contextOf({store, {"APP_SNAPSHOT", QString()}})), std::nullopt);
    EXPECT_EQ(Snapshot::refusal(contextOf({store, asked})), std::nullopt);
    // The flag is true when the store is missing and false beside a self-test, so both parts of
    // the refusal are compared.
    EXPECT_EQ(Snapshot::refusal(contextOf({asked})),
              (Snapshot::Refusal{u"SNAPSHOT refused: set APP_STORE to a file in /tmp"_s, true}));
    // An empty store name counts the same as none.
    EXPECT_EQ(Snapshot::refusal(contextOf({asked, {"APP_STORE", QString()}})),
              (Snapshot::Refusal{u"SNAPSHOT refused: set APP_STORE to a file in /tmp"_s, true}));
    // The self-test drives the model and ends the program itself; the snapshot run stays out of it.
    EXPECT_EQ(Snapshot::refusal(contextOf({store, asked}, {u"pelvanor"_s, u"--selftest"_s})),
              (Snapshot::Refusal{u"SNAPSHOT refused: a self-test or probe runs in this process"_s, false}));
}

TEST(SnapshotChoiceTest, OwnPagesShowATaggedFinishedRecordOfTheirKind)
{
    Records r;
    r.add(u"wartet"_s, DownloadState::waiting, false, true);
    r.add(u"alt"_s, DownloadState::done);
    r.add(u"abgelegt"_s, DownloadState::done, true);
    r.add(u"getaggt"_s, DownloadState::done, false, true);
    r.add(u"auch getaggt"_s, DownloadState::done, false, true);
    r.add(u"abgelegt getaggt"_s, DownloadState::done, true, true);
    r.add(u"fehlgeschlagen"_s, DownloadState::failed, true, true);
    // "alt" is finished and comes earlier, but a tagged record goes before an untagged one. Among
    // the tagged, the first wins, so "auch getaggt" is passed over. Tags do not help a record that
    // is still waiting or has failed.
    EXPECT_EQ(Snapshot::pageChoice(r.list, false)->title(), u"getaggt"_s);
    EXPECT_EQ(Snapshot::pageChoice(r.list, true)->title(), u"abgelegt getaggt"_s);

    Records untagged;
    untagged.add(u"wartet"_s, DownloadState::waiting);
    untagged.add(u"erster"_s, DownloadState::done);
    untagged.add(u"zweiter"_s, DownloadState::done);
    // Without any tagged record the first finished one is taken.
    EXPECT_EQ(Snapshot::pageChoice(untagged.list, false)->title(), u"erster"_s);
    // The fallback keeps to the kind asked for: with no filed record the answer is null, not an
    // unfiled one, so callers must expect a null pointer.
    EXPECT_EQ(Snapshot::pageChoice(untagged.list, true), nullptr);
    EXPECT_EQ(Snapshot::pageChoice({}, false), nullptr);
}

TEST(SnapshotChoiceTest, BatchVersionsAndFilingTakeTheFirstFinishedRecords)
{
    // The list mixes states, a filed record and two spellings of one title, so each of the three
    // choices leaves out something different.
    Records r;
    r.add(u"Wartet"_s, DownloadState::waiting);
    r.add(u"James Bond 007 - Goldfinger (Englisch)"_s, DownloadState::done);
    r.add(u"Abgelegt"_s, DownloadState::done, true);
    r.add(u"Fehler"_s, DownloadState::failed);
    r.add(u"James Bond 007 - goldfinger"_s, DownloadState::done);
    r.add(u"Drei"_s, DownloadState::done);
    r.add(u"Vier"_s, DownloadState::done);
    r.add(u"Goldfinger lädt"_s, DownloadState::loading);

    // Takes finished records that are not yet filed, three at most: "Abgelegt" is passed over and
    // "Vier" comes too late.
    EXPECT_EQ(titles(Snapshot::batchChoice(r.list)),
              (QStringList{u"James Bond 007 - Goldfinger (Englisch)"_s, u"James Bond 007 - goldfinger"_s, u"Drei"_s}));
    // Upper and lower case count here, so the title with "goldfinger" stays out. The state does
    // not decide: a record that is still loading is taken too.
    EXPECT_EQ(titles(Snapshot::versionsChoice(r.list)),
              (QStringList{u"James Bond 007 - Goldfinger (Englisch)"_s, u"Goldfinger lädt"_s}));
    // Unlike the batch, this choice also takes filed records. "Abgelegt" therefore fills the
    // second of three places and "Drei" drops out.
    EXPECT_EQ(titles(Snapshot::filingChoice(r.list)),
              (QStringList{u"James Bond 007 - Goldfinger (Englisch)"_s, u"Abgelegt"_s, u"James Bond 007 - goldfinger"_s}));
}

TEST(SnapshotChoiceTest, FilingPlansPairRecordsWithTheDemoTargets)
{
    Records r;
    for (const QString &t : {u"Eins"_s, u"Zwei"_s, u"Drei"_s, u"Vier"_s})
        r.add(t, DownloadState::done);

    // Four records but only three demo targets: the pairs are made in list order and the fourth
    // record gets no plan.
    const FilingOffer three = Snapshot::filingOffer(r.list);
    EXPECT_EQ(three.skippedSeries, 0);
    ASSERT_EQ(three.plans.size(), 3);
    EXPECT_EQ(three.plans[0].record, r.list[0]);
    EXPECT_EQ(three.plans[0].target, u"/tmp/x"_s);
    EXPECT_EQ(three.plans[0].shown, u"Filme/Das Haus am Deich (2021)/Das Haus am Deich (2021).mp4"_s);
    // The three plans cover three looks of the question: a duplicate with a note, a note without a
    // duplicate, and neither.
    EXPECT_TRUE(three.plans[0].duplicate);
    EXPECT_EQ(three.plans[0].note, u"Die deutsche Fassung liegt schon in Jellyfin."_s);
    EXPECT_EQ(three.plans[1].shown, u"Filme/James Bond 007 - GoldenEye/James Bond 007 - GoldenEye - Englisch.mp4"_s);
    EXPECT_FALSE(three.plans[1].duplicate);
    EXPECT_EQ(three.plans[1].note, u"Kommt als englische Fassung neben die deutsche Fassung."_s);
    EXPECT_EQ(three.plans[2].shown, u"Serien/Kommissarin Brandt/Season 02/Kommissarin Brandt - S02E01 - Kalte Spur.mp4"_s);
    EXPECT_FALSE(three.plans[2].duplicate);
    EXPECT_TRUE(three.plans[2].note.isEmpty());
    // Each plan needs an id of its own, so that one can be told from another.
    EXPECT_NE(three.plans[0].id, three.plans[1].id);

    // One plan alone is neither a duplicate nor explained; none gives an empty question.
    const FilingOffer one = Snapshot::filingOffer(r.list.mid(0, 1));
    ASSERT_EQ(one.plans.size(), 1);
    EXPECT_FALSE(one.plans[0].duplicate);
    EXPECT_TRUE(one.plans[0].note.isEmpty());
    EXPECT_TRUE(Snapshot::filingOffer({}).plans.isEmpty());
}

TEST(SnapshotDemoTest, FactsPosterAndEarlierRecord)
{
    Film film;
    film.id = u"seed-5"_s;
    film.title = u"Der letzte Sonntag"_s;
    film.channel = u"WDR"_s;
    film.topic = u"Fernsehfilm"_s;

    // Only the title comes from the film; the remaining facts are fixed, so the picture does not
    // depend on a lookup.
    EXPECT_EQ(Snapshot::demoFacts(film), (TMDB::Info{1, u"tt1234567"_s, film.title, u"The House by the Dyke"_s, 2021, 92,
                                                     QString(), u"/seed.jpg"_s}));

    const QImage poster = Snapshot::demoPoster();
    EXPECT_EQ(poster.size(), QSize(240, 360));
    // From indigo at the top left to teal at the bottom right.
    const QColor start = poster.pixelColor(0, 0), end = poster.pixelColor(239, 359);
    // A tolerance of 8 per colour channel leaves room for rounding in the gradient. The corners
    // are at 0, 0 and 239, 359, the last pixel of a picture of 240 by 360.
    EXPECT_NEAR(start.red(), 0x58, 8);
    EXPECT_NEAR(start.blue(), 0xd6, 8);
    EXPECT_NEAR(end.green(), 0xb0, 8);
    EXPECT_NEAR(end.blue(), 0xc7, 8);

    const auto earlier = Snapshot::earlierRecord(film);
    // Title, channel and topic match the film while the id differs, so this is the same film under
    // another entry, not the same record.
    EXPECT_EQ(earlier->filmID(), u"earlier"_s);
    EXPECT_EQ(earlier->title(), film.title);
    EXPECT_EQ(earlier->channel(), film.channel);
    EXPECT_EQ(earlier->topic(), film.topic);
    EXPECT_TRUE(earlier->link().isEmpty());
    EXPECT_EQ(earlier->quality(), u"sd"_s);
    EXPECT_EQ(earlier->filePath(), u"/tmp/x.mp4"_s);
    EXPECT_EQ(earlier->state(), DownloadState::done);
    // A fixed moment, 1,796,000,000 seconds after the start of 1970, keeps the date in the picture
    // the same from run to run. Comparing in UTC makes the test independent of the local time
    // zone.
    EXPECT_EQ(earlier->finishedAt(), QDateTime(QDate(2026, 11, 30), QTime(0, 53, 20), Qt::UTC));
}
