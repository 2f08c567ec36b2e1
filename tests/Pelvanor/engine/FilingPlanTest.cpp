// Where finished downloads would go in the library, and what the library holds already.
#include "engine/EngineFixture.h"

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Adds what the plan tests share: records that count as episodes, and a way to compare targets
// without the library folder's own path in front.
class FilingPlanTest : public EngineFixture {
protected:
    // The file name plays no part in the planned name. Season 1, number 2, show Tatort and title
    // Schwanensee turn 1.mp4 into "Tatort - S01E02 - Schwanensee.mp4"; only the extension is
    // carried over.
    DownloadRecord *episode(const QString &show, int season, int number, const QString &title, const QString &name)
    {
        DownloadRecord *r = finished(title, name);
        r->setShowName(show);
        r->setSeason(season);
        r->setEpisode(number);
        return r;
    }
    // The plan's target below the library folder of its kind.
    static QString below(const QString &root, const FilingPlan &plan)
    {
        // relativeFilePath works on the paths alone, so the target need not exist yet. A target
        // outside root would come back with a leading "../" and fail the comparison.
        return QDir(root).relativeFilePath(plan.target);
    }
};

} // namespace

// Each record but the first has one reason of its own to be passed over: file gone, filed already,
// not finished, queued for re-encoding, being tagged, being moved.
TEST_F(FilingPlanTest, OnlyRecordsWithoutOtherWorkAndWithTheirFileArePlanned)
{
    DownloadRecord *plain = finished(u"A"_s, u"A.mp4"_s);
    DownloadRecord *deleted = finished(u"B"_s, u"B.mp4"_s);
    // Only the file goes; nothing on the record changes, so the plan has to look at the disk.
    QFile::remove(deleted->filePath());
    DownloadRecord *filed = finished(u"C"_s, u"C.mp4"_s);
    filed->setFiled(true);
    DownloadRecord *waiting = finished(u"D"_s, u"D.mp4"_s);
    waiting->setState(DownloadState::waiting);
    DownloadRecord *queued = finished(u"E"_s, u"E.mp4"_s);
    engine->shrinkQueue().shrink({queued});
    DownloadRecord *tagging = finishedFilm(u"F"_s, u"F.mp4"_s);
    tagging->setWebsite(server.url(u"/seite"_s).toString());
    // A QCoro task starts at the call and comes back at its first suspension, so the tagging is
    // under way without being awaited. The task is kept to be run to its end below.
    QCoro::Task<void> tags = engine->afterDownload().addTags(tagging);
    DownloadRecord *moving = finished(u"G"_s, u"G.mp4"_s);
    // filingOffer only plans, file carries the plans out. G needs an offer of its own here, made
    // while it is still free of other work.
    engine->filing().file(engine->filing().filingOffer({moving}).plans);

    const QList<DownloadRecord *> all{plain, deleted, filed, waiting, queued, tagging, moving};
    // fileable takes no list and goes by the engine's own records, while filingOffer filters the
    // list it is given. Both have to come to the same single record.
    EXPECT_EQ(engine->filing().fileable(), QList<DownloadRecord *>{plain});
    const FilingOffer offer = engine->filing().filingOffer(all);
    ASSERT_EQ(offer.plans.size(), 1);
    EXPECT_EQ(offer.plans.first().record, plain);
    EXPECT_EQ(offer.skippedSeries, 0); // passed over without a trace

    // The task is driven to its end, then the move of G is waited for. That F can be filed
    // afterwards shows that being passed over holds only while the work lasts.
    runTask(std::move(tags));
    EXPECT_TRUE(waitUntil([&] { return moving->filed(); }));
    EXPECT_TRUE(engine->filing().canFile(tagging)); // once its work has ended
}

TEST_F(FilingPlanTest, WithoutASeriesFolderEpisodesAreOnlyCounted)
{
    configure({{Setting::librarySeries, u""_s}});
    DownloadRecord *first = episode(u"Tatort"_s, 1, 2, u"Schwanensee"_s, u"1.mp4"_s);
    DownloadRecord *second = episode(u"Tatort"_s, 1, 3, u"Nachtfalter"_s, u"2.mp4"_s);
    DownloadRecord *film = finished(u"Der Fall"_s, u"Der Fall.mp4"_s);
    // A group with episode 0 is a film.
    DownloadRecord *grouped = finished(u"Der Anfang"_s, u"Der Anfang.mp4"_s);
    grouped->setGroup(u"Tatort"_s);
    const FilingOffer offer = engine->filing().filingOffer({first, second, film, grouped});
    // Two of the four records give plans, in the order handed in. The episodes appear only in the
    // count, so an index into the plans is not an index into the list passed: film is third there,
    // but plan 0.
    ASSERT_EQ(offer.plans.size(), 2);
    EXPECT_EQ(offer.skippedSeries, 2);
    EXPECT_EQ(below(movies(), offer.plans.at(0)), u"Der Fall/Der Fall.mp4"_s);
    EXPECT_EQ(below(movies(), offer.plans.at(1)), u"Der Anfang/Der Anfang.mp4"_s);
    EXPECT_FALSE(offer.id.isNull());
    EXPECT_NE(offer.plans.at(0).id, offer.plans.at(1).id);
}

// Each row plans one film. The folder's name is taken from the disk where one matches; the file's
// name is built from title and year, hence "goldeneye (1995)/GoldenEye (1995).mp4". The IMDb
// number enters the names only when the folder is new.
TEST_F(FilingPlanTest, FilmsGoIntoTheirOwnFolderOrOneThatExistsUnderAnySpelling)
{
    struct Case {
        const char *name;
        QString title;
        // 0 stands for an unknown year and leaves the bracket out.
        int year;
        QString imdb;
        QString existing; // a folder in the films folder before the plan
        QString expected; // below the films folder
    };
    // An a followed by U+0308 looks like ä but is two code points, so comparing the plain strings
    // would miss the title's single character. The expected path keeps both forms: the folder as
    // found, the file as titled.
    const QString nfd = u"Ha\u0308user (1995)"_s;
    const QList<Case> cases = {
        {"no year", u"Der Fall"_s, 0, {}, {}, u"Der Fall/Der Fall.mp4"_s},
        {"year", u"Der Fall"_s, 1995, {}, {}, u"Der Fall (1995)/Der Fall (1995).mp4"_s},
        {"title year wins", u"Der Fall (1994)"_s, 1995, {}, {}, u"Der Fall (1994)/Der Fall (1994).mp4"_s},
        {"new folder with the number", u"GoldenEye"_s, 1995, u"tt0113189"_s, {},
         u"GoldenEye (1995) [imdbid-tt0113189]/GoldenEye (1995) [imdbid-tt0113189].mp4"_s},
        {"plain folder joined", u"GoldenEye"_s, 1995, u"tt0113189"_s, u"GoldenEye (1995)"_s,
         u"GoldenEye (1995)/GoldenEye (1995).mp4"_s},
        {"plain folder in another case", u"GoldenEye"_s, 1995, u"tt0113189"_s, u"goldeneye (1995)"_s,
         u"goldeneye (1995)/GoldenEye (1995).mp4"_s},
        {"another case without a number", u"GoldenEye"_s, 1995, {}, u"GOLDENEYE (1995)"_s,
         u"GOLDENEYE (1995)/GoldenEye (1995).mp4"_s},
        {"decomposed folder", u"Häuser"_s, 1995, u"tt0000001"_s, nfd, nfd + u"/Häuser (1995).mp4"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, "GoldenEye (1995)" from one row would still be there to be joined in the
        // next. The films folder itself goes too; mkpath makes it again only for rows that name an
        // existing folder.
        QDir(movies()).removeRecursively();
        if (!c.existing.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(movies() + u'/' + c.existing));
        }
        DownloadRecord *r = finished(c.title, c.title + u".mp4"_s);
        r->setFilmYear(c.year);
        r->setImdb(c.imdb);
        const FilingOffer offer = engine->filing().filingOffer({r});
        ASSERT_EQ(offer.plans.size(), 1);
        EXPECT_EQ(below(movies(), offer.plans.first()), c.expected);
        // The shown path has only the library folder's name in front, where the target has its
        // full path.
        EXPECT_EQ(offer.plans.first().shown, u"Filme/"_s + c.expected);
        EXPECT_FALSE(offer.plans.first().duplicate);
        // Several rows share a title and so a file name (GoldenEye.mp4 in four of them); the
        // record goes before the next row makes its own.
        store->mainContext()->remove(r);
    }
}

TEST_F(FilingPlanTest, EpisodesJoinTheShowsRealFolderAndASecondCopyIsADuplicate)
{
    ASSERT_TRUE(QDir().mkpath(series() + u"/tatort/Season 01"_s));
    DownloadRecord *first = episode(u"Tatort"_s, 1, 2, u"Schwanensee"_s, u"1.mp4"_s);
    DownloadRecord *again = episode(u"Tatort"_s, 1, 2, u"Schwanensee"_s, u"2.mp4"_s);
    // Both records are the same episode and nothing is moved in between, so the second is measured
    // against the first one's plan. It gets the free name ending in " 2", the flag and the note.
    const FilingOffer offer = engine->filing().filingOffer({first, again});
    ASSERT_EQ(offer.plans.size(), 2);
    EXPECT_EQ(below(series(), offer.plans.at(0)), u"tatort/Season 01/Tatort - S01E02 - Schwanensee.mp4"_s);
    EXPECT_FALSE(offer.plans.at(0).duplicate);
    EXPECT_EQ(offer.plans.at(0).note, QString());
    EXPECT_EQ(below(series(), offer.plans.at(1)), u"tatort/Season 01/Tatort - S01E02 - Schwanensee 2.mp4"_s);
    EXPECT_TRUE(offer.plans.at(1).duplicate);
    EXPECT_EQ(offer.plans.at(1).note, u"Diese Folge liegt schon in Jellyfin."_s);
    EXPECT_EQ(offer.plans.at(1).shown, u"Serien/tatort/Season 01/Tatort - S01E02 - Schwanensee 2.mp4"_s);

    // The episode already in the library, under another spelling, makes a duplicate too.
    ASSERT_TRUE(writeFile(series() + u"/tatort/Season 01/tatort - s01e02 - schwanensee.mp4"_s));
    // A plan reflects the library at the moment it is made: the same record was no duplicate in
    // the offer above, and is one now that the file has been written.
    const FilingOffer later = engine->filing().filingOffer({first});
    ASSERT_EQ(later.plans.size(), 1);
    EXPECT_TRUE(later.plans.first().duplicate);
}

TEST_F(FilingPlanTest, NamesPlannedInOneBatchMatchInAnySpellingLikeThoseOnDisk)
{
    struct Case {
        const char *name;
        QString first, second; // titles; a show name makes an episode
        QString show, secondShow;
        QString expected; // the second's target below its library folder
        bool duplicate;
    };
    // The folder keeps the first plan's spelling and the file its own: TATORT goes into
    // "Tatort/Season 01" but is named "TATORT - S01E03". A version in brackets, "(Englisch)",
    // becomes the ending " - Englisch" and is no duplicate of the plain film.
    const QList<Case> cases = {
        {"another case, another version", u"Der Fall"_s, u"DER FALL (Englisch)"_s, {}, {},
         u"Der Fall/DER FALL - Englisch.mp4"_s, false},
        {"decomposed, the same version", u"Café"_s, u"Café"_s, {}, {}, u"Café/Café 2.mp4"_s, true},
        {"the show in another case", u"Schwanensee"_s, u"Nachtfalter"_s, u"Tatort"_s, u"TATORT"_s,
         u"Tatort/Season 01/TATORT - S01E03 - Nachtfalter.mp4"_s, false},
        {"the same episode in another case", u"Schwanensee"_s, u"SCHWANENSEE"_s, u"Tatort"_s, u"tatort"_s,
         u"Tatort/Season 01/tatort - S01E02 - SCHWANENSEE 2.mp4"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DownloadRecord *first = c.show.isEmpty() ? finished(c.first, u"1.mp4"_s) : episode(c.show, 1, 2, c.first, u"1.mp4"_s);
        // Titles that differ only in case mean the same episode: SCHWANENSEE gets 2 like the first
        // record, Nachtfalter gets 3. Films do not use the number.
        const int number = c.second.toLower() == c.first.toLower() ? 2 : 3;
        DownloadRecord *second =
            c.show.isEmpty() ? finished(c.second, u"2.mp4"_s) : episode(c.secondShow, 1, number, c.second, u"2.mp4"_s);
        const FilingOffer offer = engine->filing().filingOffer({first, second});
        ASSERT_EQ(offer.plans.size(), 2);
        const QString root = c.show.isEmpty() ? movies() : series();
        EXPECT_EQ(below(root, offer.plans.at(1)), c.expected);
        EXPECT_EQ(offer.plans.at(1).duplicate, c.duplicate);
        // Only the records need clearing between rows, since the plans are never carried out.
        store->mainContext()->remove(first);
        store->mainContext()->remove(second);
    }
}

TEST_F(FilingPlanTest, VersionsInTheFolderDecideDuplicateAndNote)
{
    const QString folder = movies() + u"/Der Fall"_s;
    ASSERT_TRUE(writeFile(folder + u"/Der Fall.mp4"_s));
    ASSERT_TRUE(writeFile(folder + u"/.Der Fall - Englisch.mp4"_s)); // hidden: no version
    ASSERT_TRUE(writeFile(folder + u"/Der Fall - Englisch.txt"_s));  // no film
    DownloadRecord *german = finished(u"Der Fall"_s, u"1.mp4"_s);
    DownloadRecord *english = finished(u"Der Fall (Englisch)"_s, u"2.mp4"_s);
    DownloadRecord *original = finished(u"Der Fall (OmU)"_s, u"3.mp4"_s);
    // The order matters: the last note names the English version only because that film is planned
    // before it.
    const FilingOffer offer = engine->filing().filingOffer({german, english, original});
    ASSERT_EQ(offer.plans.size(), 3);

    // A file without a version in its name counts as the German one, so the German download is a
    // duplicate and moves on to " 2".
    EXPECT_TRUE(offer.plans.at(0).duplicate);
    EXPECT_EQ(offer.plans.at(0).note, u"Die deutsche Fassung liegt schon in Jellyfin."_s);
    EXPECT_EQ(below(movies(), offer.plans.at(0)), u"Der Fall/Der Fall 2.mp4"_s);

    EXPECT_FALSE(offer.plans.at(1).duplicate);
    EXPECT_EQ(offer.plans.at(1).note, u"Kommt als englische Fassung neben die deutsche Fassung."_s);
    // Had the hidden file or the text file counted as a version, this film would be a duplicate
    // and could not be noted as new beside the German one alone.
    EXPECT_EQ(below(movies(), offer.plans.at(1)), u"Der Fall/Der Fall - Englisch.mp4"_s);

    // The English file planned just before counts like one on disk.
    EXPECT_FALSE(offer.plans.at(2).duplicate);
    // The German version is named once, although by now it is there twice: on disk and as the plan
    // ending in " 2".
    EXPECT_EQ(offer.plans.at(2).note,
              u"Kommt als Originalfassung neben die deutsche Fassung und englische Fassung."_s);
}

TEST_F(FilingPlanTest, TheShownPathBeginsWithTheChosenFolderItself)
{
    // The slash at the end is deliberate: what follows the last slash is empty, yet the shown path
    // must begin with "Meine Filme" and the target must not get a double slash.
    const QString root = dir.filePath(u"Meine Filme/"_s);
    configure({{Setting::libraryMovies, root}});
    DownloadRecord *r = finished(u"Der Fall"_s, u"Der Fall.MP4"_s);
    const FilingOffer offer = engine->filing().filingOffer({r});
    ASSERT_EQ(offer.plans.size(), 1);
    EXPECT_EQ(offer.plans.first().shown, u"Meine Filme/Der Fall/Der Fall.MP4"_s); // the extension as it is
    EXPECT_EQ(offer.plans.first().target, dir.filePath(u"Meine Filme/Der Fall/Der Fall.MP4"_s));
}
