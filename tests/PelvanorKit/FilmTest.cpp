/*
 * Checks how a film is read from and written to JSON, what is derived from its fields (minutes,
 * date, year, kind of version, usable links and qualities) and how a file name is made from it.
 * Reading is lenient: an odd value becomes a default and does not reject the film. Link checks
 * take a flag saying whether streams can be loaded, and the choice of quality builds on them. File
 * names go through one cleaning step with a limit in characters and another in bytes. Most tests
 * are tables of input and expected result, so a new case is usually one more row.
 */
#include "PelvanorKit/Film.h"
#include "PelvanorKit/Text.h"

#include <limits>

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// Text that is not valid JSON turns into an empty object and so into a film of defaults. A typing
// error in a literal can therefore look like a field that was read as 0.
Film read(const QByteArray &json)
{
    const auto film = Film::fromJson(QJsonDocument::fromJson(json).object());
    return film;
}

Film titled(const QString &title)
{
    Film f;
    f.title = title;
    return f;
}

} // namespace

TEST(Film, ReadsFieldsLeniently)
{
    // A number given as a string is accepted and a fraction is cut off, so 12.7 becomes 12. The
    // reverse does not hold: a number or an array in a text field gives an empty string.
    const Film f = read(R"({"id":"x","duration":"5400","size":12.7,"timestamp":null,"title":7,"channel":["ARD"]})");
    EXPECT_EQ(f.id, u"x"_s);
    EXPECT_EQ(f.duration, 5400);
    EXPECT_EQ(f.size, 12);
    EXPECT_EQ(f.timestamp, 0);
    EXPECT_EQ(f.title, QString());
    EXPECT_EQ(f.channel, QString());
    EXPECT_EQ(f.video, QString());

    // Strings are read more strictly than numbers. "12.5" gives 0 while the number -92.9 gives
    // -92, and a value beyond 64 bits gives 0 as a string but the nearest limit as a number. A
    // sign is allowed in a string, though not alone.
    struct Case {
        const char *json;
        qint64 duration;
    } cases[] = {
        {R"({"duration":"90 min"})", 0},
        {R"({"duration":"+30"})", 30},
        {R"({"duration":"-3"})", -3},
        {R"({"duration":"12.5"})", 0},
        {R"({"duration":""})", 0},
        {R"({"duration":"+"})", 0},
        {R"({"duration":true})", 0},
        {R"({"duration":{}})", 0},
        {R"({"duration":-92.9})", -92},
        {R"({"duration":9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"duration":"9223372036854775808"})", 0},  // a string that does not fit reads as 0
        {R"({"duration":"-9223372036854775808"})", std::numeric_limits<qint64>::min()},
        {R"({"duration":1e30})", std::numeric_limits<qint64>::max()}, // huge numbers are held at the edge
        {R"({"duration":-1e30})", std::numeric_limits<qint64>::min()},
        {R"({"duration":99999999999999999999})", std::numeric_limits<qint64>::max()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read(c.json).duration, c.duration) << c.json;
}

// Reading fails only when the value is no object at all, such as a string or null. An empty object
// is a film with every field at its default.
TEST(Film, OnlyAnObjectIsAFilm)
{
    EXPECT_FALSE(Film::fromJson(QJsonValue(u"film"_s)).ok());
    EXPECT_FALSE(Film::fromJson(QJsonValue()).ok());
    EXPECT_TRUE(Film::fromJson(QJsonValue(QJsonObject())).ok());
}

TEST(Film, WritesAllKeysAndReadsThemBack)
{
    // The values follow the order of the members. All 13 differ, so a key mixed up in only one
    // direction, writing or reading, breaks the comparison below.
    const Film f{u"id"_s, u"ARD"_s, u"Tatort"_s, u"Der Fall"_s, u"Text"_s, 1700000000, 5400, 1048576,
                 u"https://ard.de/a"_s, u"https://ard.de/s.xml"_s, u"https://ard.de/v.mp4"_s,
                 u"https://ard.de/l.mp4"_s, u"https://ard.de/h.mp4"_s};
    const QJsonObject json = f.toJson();
    EXPECT_EQ(json.keys().size(), 13);
    EXPECT_TRUE(json.value(u"url_video_hd"_s).isString());
    // The number must stay an integer in the JSON value, since a double cannot hold every 64-bit
    // value exactly.
    EXPECT_EQ(json.value(u"timestamp"_s).toVariant().typeId(), QMetaType::LongLong);
    EXPECT_EQ(Film::fromJson(json), f);
    Film g = f;
    // Equality looks beyond the id: one byte more in size makes another film, and the hash takes
    // the size into account too.
    g.size += 1;
    EXPECT_NE(g, f);
    EXPECT_NE(qHash(g), qHash(f));
}

// Half a minute rounds up: 89 seconds are one minute with 29 left over, 90 seconds are two. Adding
// 30 before dividing by 60 would overflow near the upper limit, which the last three checks guard
// against.
TEST(Film, MinutesRoundHalfUpWithoutOverflow)
{
    Film f;
    for (auto [seconds, minutes] : {std::pair<qint64, qint64>{29, 0}, {30, 1}, {89, 1}, {90, 2}, {5400, 90}, {0, 0}}) {
        f.duration = seconds;
        EXPECT_EQ(f.minutes(), minutes) << seconds;
    }
    f.duration = std::numeric_limits<qint64>::max();
    EXPECT_EQ(f.minutes(), std::numeric_limits<qint64>::max() / 60); // remainder 7 s
    f.duration = std::numeric_limits<qint64>::max() - 7 - 30; // remainder 30 s rounds up
    EXPECT_EQ(f.minutes(), (std::numeric_limits<qint64>::max() - 37) / 60 + 1);
    // The smallest duration at which adding 30 would pass the 64-bit limit; the one before, 8
    // seconds shorter, would still fit.
    f.duration = std::numeric_limits<qint64>::max() - 29; // remainder 38 s rounds up
    EXPECT_EQ(f.minutes(), (std::numeric_limits<qint64>::max() - 29) / 60 + 1);
}

// A timestamp of 0 or below means that there is no date, and 1 is the first that gives one.
TEST(Film, DateFromTimestamp)
{
    Film f;
    EXPECT_FALSE(f.date());
    f.timestamp = -5;
    EXPECT_FALSE(f.date());
    f.timestamp = 1;
    EXPECT_EQ(f.date()->toSecsSinceEpoch(), 1);
    // QDateTime counts in milliseconds, so this many seconds cannot be represented. The film must
    // still give a valid date; which one is left open.
    f.timestamp = std::numeric_limits<qint64>::max();
    ASSERT_TRUE(f.date());
    EXPECT_TRUE(f.date()->isValid());
}

// The year must be the last thing in the title apart from one remark in brackets, which is skipped
// with or without a blank before it. That is why "(1984)" gives no year: it is itself the remark.
// The four digits must stand alone, so "11984" does not count, and 1919 and 2050 lie outside the
// accepted range.
TEST(Film, YearAtTheEndOfTheTitle)
{
    struct Case {
        const char16_t *title;
        std::optional<int> year;
    } cases[] = {
        {u"Der Bär 1984", 1984},
        {u"Der Bär 1984 (Audiodeskription)", 1984},
        {u"Der Bär 1984(OmU)", 1984},
        {u"Der Film 1984   ", 1984},
        {u"Der Film 2049", 2049},
        {u"Der Film 2050", std::nullopt},
        {u"Der Bär (1984)", std::nullopt},
        {u"1984 - Der Bär", std::nullopt},
        {u"Der Bär 1919", std::nullopt},
        {u"Der Bär 11984", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(titled(QString::fromUtf16(c.title)).year(), c.year) << QString::fromUtf16(c.title).toStdString();
}

TEST(Film, AccessVersionsAndTrailers)
{
    EXPECT_TRUE(titled(u"Wer war es? (AD)"_s).isAccessVersion());
    EXPECT_TRUE(titled(u"Der Fall - Hörfassung"_s).isAccessVersion());
    // The phrase looked for is "klare Sprache" in any case; the inflected "Klarer Sprache" does
    // not contain it.
    EXPECT_FALSE(titled(u"Nachrichten in Klarer Sprache"_s).isAccessVersion());
    EXPECT_TRUE(titled(u"Nachrichten – klare Sprache"_s).isAccessVersion());
    EXPECT_TRUE(titled(u"Tatort (mit Gebärdensprache)"_s).isAccessVersion());
    EXPECT_FALSE(titled(u"Der Fall"_s).isAccessVersion());

    EXPECT_TRUE(titled(u"Vorschau: Tatort"_s).isTrailer());
    EXPECT_TRUE(titled(u"Der Trailer"_s).isTrailer());
    // "Vorschau" marks a trailer at the start of a title but not at its end, whereas "Trailer"
    // also counts at the end.
    EXPECT_FALSE(titled(u"Tatort - Vorschau"_s).isTrailer());
}

// Only http and https links are usable, in any case and with or without a file extension. A stream
// is recognised by the end of its path: a query after ".m3u8" changes nothing, and
// "master.m3u8.mp4" is an ordinary file. Loadable streams do not make a file link usable.
TEST(Film, UsableLinks)
{
    struct Case {
        const char *link;
        bool usable;
        bool usableWithStreams;
    } cases[] = {
        {"https://a.de/film.mp4", true, true},
        {"HTTPS://a.de/FILM.MP4", true, true},
        {"http://a.de/film", true, true},
        {"ftp://a.de/film.mp4", false, false},
        {"file:///tmp/film.mp4", false, false},
        {"", false, false},
        {"a.de/film.mp4", false, false},
        {"https://a.de/master.m3u8", false, true},
        {"https://a.de/master.M3U8?token=1", false, true},
        {"file:///tmp/master.m3u8", false, false},
        {"https://a.de/master.m3u8.mp4", true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Link::isUsable(QString::fromLatin1(c.link), Streams::NotLoadable), c.usable) << c.link;
        EXPECT_EQ(Link::isUsable(QString::fromLatin1(c.link), Streams::Loadable), c.usableWithStreams) << c.link;
    }
}

TEST(Film, StreamLinksCountOnlyWhenStreamsAreLoadable)
{
    Film f;
    f.video = u"https://orf.at/x/master.m3u8"_s;
    // The same link counts as no quality at all or as the standard one, depending on the flag.
    // `isStream` takes no flag and looks at the link alone.
    EXPECT_TRUE(f.qualities(Streams::NotLoadable).isEmpty());
    EXPECT_FALSE(f.bestQuality(Quality::hd, Streams::NotLoadable));
    EXPECT_TRUE(Film::isStream(f.video));
    EXPECT_EQ(f.qualities(Streams::Loadable), QList<Quality>{Quality::sd});
    EXPECT_EQ(f.bestQuality(Quality::hd, Streams::Loadable), Quality::sd);
    EXPECT_FALSE(Film::isStream(u"https://orf.at/x/film.mp4"_s));
    EXPECT_FALSE(Film::isStream(u"file:///x/master.m3u8"_s));
}

// The wanted quality comes first, then the lower ones, and a higher one only when nothing lower
// exists. With low and HD present, asking for standard therefore gives low.
TEST(Film, BestQualityTriesLowerThenHigher)
{
    const QString link = u"https://a.de/f.mp4"_s;
    Film onlyLow;
    onlyLow.videoLow = link;
    Film onlyHD;
    onlyHD.videoHD = link;
    Film lowAndHD;
    lowAndHD.videoLow = link;
    lowAndHD.videoHD = link;
    Film none;
    // Text that is no link counts like a missing one, so this film has no quality to offer.
    none.video = u"not a link"_s;

    EXPECT_EQ(onlyLow.bestQuality(Quality::hd, Streams::NotLoadable), Quality::low);
    EXPECT_EQ(onlyHD.bestQuality(Quality::low, Streams::NotLoadable), Quality::hd);
    EXPECT_EQ(lowAndHD.bestQuality(Quality::sd, Streams::NotLoadable), Quality::low);
    EXPECT_EQ(lowAndHD.qualities(Streams::NotLoadable), (QList<Quality>{Quality::hd, Quality::low}));
    EXPECT_FALSE(none.bestQuality(Quality::sd, Streams::NotLoadable));
}

// Raw values are matched exactly, so "HD" is unknown. The titles are separate texts.
TEST(Film, QualityRawValuesAndTitles)
{
    EXPECT_EQ(fromRaw<Quality>(u"hd"), Quality::hd);
    EXPECT_EQ(fromRaw<Quality>(u"low"), Quality::low);
    EXPECT_FALSE(fromRaw<Quality>(u"HD"));
    EXPECT_EQ(title(Quality::sd), u"Standard"_s);
    EXPECT_EQ(title(Quality::low), u"Klein"_s);
}

// Separators, colons, question marks and control characters become blanks, runs of blanks become
// one, and dots and blanks are trimmed from the start. If nothing is left, the name is "Film". The
// limit here counts characters and not bytes: "Ärg" has three characters but four bytes in UTF-8.
TEST(FileName, SafeNames)
{
    struct Case {
        const char16_t *in;
        int max;
        const char16_t *out;
    } cases[] = {
        {u"  ..a/b:c  ", 150, u"a b c"},
        {u"...", 150, u"Film"},
        {u"", 150, u"Film"},
        {u"a\tb", 150, u"a b"},
        {u"a//\\\\b", 150, u"a b"},
        {u"Wer? Wie? Was?", 150, u"Wer Wie Was"},
        {u"a\u0007\u0001b", 150, u"a b"},
        {u"a\u00a0\u2003b", 150, u"a b"},
        {u". . a", 150, u"a"},  // no blank is left where the dots were
        {u"abc def", 4, u"abc"},
        {u"Ärger", 3, u"Ärg"},
        // Invisible format characters go, so none can make the name read otherwise.
        {u"Rechnung\u202Efdp.mp4", 150, u"Rechnungfdp.mp4"},
        {u"\u2066a\u2069 \u200Eb\u200F\u061C", 150, u"a b"},
        {u"\uFEFFa\u00ADb\u200Bc\u2060", 150, u"abc"},
        {u"\u200D a\u200C", 150, u"a"},
        {u"a\u202E:b", 150, u"a b"},
        // Joiners stay inside emoji and words.
        {u"👨\u200D👩\u200D👧", 150, u"👨\u200D👩\u200D👧"},
        {u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", 150, u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileName::safe(QString::fromUtf16(c.in), c.max), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}

TEST(FileName, CutAtTheLimitLosesTheBlank)
{
    // The cut after 150 characters keeps the 149 letters and the blank. Trimming must therefore
    // come after the cut, which leaves 149.
    QString text = QString(149, u'a') + u' ' + QString(50, u'b');
    ASSERT_EQ(text.size(), 200);
    const QString safe = FileName::safe(text, 150);
    EXPECT_EQ(safe.size(), 149);
    EXPECT_FALSE(safe.endsWith(u' '));
}

TEST(FileName, NeverLongerThan255Bytes)
{
    const QString cjk = QString(300, QChar(0x6F22)); // three UTF-8 bytes each
    // 300 characters of three bytes would take 900 bytes. The byte limit leaves 85 of them,
    // exactly 255, so nothing is given away and no character is split.
    const QString safe = FileName::safe(cjk, 300);
    EXPECT_LE(Text::utf8Size(safe), 255);
    EXPECT_EQ(Text::utf8Size(safe), 255);

    // Each pair takes three bytes, so 33 pairs fill 99 of the 100 and the next letter needs two.
    // The cut falls just behind a blank, which must go as well.
    QString spaced;
    for (int i = 0; i < 100; ++i)
        spaced += u"\u00e4 "_s;
    const QString cut = FileName::safe(spaced, 150, 100);
    EXPECT_LE(Text::utf8Size(cut), 100);
    EXPECT_FALSE(cut.endsWith(u' '));

    Film film;
    film.title = cjk;
    // The work-file name adds 15 bytes, so the name may take at most 240 with its extension.
    const QString name = FileName::make(film, u"https://a.de/f.mp4"_s);
    EXPECT_TRUE(name.endsWith(u".mp4"_s));
    // Room for the hidden work-file names built around it.
    EXPECT_LE(Text::utf8Size(u"."_s + name + u".schreiben.mp4"_s), 255);
}

// The topic goes in front of the title unless the title already begins with it, in any case.
// General topics such as "Spielfilm" are left out, and an empty topic leaves no dash behind.
TEST(FileName, DownloadNames)
{
    const auto make = [](const char16_t *topic, const char16_t *title, const char *link, const char16_t *channel = u"ARD") {
        Film f;
        f.topic = QString::fromUtf16(topic);
        f.title = QString::fromUtf16(title);
        f.channel = QString::fromUtf16(channel);
        return FileName::make(f, QString::fromLatin1(link));
    };
    EXPECT_EQ(make(u"Tatort", u"Tatort: Der Fall", "https://a.de/f.mp4"), u"Tatort Der Fall.mp4"_s);
    EXPECT_EQ(make(u"Tatort", u"Der Fall", "https://a.de/f.mp4"), u"Tatort - Der Fall.mp4"_s);
    EXPECT_EQ(make(u"TATORT", u"tatort extra", "https://a.de/f.mp4"), u"tatort extra.mp4"_s);
    EXPECT_EQ(make(u"Spielfilm", u"Der Fall", "https://a.de/f.mp4"), u"Der Fall.mp4"_s);
    EXPECT_EQ(make(u"Kinofilme", u"Der Fall", "https://a.de/f.mp4"), u"Der Fall.mp4"_s);
    EXPECT_EQ(make(u"Das Fernsehspiel", u"Der Fall", "https://a.de/f.mp4"), u"Der Fall.mp4"_s);
    EXPECT_EQ(make(u"", u"Der Fall", "https://a.de/f.mp4"), u"Der Fall.mp4"_s);
    EXPECT_EQ(make(u"Feature Films", u"Nosferatu", "https://a.de/f.mp4", u"Internet Archive"), u"Nosferatu.mp4"_s);

    // The extension comes from the path of the link, in lower case, and falls back to mp4 when it
    // is missing, too long or holds anything but plain letters and digits. An encoded slash
    // therefore never reaches the name. A stream is named mp4 too, and a query is ignored, so
    // "f.m4v?x=1.avi" gives m4v.
    struct Ext {
        const char *link;
        const char16_t *name;
    } extensions[] = {
        {"https://a.de/f.webm", u"Der Fall.webm"},
        {"https://a.de/f.MP4", u"Der Fall.mp4"},
        {"https://a.de/f.mpeg4", u"Der Fall.mp4"},
        {"https://a.de/master.m3u8", u"Der Fall.mp4"},
        {"https://a.de/film", u"Der Fall.mp4"},
        {"https://a.de/f.m-v", u"Der Fall.mp4"},
        {"https://a.de/f.a%2Fb", u"Der Fall.mp4"},
        {"https://a.de/f.ä", u"Der Fall.mp4"},
        {"https://a.de/f.m4v?x=1.avi", u"Der Fall.m4v"},
        {"not a link", u"Der Fall.mp4"},
    };
    for (const auto &e : extensions)
        EXPECT_EQ(make(u"", u"Der Fall", e.link), QString::fromUtf16(e.name)) << e.link;
}
