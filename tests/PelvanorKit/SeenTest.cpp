/*
 * Pins down how Seen decides that a film is already known. A title, with a show for episodes, is
 * reduced to a title key, and a version is appended to form the key of a remembered entry. Folders
 * on disk go through the same reduction in index(), which yields shelves that match() compares
 * with a wanted version. encode() and decode() carry the remembered entries to JSON bytes and
 * back. Because stored keys are compared with freshly computed ones, a changed expectation here
 * means that keys already written may stop matching.
 */
#include "PelvanorKit/Seen.h"

#include <thread>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

std::string s(const QString &text)
{
    return text.toStdString();
}

// Sets only title, topic and channel, so in the key tests a season or episode can come only from a
// code in the title, such as "(S02/E01)".
Film episodeFilm(const QString &title, const QString &topic)
{
    Film f;
    f.title = title;
    f.topic = topic;
    f.channel = u"ZDF"_s;
    return f;
}

// Offsets are folded into UTC, so "2024-05-01T20:30:00+02:00" equals 18:30 UTC. Fractions of a
// second survive here, which lets the encode test show that they are dropped on writing.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// The title is the part of the key before the bar, so "c|" gives the title "c". The ordering tests
// need only a key and a date.
Seen::Entry entry(const QString &key, const char *date, const QString &channel = u"ARD"_s)
{
    return Seen::Entry{key, key.section(u'|', 0, 0), channel, utc(date)};
}

} // namespace

// Reduction runs in steps: notes such as "(2019)" or "[HD]" go first, then case, accents,
// punctuation and spaces, so "Tödliche Stille (2019)" ends as "todlichestille". A show is put in
// front with a slash. An empty show adds no slash, while "!!!" reduces to nothing and still leaves
// one, giving "/kaltespur". A title made only of notes has an empty key.
TEST(Seen, TitleKeysSurviveCaseAccentsPunctuationAndNotes)
{
    const struct {
        QString title, show, key;
    } cases[] = {
        {u"Straße"_s, u""_s, u"strasse"_s},
        {u"STRASSE"_s, u""_s, u"strasse"_s},
        {u"Strasse!"_s, u""_s, u"strasse"_s},
        {u"Tödliche Stille (2019)"_s, u""_s, u"todlichestille"_s},
        {u"To\u0308dliche Stille"_s, u""_s, u"todlichestille"_s}, // decomposed umlaut
        {u"James Bond 007 - In tödlicher Mission (1982)"_s, u""_s, u"jamesbond007intodlichermission"_s},
        {u"GoldenEye (1995) [imdbid-tt0113189]"_s, u""_s, u"goldeneye"_s},
        {u"GoldenEye [HD]  [imdbid-tt0113189] (Englisch)"_s, u""_s, u"goldeneye"_s},
        {u"Ça va, España? Tom & Jerry + 5 €"_s, u""_s, u"cavaespanatomjerry5"_s},
        {u"Ωμέγα – Мир"_s, u""_s, u"ωμεγαмир"_s},
        {u"Die Uhrmacherin von Graz - Spielfilm, Österreich 2019"_s, u""_s, u"dieuhrmacherinvongraz"_s},
        {u"(2019)"_s, u""_s, u""_s},
        {u"Kalte Spur (S02/E01)"_s, u"Kommissarin Brandt"_s, u"kommissarinbrandt/kaltespur"_s},
        {u"Kalte Spur"_s, u"Kommissarin Brandt (2019)"_s, u"kommissarinbrandt2019/kaltespur"_s}, // the show is only reduced
        {u"Kalte Spur"_s, u"!!!"_s, u"/kaltespur"_s},
        // A title that is only the show and a code keeps the code.
        {u"Hafenwache (S01/E03)"_s, u"Hafenwache"_s, u"hafenwache/hafenwaches01e03"_s},
        {u"Hafenwache (s1 / e2) [HD]"_s, u"Hafenwache"_s, u"hafenwache/hafenwaches1e2"_s},
        {u"(S01/E03)"_s, u"Hafenwache"_s, u"hafenwache/s01e03"_s},
        {u"Hafenwache (S01/E03)"_s, u""_s, u"hafenwache"_s},
        {u"Hafenwache - Folge 3"_s, u"Hafenwache"_s, u"hafenwache/hafenwachefolge3"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Seen::titleKey(c.title, c.show), c.key) << s(c.title);
}

// The bar is present even when the version is empty, which stands for the German one, so
// "goldeneye|" and "goldeneye|englisch" are different entries. In the "[(]" case the two halves
// read different text: the version sees the whole title and finds "(] Englisch)", while the title
// key has already lost the square note and keeps the word, hence "filmenglisch".
TEST(Seen, MemoryKeysJoinTitleAndVersion)
{
    const struct {
        QString title, show, version, key;
    } cases[] = {
        {u"GoldenEye (Englisch)"_s, u""_s, u"englisch"_s, u"goldeneye|englisch"_s},
        {u"GoldenEye"_s, u""_s, u""_s, u"goldeneye|"_s},
        {u"GoldenEye (OmU)"_s, u""_s, u"original"_s, u"goldeneye|original"_s},
        {u"Die Uhrmacherin von Graz - Spielfilm, Österreich 2019"_s, u""_s, u""_s, u"dieuhrmacherinvongraz|"_s},
        {u"Die Uhrmacherin von Graz"_s, u""_s, u""_s, u"dieuhrmacherinvongraz|"_s},
        {u"Die Uhrmacherin von Graz (2019)"_s, u""_s, u""_s, u"dieuhrmacherinvongraz|"_s},
        {u"Der Fall - Spielfilm, Deutschland 2020"_s, u""_s, u""_s, u"derfall|"_s},
        {u"Kalte Spur (S02/E01) (Englisch)"_s, u"Kommissarin Brandt"_s, u"englisch"_s,
         u"kommissarinbrandt/kaltespur|englisch"_s},
        {u"Hafenwache (S01/E03) (Englisch)"_s, u"Hafenwache"_s, u"englisch"_s,
         u"hafenwache/hafenwaches01e03|englisch"_s},
        // The version is read from the title as given, square notes included.
        {u"Film [(] Englisch)"_s, u""_s, u"englisch"_s, u"filmenglisch|englisch"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Seen::versionOfTitle(c.title), c.version) << s(c.title);
        EXPECT_EQ(Seen::key(c.title, c.show), c.key) << s(c.title);
        // Ties key() to its two parts, so a change to the joining cannot pass unnoticed even if
        // the expected keys are edited along with it.
        EXPECT_EQ(Seen::key(c.title, c.show), Seen::titleKey(c.title, c.show) + u'|' + c.version) << s(c.title);
    }
}

// The show enters the key only if the topic names a series and the title carries an episode above
// 0.
TEST(Seen, FilmKeysUseTheShowOnlyForEpisodesOfASeriesTopic)
{
    EXPECT_EQ(Seen::key(episodeFilm(u"Kalte Spur (S02/E01)"_s, u"Kommissarin Brandt"_s)),
              u"kommissarinbrandt/kaltespur|"_s);
    // Same title as before, but this topic is a genre and not a series, so the show is left out.
    EXPECT_EQ(Seen::key(episodeFilm(u"Kalte Spur (S02/E01)"_s, u"Spielfilm"_s)), u"kaltespur|"_s);
    EXPECT_EQ(Seen::key(episodeFilm(u"Kalte Spur"_s, u"Kommissarin Brandt"_s)), u"kaltespur|"_s);
    // A record keys episode 0 without its show; the film must be found under the same key.
    EXPECT_EQ(Seen::key(episodeFilm(u"Vorgeschichte (S02/E00)"_s, u"Kommissarin Brandt"_s)), u"vorgeschichte|"_s);
    // Episodes titled only by their code never share a key.
    EXPECT_NE(Seen::key(episodeFilm(u"Hafenwache (S01/E02)"_s, u"Hafenwache"_s)),
              Seen::key(episodeFilm(u"Hafenwache (S01/E03)"_s, u"Hafenwache"_s)));
    // Title and topic are those that gave a show above. Only the channel differs, so it alone
    // makes the show drop out.
    Film archive = episodeFilm(u"Kalte Spur (S02/E01)"_s, u"Kommissarin Brandt"_s);
    archive.channel = u"Internet Archive"_s;
    EXPECT_EQ(Seen::key(archive), u"kaltespur|"_s);
}

// An entry is given a new key only when the title half of its key is empty or repeats the show
// half, as in "hafenwache/hafenwache|". Such a key would be shared by episodes of the show that
// are titled only by their code. The show is available only from the old key, and the code comes
// back from the stored title. A key that already holds the code is left alone, so applying this
// again changes nothing.
TEST(Seen, EntriesOfCodeOnlyEpisodesGetTheirKeyAgainFromTheirTitle)
{
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const struct {
        QString key, title, now;
    } cases[] = {
        {u"hafenwache/hafenwache|"_s, u"Hafenwache (S01/E02)"_s, u"hafenwache/hafenwaches01e02|"_s},
        {u"hafenwache/|"_s, u"(S01/E02)"_s, u"hafenwache/s01e02|"_s},
        // Every other key stays as the file holds it.
        {u"kommissarinbrandt/kaltespur|"_s, u"Kalte Spur (S02/E01)"_s, u"kommissarinbrandt/kaltespur|"_s},
        {u"hafenwache|"_s, u"Hafenwache (S01/E02)"_s, u"hafenwache|"_s},
        {u"andereserie/hafenwache|"_s, u"Hafenwache (S01/E02)"_s, u"andereserie/hafenwache|"_s},
        {u"hafenwache/hafenwaches01e02|"_s, u"Hafenwache (S01/E02)"_s, u"hafenwache/hafenwaches01e02|"_s},
        {u"/kaltespur|"_s, u"Kalte Spur"_s, u"/kaltespur|"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Seen::currentKey(Seen::Entry{c.key, c.title, u"ARD"_s, date}), c.now) << s(c.key);
}

// No value means the name is not that of a film file, while an empty string means a film in the
// German version; the two must not be merged. Only the last suffix counts, so "Film.mp4.part" is
// no film, and neither is a name with a leading dot. The version has to be a whole word:
// "Originalfassung" does not count as "original".
TEST(Seen, VersionsOfFilmFiles)
{
    const struct {
        QString name;
        std::optional<QString> version;
    } cases[] = {
        {u".DS_Store"_s, std::nullopt},
        {u"notes.txt"_s, std::nullopt},
        {u"film.srt"_s, std::nullopt},
        {u".versteckt.mp4"_s, std::nullopt},
        {u"mp4"_s, std::nullopt},
        {u"Film."_s, std::nullopt},
        {u"Film.MKV"_s, u""_s},
        {u"Film - Original.mov"_s, u"original"_s},
        {u"Film (Englisch).webm"_s, u"englisch"_s},
        {u"GoldenEye (1995) [imdbid-tt0113189] - Englisch.mp4"_s, u"englisch"_s},
        {u"Film - Originalfassung.mp4"_s, u""_s},
        {u"Film Englisch Original.ts"_s, u"original"_s},
        {u"Film.englisch.avi"_s, u"englisch"_s},
        {u"Film.mp4.part"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Seen::versionOfFile(c.name), c.version) << s(c.name);

    // Compared as a set, so order is irrelevant, but adding or removing a type has to be repeated
    // here.
    EXPECT_EQ(Seen::filmTypes(), (QSet<QString>{u"mp4"_s, u"m4v"_s, u"mov"_s, u"mkv"_s, u"avi"_s, u"webm"_s, u"ts"_s}));
    EXPECT_EQ(Seen::versionName(u""_s), u"deutsche Fassung"_s);
    EXPECT_EQ(Seen::versionName(u"englisch"_s), u"englische Fassung"_s);
    EXPECT_EQ(Seen::versionName(u"original"_s), u"Originalfassung"_s);
    // A version without a name of its own is still shown, in quotation marks, instead of being
    // dropped.
    EXPECT_EQ(Seen::versionName(u"espanol"_s), u"Fassung „espanol“"_s);
}

// match() has three outcomes: the wanted version is on the shelf, which is a duplicate; only
// others are, which is reported with their list but is no duplicate; or the shelf holds no version
// at all and there is no match.
TEST(Seen, ShelvesMatchTheSameVersionOrNameTheOthers)
{
    const Seen::Shelf english{u"GoldenEye (1995)"_s, {u"englisch"_s}};
    EXPECT_EQ(Seen::match(english, u""_s), Seen::Match::otherVersion(u"GoldenEye (1995)"_s, {u"englisch"_s}));
    EXPECT_EQ(Seen::match(english, u"englisch"_s), Seen::Match::library(u"GoldenEye (1995)"_s));
    EXPECT_TRUE(Seen::match(english, u"englisch"_s)->isDuplicate());
    EXPECT_FALSE(Seen::match(english, u""_s)->isDuplicate());

    // The versions are handed over unsorted and must come back sorted, with the empty German one
    // first, so that the result is stable.
    const Seen::Shelf three{u"Alien"_s, {u"original"_s, u""_s, u"englisch"_s}};
    EXPECT_EQ(Seen::match(three, u"x"_s)->has, (QStringList{u""_s, u"englisch"_s, u"original"_s}));

    // A folder without films must not block a download of any version, the German one with its
    // empty name included.
    for (const QString &v : {u""_s, u"englisch"_s, u"original"_s})
        EXPECT_FALSE(Seen::match(Seen::Shelf{u"Leer"_s, {}}, v)) << s(v);
}

// Folders with equal title keys merge into one shelf. "Alien (1979)" and "alien" both give
// "alien"; the capital sorts first and so names the shelf, and the versions of both folders are
// joined. Hidden files add no version.
TEST(Seen, IndexGroupsFoldersByTitleKeyInNameOrder)
{
    const QHash<QString, QStringList> folders{
        {u"alien"_s, {u"alien - Englisch.mkv"_s, u".alien.mp4"_s}},
        {u"Alien (1979)"_s, {u"Alien (1979).mp4"_s, u"cover.jpg"_s}},
        {u".Trash"_s, {u"GoldenEye.mp4"_s}},
        {u"(2019)"_s, {u"(2019).mp4"_s}},
        {u"Nur Bilder"_s, {u"cover.jpg"_s}},
        {u"GoldenEye (1995) [imdbid-tt0113189]"_s, {u"GoldenEye (1995) [imdbid-tt0113189] - Englisch.mp4"_s}},
        {u"notes.txt"_s, {}},
        {u"To\u0308dliche Stille"_s, {u"Tödliche Stille.m4v"_s}}, // stored decomposed
    };
    const auto index = Seen::index(folders);

    EXPECT_EQ(index.value(u"alien"_s), (Seen::Shelf{u"Alien (1979)"_s, {u""_s, u"englisch"_s}}));
    EXPECT_EQ(index.value(u"goldeneye"_s),
              (Seen::Shelf{u"GoldenEye (1995) [imdbid-tt0113189]"_s, {u"englisch"_s}}));
    // A folder without film files still gets a shelf, with no versions in it.
    EXPECT_EQ(index.value(u"nurbilder"_s), (Seen::Shelf{u"Nur Bilder"_s, {}}));
    EXPECT_EQ(index.value(u"todlichestille"_s).folder, u"Tödliche Stille"_s); // in form C
    EXPECT_EQ(index.value(u"notestxt"_s), (Seen::Shelf{u"notes.txt"_s, {}}));
    EXPECT_FALSE(index.contains(u"trash"_s));
    EXPECT_FALSE(index.contains(u""_s));
    // Eight folders go in: two merge into one, and the hidden one and the one with an empty key
    // are left out, which leaves five.
    EXPECT_EQ(index.size(), 5);

    EXPECT_FALSE(Seen::match(index.value(u"nurbilder"_s), u""_s));
    EXPECT_TRUE(Seen::index({}).isEmpty());
}

// QHash promises no iteration order, so the shelf's name may not depend on which folder is met
// first. Here "CAFÉ" wins because "A" sorts before "a", and the versions of all three folders are
// collected.
TEST(Seen, IndexIsTheSameWhicheverTheFolderMapsOrder)
{
    // Two spellings of one name (composed and decomposed) may both exist on disk.
    QHash<QString, QStringList> folders;
    folders.insert(u"Caf\u00E9"_s, {u"Café.mp4"_s});
    folders.insert(u"Cafe\u0301"_s, {u"Café - Englisch.mp4"_s});
    folders.insert(u"CAFÉ"_s, {u"Café - Original.mp4"_s});
    const auto index = Seen::index(folders);
    ASSERT_EQ(index.size(), 1);
    EXPECT_EQ(index.value(u"cafe"_s), (Seen::Shelf{u"CAFÉ"_s, {u""_s, u"englisch"_s, u"original"_s}}));
}

TEST(Seen, EncodeWritesSortedPrettyJsonOldestFirst)
{
    EXPECT_EQ(QJsonDocument::fromJson(*Seen::encode({})).array(), QJsonArray());

    // The time is written in whole seconds of UTC: 20:30:00.750 at +02:00 becomes 18:30:00Z.
    const QByteArray one = *Seen::encode({Seen::Entry{u"goldeneye|"_s, u"Golden/Eye"_s, u"ARD"_s,
                                                       utc("2024-05-01T20:30:00.750+02:00")}});
    // Fields stand in alphabetical order, the slash is not escaped, and the text ends with a line
    // feed.
    EXPECT_EQ(one, "[\n"
                   "    {\n"
                   "        \"channel\": \"ARD\",\n"
                   "        \"date\": \"2024-05-01T18:30:00Z\",\n"
                   "        \"key\": \"goldeneye|\",\n"
                   "        \"title\": \"Golden/Eye\"\n"
                   "    }\n"
                   "]\n");

    const QList<Seen::Entry> handed = {
        entry(u"c|"_s, "2024-03-01T00:00:00Z"), entry(u"a|"_s, "2023-01-01T00:00:00Z"),
        entry(u"b|"_s, "2024-03-01T00:00:00Z"), entry(u"d|"_s, "1999-12-31T23:59:59Z"),
    };
    const QList<Seen::Entry> back = Seen::decode(*Seen::encode(handed));
    QStringList keys;
    for (const auto &e : back)
        keys.append(e.key);
    // "c|" and "b|" share a date and keep the order in which they were handed over, so the sort
    // has to be stable and must not fall back on the key.
    EXPECT_EQ(keys, (QStringList{u"d|"_s, u"a|"_s, u"c|"_s, u"b|"_s}));
    EXPECT_EQ(back.at(0), handed.at(3));
    EXPECT_EQ(back.at(2), handed.at(0));
}

TEST(Seen, EncodeWritesWhatQtsJsonWriterWrites)
{
    // The memory file is written without a QJsonDocument; its bytes must stay those of one.
    const QStringList texts = {u""_s, u"\"quoted\" \\ back"_s, u"tab\tline\nfeed\rret\b\f"_s,
                               QString(QChar(1)) + QChar(0x1f) + QChar(0x7f), u"Straße, Ærø, 漢字, 😀"_s,
                               u"</script>"_s};
    QList<Seen::Entry> entries;
    QJsonArray expected;
    int n = 0;
    for (const QString &a : texts) {
        for (const QString &b : texts) {
            // Each date is one second later than the last, so sorting by date leaves the entries
            // in loop order and the expected array can be built alongside.
            const QDateTime date = utc("2024-05-01T18:30:00Z").addSecs(++n);
            entries.append(Seen::Entry{a + u'|', b, a + b, date});
            expected.append(QJsonObject{{u"channel"_s, a + b},
                                        {u"date"_s, date.toString(Qt::ISODate)},
                                        {u"key"_s, a + u'|'},
                                        {u"title"_s, b}});
        }
    }
    EXPECT_EQ(*Seen::encode(entries), QJsonDocument(expected).toJson(QJsonDocument::Indented));
    EXPECT_EQ(*Seen::encode({}), QJsonDocument(QJsonArray()).toJson(QJsonDocument::Indented));
}

// The memory as encode() writes it is read without a JSON document; any other layout with one.
// Both read the same entries.
TEST(Seen, DecodeReadsWrittenAndOtherLayoutsAlike)
{
    const QStringList texts = {u""_s, u"\"quoted\" \\ back/slash"_s, u"tab\tline\nfeed\rret\b\f"_s,
                               QString(QChar(1)) + QChar(0x1f) + QChar(0x7f), u"Straße, Ærø, 漢字, 😀"_s};
    QList<Seen::Entry> entries;
    QJsonArray compact;
    int n = 0;
    for (const QString &a : texts) {
        for (const QString &b : texts) {
            const QDateTime date = utc("2024-05-01T18:30:00Z").addSecs(++n);
            entries.append(Seen::Entry{a + u'|', b, a + b, date});
            compact.append(QJsonObject{{u"channel"_s, a + b}, {u"date"_s, date.toString(Qt::ISODate)},
                                       {u"key"_s, a + u'|'}, {u"title"_s, b}});
        }
    }
    bool complete = false;
    EXPECT_EQ(Seen::decode(*Seen::encode(entries), &complete), entries);
    EXPECT_TRUE(complete);
    // Reset so that the second call has to set the flag itself.
    complete = false;
    EXPECT_EQ(Seen::decode(QJsonDocument(compact).toJson(QJsonDocument::Compact), &complete), entries);
    EXPECT_TRUE(complete);

    // An entry that cannot be read in the written layout: the others are kept.
    QByteArray damaged = *Seen::encode(entries.mid(0, 3));
    // Counting starts at 1, so 18:30:02 belongs to the second entry. 30 February does not exist,
    // and the replacement has the same length, so the layout around it stays intact.
    damaged.replace("2024-05-01T18:30:02Z", "2024-02-30T18:30:02Z");
    EXPECT_EQ(Seen::decode(damaged, &complete), (QList<Seen::Entry>{entries.at(0), entries.at(2)}));
    EXPECT_FALSE(complete);
}

// One entry whose date cannot be written makes the whole call return nothing, even though "a|" is
// fine. A shorter list would silently forget a film once it replaced the stored one.
TEST(Seen, EncodeFailsRatherThanWritingLess)
{
    const QList<Seen::Entry> entries = {entry(u"a|"_s, "2024-01-01T00:00:00Z"),
                                        Seen::Entry{u"b|"_s, u"b"_s, u""_s, QDateTime()}};
    EXPECT_FALSE(Seen::encode(entries));
    // Qt's ISO format covers years up to 9999 only, so this valid date has no text form. Year 1,
    // below, still has one.
    const QDateTime far(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_FALSE(Seen::encode({Seen::Entry{u"c|"_s, u"c"_s, u""_s, far}}));
    EXPECT_TRUE(Seen::encode({Seen::Entry{u"c|"_s, u"c"_s, u""_s, utc("0001-01-01T00:00:00Z")}}));
}

// An entry needs all four fields as strings and a real date in whole seconds. Unknown fields are
// ignored and the field order is free. A missing channel, a fraction of a second, a bare number as
// date or a numeric channel costs that entry alone, so "a|", "c/x|" and "i|" remain.
TEST(Seen, DecodeKeepsEveryEntryThatCanBeRead)
{
    const QByteArray file = R"([
        {"key": "a|", "title": "A", "channel": "ARD", "date": "2024-05-01T18:30:00Z", "extra": 1},
        {"title": "B", "key": "b|", "date": "2024-05-01T18:30:00Z"},
        {"channel": "", "date": "2024-05-01T20:30:00+02:00", "key": "c\/x|", "title": "C"},
        {"channel": "", "date": "2024-05-01T18:30:00.5Z", "key": "d|", "title": "D"},
        {"channel": "", "date": "2024-02-30T18:30:00Z", "key": "e|", "title": "E"},
        {"channel": "", "date": "1714588200", "key": "f|", "title": "F"},
        {"channel": 7, "date": "2024-05-01T18:30:00Z", "key": "g|", "title": "G"},
        "h",
        {"channel": "ZDF", "date": "2024-05-02T00:00:00Z", "key": "i|", "title": "I"}
    ])";
    // Starts as true, so decode() has to clear it.
    bool complete = true;
    const auto entries = Seen::decode(file, &complete);
    EXPECT_FALSE(complete);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0), (Seen::Entry{u"a|"_s, u"A"_s, u"ARD"_s, utc("2024-05-01T18:30:00Z")}));
    // The escaped slash is read as a plain one, and 20:30 at +02:00 equals 18:30 UTC.
    EXPECT_EQ(entries.at(1), (Seen::Entry{u"c/x|"_s, u"C"_s, u""_s, utc("2024-05-01T18:30:00Z")}));
    EXPECT_EQ(entries.at(2).key, u"i|"_s);

    EXPECT_EQ(Seen::decode(*Seen::encode(entries), &complete), entries);
    EXPECT_TRUE(complete);

    // Input that is no array, or is cut off, gives an empty list with the flag cleared. The flag
    // is what tells a caller that the list is empty because reading failed.
    for (const QByteArray &bad : {QByteArray(), QByteArray("not json"), QByteArray(R"({"key":"a|"})"),
                                  QByteArray(R"([{"key":"a|",)")}) {
        EXPECT_TRUE(Seen::decode(bad, &complete).isEmpty()) << bad.constData();
        EXPECT_FALSE(complete) << bad.constData();
    }
}

TEST(Seen, KeysAreSafeToComputeOnManyThreadsAtOnce)
{
    // Sized before any thread starts and not resized afterwards, so the references the threads
    // hold stay valid. Each thread appends only to its own element and needs no lock.
    std::vector<QStringList> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while threads run.
        threads.emplace_back([&results, t] {
            for (int i = 0; i < 300; ++i)
                results[t].append(Seen::key(u"Die Uhrmacherin von Graz %1 - Spielfilm, Österreich 2019 (Englisch)"_s.arg(i % 7)));
        });
    }
    // Joining comes before reading: the results may be looked at only once no thread writes to
    // them.
    for (auto &thread : threads)
        thread.join();
    for (const auto &keys : results) {
        // Seven titles rotate, so a key mixed up between threads would show as a wrong number at
        // its position.
        for (int i = 0; i < keys.size(); ++i)
            ASSERT_EQ(keys.at(i), u"dieuhrmacherinvongraz%1|englisch"_s.arg(i % 7));
    }
}
