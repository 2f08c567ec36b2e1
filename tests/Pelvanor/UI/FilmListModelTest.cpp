/*
 * Drives a FilmListModel through an AppModel with faked catalogue answers and checks the rows,
 * roles and signals that a view would see: paging, the topic line, the loaded mark and the
 * translation between selections and film ids. Films get there either through answered page
 * requests or through the fixture's listFilms. Download records go into the store beside them, and
 * their changes come back as dataChanged signals, which is why the loaded-mark test waits before
 * it checks. Where a QAbstractItemModelTester is attached in fatal mode, an inconsistent row
 * signal ends the test where it is sent.
 */
#include "Pelvanor/UI/FilmListModel.h"

#include "Pelvanor/memory/SeenStore.h"

#include "model/ModelFixture.h"
#include "support/RunTask.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

class FilmListModelTest : public ModelTest {
protected:
    // Every page answered at once: 150 rows a request, `total` in all.
    void answerPages(qint64 total)
    {
        // With a total of 400 the offsets 0, 150 and 300 give 150, 150 and 100 films, and the
        // outer max turns an offset past the total into an empty page. someFilms gets the offset
        // as well, so the ids run on across pages: row 299 is f299.
        fake.answer = [total](const FakeCatalogue::PageCall &call) -> std::optional<Result<FilmPage>> {
            const int offset = call.query.offset;
            const int count = int(std::max<qint64>(0, std::min<qint64>(150, total - offset)));
            return pageOf(someFilms(u"f"_s, count, offset), count, total);
        };
    }

    // Ownership moves to the store with the insert. The returned pointer is borrowed, for tests
    // that change the record afterwards.
    DownloadRecord *addRecord(const Film &film, DownloadState state)
    {
        auto record = std::make_unique<DownloadRecord>(film.id, film.title, film.channel, film.topic, film.video,
                                                       u"sd"_s, downloadFolder() + u"/x.mp4"_s);
        // Set before the insert, so the record arrives in this state instead of changing to it
        // under the eyes of the store's listeners.
        record->setStateRaw(rawValue(state));
        return store().insert(std::move(record));
    }
};

TEST_F(FilmListModelTest, FollowsPagingUnderTheModelTester)
{
    answerPages(400);
    AppModel &m = build();
    FilmListModel rows(m);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);

    runTask(m.reload());
    ASSERT_EQ(m.paging().films().size(), 150);
    EXPECT_EQ(rows.filmCount(), 150);
    EXPECT_TRUE(rows.hasPagingRow());
    // 150 films and the paging row, which rowCount includes and filmCount does not.
    EXPECT_EQ(rows.rowCount(), 151);
    EXPECT_TRUE(rows.pagingIndex().data(FilmListModel::PagingRole).toBool());
    EXPECT_FALSE(rows.flags(rows.pagingIndex()) & Qt::ItemIsSelectable);

    // The next pages come as inserted rows, not as a reset.
    const qsizetype resetsBefore = resets.size();
    // Drops the insertions of the first load, so that first() below is the one made by loadMore.
    // Its argument 1 is the first new row: 150, right after the films already listed.
    inserted.clear();
    runTask(m.loadMore());
    EXPECT_EQ(resets.size(), resetsBefore);
    ASSERT_FALSE(inserted.isEmpty());
    EXPECT_EQ(inserted.first().at(1).toInt(), 150);
    EXPECT_EQ(rows.filmCount(), 300);
    EXPECT_EQ(rows.index(299).data(FilmListModel::FilmIdRole).toString(), u"f299"_s);

    // The end takes the paging row away.
    runTask(m.loadMore());
    EXPECT_TRUE(m.paging().reachedEnd());
    EXPECT_EQ(rows.filmCount(), 400);
    EXPECT_FALSE(rows.hasPagingRow());
    EXPECT_EQ(rows.rowCount(), 400);

    // A reload starts again from an empty list.
    runTask(m.reload());
    EXPECT_EQ(rows.filmCount(), 150);
    EXPECT_EQ(rows.row(u"f10"_s), 10);
    // f300 was listed before the reload, so an id lookup that outlived the old rows would still
    // find it.
    EXPECT_EQ(rows.row(u"f300"_s), -1);

    // An empty list shows no paging row, though more could come.
    listFilms({}, 0, true);
    // Without this check a missing paging row would prove nothing, since reaching the end removes
    // it too.
    ASSERT_FALSE(m.paging().reachedEnd());
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_FALSE(rows.pagingIndex().isValid());
}

TEST_F(FilmListModelTest, TopicLineOnlyWhenTheTitleLacksTheSeriesTopic)
{
    AppModel &m = build();
    QList<Film> films = someFilms(u"t"_s, 3);
    films[0].topic = u"Tatort"_s;
    films[0].title = u"Stille Wasser"_s;
    films[1].topic = u"Tatort"_s;
    films[1].title = u"TATORT: Stille Wasser"_s; // the topic in another case
    films[2].topic = u"Spielfilm"_s;             // a kind of programme, no series
    listFilms(films);
    FilmListModel rows(m);
    // Makes sure that film 0 really counts as part of a series; the topic line depends on that as
    // well as on the title.
    ASSERT_TRUE(films[0].hasSeriesTopic());
    EXPECT_EQ(rows.index(0).data(FilmListModel::TopicLineRole).toString(), u"Tatort"_s);
    EXPECT_EQ(rows.index(1).data(FilmListModel::TopicLineRole).toString(), QString());
    EXPECT_EQ(rows.index(2).data(FilmListModel::TopicLineRole).toString(), QString());
    EXPECT_EQ(rows.index(0).data(FilmListModel::MetaRole).toString(), u"ARD · 1 Std. 30 Min."_s);
}

TEST_F(FilmListModelTest, LoadedMarkFollowsFinishedDownloadsAndTheMemory)
{
    writeSettings();
    AppModel &m = build();
    QList<Film> films = someFilms(u"l"_s, 5);
    listFilms(films);
    FilmListModel rows(m);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto loaded = [&](int row) { return rows.index(row).data(FilmListModel::LoadedRole).toBool(); };

    // The next checks expect false, which would hold trivially if they ran before the store had
    // announced the records. Hence the wait for its signal.
    QSignalSpy stored(&store(), &ModelContext::changed);
    addRecord(films[0], DownloadState::waiting);
    addRecord(films[1], DownloadState::failed);
    DownloadRecord *loading = addRecord(films[2], DownloadState::loading);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty(); }));
    EXPECT_FALSE(loaded(0));
    EXPECT_FALSE(loaded(1));
    EXPECT_FALSE(loaded(2));

    // Finishing is seen live, through the store's change signal.
    changed.clear();
    loading->setState(DownloadState::done);
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }));
    // Argument 2 of dataChanged is the list of changed roles. An empty list, which in Qt means
    // that all may have changed, would fail here: the role has to be named.
    EXPECT_TRUE(changed.first().at(2).value<QList<int>>().contains(FilmListModel::LoadedRole));
    EXPECT_TRUE(loaded(2));

    // The memory of loaded films: a film of the same title loaded before under another id.
    Film twin = films[3];
    // Same title and other data as film 3 but another id, so the id alone cannot produce the mark.
    twin.id = u"elsewhere"_s;
    DownloadRecord *old = addRecord(twin, DownloadState::done);
    old->setFinishedAt(QDateTime::currentDateTimeUtc());
    changed.clear();
    m.seen()->note({old});
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }));
    EXPECT_TRUE(loaded(3));
    // Film 4 has neither a record nor a twin and shows that the mark does not spread to other
    // rows.
    EXPECT_FALSE(loaded(4));
    EXPECT_EQ(rows.index(3).data(Qt::AccessibleTextRole).toString(),
              u"Film 3, ARD · 1 Std. 30 Min., Schon geladen oder in Jellyfin"_s);
}

TEST_F(FilmListModelTest, OtherVersionInTheLibraryIsNoLoadedMark)
{
    writeSettings();
    QDir().mkpath(filmsFolder() + u"/Sturm über Amrum (2018)"_s);
    QFile file(filmsFolder() + u"/Sturm über Amrum (2018)/Sturm über Amrum (2018) - Englisch.mp4"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    AppModel &m = build();
    // Zero pending scans alone could also mean that no scan has found anything. The non-empty
    // library shows that the file created above was taken in.
    ASSERT_TRUE(waitUntil([&] { return m.seen()->pendingScans() == 0 && !m.seen()->library().isEmpty(); }));

    QList<Film> films = someFilms(u"v"_s, 2);
    films[0].title = u"Sturm über Amrum (2018)"_s;                 // only the English version is there
    films[1].title = u"Sturm über Amrum (2018) (Englisch)"_s;      // the same version
    listFilms(films);
    FilmListModel rows(m);
    // The library does match film 0, yet the mark must stay off because the match is a different
    // version. Without this line isLoaded(0) could be false simply because the file was not
    // recognised.
    ASSERT_TRUE(m.seen()->match(films[0]).has_value());
    EXPECT_FALSE(rows.isLoaded(0));
    EXPECT_TRUE(rows.isLoaded(1));
}

TEST_F(FilmListModelTest, SelectionsAndIdsMeetInRanges)
{
    AppModel &m = build();
    listFilms(someFilms(u"s"_s, 10));
    FilmListModel rows(m);
    const QSet<QString> ids{u"s1"_s, u"s2"_s, u"s3"_s, u"s7"_s, u"gone"_s};
    const QItemSelection selection = rows.selection(ids);
    // Rows 1, 2 and 3 join into one range and row 7 stands alone. The id that is not listed adds
    // no range, so it is also missing from the ids read back below.
    ASSERT_EQ(selection.size(), 2);
    EXPECT_EQ(selection[0].top(), 1);
    EXPECT_EQ(selection[0].bottom(), 3);
    EXPECT_EQ(selection[1].top(), 7);
    EXPECT_EQ(rows.ids(selection), (QSet<QString>{u"s1"_s, u"s2"_s, u"s3"_s, u"s7"_s}));
}

} // namespace
