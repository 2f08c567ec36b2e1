// Moving films into the library, filing without asking, adopting films that arrived by another
// road, and settling the moves of a run that was killed.
#include "engine/EngineFixture.h"

#include "Pelvanor/engine/FilingJournal.h"
#include "Pelvanor/media/Sorter.h"

#include "support/FileTrace.h"

#include <QProcess>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// The note on a record whose target was taken when its move came up; compared word for word.
const QString occupied = u"Am Ziel liegt schon eine Datei mit diesem Namen."_s;

// Adds to the engine fixture the two things these tests wait on: a record's filing note and the
// journal file.
class FilingMoves : public EngineFixture {
protected:
    // Empty unless a filing left something to tell, so a value appearing here is how the tests
    // notice that a filing failed.
    std::optional<QString> note(const DownloadRecord *r) const { return engine->job(r->uuid(), Job::Kind::filing).note; }
    // Lies beside the store. It exists while a move is noted and not yet settled, so its absence
    // means that nothing is pending.
    QString journal() const { return app.context.storeFile + u".ablage.json"_s; }
};

} // namespace

TEST_F(FilingMoves, MovesTheFilesOfThePlansOneAfterAnother)
{
    DownloadRecord *a = finished(u"Der Fall"_s, u"Der Fall.mp4"_s, "erster");
    // The year stands in the title but not in the file name; the target below carries it, so
    // library names come from the title.
    DownloadRecord *b = finished(u"Die Spur (2001)"_s, u"Die Spur.mp4"_s, "zweiter");
    const FilingOffer offer = engine->filing().filingOffer({a, b});
    engine->filing().file(offer.plans);
    // Both are marked by the time file() returns, before the test lets the event loop run.
    EXPECT_TRUE(engine->filing().isFiling(a->uuid()));
    EXPECT_TRUE(engine->filing().isFiling(b->uuid())); // also while the first still moves
    // Filed, and nothing left to settle after a crash.
    ASSERT_TRUE(waitUntil([&] { return a->filed() && b->filed() && !Files::exists(journal()); }));
    EXPECT_EQ(a->filePath(), movies() + u"/Der Fall/Der Fall.mp4"_s);
    EXPECT_EQ(b->filePath(), movies() + u"/Die Spur (2001)/Die Spur (2001).mp4"_s);
    EXPECT_EQ(readFile(a->filePath()), "erster");
    EXPECT_EQ(readFile(b->filePath()), "zweiter");
    EXPECT_TRUE(a->filedAt());
    EXPECT_FALSE(Files::exists(downloads() + u"/Der Fall.mp4"_s));
    EXPECT_EQ(note(a), std::nullopt);
    EXPECT_FALSE(engine->filing().isFiling(a->uuid()));
}

TEST_F(FilingMoves, PlansWhoseRecordCannotBeFiledAnyMoreAreDropped)
{
    DownloadRecord *filed = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *deleted = finished(u"B"_s, u"B.mp4"_s);
    DownloadRecord *removed = finished(u"C"_s, u"C.mp4"_s);
    DownloadRecord *fine = finished(u"D"_s, u"D.mp4"_s);
    // The offer is made while all four can be filed. Three are then spoiled, each in its own way,
    // so file() has to look at the records again instead of relying on the plans.
    const FilingOffer offer = engine->filing().filingOffer({filed, deleted, removed, fine});
    ASSERT_EQ(offer.plans.size(), 4);
    filed->setFiled(true);
    QFile::remove(deleted->filePath());
    engine->remove(removed);
    engine->filing().file(offer.plans);
    // Plans are worked through in order, so once the last one is filed the three before it have
    // been passed over.
    ASSERT_TRUE(waitUntil([&] { return fine->filed(); }));
    EXPECT_FALSE(engine->filing().isFiling(filed->uuid()));
    // A plan whose file has vanished is dropped silently; it does not count as a failed filing.
    EXPECT_EQ(note(deleted), std::nullopt);
    // Removing the record leaves its finished file in the download folder.
    EXPECT_TRUE(Files::exists(downloads() + u"/C.mp4"_s));
    EXPECT_EQ(filed->filePath(), downloads() + u"/A.mp4"_s);
}

TEST_F(FilingMoves, ATargetThatAppearedMeanwhileIsKeptAndAdoptionRuns)
{
    DownloadRecord *r = finished(u"Der Fall"_s, u"Der Fall.mp4"_s, "unser Film");
    // A film of the same name and size moved into the library by hand: adopted after the failure.
    DownloadRecord *byHand = insert(u"Die Spur"_s, downloads() + u"/Die Spur.mp4"_s, 4);
    const FilingOffer offer = engine->filing().filingOffer({r});
    // Written after the offer, so the plan was made for a free target and the clash shows only
    // when the move is tried.
    ASSERT_TRUE(writeFile(offer.plans.first().target, "fremd"));
    ASSERT_TRUE(writeFile(movies() + u"/Die Spur/Die Spur.mp4"_s, "hier"));
    engine->filing().file(offer.plans);
    // There is no further wait before byHand is checked below, so adoption must have run by the
    // time the note can be seen.
    ASSERT_TRUE(waitUntil([&] { return note(r).has_value(); }));
    EXPECT_EQ(note(r), occupied);
    EXPECT_FALSE(r->filed());
    EXPECT_EQ(r->filePath(), downloads() + u"/Der Fall.mp4"_s);
    EXPECT_EQ(readFile(r->filePath()), "unser Film");
    EXPECT_EQ(readFile(offer.plans.first().target), "fremd");
    EXPECT_TRUE(byHand->filed());
    EXPECT_EQ(byHand->filePath(), movies() + u"/Die Spur/Die Spur.mp4"_s);
    EXPECT_TRUE(engine->filing().canFile(r)); // the user may try again

    // A new filing clears the old note.
    QFile::remove(offer.plans.first().target);
    engine->filing().file(engine->filing().filingOffer({r}).plans);
    // The note goes as soon as file() returns, not when the move ends, so an old failure is not
    // shown beside a running filing.
    EXPECT_EQ(note(r), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
}

TEST_F(FilingMoves, AFolderThatCannotBeMadeFailsWithTheReason)
{
    // A plain file holds the name that the film's folder needs, so making the folder must fail.
    ASSERT_TRUE(writeFile(movies() + u"/Der Fall"_s, "eine Datei, kein Ordner"));
    DownloadRecord *r = finished(u"Der Fall"_s, u"Der Fall.mp4"_s);
    FilingPlan plan = engine->filing().filingOffer({r}).plans.first();
    plan.target = movies() + u"/Der Fall/Der Fall.mp4"_s; // the plan knew nothing of the file
    engine->filing().file({plan});
    ASSERT_TRUE(waitUntil([&] { return note(r).has_value(); }));
    // Only the opening is compared, since the rest is the reason for the failure.
    EXPECT_TRUE(note(r)->startsWith(u"Ablegen fehlgeschlagen: "_s)) << note(r)->toStdString();
    EXPECT_TRUE(Files::exists(r->filePath()));
}

TEST_F(FilingMoves, ALibraryFolderThatIsNotThereIsNeverMade)
{
    // The drive is not mounted: its mount point is an empty folder, the library folders are gone.
    const QString drive = dir.filePath(u"Laufwerk"_s);
    ASSERT_TRUE(QDir().mkpath(drive));
    // Neither folder is made here; only the drive's own folder exists.
    configure({{Setting::libraryMovies, drive + u"/Filme"_s}, {Setting::librarySeries, drive + u"/Serien"_s}});
    DownloadRecord *film = finished(u"Der Fall"_s, u"Der Fall.mp4"_s);
    DownloadRecord *episode = finished(u"Schwanensee"_s, u"Tatort.mp4"_s);
    // Show, season and episode send this record to the series folder, so both library folders are
    // tried in one go.
    episode->setShowName(u"Tatort"_s);
    episode->setSeason(1);
    episode->setEpisode(2);
    engine->filing().file(engine->filing().filingOffer({film, episode}).plans);
    ASSERT_TRUE(waitUntil([&] { return note(film) && note(episode); }));
    EXPECT_EQ(note(film), u"Ablegen fehlgeschlagen: Der Jellyfin-Ordner „Filme“ ist nicht erreichbar."_s);
    EXPECT_EQ(note(episode), u"Ablegen fehlgeschlagen: Der Jellyfin-Ordner „Serien“ ist nicht erreichbar."_s);
    EXPECT_FALSE(film->filed());
    EXPECT_FALSE(episode->filed());
    EXPECT_EQ(readFile(film->filePath()), "film");
    // Hidden entries count too. Anything made here would land on the disk under the mount point
    // and be covered once the drive is mounted.
    EXPECT_EQ(QDir(drive).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    // Mounted again: the folders below the library folder are made.
    ASSERT_TRUE(QDir().mkpath(drive + u"/Filme"_s));
    // Only the film is offered again, because the series folder is still missing.
    engine->filing().file(engine->filing().filingOffer({film}).plans);
    ASSERT_TRUE(waitUntil([&] { return film->filed(); }));
    EXPECT_EQ(film->filePath(), drive + u"/Filme/Der Fall/Der Fall.mp4"_s);
}

TEST_F(FilingMoves, AMoveWhoseJournalEntryCannotBeWrittenDoesNotGo)
{
    // A folder where the journal would be written: no write can take its place.
    ASSERT_TRUE(writeFile(journal() + u"/im Weg"_s));
    DownloadRecord *r = finished(u"Der Fall"_s, u"Der Fall.mp4"_s);
    const QString source = r->filePath();
    engine->filing().file(engine->filing().filingOffer({r}).plans);
    ASSERT_TRUE(waitUntil([&] { return note(r).has_value(); }));
    EXPECT_TRUE(note(r)->startsWith(u"Ablegen fehlgeschlagen: Das Ablage-Protokoll lässt sich nicht schreiben. "_s))
        << note(r)->toStdString();
    EXPECT_FALSE(r->filed());
    EXPECT_EQ(r->filePath(), source);
    EXPECT_EQ(readFile(source), "film");
    // Without an entry the next start could not settle a broken-off move, so the film has to stay
    // where it is.
    EXPECT_FALSE(Files::exists(movies() + u"/Der Fall/Der Fall.mp4"_s));
    EXPECT_FALSE(engine->filing().isFiling(r->uuid()));
}

TEST_F(FilingMoves, ARecordRemovedWhileItsFileMovesLeavesTheFileInTheLibrary)
{
    DownloadRecord *r = finished(u"Der Fall"_s, u"Der Fall.mp4"_s);
    // Copied first, because the record is not to be used once remove() has been called.
    const QUuid uuid = r->uuid();
    engine->filing().file(engine->filing().filingOffer({r}).plans);
    // No wait lies between file() and this call, so the record goes while its filing is still
    // under way.
    engine->remove(r);
    const QString target = movies() + u"/Der Fall/Der Fall.mp4"_s;
    // Waiting for the journal to go as well shows that the move is closed properly even with no
    // record left to update.
    ASSERT_TRUE(waitUntil([&] { return Files::exists(target) && !Files::exists(journal()); }));
    EXPECT_TRUE(engine->records().isEmpty());
    EXPECT_FALSE(engine->knows(uuid));
}

TEST_F(FilingMoves, AcrossFileSystemsOnlyTheWholeFilmIsLeft)
{
    TwoVolumes volumes;
    if (!volumes.apart())
        GTEST_SKIP() << "/dev/shm and the temporary folder are one file system here";
    // Only the films folder changes, so the source stays in the temporary folder and the move has
    // to cross from one file system to the other.
    configure({{Setting::libraryMovies, volumes.there.path()}});
    // A rename cannot cross file systems, so these 3 MiB have to be copied. The listing below
    // includes hidden files to show that no partial copy stays behind.
    const QByteArray data(3 * 1024 * 1024, 'f');
    DownloadRecord *r = finished(u"Der Fall"_s, u"Der Fall.mp4"_s, data);
    engine->filing().file(engine->filing().filingOffer({r}).plans);
    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
    EXPECT_EQ(readFile(r->filePath()), data);
    EXPECT_EQ(QDir(volumes.there.path() + u"/Der Fall"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"Der Fall.mp4"_s});
    EXPECT_FALSE(Files::exists(downloads() + u"/Der Fall.mp4"_s));
}

// A power cut at any moment of a move loses nothing: the journal's entry is on the disk before the
// film moves, the film's new name before the store says where it lies, and the store's word before
// the entry goes.
TEST_F(FilingMoves, EachStepOfAMoveIsOnTheDiskBeforeTheNextBegins)
{
    TwoVolumes volumes;
    // Both kinds of move are checked, as a rename and a copy reach the disk by different steps.
    // With one file system only the second round is passed over, and the first still counts.
    for (const bool across : {false, true}) {
        if (across && !volumes.apart())
            continue;
        SCOPED_TRACE(across ? "across file systems" : "on one file system");
        configure({{Setting::libraryMovies, across ? volumes.there.path() : movies()}});
        // A title for each round, so the second does not run into the first one's record or
        // target.
        const QString title = across ? u"Die Spur"_s : u"Der Fall"_s;
        DownloadRecord *r = finished(title, title + u".mp4"_s, QByteArray(across ? 3 << 20 : 4, 'f'));
        const QString source = r->filePath();

        // Begins after the record and its file are written, so the trace holds the filing and not
        // the preparation.
        const FileTrace trace;
        engine->filing().file(engine->filing().filingOffer({r}).plans);
        ASSERT_TRUE(waitUntil([&] { return r->filed() && !Files::exists(journal()); }));

        const QString target = r->filePath();
        // Three places in the trace: the journal gets its name, the film gets its new name, the
        // journal loses its name. They must come in that order.
        const qsizetype noted = trace.named(journal()), moved = trace.named(target), ended = trace.unnamed(journal());
        EXPECT_TRUE(durablyNamed(trace, journal()));
        // A new name is lasting only once its folder is flushed, so the journal's folder must be
        // flushed before the film moves.
        EXPECT_TRUE(trace.flushed(QFileInfo(journal()).path(), noted + 1, moved)) << trace.text().toStdString();
        EXPECT_TRUE(durablyMoved(trace, source, target));
        // SQLite commits to the -wal file first. It must be flushed between the film's move and
        // the end of the journal; otherwise a power cut could leave the store with the old path
        // and no entry to correct it.
        EXPECT_TRUE(trace.flushed(app.context.storeFile + u"-wal"_s, moved + 1, ended)) << trace.text().toStdString();
        EXPECT_LT(moved, ended);
    }
}

TEST_F(FilingMoves, FilingWithoutAskingLeavesDuplicatesWithANote)
{
    configure({{Setting::libraryAuto, true}});
    ASSERT_TRUE(writeFile(movies() + u"/Der Fall/Der Fall.mp4"_s, "schon da"));
    DownloadRecord *german = finished(u"Der Fall"_s, u"1.mp4"_s);
    DownloadRecord *english = finished(u"Der Fall (Englisch)"_s, u"2.mp4"_s);
    engine->filing().fileIfWanted(german, true);
    engine->filing().fileIfWanted(english, true);
    ASSERT_TRUE(waitUntil([&] { return english->filed() && note(german).has_value(); }));
    // The language in the title becomes a suffix within the same folder, so this version has a
    // free name beside the German one.
    EXPECT_EQ(english->filePath(), movies() + u"/Der Fall/Der Fall - Englisch.mp4"_s);
    // With nobody to ask, the file in the library wins and the new one stays in the download
    // folder with a note.
    EXPECT_EQ(note(german), u"Die deutsche Fassung liegt schon in Jellyfin. Nicht abgelegt."_s);
    EXPECT_FALSE(german->filed());
    EXPECT_TRUE(Files::exists(german->filePath()));
    EXPECT_EQ(readFile(movies() + u"/Der Fall/Der Fall.mp4"_s), "schon da");
}

TEST_F(FilingMoves, WithoutTheWishOrAFilmsFolderNothingIsFiled)
{
    DownloadRecord *unwanted = finished(u"Der Fall"_s, u"Der Fall.mp4"_s);
    unwanted->setSeconds(5400);
    DownloadRecord *wanted = finished(u"Die Spur"_s, u"Die Spur.mp4"_s);
    wanted->setSeconds(5400);
    engine->filing().fileIfWanted(unwanted, false);
    // Handed over second on purpose: once this film is filed, the unwanted one before it would
    // have been filed too.
    engine->filing().fileIfWanted(wanted, true);
    ASSERT_TRUE(waitUntil([&] { return wanted->filed(); }));
    EXPECT_FALSE(unwanted->filed());

    // With the series folder chosen but no films folder, not even an episode is filed.
    configure({{Setting::libraryMovies, u""_s}});
    DownloadRecord *episode = finished(u"Schwanensee"_s, u"E.mp4"_s);
    episode->setShowName(u"Tatort"_s);
    episode->setEpisode(2);
    engine->filing().fileIfWanted(episode, true);
    // Restores the films folder so that the next film can be filed and show that the episode's
    // turn has passed.
    configure({});
    DownloadRecord *later = finished(u"Das Ende"_s, u"Das Ende.mp4"_s);
    later->setSeconds(5400);
    engine->filing().fileIfWanted(later, true);
    ASSERT_TRUE(waitUntil([&] { return later->filed(); }));
    EXPECT_FALSE(episode->filed());
    EXPECT_FALSE(engine->knows(episode->uuid()));
}

TEST_F(FilingMoves, AdoptsFilmsThatArrivedUnderTheirPlainName)
{
    // Makes a record whose file is missing from the download folder, as if it had been moved away.
    // bytes is the size the record remembers.
    const auto gone = [&](const QString &title, const QString &name, qint64 bytes) {
        return insert(title, downloads() + u'/' + name, bytes);
    };
    // A remembered size of 0 means unknown, so a file of whatever size at the expected place is
    // accepted.
    DownloadRecord *anySize = gone(u"Der Fall"_s, u"Der Fall.mp4"_s, 0);
    DownloadRecord *sized = gone(u"Die Spur"_s, u"Die Spur.mp4"_s, 1000);
    // Remembers 1000 bytes while the file below has 999, so it is not taken for this film.
    DownloadRecord *wrongSize = gone(u"Das Ende"_s, u"Das Ende.mp4"_s, 1000);
    // The size fits, as "film" has 4 bytes. It stays unfiled because the file's name carries year
    // and number and is not the plain title.
    DownloadRecord *withNumber = gone(u"GoldenEye"_s, u"GoldenEye.mp4"_s, 4);
    withNumber->setImdb(u"tt0113189"_s);
    withNumber->setFilmYear(1995);
    DownloadRecord *failed = gone(u"Der Anfang"_s, u"Der Anfang.mp4"_s, 0);
    failed->setState(DownloadState::failed);
    // Its file is still in the download folder, so the one in the library is a different copy and
    // is not adopted.
    DownloadRecord *stillThere = finished(u"Die Mitte"_s, u"Die Mitte.mp4"_s);
    DownloadRecord *episode = gone(u"Schwanensee"_s, u"S.mp4"_s, 0);
    episode->setShowName(u"Tatort"_s);
    episode->setSeason(1);
    episode->setEpisode(2);

    ASSERT_TRUE(writeFile(movies() + u"/Der Fall/Der Fall.mp4"_s, "irgendwas"));
    ASSERT_TRUE(writeFile(movies() + u"/Die Spur/Die Spur.mp4"_s, QByteArray(1000, 's')));
    ASSERT_TRUE(writeFile(movies() + u"/Das Ende/Das Ende.mp4"_s, QByteArray(999, 'e')));
    ASSERT_TRUE(writeFile(movies() + u"/GoldenEye (1995) [imdbid-tt0113189]/GoldenEye (1995) [imdbid-tt0113189].mp4"_s,
                          "film"));
    ASSERT_TRUE(writeFile(movies() + u"/Der Anfang/Der Anfang.mp4"_s));
    ASSERT_TRUE(writeFile(movies() + u"/Die Mitte/Die Mitte.mp4"_s, "film"));
    ASSERT_TRUE(writeFile(series() + u"/Tatort/Season 01/Tatort - S01E02 - Schwanensee.mp4"_s));

    // Adoption is done when this call returns, so the checks follow without a wait.
    engine->filing().adoptArrived();
    EXPECT_TRUE(anySize->filed());
    EXPECT_EQ(anySize->filePath(), movies() + u"/Der Fall/Der Fall.mp4"_s);
    EXPECT_TRUE(anySize->filedAt());
    EXPECT_TRUE(sized->filed());
    EXPECT_FALSE(wrongSize->filed());
    EXPECT_FALSE(withNumber->filed());
    EXPECT_FALSE(failed->filed());
    EXPECT_FALSE(stillThere->filed());
    EXPECT_TRUE(episode->filed());
    EXPECT_EQ(episode->filePath(), series() + u"/Tatort/Season 01/Tatort - S01E02 - Schwanensee.mp4"_s);
}

TEST_F(FilingMoves, TheNextStartSettlesTheMovesOfAKilledRun)
{
    // What a run killed at three moments leaves: the film moved but not yet recorded; the copy
    // across volumes renamed into place while its source still stood; a copy cut short.
    DownloadRecord *moved = finished(u"GoldenEye"_s, u"GoldenEye.mp4"_s, "bewegt");
    DownloadRecord *twice = finished(u"Die Spur"_s, u"Die Spur.mp4"_s, "doppelt");
    DownloadRecord *cut = finished(u"Das Ende"_s, u"Das Ende.mp4"_s, "ganz");
    DownloadRecord *sameName = finished(u"Der Fall"_s, u"Der Fall.mp4"_s, "unserer");
    const QString movedTo = movies() + u"/GoldenEye (1995) [imdbid-tt0113189]/GoldenEye (1995) [imdbid-tt0113189].mp4"_s;
    const QString twiceTo = movies() + u"/Die Spur (2001)/Die Spur (2001).mp4"_s;
    const QString cutTo = movies() + u"/Das Ende/Das Ende.mp4"_s;
    const QString sameNameTo = movies() + u"/Der Fall/Der Fall.mp4"_s;
    {
        // The block closes this journal before the new engine reads the same file.
        FilingJournal left(journal());
        const QList<std::pair<DownloadRecord *, QString>> moves{
            {moved, movedTo}, {twice, twiceTo}, {cut, cutTo}, {sameName, sameNameTo}};
        for (const auto &[r, target] : moves)
            ASSERT_TRUE(left.begin({r->uuid(), r->filePath(), target}));
    }
    ASSERT_TRUE(QDir().mkpath(QFileInfo(movedTo).path()));
    // Moves the file behind the store's back: the record still names the old path, as after a kill
    // between move and save.
    ASSERT_TRUE(QFile::rename(moved->filePath(), movedTo));
    ASSERT_TRUE(writeFile(twiceTo, "doppelt"));
    // "ga" is the beginning of "ganz": a copy cut short under its part name, with the source still
    // whole.
    ASSERT_TRUE(writeFile(Sorter::partFile(cutTo), "ga"));
    ASSERT_TRUE(writeFile(sameNameTo, "fremder")); // refused as occupied, then killed

    makeEngine();
    // The journal goes once all four entries are settled, including those that end without a
    // filing.
    ASSERT_TRUE(waitUntil([&] { return !Files::exists(journal()); }));
    // The source is gone and the target is there, so the move had happened and only the record is
    // brought up to date.
    EXPECT_TRUE(moved->filed());
    EXPECT_EQ(moved->filePath(), movedTo);
    // Both files are there with the same content, so the copy was complete: the record takes the
    // target and the leftover source is deleted.
    EXPECT_TRUE(twice->filed());
    EXPECT_EQ(twice->filePath(), twiceTo);
    EXPECT_FALSE(Files::exists(downloads() + u"/Die Spur.mp4"_s));
    // With nothing at the target the film counts as not moved. The source stays and the partial
    // copy is removed.
    EXPECT_FALSE(cut->filed());
    EXPECT_EQ(readFile(cut->filePath()), "ganz");
    EXPECT_FALSE(Files::exists(Sorter::partFile(cutTo)));
    // "unserer" and "fremder" are both 7 bytes long, so size alone would take the stranger's file
    // for ours. The contents have to decide, and both files stay.
    EXPECT_FALSE(sameName->filed());
    EXPECT_EQ(readFile(sameName->filePath()), "unserer");
    EXPECT_EQ(readFile(sameNameTo), "fremder");
}

TEST_F(FilingMoves, TheNextStartRemovesRewritesThatKilledRunsLeftInTheLibrary)
{
    const QString folder = movies() + u"/Titel (1999)"_s;
    // The form of a leftover rewrite: a dot, the film's full file name, "schreiben", and the same
    // extension again.
    const QString left = folder + u"/.Titel (1999).mp4.schreiben.mp4"_s;
    const QString held = folder + u"/.Titel (1999) - Englisch.mov.schreiben.mov"_s;
    // Each of these misses the form or a condition: no leading dot, no film extension, no
    // extension before "schreiben", two different extensions, still open in another process, or
    // outside the library's own folders.
    const QStringList kept = {
        folder + u"/Titel (1999).mp4"_s, folder + u"/.Notiz.schreiben.txt"_s, folder + u"/.Titel.schreiben.mp4"_s,
        folder + u"/.Titel (1999).mp4.schreiben.avi"_s, held,
        dir.filePath(u"anderswo/.Fremd.mp4.schreiben.mp4"_s), // in a folder the library only links to
    };
    ASSERT_TRUE(writeFile(left));
    for (const QString &path : kept)
        ASSERT_TRUE(writeFile(path));
    // The search must not follow this link, or it would delete a file outside the library.
    ASSERT_TRUE(QFile::link(dir.filePath(u"anderswo"_s), movies() + u"/Verknüpft"_s));
    const QString link = folder + u"/.Verweis.mp4.schreiben.mp4"_s;
    // A link whose own name has the right form: neither it nor the file it points to may be
    // removed.
    ASSERT_TRUE(QFile::link(dir.filePath(u"anderswo/.Fremd.mp4.schreiben.mp4"_s), link));
    // Another program on the same library still writes this one.
    QProcess writer;
    // With sh -c the argument after the script becomes $0, here the held file. The shell opens it
    // for appending, then reports ready, and exec lets sleep inherit the open file under the same
    // process id, so kill() ends the holder itself.
    writer.start(u"/bin/sh"_s, {u"-c"_s, u"exec 3>>\"$0\"; echo ready; exec sleep 60"_s, held});
    ASSERT_TRUE(writer.waitForReadyRead(10'000));

    makeEngine();
    ASSERT_TRUE(waitUntil([&] { return !Files::exists(left); }));
    // The writer is stopped only after the clean-up has run; ended sooner, its file would look
    // abandoned and could be removed.
    writer.kill();
    writer.waitForFinished();
    for (const QString &path : kept)
        EXPECT_TRUE(Files::exists(path)) << path.toStdString();
    // exists() follows links, so the link itself needs a check of its own.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}
