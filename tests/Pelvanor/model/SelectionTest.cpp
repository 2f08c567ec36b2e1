/*
 * Checks the rows that the selection makes from download records, and what is chosen among them.
 * Records go into the store through add(), are changed in place, and the rows are read back with
 * entries(), where false gives the download list and true the library. The first tests pin down
 * stages, titles, dates and choices by example. The later ones apply long random runs of changes
 * and compare the kept rows, state counts and revisions with values worked out afresh. Record
 * changes must show at once, while files coming or going are waited for.
 */
#include "model/ModelFixture.h"

#include <array>
#include <random>

#include <QFile>
#include <QSignalSpy>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Starts every test with a built model. Rows are looked up by their shown title, which can differ
// from the record's: "GoldenEye (Englisch)" is found under "GoldenEye", and "Sturm über Amrum
// (2018)" without its year.
class SelectionTest : public ModelTest {
protected:
    void SetUp() override { build(); }

    // A record in the store; a finished one gets its file unless `withFile` is false.
    DownloadRecord *add(const QString &title, DownloadState state, bool withFile = true, qint64 ageDays = 0)
    {
        // The counter gives each record its own file and id: the third one added has "3.mp4" and
        // "film-3".
        const QString path = downloadFolder() + u'/' + QString::number(++m_files) + u".mp4"_s;
        auto made = std::make_unique<DownloadRecord>(u"film-%1"_s.arg(m_files), title, u"ZDF"_s, u"Filme"_s,
                                                     QString(), u"hd"_s, path);
        made->setState(state);
        // Adding the counter in seconds keeps records of the same age apart and in the order they
        // were added: the second lies about one second after the first.
        made->setCreatedAt(QDateTime::currentDateTimeUtc().addDays(-ageDays).addSecs(m_files));
        if (state == DownloadState::done && withFile) {
            // The file is written before the record enters the store, so a finished record is
            // never there without its file unless the test asks for that.
            EXPECT_TRUE(writeFile(path));
        }
        DownloadRecord *r = store().insert(std::move(made));
        EXPECT_TRUE(store().save().ok());
        return r;
    }

    // Returns null if no row has exactly this title. The pointer leads into `m_rows`, which the
    // next call replaces, so it holds only until row() or stageOfRow() is called again.
    const Stock::Entry *row(bool archive, const QString &title)
    {
        m_rows = model->selection().entries(archive);
        for (const Stock::Entry &e : m_rows) {
            if (e.title == title)
                return &e;
        }
        return nullptr;
    }

    Stock::Stage stageOfRow(const QString &title)
    {
        const Stock::Entry *e = row(false, title);
        // `filed` serves as "no such row" here. It cannot be mistaken for a real stage, because
        // filed records have no row in the download list.
        return e ? e->stage : Stock::Stage::filed;
    }

private:
    int m_files = 0;
    QList<Stock::Entry> m_rows;
};

} // namespace

TEST_F(SelectionTest, StagesFollowStateFileAndFlags)
{
    AppModel &m = *model;
    DownloadRecord *failed = add(u"Gescheitert"_s, DownloadState::failed);
    DownloadRecord *cancelled = add(u"Abgebrochen"_s, DownloadState::cancelled);
    DownloadRecord *gone = add(u"Verschwunden"_s, DownloadState::done, false);
    DownloadRecord *original = add(u"Fertig"_s, DownloadState::done);
    DownloadRecord *shrunk = add(u"Klein"_s, DownloadState::done);
    shrunk->setShrunk(true);
    // Has no file either, like `gone`, yet ends up as filed and not missing: the flag outranks the
    // look at the file.
    DownloadRecord *filed = add(u"Eingeordnet"_s, DownloadState::done, false);
    filed->setFiled(true);

    // Failed and cancelled records share the stage of those still loading; a look at the file
    // matters for finished ones.
    EXPECT_EQ(m.selection().stage(*failed), Stock::Stage::loading);
    EXPECT_EQ(m.selection().stage(*cancelled), Stock::Stage::loading);
    EXPECT_EQ(m.selection().stage(*gone), Stock::Stage::missing);
    EXPECT_EQ(m.selection().stage(*original), Stock::Stage::original);
    EXPECT_EQ(m.selection().stage(*shrunk), Stock::Stage::shrunk);
    EXPECT_EQ(m.selection().stage(*filed), Stock::Stage::filed);

    EXPECT_EQ(stageOfRow(u"Gescheitert"_s), Stock::Stage::loading);
    EXPECT_EQ(stageOfRow(u"Verschwunden"_s), Stock::Stage::missing);
    EXPECT_EQ(stageOfRow(u"Fertig"_s), Stock::Stage::original);
    EXPECT_EQ(stageOfRow(u"Klein"_s), Stock::Stage::shrunk);
    EXPECT_FALSE(row(false, u"Eingeordnet"_s)); // a filed record leaves the download list
    EXPECT_TRUE(row(true, u"Eingeordnet"_s));
    EXPECT_FALSE(row(true, u"Fertig"_s));
}

TEST_F(SelectionTest, RowsFollowChangesAtOnce)
{
    AppModel &m = *model;
    DownloadRecord *r = add(u"Der Fall"_s, DownloadState::loading);
    ASSERT_TRUE(row(false, u"Der Fall"_s));
    EXPECT_EQ(stageOfRow(u"Der Fall"_s), Stock::Stage::loading);

    // Without an event-loop turn in between: stage, title and the set of records.
    ASSERT_TRUE(writeFile(r->filePath()));
    r->setState(DownloadState::done);
    EXPECT_EQ(stageOfRow(u"Der Fall"_s), Stock::Stage::original);
    r->setTitle(u"Die Spur"_s);
    EXPECT_FALSE(row(false, u"Der Fall"_s));
    EXPECT_TRUE(row(false, u"Die Spur"_s));
    add(u"Das Ende"_s, DownloadState::waiting);
    EXPECT_TRUE(row(false, u"Das Ende"_s));
    store().remove(r);
    EXPECT_FALSE(row(false, u"Die Spur"_s));
    // Of the two records added, one was removed, so the row of "Das Ende" is what remains.
    EXPECT_EQ(m.selection().entries(false).size(), 1);
}

TEST_F(SelectionTest, AFileThatGoesShowsAsMissing)
{
    DownloadRecord *r = add(u"Der Fall"_s, DownloadState::done);
    EXPECT_EQ(stageOfRow(u"Der Fall"_s), Stock::Stage::original);
    ASSERT_TRUE(QFile::remove(r->filePath()));
    // No record changes here, just the file, so the row catches up later. stageOfRow() reads the
    // rows anew on each try.
    EXPECT_TRUE(waitUntil([&] { return stageOfRow(u"Der Fall"_s) == Stock::Stage::missing; }));
    ASSERT_TRUE(writeFile(r->filePath()));
    EXPECT_TRUE(waitUntil([&] { return stageOfRow(u"Der Fall"_s) == Stock::Stage::original; }));
}

TEST_F(SelectionTest, RowsShowGroupsEpisodesAndFilingDates)
{
    AppModel &m = *model;
    DownloadRecord *grouped = add(u"Kalte Spur (S02/E01)"_s, DownloadState::waiting);
    // A group goes before the title whatever the episode number is; a show name does so only from
    // episode 1 on.
    grouped->setGroup(u"Kommissarin Brandt"_s);
    DownloadRecord *episode = add(u"Der zweite Mann (S02/E02)"_s, DownloadState::waiting);
    episode->setShowName(u"Kommissarin Brandt"_s);
    episode->setEpisode(2);
    DownloadRecord *single = add(u"Am Ende der Nacht"_s, DownloadState::waiting);
    single->setShowName(u"Kommissarin Brandt"_s); // episode 0: a single film all the same

    EXPECT_TRUE(row(false, u"Kommissarin Brandt · Kalte Spur (S02/E01)"_s));
    EXPECT_TRUE(row(false, u"Kommissarin Brandt · Der zweite Mann (S02/E02)"_s));
    EXPECT_TRUE(row(false, u"Am Ende der Nacht"_s));

    // Created 30 days ago, finished 20 and filed 2 days ago: three distinct dates, so the checks
    // can tell which one the row took. The filing date wins, and the finishing date steps in once
    // it is cleared.
    DownloadRecord *filed = add(u"Sturm über Amrum (2018)"_s, DownloadState::done, false, 30);
    const QDateTime filedAt = QDateTime::currentDateTimeUtc().addDays(-2);
    filed->setFiled(true);
    filed->setFinishedAt(QDateTime::currentDateTimeUtc().addDays(-20));
    filed->setFiledAt(filedAt);
    const QList<Stock::Entry> library = m.selection().entries(true);
    ASSERT_EQ(library.size(), 1);
    EXPECT_EQ(library.first().date, filedAt);
    filed->setFiledAt(std::nullopt);
    EXPECT_EQ(m.selection().entries(true).first().date, *filed->finishedAt());
}

TEST_F(SelectionTest, ChosenDownloadsOnlyOnTheDownloadPages)
{
    AppModel &m = *model;
    DownloadRecord *a = add(u"Der Fall"_s, DownloadState::waiting);
    DownloadRecord *b = add(u"Die Spur"_s, DownloadState::waiting);
    DownloadRecord *c = add(u"Sturm über Amrum (2018)"_s, DownloadState::done);
    c->setFiled(true);
    // The ids are copied from left to right, each before the next row() call replaces the rows it
    // came from. The choice mixes rows of both pages on purpose of the checks below, where the
    // page shown decides which of them count.
    m.selection().setSelectedEntries(
        {row(false, u"Der Fall"_s)->id, row(false, u"Die Spur"_s)->id, row(true, u"Sturm über Amrum"_s)->id});

    for (SidebarItem page : {SidebarItem::spielfilme, SidebarItem::iaFilme}) {
        m.browsing().setSidebar(page);
        EXPECT_TRUE(m.selection().chosenDownloads().isEmpty());
    }
    // With no page chosen there are no chosen downloads either, although the selected ids are
    // still set.
    m.browsing().setSidebar(std::nullopt);
    EXPECT_TRUE(m.selection().chosenDownloads().isEmpty());
    m.browsing().setSidebar(SidebarItem::downloads);
    EXPECT_EQ(m.selection().chosenDownloads(), (QList<DownloadRecord *>{a, b}));
    m.browsing().setSidebar(SidebarItem::library);
    EXPECT_EQ(m.selection().chosenDownloads(), QList<DownloadRecord *>{c});
    m.selection().setSelectedEntries({});
    EXPECT_TRUE(m.selection().chosenDownloads().isEmpty());
}

TEST_F(SelectionTest, TheDetailShowsTheChosenVersionOfOneRow)
{
    AppModel &m = *model;
    DownloadRecord *german = add(u"GoldenEye"_s, DownloadState::waiting);
    DownloadRecord *english = add(u"GoldenEye (Englisch)"_s, DownloadState::waiting);
    DownloadRecord *other = add(u"Die Spur"_s, DownloadState::waiting);
    m.browsing().setSidebar(SidebarItem::downloads);
    // One row for two records, the plain and the English version. The pointer is used up to the
    // next row() call and not after it.
    const Stock::Entry *both = row(false, u"GoldenEye"_s);
    ASSERT_TRUE(both);
    ASSERT_EQ(both->items.size(), 2);
    EXPECT_EQ(m.selection().records(*both), (QList<DownloadRecord *>{german, english}));

    m.selection().setSelectedEntries({both->id});
    // With no version picked, the first record of the row is shown.
    EXPECT_EQ(m.selection().selectedDownload(), german->uuid());
    m.selection().setShownVersion(english->uuid());
    EXPECT_EQ(m.selection().selectedDownload(), english->uuid());
    // A shown version that does not belong to the selected row is passed over, and the row's first
    // record is shown again.
    m.selection().setShownVersion(other->uuid()); // a record of another row
    EXPECT_EQ(m.selection().selectedDownload(), german->uuid());

    // `both->id` must stand first: the row() call after it replaces the list that `both` points
    // into. With two rows selected there is no single download to show.
    m.selection().setSelectedEntries({both->id, row(false, u"Die Spur"_s)->id});
    EXPECT_FALSE(m.selection().selectedDownload());
    m.selection().setSelectedEntries({u"original|nichtda"_s});
    EXPECT_FALSE(m.selection().selectedDownload());
}

TEST_F(SelectionTest, SelectingRecordsSelectsTheirRows)
{
    AppModel &m = *model;
    DownloadRecord *german = add(u"GoldenEye"_s, DownloadState::waiting);
    DownloadRecord *english = add(u"GoldenEye (Englisch)"_s, DownloadState::waiting);
    DownloadRecord *other = add(u"Die Spur"_s, DownloadState::waiting);
    DownloadRecord *filed = add(u"Sturm über Amrum (2018)"_s, DownloadState::done);
    filed->setFiled(true);

    // A single record also becomes the shown version, so the English one appears and not the first
    // of its row. Selecting several records, or none, clears the shown version.
    m.selection().select({english});
    EXPECT_EQ(m.selection().selectedEntries(), QSet<QString>{row(false, u"GoldenEye"_s)->id});
    EXPECT_EQ(m.selection().shownVersion(), english->uuid());

    m.selection().select({german, other});
    EXPECT_EQ(m.selection().selectedEntries(),
              (QSet<QString>{row(false, u"GoldenEye"_s)->id, row(false, u"Die Spur"_s)->id}));
    EXPECT_FALSE(m.selection().shownVersion());

    m.selection().select({filed}); // rows of the library page; the page shown stays
    EXPECT_EQ(m.selection().selectedEntries(), QSet<QString>{row(true, u"Sturm über Amrum"_s)->id});
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::spielfilme);

    m.selection().select({});
    EXPECT_TRUE(m.selection().selectedEntries().isEmpty());
    EXPECT_FALSE(m.selection().shownVersion());
}

TEST_F(SelectionTest, TheFilmSelectionKeepsListOrder)
{
    AppModel &m = *model;
    listFilms(someFilms(u"f"_s, 5));
    // The ids are given out of order and with one that is not listed. The result follows the list,
    // `f1` before `f3`, and leaves "gone" out.
    m.selection().setSelectedFilms({u"f3"_s, u"f1"_s, u"gone"_s});
    const QList<Film> chosen = m.selection().films();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.at(0).id, u"f1"_s);
    EXPECT_EQ(chosen.at(1).id, u"f3"_s);
}

namespace {

// The rows as the store stands, made from nothing: each record's item by the mapping of the
// records to rows, grouped at once.
QList<Stock::Entry> freshRows(AppModel &m, bool archive)
{
    QList<Stock::Item> items;
    for (DownloadRecord *r : m.downloads()->records()) {
        // The group wins over the show name, and a show name counts only from episode 1: episode 0
        // with a show name gives an empty show.
        const QString show = !r->group().isEmpty() ? r->group() : r->episode() >= 1 ? r->showName() : QString();
        // A filed record falls back from the filing date to the finishing date and then to the
        // creation date; others use the creation date even if they have a finishing date.
        const QDateTime date = r->filed() ? r->filedAt().value_or(r->finishedAt().value_or(r->createdAt())) : r->createdAt();
        items.append(Stock::Item{r->uuid(), r->title(), show, m.selection().stage(*r), date});
    }
    static constexpr Stock::Stage filed[] = {Stock::Stage::filed};
    return Stock::entries(items, archive ? std::span<const Stock::Stage>(filed) : Stock::inFolder);
}

} // namespace

TEST_F(SelectionTest, KeptRowsEqualRowsMadeAfresh)
{
    AppModel &m = *model;
    // The fixed seed makes a failing round come up again with the same build. Adding or moving a
    // pick() call changes all the rounds after it.
    std::mt19937 random(23);
    // Gives 0 to n - 1, so `n` must be at least 1; an empty list must not be picked from.
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const QStringList titles = {u"GoldenEye"_s, u"GoldenEye (Englisch)"_s, u"Goldeneye (OmU)"_s, u"Folge 2"_s,
                                u"folge 10"_s, u"Sturm über Amrum (2018)"_s, u"Der Anfang"_s, u"Ärger im Bau"_s};
    const QStringList shows = {QString(), QString(), u"Die Maus"_s, u"Kommissarin Brandt"_s};
    const DownloadState states[] = {DownloadState::waiting, DownloadState::done, DownloadState::done,
                                    DownloadState::failed, DownloadState::cancelled};
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
    // One of six full hours, from 0 to 5 after `base`, so records often share a date and their
    // order must be settled without it.
    const auto moment = [&] { return base.addSecs(3600 * pick(6)); }; // moments that tie
    const auto agree = [&] {
        return m.selection().entries(false) == freshRows(m, false) && m.selection().entries(true) == freshRows(m, true);
    };

    QList<DownloadRecord *> records;
    for (int round = 0; round < 250; ++round) {
        // Below three records a new one is always added, so the other changes have something to
        // act on. Otherwise 0 adds, 1 to 13 change something, and 14 and 15 reach the default.
        const int what = records.size() < 3 ? 0 : pick(16);
        if (what == 0) {
            records.append(add(titles.at(pick(int(titles.size()))), states[pick(5)], pick(3) != 0, pick(3)));
            ASSERT_TRUE(agree()) << "round " << round;
            continue;
        }
        const int at = pick(int(records.size()));
        DownloadRecord *r = records.at(at);
        bool byFile = false;
        switch (what) {
        case 1: r->setTitle(titles.at(pick(int(titles.size())))); break;
        case 2: r->setGroup(shows.at(pick(int(shows.size())))); break;
        case 3: r->setShowName(shows.at(pick(int(shows.size())))); break;
        case 4: r->setEpisode(pick(3)); break;
        case 5: r->setState(states[pick(5)]); break;
        case 6: r->setShrunk(!r->shrunk()); break;
        case 7: r->setFiled(!r->filed()); break;
        case 8: r->setFiledAt(pick(2) ? std::optional(moment()) : std::nullopt); break;
        case 9: r->setFinishedAt(pick(2) ? std::optional(moment()) : std::nullopt); break;
        case 10: r->setCreatedAt(moment()); break; // a new place among the records
        // The items of a row carry the uuid, so the row has to change although nothing visible
        // does.
        case 11: r->setUuid(QUuid::createUuid()); break;
        case 12:
            // Taken out of `records` in the same step, since a later round must not pick a pointer
            // to a removed record. `r` is that same record and is not touched again in this round.
            store().remove(records.takeAt(at));
            // In about half of the cases the removal is left unsaved, so the rows must agree both
            // while it is pending and after it is carried out.
            if (pick(2)) {
                ASSERT_TRUE(store().save().ok());
                QCoreApplication::processEvents(); // the removed record goes
            }
            break;
        case 13:
            byFile = true;
            if (QFile::exists(r->filePath()))
                ASSERT_TRUE(QFile::remove(r->filePath()));
            else
                ASSERT_TRUE(writeFile(r->filePath()));
            break;
        default:
            // A message is no part of a row, so the rows must stay right through a change that
            // does not concern them.
            r->setMessage(u"Nichts, was eine Zeile ändert"_s);
            break;
        }
        // A file is seen to come or go once its folder tells; everything else shows at once.
        if (byFile)
            ASSERT_TRUE(waitUntil(agree)) << "round " << round;
        else
            ASSERT_TRUE(agree()) << "round " << round << ", change " << what;
    }
}

// The counts of states and the rows' revisions are kept as records change, also while two records
// share a uuid (the rows are then made whole).
TEST_F(SelectionTest, StateCountsAndRevisionsFollowEveryChange)
{
    AppModel &m = *model;
    std::mt19937 random(14);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // "kaputt" names no state. Such a record must be counted as failed, as the fallback in `agree`
    // does.
    const QStringList raws = {u"waiting"_s, u"loading"_s, u"done"_s, u"failed"_s, u"cancelled"_s, u"kaputt"_s};
    // Rows and revision of the last look, with index 0 for the download list and 1 for the
    // library.
    std::array<QList<Stock::Entry>, 2> seen;
    std::array<quint64, 2> revisions{};
    const auto agree = [&] {
        // A state without records has no entry here, and the hashes must be equal, so a kept count
        // that falls to zero has to disappear rather than stay as 0.
        QHash<DownloadState, int> counted;
        for (DownloadRecord *r : m.downloads()->records())
            ++counted[fromRaw<DownloadState>(r->stateRaw()).value_or(DownloadState::failed)];
        bool same = m.selection().stateCounts() == counted;
        for (bool archive : {false, true}) {
            const QList<Stock::Entry> rows = m.selection().entries(archive);
            const quint64 revision = m.selection().entriesRevision(archive);
            // Works in one direction: rows that differ from the last look need a different
            // revision, while a new revision with equal rows is accepted. A reader may thus skip
            // work when the revision is unchanged.
            same = same && (rows == seen[archive] || revision != revisions[archive]);
            seen[archive] = rows;
            revisions[archive] = revision;
        }
        // Returned only after both lists were looked at, so `seen` and `revisions` are up to date
        // for the next round even after a mismatch.
        return same;
    };

    QList<DownloadRecord *> records;
    for (int round = 0; round < 200; ++round) {
        const int what = records.size() < 3 ? 0 : pick(6);
        // Null while there are no records; `what` is then 0, and that case does not use it. The
        // check also keeps pick() from being called with 0.
        DownloadRecord *r = records.isEmpty() ? nullptr : records.at(pick(int(records.size())));
        switch (what) {
        // Four possible titles for many records, so several records often fall under the same
        // title.
        case 0: records.append(add(u"Film %1"_s.arg(pick(4)), DownloadState::done, pick(2) != 0)); break;
        case 1: r->setStateRaw(raws.at(pick(int(raws.size())))); break;
        case 2: r->setFiled(!r->filed()); break;
        case 3: r->setShrunk(!r->shrunk()); break;
        // Half the time the record takes the uuid of the first one, which creates a duplicate
        // unless it is the first itself; otherwise it gets a new uuid, which can end an earlier
        // duplicate.
        case 4: r->setUuid(pick(2) ? records.first()->uuid() : QUuid::createUuid()); break;
        default:
            records.removeOne(r);
            store().remove(r);
            ASSERT_TRUE(store().save().ok());
            QCoreApplication::processEvents(); // the removed record goes
            break;
        }
        ASSERT_TRUE(agree()) << "round " << round << ", change " << what;
    }
}

TEST_F(SelectionTest, ManyRecordsReadAtOnceSeeTheirFilesAsTheyAre)
{
    // Read together, the records' folders are listed instead of each file asked for: files
    // there, gone, a dangling link, a name differing in case only and a folder that is no more.
    QList<DownloadRecord *> records;
    // Records whose number divides by 3 get no file: of the 40, these are 14, from "Film 0" to
    // "Film 39".
    for (int i = 0; i < 40; ++i)
        records.append(add(u"Film %1"_s.arg(i), DownloadState::done, i % 3 != 0));
    ASSERT_TRUE(QFile::link(downloadFolder() + u"/nirgends"_s, downloadFolder() + u"/Verweis.mp4"_s));
    records.at(1)->setFilePath(downloadFolder() + u"/Verweis.mp4"_s);
    ASSERT_TRUE(writeFile(downloadFolder() + u"/gross.mp4"_s));
    // Whether this name finds "gross.mp4" depends on the file system, so "Film 2" gets no fixed
    // stage below and is just compared with freshRows().
    records.at(2)->setFilePath(downloadFolder() + u"/GROSS.mp4"_s);
    records.at(4)->setFilePath(downloadFolder() + u"/gross.mp4"_s);
    records.at(5)->setFilePath(ctx.path(u"weg"_s) + u"/5.mp4"_s);

    // The first reading of the rows in this test, made after all paths are set, so the 40 records
    // are taken in together. freshRows() then asks for the stages one by one and must reach the
    // same result.
    const QList<Stock::Entry> rows = model->selection().entries(false);
    EXPECT_EQ(rows, freshRows(*model, false));
    // Searches the rows read above rather than reading new ones. A title without a row gives
    // `filed`, which no check below expects, so a lost row makes its check fail.
    const auto stageOf = [&](const QString &title) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const Stock::Entry &e) { return e.title == title; });
        return row == rows.end() ? Stock::Stage::filed : row->stage;
    };
    EXPECT_EQ(stageOf(u"Film 1"_s), Stock::Stage::original);
    // 3 divides by 3, so no file was written. "Film 4" below finds the shared "gross.mp4", and
    // "Film 7" kept its own path and file.
    EXPECT_EQ(stageOf(u"Film 3"_s), Stock::Stage::missing);
    EXPECT_EQ(stageOf(u"Film 4"_s), Stock::Stage::original);
    EXPECT_EQ(stageOf(u"Film 7"_s), Stock::Stage::original);
}
