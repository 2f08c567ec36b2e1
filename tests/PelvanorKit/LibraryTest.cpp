#include "PelvanorKit/Film.h"
#include "PelvanorKit/Library.h"
#include "PelvanorKit/Text.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

std::string s(const QString &text)
{
    return text.toStdString();
}

// What the media server reads back from a path below the library root, by its naming rules:
// films as "Title (Year) [imdbid-tt…]/<folder name>[ - Label].ext", episodes as
// "Series/Season NN/Series - SnnEmm - Title.ext".
struct ReadBack {
    bool valid = false;
    // films
    QString title;
    std::optional<int> year;
    QString imdb;
    QString version;
    // episodes
    QString series;
    int season = 0;
    int episode = 0;
    QString episodeTitle;
    QString ext;
};

ReadBack readLikeTheServer(const QString &path)
{
    ReadBack r;
    const QStringList parts = path.split(u'/');
    const QString file = parts.last();
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot <= 0)
        return r;
    const QString stem = file.left(dot);
    r.ext = file.mid(dot + 1);

    if (parts.size() == 3) {
        const auto seasonFolder = QRegularExpression(uR"(^Season (\d{2,})$)"_s).match(parts[1]);
        const auto code = QRegularExpression(uR"(^(.+?) - S(\d{2,})E(\d{2,})(?: - (.+))?$)"_s).match(stem);
        // The series comes from its folder; the file's copy may be shortened to keep the code.
        if (!seasonFolder.hasMatch() || !code.hasMatch() || !parts[0].startsWith(code.captured(1)))
            return r;
        r.series = parts[0];
        r.season = code.captured(2).toInt();
        r.episode = code.captured(3).toInt();
        r.episodeTitle = code.captured(4);
        r.valid = seasonFolder.captured(1).toInt() == r.season;
        return r;
    }
    if (parts.size() != 2)
        return r;
    const QString folder = parts[0];
    // The file repeats its folder's name; anything after it is a version label.
    if (stem != folder && !stem.startsWith(folder + u" - "_s))
        return r;
    r.version = stem.mid(folder.size() + 3);
    const auto m = QRegularExpression(uR"(^(.+?)(?: \((\d{4})\))?(?: \[imdbid-(tt\d+)\])?$)"_s).match(folder);
    if (!m.hasMatch())
        return r;
    r.title = m.captured(1);
    if (m.hasCaptured(2))
        r.year = m.captured(2).toInt();
    r.imdb = m.captured(3);
    r.valid = true;
    return r;
}

} // namespace

TEST(Library, TidyCollapsesWhiteSpaceAndTrimsPunctuationAtTheEnds)
{
    const QString dashes(100'000, QChar(0x2013));
    const struct {
        QString in, out;
    } cases[] = {
        {u"  Kalte \t Spur\n\nim  Wald "_s, u"Kalte Spur im Wald"_s},
        {u" - , Titel: Teil – 2 -:, "_s, u"Titel: Teil – 2"_s},
        {u"–––"_s, u""_s},
        {u"A - B"_s, u"A - B"_s},
        {u"\u2003Film\u00A0-"_s, u"Film"_s}, // other Unicode spaces count as white space too
        {u"-\u0301Film"_s, u"-\u0301Film"_s}, // a dash carrying a mark is a different character
        {u"Film –\u0301"_s, u"Film –\u0301"_s},
        {u"Öl – : ,"_s, u"Öl"_s},
        {u"Ö"_s + dashes + u"Ä"_s + dashes, u"Ö"_s + dashes + u"Ä"_s}, // every dash of a long run stripped
    };
    for (const auto &c : cases)
        EXPECT_EQ(Library::tidy(c.in), c.out) << s(c.in);
}

TEST(Library, NameReadsTitleYearAndVersion)
{
    const std::optional<int> none;
    const std::optional<QString> german;
    const QString en = u"Englisch"_s;
    const QString orig = u"Original"_s;
    const struct {
        QString in;
        QString title;
        std::optional<int> year;
        std::optional<QString> version;
    } cases[] = {
        {u"Die Uhrmacherin von Graz - Spielfilm, Österreich 2019"_s, u"Die Uhrmacherin von Graz"_s, 2019, german},
        {u"Die Uhrmacherin von Graz (2019) (Englisch)"_s, u"Die Uhrmacherin von Graz"_s, 2019, en},
        {u"James Bond 007 - GoldenEye (Englisch)"_s, u"James Bond 007 - GoldenEye"_s, none, en},
        {u"James Bond 007 - In tödlicher Mission - Spielfilm, Großbritannien 1981 (Englisch)"_s,
         u"James Bond 007 - In tödlicher Mission"_s, 1981, en},
        {u"Der Fall - Spielfilm, Deutschland 2020"_s, u"Der Fall"_s, 2020, german},
        {u"Am Ende – Drama"_s, u"Am Ende"_s, none, german},
        {u"Frau Holle - MÄRCHENFILM"_s, u"Frau Holle"_s, none, german},    // genre words ignore case
        {u"Im Moor - Heimatkrimi aus 1999"_s, u"Im Moor"_s, 1999, german}, // inside a longer word
        {u"Der Western von gestern"_s, u"Der Western von gestern"_s, none, german}, // no dash before it
        {u"Das Boot, BRD 1981"_s, u"Das Boot"_s, 1981, german},
        {u"Zwei Welten, USA/Kanada 2003"_s, u"Zwei Welten"_s, 2003, german},
        {u"Paris, Texas"_s, u"Paris, Texas"_s, none, german},
        {u"Das Boot, brd 1981 - Doku"_s, u"Das Boot, brd 1981"_s, none, german}, // a genre tail rules out a country tail
        // Versions: "(Englisch)" wins in either order; "omu", "ov" and "original…" in any case.
        {u"Film (OmU)"_s, u"Film"_s, none, orig},
        {u"Film (ov)"_s, u"Film"_s, none, orig},
        {u"Film (Originalfassung mit Untertiteln)"_s, u"Film"_s, none, orig},
        {u"Film (English)"_s, u"Film"_s, none, en},
        {u"Film (Englisch) (OmU)"_s, u"Film"_s, none, en},
        {u"Film (OmU) (Englisch)"_s, u"Film"_s, none, en},
        {u"Film Englisch"_s, u"Film Englisch"_s, none, german},
        // Years: the leftmost group wins, a group wins over a tail; only 1900 to 2099, digits only.
        {u"Film (1999) (2005)"_s, u"Film"_s, 1999, german},
        {u"Film (2010) - Fernsehfilm 2012"_s, u"Film"_s, 2010, german},
        {u"Film, Deutschland 2012 (2010)"_s, u"Film"_s, 2010, german},
        {u"Film (+2019)"_s, u"Film"_s, 2019, german},
        {u"Film (1899)"_s, u"Film (1899)"_s, none, german},
        {u"Film (2100)"_s, u"Film (2100)"_s, none, german},
        {u"Film (20 19)"_s, u"Film (20 19)"_s, none, german},
        {u"Film (٢٠١٩)"_s, u"Film (٢٠١٩)"_s, none, german},
        {u"Film (Teil 1)"_s, u"Film (Teil 1)"_s, none, german},
        {u"Film (a (2019))"_s, u"Film (a )"_s, 2019, german}, // only groups without inner parentheses
        // Episode codes are cut and recorded nowhere.
        {u"Kalte Spur (S02/E01)"_s, u"Kalte Spur"_s, none, german},
        {u"Kalte Spur (s1 e5)"_s, u"Kalte Spur"_s, none, german},
        {u"Kalte Spur (S02 / E01)"_s, u"Kalte Spur"_s, none, german},
        {u"Kalte Spur (S02E01 neu)"_s, u"Kalte Spur (S02E01 neu)"_s, none, german},
        // Nothing left but notes.
        {u"(2019) (Englisch)"_s, u""_s, 2019, en},
    };
    for (const auto &c : cases) {
        const Library::Name n = Library::name(c.in);
        EXPECT_EQ(n.title, c.title) << s(c.in);
        EXPECT_EQ(n.year, c.year) << s(c.in);
        EXPECT_EQ(n.version, c.version) << s(c.in);
    }
}

TEST(Library, FolderAddsYearAndWellFormedImdbNumbers)
{
    EXPECT_EQ(Library::folder(u"GoldenEye"_s, 1995, u"tt0113189"_s), u"GoldenEye (1995) [imdbid-tt0113189]"_s);
    EXPECT_EQ(Library::folder(u"GoldenEye"_s, std::nullopt, u""_s), u"GoldenEye"_s);
    // The title is used as given, not read.
    EXPECT_EQ(Library::folder(u"Film (Englisch)"_s, 2001, u""_s), u"Film (Englisch) (2001)"_s);
    for (const QString &bad : {u"TT0113189"_s, u"tt01131"_s, u"tt 0113189"_s, u"tt01131890123"_s, u"tt0113189\n"_s,
                               u"x tt0113189"_s})
        EXPECT_EQ(Library::folder(u"GoldenEye"_s, 1995, bad), u"GoldenEye (1995)"_s) << s(bad);
    EXPECT_EQ(Library::folder(u"Film"_s, 2000, u"tt0123456789"_s), u"Film (2000) [imdbid-tt0123456789]"_s);

    // Cut at 120 characters before the number is added; unsafe characters go.
    const QString longTitle = QString(130, u'a');
    EXPECT_EQ(Library::folder(longTitle, std::nullopt, u"tt0113189"_s), QString(120, u'a') + u" [imdbid-tt0113189]"_s);
    EXPECT_EQ(Library::folder(u"AC/DC: Live"_s, std::nullopt, u""_s), u"AC DC Live"_s);
    EXPECT_EQ(Library::folder(u""_s, std::nullopt, u""_s), u"Film"_s);
}

TEST(Library, PlacesReadBackAsTheSameFilmOrEpisode)
{
    const struct {
        QString title, show;
        int season, episode;
        QString ext;
        std::optional<int> year;
        QString imdb;
        QString path; // exact where it matters
        // expected read-back: film title, year, imdb, version, or series, season, episode, title
        QString readTitle;
        std::optional<int> readYear;
        QString readImdb, readVersion;
        int readSeason, readEpisode;
    } cases[] = {
        {u"Die Uhrmacherin von Graz - Spielfilm, Österreich 2019"_s, u""_s, 0, 0, u"mp4"_s, {}, u""_s,
         u"Die Uhrmacherin von Graz (2019)/Die Uhrmacherin von Graz (2019).mp4"_s, u"Die Uhrmacherin von Graz"_s, 2019,
         u""_s, u""_s, 0, 0},
        {u"Die Uhrmacherin von Graz (2019) (Englisch)"_s, u""_s, 0, 0, u"mp4"_s, {}, u""_s,
         u"Die Uhrmacherin von Graz (2019)/Die Uhrmacherin von Graz (2019) - Englisch.mp4"_s,
         u"Die Uhrmacherin von Graz"_s, 2019, u""_s, u"Englisch"_s, 0, 0},
        {u"GoldenEye (Englisch)"_s, u""_s, 0, 0, u""_s, 1995, u"tt0113189"_s,
         u"GoldenEye (1995) [imdbid-tt0113189]/GoldenEye (1995) [imdbid-tt0113189] - Englisch.mp4"_s, u"GoldenEye"_s,
         1995, u"tt0113189"_s, u"Englisch"_s, 0, 0},
        {u"GoldenEye (Englisch)"_s, u""_s, 0, 0, u"mp4"_s, 1995, u""_s,
         u"GoldenEye (1995)/GoldenEye (1995) - Englisch.mp4"_s, u"GoldenEye"_s, 1995, u""_s, u"Englisch"_s, 0, 0},
        {u"James Bond 007 - GoldenEye (Englisch)"_s, u""_s, 0, 0, u"mp4"_s, {}, u""_s,
         u"James Bond 007 - GoldenEye/James Bond 007 - GoldenEye - Englisch.mp4"_s, u"James Bond 007 - GoldenEye"_s,
         {}, u""_s, u"Englisch"_s, 0, 0},
        {u"Der Schuh des Manitu (OmU)"_s, u""_s, 0, 0, u"mkv"_s, 2001, u"tt0248667"_s,
         u"Der Schuh des Manitu (2001) [imdbid-tt0248667]/Der Schuh des Manitu (2001) [imdbid-tt0248667] - Original.mkv"_s,
         u"Der Schuh des Manitu"_s, 2001, u"tt0248667"_s, u"Original"_s, 0, 0},
        // A year in the title wins over the one given; an extension keeps its case.
        {u"Film (2019)"_s, u""_s, 0, 0, u"MOV"_s, 2020, u""_s, u"Film (2019)/Film (2019).MOV"_s, u"Film"_s, 2019, u""_s,
         u""_s, 0, 0},
        // A show with episode 0 is filed as a film.
        {u"Kalte Spur"_s, u"Kommissarin Brandt"_s, 2, 0, u"mp4"_s, {}, u""_s, u"Kalte Spur/Kalte Spur.mp4"_s,
         u"Kalte Spur"_s, {}, u""_s, u""_s, 0, 0},
        // Episodes.
        {u"Kalte Spur (S02/E01)"_s, u"Kommissarin Brandt"_s, 2, 1, u"mp4"_s, {}, u""_s,
         u"Kommissarin Brandt/Season 02/Kommissarin Brandt - S02E01 - Kalte Spur.mp4"_s, u"Kalte Spur"_s, {}, u""_s, u""_s,
         2, 1},
        {u"Kommissarin Brandt - Kalte Spur"_s, u"Kommissarin Brandt"_s, 2, 1, u"mp4"_s, {}, u""_s,
         u"Kommissarin Brandt/Season 02/Kommissarin Brandt - S02E01 - Kalte Spur.mp4"_s, u"Kalte Spur"_s, {}, u""_s, u""_s,
         2, 1},
        {u"KOMMISSARIN BRANDT: Kalte Spur"_s, u"Kommissarin Brandt"_s, 2, 1, u"mp4"_s, {}, u""_s,
         u"Kommissarin Brandt/Season 02/Kommissarin Brandt - S02E01 - Kalte Spur.mp4"_s, u"Kalte Spur"_s, {}, u""_s, u""_s,
         2, 1},
        // The version, year and IMDb number play no part in an episode.
        {u"Kalte Spur (Englisch) (2019)"_s, u"Kommissarin Brandt"_s, 2, 1, u""_s, 2020, u"tt0113189"_s,
         u"Kommissarin Brandt/Season 02/Kommissarin Brandt - S02E01 - Kalte Spur.mp4"_s, u"Kalte Spur"_s, {}, u""_s, u""_s,
         2, 1},
        // Season 0 or below files as season 1; three-digit numbers print in full.
        {u"Folge 7"_s, u"Die Maus"_s, 0, 7, u"mp4"_s, {}, u""_s, u"Die Maus/Season 01/Die Maus - S01E07 - Folge 7.mp4"_s,
         u"Folge 7"_s, {}, u""_s, u""_s, 1, 7},
        {u"Der Jubiläumsfall"_s, u"Die Maus"_s, -3, 123, u"mp4"_s, {}, u""_s,
         u"Die Maus/Season 01/Die Maus - S01E123 - Der Jubiläumsfall.mp4"_s, u"Der Jubiläumsfall"_s, {}, u""_s, u""_s, 1,
         123},
        // The show folder is tidied and made safe; an episode title equal to the show leaves none.
        {u"Der Fall"_s, u"  Tatort: "_s, 12, 3, u"mp4"_s, {}, u""_s, u"Tatort/Season 12/Tatort - S12E03 - Der Fall.mp4"_s,
         u"Der Fall"_s, {}, u""_s, u""_s, 12, 3},
        {u"Tatort"_s, u"Tatort"_s, 12, 3, u"mp4"_s, {}, u""_s, u"Tatort/Season 12/Tatort - S12E03.mp4"_s, u""_s, {},
         u""_s, u""_s, 12, 3},
        {u"Die Falle"_s, u"AC/DC"_s, 1, 2, u"mp4"_s, {}, u""_s, u"AC DC/Season 01/AC DC - S01E02 - Die Falle.mp4"_s,
         u"Die Falle"_s, {}, u""_s, u""_s, 1, 2},
    };
    for (const auto &c : cases) {
        const Library::Place place = Library::place(c.title, c.show, c.season, c.episode, c.ext, c.year, c.imdb);
        EXPECT_EQ(place.path(), c.path) << s(c.title);
        const ReadBack r = readLikeTheServer(place.path());
        ASSERT_TRUE(r.valid) << s(place.path());
        if (c.readSeason == 0) {
            EXPECT_EQ(place.folders.size(), 1) << s(c.title);
            EXPECT_EQ(r.title, c.readTitle) << s(c.title);
            EXPECT_EQ(r.year, c.readYear) << s(c.title);
            EXPECT_EQ(r.imdb, c.readImdb) << s(c.title);
            EXPECT_EQ(r.version, c.readVersion) << s(c.title);
        } else {
            EXPECT_EQ(place.folders.size(), 2) << s(c.title);
            EXPECT_EQ(r.series, place.folders.first()) << s(c.title);
            EXPECT_EQ(r.season, c.readSeason) << s(c.title);
            EXPECT_EQ(r.episode, c.readEpisode) << s(c.title);
            EXPECT_EQ(r.episodeTitle, c.readTitle) << s(c.title);
        }
    }
}

TEST(Library, PlaceOfATitleOfOnlyNotesFallsBackToASafeName)
{
    EXPECT_EQ(Library::place(u"(2019) (Englisch)"_s, u""_s, 0, 0, u""_s, {}, u""_s).path(),
              u"(2019)/(2019) - Englisch.mp4"_s);
    EXPECT_EQ(Library::place(u" "_s, u""_s, 0, 0, u""_s, {}, u""_s).path(), u"Film/Film.mp4"_s);
}

TEST(Library, LongNamesStayWithinTheFileSystemLimitWithRoomForWorkFiles)
{
    const int limit = FileName::maxNameBytes - FileName::wrapperReserve;
    // Cyrillic letters take two bytes, so 120 of them and the suffixes would pass 255 bytes.
    const QString title = QString(150, QChar(0x0416));
    const auto film = Library::place(title + u" (Englisch)"_s, u""_s, 0, 0, u"webm"_s, 1999, u"tt0113189"_s);
    EXPECT_LE(Text::utf8Size(film.file), limit);
    EXPECT_LE(Text::utf8Size(film.folders.first()), limit);
    EXPECT_TRUE(film.file.startsWith(film.folders.first() + u" - Englisch."_s));
    EXPECT_TRUE(film.folders.first().endsWith(u" (1999) [imdbid-tt0113189]"_s) ||
                film.folders.first().endsWith(u" [imdbid-tt0113189]"_s));
    EXPECT_TRUE(readLikeTheServer(film.path()).valid);

    const auto episode = Library::place(title, QString(100, QChar(0x4E2D)), 1, 2, u"mp4"_s, {}, u""_s);
    EXPECT_LE(Text::utf8Size(episode.file), limit);
    EXPECT_LE(Text::utf8Size(episode.folders.first()), FileName::maxNameBytes);
    EXPECT_EQ(Text::length(episode.folders.first()), 80);
    EXPECT_TRUE(episode.file.endsWith(u".mp4"_s));

    // A long non-Latin show: the byte cut shortens show and title, never the episode code.
    const QString show = QString(77, QChar(0x732B)); // 77 characters, 231 bytes
    const auto second = Library::place(u"長い長い物語の第二話"_s, show, 1, 2, u"mp4"_s, {}, u""_s);
    const auto third = Library::place(u"長い長い物語の第三話"_s, show, 1, 3, u"mp4"_s, {}, u""_s);
    EXPECT_NE(second.file, third.file);
    for (const auto &p : {second, third}) {
        EXPECT_LE(Text::utf8Size(p.file), limit);
        EXPECT_EQ(p.folders.first(), show);
        const ReadBack r = readLikeTheServer(p.path());
        EXPECT_TRUE(r.valid) << p.path().toStdString();
        EXPECT_EQ(r.season, 1);
        EXPECT_FALSE(r.episodeTitle.isEmpty()) << p.path().toStdString();
    }
    EXPECT_TRUE(second.file.contains(u" - S01E02 - 長"_s));
    EXPECT_TRUE(third.file.contains(u" - S01E03 - 長"_s));
    // Room enough: the name is left as it is.
    EXPECT_EQ(Library::place(u"Kalte Spur"_s, QString(40, QChar(0x732B)), 2, 1, u"mp4"_s, {}, u""_s).file,
              QString(40, QChar(0x732B)) + u" - S02E01 - Kalte Spur.mp4"_s);

    // Latin titles are cut by characters only.
    const auto latin = Library::place(QString(130, u'b'), u""_s, 0, 0, u"mp4"_s, {}, u""_s);
    EXPECT_EQ(latin.folders.first(), QString(120, u'b'));
}
