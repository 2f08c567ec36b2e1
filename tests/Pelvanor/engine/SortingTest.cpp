// Sorting film files from elsewhere into the films folder through the engine.
#include "engine/EngineFixture.h"

#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/store/Prefs.h"

#include "support/FileTrace.h"

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// The films lie in an inbox outside the library and are handed to the engine as rows, the way a
// user's list of files would be.
class SortingTest : public EngineFixture {
protected:
    QString inbox(const QString &name) const { return dir.filePath(u"Eingang/"_s + name); }
    // A row for a film file made in the inbox, knowing the films folder as it is now.
    SortItem *row(const QString &name)
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one
        // to return.
        EXPECT_TRUE(TestMedia::copyFilm(inbox(name)));
        auto *item = new SortItem(inbox(name), &m_rows);
        // A snapshot: rows made one after the other before sorting do not know of each other's
        // films. That two of them want the same name comes out only when they are placed.
        item->setKnown(Sorter::entries(movies()));
        return item;
    }
    std::optional<QString> note(const QUuid &uuid) const { return engine->job(uuid, Job::Kind::filing).note; }

private:
    // Parent of the rows, which are deleted with it at the end of the test.
    QObject m_rows;
};

} // namespace

TEST_F(SortingTest, RecordsEachFilmAndPlacesItInTurn)
{
    SortItem *english = row(u"Titel (1999).MP4"_s);
    english->setVersion(u"Englisch"_s);
    SortItem *same = row(u"Titel (1999) Kopie.mp4"_s);
    // Replaces the title taken from the file name, which would include "Kopie". The year stays
    // with the row, as the target below is still "Titel (1999)".
    same->setTitle(u"Titel"_s);
    same->setVersion(u"Englisch"_s);
    const QByteArray original = readFile(inbox(u"Titel (1999) Kopie.mp4"_s));

    // sort makes the records before it returns and places the films later through the event loop,
    // so the records can be checked here while both films are still being filed.
    engine->filing().sort({english, same});
    const QList<DownloadRecord *> records = engine->records();
    ASSERT_EQ(records.size(), 2);
    for (const DownloadRecord *r : records) {
        EXPECT_EQ(r->channel(), u"Einsortiert"_s);
        EXPECT_EQ(r->quality(), u"sd"_s);
        EXPECT_EQ(r->state(), DownloadState::done);
        EXPECT_TRUE(engine->filing().isFiling(r->uuid())); // until its own placing has ended
    }
    EXPECT_EQ(records.at(0)->filmID(), u"sorted-"_s + english->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(records.at(0)->title(), u"Titel (1999)"_s);

    ASSERT_TRUE(waitUntil([&] { return records.at(0)->filed() && records.at(1)->filed(); }, 30'000));
    const QString folder = movies() + u"/Titel (1999)/"_s;
    // The inbox file ends in .MP4 and the sorted one in .mp4, unlike a filing plan, which keeps
    // the extension as it is.
    EXPECT_EQ(records.at(0)->filePath(), folder + u"Titel (1999) - Englisch.mp4"_s);
    // The number can only come from the first film being in its place already, so the films are
    // placed one after the other.
    EXPECT_EQ(records.at(1)->filePath(), folder + u"Titel (1999) - Englisch 2.mp4"_s);
    for (const DownloadRecord *r : records) {
        EXPECT_FALSE(engine->filing().isFiling(r->uuid()));
        EXPECT_EQ(note(r->uuid()), std::nullopt);
        EXPECT_TRUE(r->tagged()); // rewritten with title, year and language
        EXPECT_EQ(r->bytes(), QFileInfo(r->filePath()).size());
        const QList<TestMedia::Track> tracks = TestMedia::tracks(r->filePath());
        ASSERT_EQ(tracks.size(), 2);
        // The language follows from the version set on the row: "Englisch" becomes "eng" on the
        // second track.
        EXPECT_EQ(tracks.at(1).language, u"eng"_s);
    }
    EXPECT_NE(readFile(records.at(1)->filePath()), original);
    EXPECT_FALSE(Files::exists(inbox(u"Titel (1999).MP4"_s)));
}

// A power cut at any moment of a placing loses nothing: the journal's entry is on the disk before
// the film moves, the rewritten film before it takes its name, that name before the film from
// elsewhere goes, and the store's word before the entry goes.
TEST_F(SortingTest, EachStepOfAPlacingIsOnTheDiskBeforeTheNextBegins)
{
    SortItem *item = row(u"Titel (1999).mp4"_s);
    const QString source = inbox(u"Titel (1999).mp4"_s);
    // The journal lies next to the store file and exists only while a placing is under way.
    const QString journal = app.context.storeFile + u".ablage.json"_s;

    // Has to be there before sort, or the first steps would be missing from the trace.
    const FileTrace trace;
    engine->filing().sort({item});
    ASSERT_EQ(engine->records().size(), 1);
    const DownloadRecord *r = engine->records().first();
    // Both conditions are needed: the record says filed before the journal's entry is taken away,
    // and the trace is complete only after that.
    ASSERT_TRUE(waitUntil([&] { return r->filed() && !Files::exists(journal); }, 30'000));
    ASSERT_TRUE(r->tagged()); // the rewrite took the target's name

    // Positions in the trace: the journal gets its name, the film gets its name, the journal's
    // name goes. The checks below look for flushes between two of these.
    const qsizetype noted = trace.named(journal), placed = trace.named(r->filePath()), ended = trace.unnamed(journal);
    EXPECT_TRUE(durablyNamed(trace, journal));
    // A new name is durable only once the folder holding it has been flushed, so the journal's
    // folder has to be flushed before the film is placed.
    EXPECT_TRUE(trace.flushed(QFileInfo(journal).path(), noted + 1, placed)) << trace.text().toStdString();
    EXPECT_TRUE(durablyMoved(trace, source, r->filePath()));
    // In write-ahead mode SQLite commits into the "-wal" file first, so a flush of that file
    // between the two positions puts the filed record on disk.
    EXPECT_TRUE(trace.flushed(app.context.storeFile + u"-wal"_s, placed + 1, ended)) << trace.text().toStdString();
    EXPECT_LT(placed, ended);
}

TEST_F(SortingTest, WithoutAFilmsFolderNothingIsRecorded)
{
    configure({{Setting::libraryMovies, u""_s}});
    SortItem *item = row(u"Titel.mp4"_s);
    engine->filing().sort({item});
    EXPECT_TRUE(engine->records().isEmpty());
    EXPECT_TRUE(Files::exists(inbox(u"Titel.mp4"_s)));
}

TEST_F(SortingTest, AFailedPlacingLeavesTheRecordAtItsSourceWithTheReason)
{
    SortItem *item = row(u"Titel.mp4"_s);
    // The file goes only after the row has been made, so the failure comes up in the placing and
    // not in the row.
    QFile::remove(inbox(u"Titel.mp4"_s));
    engine->filing().sort({item});
    // The record is there before its film is placed, which gives the failure a place for its note.
    DownloadRecord *r = engine->records().first();
    ASSERT_TRUE(waitUntil([&] { return note(r->uuid()).has_value(); }));
    EXPECT_TRUE(note(r->uuid())->startsWith(u"Einsortieren fehlgeschlagen: "_s)) << note(r->uuid())->toStdString();
    EXPECT_FALSE(r->filed());
    EXPECT_EQ(r->filePath(), inbox(u"Titel.mp4"_s));
    EXPECT_FALSE(engine->filing().isFiling(r->uuid()));
}

TEST_F(SortingTest, NeitherAnUnreachableFilmsFolderNorAJournalThatCannotBeWrittenLetsAFilmGo)
{
    const QString drive = dir.filePath(u"Laufwerk"_s);
    const QString journal = app.context.storeFile + u".ablage.json"_s;
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString note; // how it begins
        QString untouched; // a folder that must stay empty
    } cases[] = {
        {"the drive is not mounted",
         [&] {
             // Only the drive's own folder is made. "Filme" inside it stays missing, and since the
             // drive must be empty at the end, the engine may not create it.
             QDir().mkpath(drive);
             configure({{Setting::libraryMovies, drive + u"/Filme"_s}});
         },
         u"Einsortieren fehlgeschlagen: Der Jellyfin-Ordner „Filme“ ist nicht erreichbar."_s, drive},
        {"the journal cannot be written", [&] { writeFile(journal + u"/im Weg"_s); },
         u"Einsortieren fehlgeschlagen: Das Ablage-Protokoll lässt sich nicht schreiben. "_s, movies()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        SortItem *item = row(u"Titel.mp4"_s);
        const QByteArray film = readFile(inbox(u"Titel.mp4"_s));
        engine->filing().sort({item});
        // The record of the earlier case is still in the list, so the new one is the last.
        DownloadRecord *r = engine->records().last();
        ASSERT_TRUE(waitUntil([&] { return note(r->uuid()).has_value(); }));
        EXPECT_TRUE(note(r->uuid())->startsWith(c.note)) << note(r->uuid())->toStdString();
        EXPECT_FALSE(r->filed());
        EXPECT_EQ(readFile(inbox(u"Titel.mp4"_s)), film);
        // Hidden entries count too, so a half-written copy or an empty film folder left behind
        // would be noticed.
        EXPECT_EQ(QDir(c.untouched).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QDir(journal).removeRecursively();
        configure({});
    }
}

TEST_F(SortingTest, ARecordRemovedWhileItsFilmIsPlacedKeepsNothingButTheFilm)
{
    SortItem *item = row(u"Titel.mp4"_s);
    engine->filing().sort({item});
    DownloadRecord *r = engine->records().first();
    // Copied first, because the record must not be used once it has been removed.
    const QUuid uuid = r->uuid();
    engine->remove(r);
    const QString target = movies() + u"/Titel/Titel.mp4"_s;
    // The placing goes on without its record. Waiting for the journal to go as well makes sure
    // that it has ended and not just moved the film.
    ASSERT_TRUE(waitUntil([&] { return Files::exists(target) && !Files::exists(app.context.storeFile + u".ablage.json"_s); }));
    EXPECT_TRUE(engine->records().isEmpty());
    EXPECT_FALSE(engine->knows(uuid));
}

TEST_F(SortingTest, InATestStoreFilmsAreCarriedWithoutARewrite)
{
    app.testMode();
    makeEngine();
    // Hides the fixture's movies() within this test: the target lies in the test store's folder,
    // not in the fixture's.
    const auto movies = Prefs::library(app.context, Setting::libraryMovies, u"Filme"_s);
    ASSERT_TRUE(movies);
    // The test store's films folder is shared by every test run on the machine: a name of our own.
    const QString title = u"Sortiert "_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SortItem *item = row(title + u".mp4"_s);
    const QByteArray original = readFile(inbox(title + u".mp4"_s));
    engine->filing().sort({item});
    DownloadRecord *r = engine->records().first();
    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
    EXPECT_EQ(r->filePath(), *movies + u'/' + title + u'/' + title + u".mp4"_s);
    EXPECT_EQ(readFile(r->filePath()), original);
    EXPECT_FALSE(r->tagged()); // nothing was written into it
    // Removes only this test's own film folder and leaves the shared one to the other runs.
    QDir(*movies + u'/' + title).removeRecursively();
}
