/*
 * Checks the way from a film's file name to its record in the store. SortItem parses the name into
 * editable fields, signals changes to them and builds a folder and a file name from them. Sorting
 * works on these rows: targets() picks a free path for each row of a batch, record() and job()
 * turn a row into what is stored and what is to be done, and apply() writes the outcome of a
 * placing back into the record. No film is placed here; the outcomes are Sorter::Placed values
 * built by hand.
 */
#include "Pelvanor/media/SortItem.h"

#include "Pelvanor/store/DownloadRecord.h"

#include "support/TestFiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

TEST(SortItem, ReadsTitleYearAndVersionFromTheFileName)
{
    struct Case {
        QString file;
        QString title, year, version;
    };
    // A trailing (2019) becomes the year and (Englisch) the version, and both leave the title.
    // (OmU) is kept under another word, Original. A name without a year gives an empty year.
    const Case cases[] = {
        {u"/e/Die Uhrmacherin von Graz (2019) (Englisch).MP4"_s, u"Die Uhrmacherin von Graz"_s, u"2019"_s,
         u"Englisch"_s},
        {u"/e/Film ohne Jahr.mkv"_s, u"Film ohne Jahr"_s, u""_s, u""_s},
        {u"/e/Film (OmU).mov"_s, u"Film"_s, u""_s, u"Original"_s},
    };
    for (const Case &c : cases) {
        const SortItem item(c.file);
        EXPECT_EQ(item.title(), c.title) << c.file.toStdString();
        EXPECT_EQ(item.year(), c.year) << c.file.toStdString();
        EXPECT_EQ(item.version(), c.version) << c.file.toStdString();
        EXPECT_TRUE(item.imdb().isEmpty());
        EXPECT_FALSE(item.looking());
        EXPECT_TRUE(item.known().isEmpty());
    }
    // The id belongs to the row, not to the path. A record's film ID is built from it, so one file
    // listed twice must not give the same id twice.
    EXPECT_NE(SortItem(u"/e/a.mp4"_s).id(), SortItem(u"/e/a.mp4"_s).id());
}

TEST(SortItem, NotifiesOnlyRealChanges)
{
    SortItem item(u"/e/Titel (1999).mp4"_s);
    // The spies start after the constructor has parsed the name, so they count only the setters
    // below. The first three calls repeat what the row already holds: Titel, 1999 and not looking.
    QSignalSpy title(&item, &SortItem::titleChanged), year(&item, &SortItem::yearChanged),
        looking(&item, &SortItem::lookingChanged);
    item.setTitle(u"Titel"_s);
    item.setYear(u"1999"_s);
    item.setLooking(false);
    EXPECT_EQ(title.count() + year.count() + looking.count(), 0);
    item.setTitle(u"Anders"_s);
    item.setYear(u""_s);
    item.setLooking(true);
    EXPECT_EQ(title.count(), 1);
    EXPECT_EQ(year.count(), 1);
    EXPECT_EQ(looking.count(), 1);
}

TEST(SortItem, NamesFolderAndFile)
{
    struct Case {
        const char *name;
        QString title, year, imdb, version;
        QHash<QString, QString> known;
        QString folder, file;
    };
    // Keys are in lower case and composed form, values are the names as they stand on disk. A
    // title with the single character U+00C4 is therefore looked up with U+00E4, while the result
    // keeps the disk's A followed by U+0308.
    const QHash<QString, QString> existing = {{u"titel (1999)"_s, u"titel (1999)"_s}};
    const QHash<QString, QString> decomposed = {{u"\u00e4rger (2001)"_s, u"A\u0308rger (2001)"_s}};
    // The IMDb number is trimmed before use, and the malformed tt12 is left out of the names.
    // +1999 counts as 1999, but a leading blank voids the year, so that row is plain Titel and no
    // longer matches the known titel (1999). The version goes into the file name alone, so
    // versions of one film share a folder.
    const Case cases[] = {
        {"IMDb number without an existing folder", u"Titel"_s, u"1999"_s, u" tt0113189\t"_s, u""_s, {},
         u"Titel (1999) [imdbid-tt0113189]"_s, u"Titel (1999) [imdbid-tt0113189].mkv"_s},
        // The folder on disk in its own case, never a second one beside it.
        {"existing folder in another case wins over the number", u"Titel"_s, u"1999"_s, u"tt0113189"_s, u""_s,
         existing, u"titel (1999)"_s, u"titel (1999).mkv"_s},
        {"existing folder in decomposed form", u"\u00c4rger"_s, u"2001"_s, u""_s, u""_s, decomposed,
         u"A\u0308rger (2001)"_s, u"A\u0308rger (2001).mkv"_s},
        {"a year after a blank is no year", u"Titel"_s, u" 1999"_s, u""_s, u""_s, existing, u"Titel"_s,
         u"Titel.mkv"_s},
        {"signed year", u"Titel"_s, u"+1999"_s, u""_s, u""_s, {}, u"Titel (1999)"_s, u"Titel (1999).mkv"_s},
        {"malformed IMDb number", u"Titel"_s, u"1999"_s, u"tt12"_s, u""_s, {}, u"Titel (1999)"_s,
         u"Titel (1999).mkv"_s},
        {"English version", u"Titel"_s, u"1999"_s, u""_s, u"Englisch"_s, {}, u"Titel (1999)"_s,
         u"Titel (1999) - Englisch.mkv"_s},
        {"German version", u"Titel"_s, u"1999"_s, u""_s, u"Deutsch"_s, {}, u"Titel (1999)"_s,
         u"Titel (1999) - Deutsch.mkv"_s},
    };
    for (const Case &c : cases) {
        // The extension is upper case here and lower case in the expected names.
        SortItem item(u"/e/x.MKV"_s);
        item.setTitle(c.title);
        item.setYear(c.year);
        item.setImdb(c.imdb);
        item.setVersion(c.version);
        item.setKnown(c.known);
        EXPECT_EQ(item.folderName(), c.folder) << c.name;
        EXPECT_EQ(item.fileName(), c.file) << c.name;
    }
}

TEST(Sorting, TwoRowsOfTheSameNamesGetTwoTargets)
{
    QTemporaryDir movies;
    // This file on disk pushes the third row to the suffix 2. The second row gets its suffix from
    // the first, whose target is so far only a planned path.
    ASSERT_TRUE(writeFile(movies.path() + u"/Andere (2000)/Andere (2000).mp4"_s));
    SortItem a(u"/e/Titel (1999).mp4"_s), b(u"/e/Titel (1999).mp4"_s), c(u"/e/Andere (2000).mp4"_s);
    EXPECT_EQ(Sorting::targets(movies.path(), {&a, &b, &c}),
              (QStringList{movies.path() + u"/Titel (1999)/Titel (1999).mp4"_s,
                           movies.path() + u"/Titel (1999)/Titel (1999) 2.mp4"_s,
                           movies.path() + u"/Andere (2000)/Andere (2000) 2.mp4"_s}));
}

TEST(Sorting, RowsOfOneBatchMatchEachOtherInAnySpelling)
{
    QTemporaryDir movies;
    // The first row sets the folder's spelling for the later one: DER FALL goes into Der Fall, but
    // its file keeps its capitals and takes the 2. Otherwise a case-sensitive disk would end up
    // with two folders for one film.
    SortItem a(u"/e/Der Fall.mp4"_s), b(u"/e/DER FALL.mp4"_s), c(u"/e/Café.mp4"_s), d(u"/e/Café.mp4"_s);
    EXPECT_EQ(Sorting::targets(movies.path(), {&a, &b, &c, &d}),
              (QStringList{movies.path() + u"/Der Fall/Der Fall.mp4"_s, movies.path() + u"/Der Fall/DER FALL 2.mp4"_s,
                           movies.path() + u"/Café/Café.mp4"_s, movies.path() + u"/Café/Café 2.mp4"_s}));
}

TEST(Sorting, RecordsTheFilmAsDoneUnfiledAndNotYetTagged)
{
    QTemporaryDir dir;
    const QString source = dir.path() + u"/Titel (1999) (Englisch).mp4"_s;
    ASSERT_TRUE(writeFile(source, QByteArray(321, 'x')));
    SortItem item(source);
    // The blank and the tab must be gone from the record's title and from the job's.
    item.setTitle(u" Titel\t"_s);

    const auto record = Sorting::record(item);
    EXPECT_EQ(record->filmID(), u"sorted-"_s + item.id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(record->title(), u"Titel (1999)"_s);
    EXPECT_EQ(record->channel(), u"Einsortiert"_s);
    EXPECT_TRUE(record->topic().isEmpty());
    EXPECT_TRUE(record->link().isEmpty());
    EXPECT_EQ(record->quality(), u"sd"_s);
    EXPECT_EQ(record->filePath(), source);
    EXPECT_EQ(record->state(), DownloadState::done);
    EXPECT_FALSE(record->tagged());
    EXPECT_FALSE(record->filed());
    EXPECT_EQ(record->bytes(), 321);
    EXPECT_TRUE(record->createdAt().isValid());
    EXPECT_FALSE(record->uuid().isNull());

    const QString target = dir.path() + u"/Titel (1999)/Titel (1999) - Englisch.mp4"_s;
    // The last two fields come from the row's text: the year turns into a number, and Englisch
    // sets the flag.
    EXPECT_EQ(Sorting::job(item, record->uuid(), target),
              (SortJob{record->uuid(), source, target, u"Titel"_s, 1999, true}));
    item.setVersion(u"Original"_s);
    item.setYear(u""_s);
    // An empty year becomes no value rather than 0, and Original clears the flag. The target stays
    // as handed in, although the row would now give another file name.
    EXPECT_EQ(Sorting::job(item, record->uuid(), target),
              (SortJob{record->uuid(), source, target, u"Titel"_s, std::nullopt, false}));

    // A file that is not there still gets a record, with a size of 0.
    SortItem gone(dir.path() + u"/fehlt.mp4"_s);
    EXPECT_EQ(Sorting::record(gone)->bytes(), 0);
}

TEST(Sorting, APlacingFilesTheRecordOrLeavesItAtTheSource)
{
    QTemporaryDir dir;
    const QString source = dir.path() + u"/in.mp4"_s, target = dir.path() + u"/Titel/Titel.mp4"_s;
    ASSERT_TRUE(writeFile(source, "abc"));
    SortItem item(source);

    const auto failed = Sorting::record(item);
    const QString refusal = u"Am Ziel liegt schon eine Datei mit diesem Namen."_s;
    // On failure the reason comes back and the record keeps pointing at the source, where the film
    // still is.
    EXPECT_EQ(Sorting::apply(*failed, Sorter::Placed{refusal, false, {}}, target), refusal);
    EXPECT_EQ(failed->filePath(), source);
    EXPECT_FALSE(failed->filed());
    EXPECT_FALSE(failed->filedAt().has_value());

    // Six bytes against the source's three: the record has to take its size from the target. The
    // test writes the file itself because apply() only updates the record.
    ASSERT_TRUE(writeFile(target, "abcdef"));
    const auto rewritten = Sorting::record(item);
    EXPECT_EQ(Sorting::apply(*rewritten, Sorter::Placed{std::nullopt, true, {}}, target), std::nullopt);
    EXPECT_EQ(rewritten->filePath(), target);
    EXPECT_TRUE(rewritten->filed());
    EXPECT_TRUE(rewritten->filedAt().has_value());
    EXPECT_EQ(rewritten->bytes(), 6);
    EXPECT_TRUE(rewritten->tagged());

    // Carried unchanged, with the source left behind: filed all the same, and the note says so.
    const auto carried = Sorting::record(item);
    const QString note = u"Die Quelle blieb."_s;
    // A returned text does not by itself mean failure: here it is the note of a placing that
    // worked. filed() tells the two apart.
    EXPECT_EQ(Sorting::apply(*carried, Sorter::Placed{std::nullopt, false, note}, target), note);
    EXPECT_TRUE(carried->filed());
    EXPECT_FALSE(carried->tagged());
}
