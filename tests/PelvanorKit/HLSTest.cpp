/*
 * Checks how the text of a master playlist becomes a choice of picture, sound and subtitle
 * addresses, and how a media playlist yields one file address or a total duration. Playlists are
 * joined from short tag lines in code or read from the "hls" fixtures, and go to the tested
 * functions as plain text, together with the address they are resolved against. Most tests walk a
 * table of named cases and print the name on a mismatch. No server is involved, and the only
 * shared data is a constant base address.
 */
#include "PelvanorKit/HLS.h"

#include "support/QtPrinters.h"
#include "support/ServiceTest.h"

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

QString playlist(const char *name)
{
    return QString::fromUtf8(test::fixture("hls", name));
}

const QUrl base(u"https://media.example/film/master.m3u8"_s);

// Builds the two lines that belong together, the tag and the address on the line after it. Both
// end in a line feed, so results can be joined with + to form a longer master.
QString variant(const QString &attrs, const QString &uri)
{
    return u"#EXT-X-STREAM-INF:"_s + attrs + u'\n' + uri + u'\n';
}

// Turns a missing choice into "none", so that tables can hold both outcomes as one string. A real
// address can't be confused with it, as it would start with its scheme.
QString pictureOf(const QString &master, int maxHeight)
{
    const auto choice = HLS::choose(master, base, maxHeight);
    return choice ? choice->picture.toString() : u"none"_s;
}

} // namespace

// The line is split at its first colon, then at commas outside quotes. For `#X: A = 1 , B="x" `
// the name " A " is trimmed to "A" while its value stays " 1 ", and B loses its quotes but keeps
// the blank behind them, giving "x ".
TEST(HLS, Attributes)
{
    using Map = QMap<QString, QString>;
    // QString compares null and empty as equal, so the rows with QString() accept either for a
    // missing value or name.
    struct Case {
        const char *name;
        QString line;
        Map expected;
    } cases[] = {
        {"quoted commas stay in the value", uR"(#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS="avc1.77.30, mp4a.40.2")"_s,
         Map{{u"BANDWIDTH"_s, u"1"_s}, {u"CODECS"_s, u"avc1.77.30, mp4a.40.2"_s}}},
        {"no colon", u"#EXTM3U"_s, Map{}},
        {"names trimmed, values not", u"#X: A = 1 , B=\"x\" "_s, Map{{u"A"_s, u" 1 "_s}, {u"B"_s, u"x "_s}}},
        {"a later name replaces", u"#X:A=1,A=2"_s, Map{{u"A"_s, u"2"_s}}},
        {"a last pair without equals sign", u"#X:A=1,FLAG"_s, Map{{u"A"_s, u"1"_s}, {u"FLAG"_s, QString()}}},
        {"an empty name before a comma", u"#X:=v,B=2"_s, Map{{QString(), u"v"_s}, {u"B"_s, u"2"_s}}},
        {"quotes in a name are kept", u"#X:\"A\"=1"_s, Map{{u"\"A\""_s, u"1"_s}}},
        {"only the first colon splits", u"#X:URI=\"https://h/a.m3u8\""_s, Map{{u"URI"_s, u"https://h/a.m3u8"_s}}},
        {"case kept", u"#X:type=audio"_s, Map{{u"type"_s, u"audio"_s}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HLS::attributes(c.line), c.expected) << c.name;
}

// The tallest variant no higher than maxHeight wins, the earlier one on a tie, and the lowest if
// none fits. AVC variants, where there are some, go before others. With the ladder and a limit of
// 1000, the heights 360, 540 and 720 fit, and 720a is taken because it stands before 720b.
TEST(HLS, PictureVariantByHeight)
{
    // The two 720 entries have bandwidths 100 and 9000, the smaller one first. A choice that
    // looked at bandwidth would return 720b and fail two rows.
    const QString ladder = u"#EXTM3U\n"_s + variant(u"BANDWIDTH=900,RESOLUTION=640x360"_s, u"360.m3u8"_s)
        + variant(u"BANDWIDTH=1800,RESOLUTION=960x540"_s, u"540.m3u8"_s)
        + variant(u"BANDWIDTH=100,RESOLUTION=1280x720"_s, u"720a.m3u8"_s)
        + variant(u"BANDWIDTH=9000,RESOLUTION=1280x720"_s, u"720b.m3u8"_s)
        + variant(u"BANDWIDTH=6000,RESOLUTION=1920x1080"_s, u"1080.m3u8"_s);
    // Both heights fit a limit of 1080, so only the codec can make the 540 entry win over the 720
    // one.
    const QString mixed = variant(u"RESOLUTION=1280x720,CODECS=\"hev1.1.6.L93.B0\""_s, u"hevc.m3u8"_s)
        + variant(u"RESOLUTION=960x540,CODECS=\"avc1.4d401f,mp4a.40.2\""_s, u"avc.m3u8"_s);
    // With no AVC entry to prefer, the codec must not rule out everything: the taller 1080 entry
    // is expected.
    const QString hevcOnly = variant(u"RESOLUTION=1280x720,CODECS=\"hvc1.2.4\""_s, u"720.m3u8"_s)
        + variant(u"RESOLUTION=1920x1080,CODECS=\"hvc1.2.4\""_s, u"1080.m3u8"_s);
    // A missing RESOLUTION counts as height 0. At a limit of 100 only that entry fits, and at 720
    // both fit and 360 is taller.
    const QString noResolution = variant(u"BANDWIDTH=1"_s, u"unknown.m3u8"_s)
        + variant(u"RESOLUTION=640x360"_s, u"360.m3u8"_s);
    const QString sd = variant(u"RESOLUTION=640x360"_s, u"360.m3u8"_s);
    // 4294967296 is 2^32, whose lower 32 bits are all zero. Cut to 32 bits it would pass as height
    // 0, fit the limit of 200 and win over the 360 entry.
    const QString huge32 = variant(u"RESOLUTION=1x4294967296"_s, u"huge.m3u8"_s);
    // This number is above 2^64, so even a 64-bit conversion fails. Taking the failed result as 0
    // would make the entry fit every limit.
    const QString huge64 = variant(u"RESOLUTION=1x99999999999999999999999"_s, u"huge.m3u8"_s);
    // maxHeight is inclusive: a limit of 720 accepts a variant of exactly 720. picture holds the
    // resolved address, or "none" where no choice is expected.
    struct Case {
        const char *name;
        QString master;
        int maxHeight;
        QString picture;
    } cases[] = {
        {"tallest that fits", ladder, 720, u"https://media.example/film/720a.m3u8"_s},
        {"equal heights: the earlier, whatever the bandwidth", ladder, 1000, u"https://media.example/film/720a.m3u8"_s},
        {"none fits: the lowest", ladder, 200, u"https://media.example/film/360.m3u8"_s},
        {"AVC before a taller HEVC variant", mixed, 1080, u"https://media.example/film/avc.m3u8"_s},
        {"without AVC, by height alone", hevcOnly, 1080, u"https://media.example/film/1080.m3u8"_s},
        {"no resolution is height 0", noResolution, 100, u"https://media.example/film/unknown.m3u8"_s},
        {"height 0 loses to a taller fitting one", noResolution, 720, u"https://media.example/film/360.m3u8"_s},
        {"no variant", u"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\"\n"_s, 720, u"none"_s},
        {"a media playlist is no master", u"#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg1.ts\n#EXT-X-ENDLIST\n"_s, 720,
         u"none"_s},
        {"variant tag as the last line", u"#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=1x1"_s, 720, u"none"_s},
        {"a resolution that is no number", variant(u"RESOLUTION=wide"_s, u"w.m3u8"_s), 0,
         u"https://media.example/film/w.m3u8"_s},
        // Heights beyond the integer types are far too tall, not 0: none fits, the lowest is taken.
        {"a height beyond 32 bits", huge32 + sd, 200, u"https://media.example/film/360.m3u8"_s},
        {"a height beyond 64 bits", huge64 + sd, 200, u"https://media.example/film/360.m3u8"_s},
        {"a huge height beside a fitting one", huge64 + sd, 720, u"https://media.example/film/360.m3u8"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pictureOf(c.master, c.maxHeight), c.picture) << c.name;
}

// The three entries cover the ways an address can relate to the master: a relative path climbing
// out of film/, a complete address, and a path from the host's root. The height limit selects each
// in turn.
TEST(HLS, AddressesResolveAgainstTheMaster)
{
    const QString master = variant(u"RESOLUTION=640x360"_s, u"../other/360.m3u8"_s)
        + variant(u"RESOLUTION=1280x720"_s, u"https://cdn.example/720.m3u8?sig=a%2Bb"_s)
        + variant(u"RESOLUTION=1920x1080"_s, u"/root/1080.m3u8"_s);
    EXPECT_EQ(pictureOf(master, 360), u"https://media.example/other/360.m3u8"_s);
    // The query must keep %2B as written. Decoded to a bare plus it could be read as a blank, and
    // the signature would no longer match.
    EXPECT_EQ(pictureOf(master, 720), u"https://cdn.example/720.m3u8?sig=a%2Bb"_s);
    EXPECT_EQ(pictureOf(master, 1080), u"https://media.example/root/1080.m3u8"_s);
}

// The first rendition of a type with a URI is held until one with DEFAULT=YES replaces it, so the
// last default wins: a1 then a2, both default, gives a2. Forced subtitles are passed over even
// when marked as default. The languages belong to the renditions finally chosen, not to the first
// or last ones read.
TEST(HLS, SoundAndSubtitleRenditions)
{
    // Every master needs a picture variant, since without one there is no choice at all and the
    // renditions could not be looked at.
    const QString picture = variant(u"RESOLUTION=1280x720"_s, u"v.m3u8"_s);
    const auto media = [](const QString &attrs) { return u"#EXT-X-MEDIA:"_s + attrs + u'\n'; };
    struct Case {
        const char *name;
        QString renditions;
        QString sound;
        QString subtitles;
        QString language;
        // Rows that leave out this last value expect "und", which is the result both for no sound
        // and for sound without a LANGUAGE.
        QString soundLanguage = u"und"_s;
    } cases[] = {
        {"none", QString(), u"-"_s, u"-"_s, u"und"_s},
        {"a default after a plain one", media(u"TYPE=AUDIO,URI=\"a1.m3u8\""_s) + media(u"TYPE=AUDIO,DEFAULT=YES,URI=\"a2.m3u8\""_s),
         u"a2"_s, u"-"_s, u"und"_s},
        {"a default before a plain one", media(u"TYPE=AUDIO,DEFAULT=YES,URI=\"a1.m3u8\""_s) + media(u"TYPE=AUDIO,URI=\"a2.m3u8\""_s),
         u"a1"_s, u"-"_s, u"und"_s},
        {"two plain ones: the first", media(u"TYPE=AUDIO,URI=\"a1.m3u8\""_s) + media(u"TYPE=AUDIO,DEFAULT=NO,URI=\"a2.m3u8\""_s),
         u"a1"_s, u"-"_s, u"und"_s},
        {"two defaults: the last", media(u"TYPE=AUDIO,DEFAULT=YES,URI=\"a1.m3u8\""_s) + media(u"TYPE=AUDIO,DEFAULT=YES,URI=\"a2.m3u8\""_s),
         u"a2"_s, u"-"_s, u"und"_s},
        {"sound without URI", media(u"TYPE=AUDIO,DEFAULT=YES,GROUP-ID=\"aac\""_s), u"-"_s, u"-"_s, u"und"_s},
        {"DEFAULT is exactly YES", media(u"TYPE=AUDIO,URI=\"a1.m3u8\""_s) + media(u"TYPE=AUDIO,DEFAULT=yes,URI=\"a2.m3u8\""_s),
         u"a1"_s, u"-"_s, u"und"_s},
        {"forced subtitles never", media(u"TYPE=SUBTITLES,LANGUAGE=\"de\",DEFAULT=YES,FORCED=YES,URI=\"s1.m3u8\""_s),
         u"-"_s, u"-"_s, u"und"_s},
        {"German subtitles", media(u"TYPE=SUBTITLES,LANGUAGE=\"de\",URI=\"s1.m3u8\""_s), u"-"_s, u"s1"_s, u"deu"_s},
        {"three-letter German", media(u"TYPE=SUBTITLES,LANGUAGE=\"deu\",URI=\"s1.m3u8\""_s), u"-"_s, u"s1"_s, u"deu"_s},
        {"region and case", media(u"TYPE=SUBTITLES,LANGUAGE=\"DE-de\",URI=\"s1.m3u8\""_s), u"-"_s, u"s1"_s, u"deu"_s},
        {"unknown language", media(u"TYPE=SUBTITLES,LANGUAGE=\"nl\",URI=\"s1.m3u8\""_s), u"-"_s, u"s1"_s, u"und"_s},
        {"no language", media(u"TYPE=SUBTITLES,URI=\"s1.m3u8\""_s), u"-"_s, u"s1"_s, u"und"_s},
        {"the language follows the chosen subtitles",
         media(u"TYPE=SUBTITLES,LANGUAGE=\"fr\",URI=\"s1.m3u8\""_s) + media(u"TYPE=SUBTITLES,LANGUAGE=\"en\",URI=\"s2.m3u8\""_s)
             + media(u"TYPE=SUBTITLES,LANGUAGE=\"pl\",DEFAULT=YES,URI=\"s3.m3u8\""_s),
         u"-"_s, u"s3"_s, u"pol"_s},
        {"the sound's language follows the chosen sound",
         media(u"TYPE=AUDIO,LANGUAGE=\"fr\",URI=\"a1.m3u8\""_s) + media(u"TYPE=AUDIO,LANGUAGE=\"de\",DEFAULT=YES,URI=\"a2.m3u8\""_s)
             + media(u"TYPE=AUDIO,LANGUAGE=\"en\",URI=\"a3.m3u8\""_s),
         u"a2"_s, u"-"_s, u"und"_s, u"deu"_s},
        {"sound of an unknown language", media(u"TYPE=AUDIO,LANGUAGE=\"qad\",URI=\"a1.m3u8\""_s), u"a1"_s, u"-"_s,
         u"und"_s, u"und"_s},
        {"other types are ignored", media(u"TYPE=CLOSED-CAPTIONS,INSTREAM-ID=\"CC1\",URI=\"c.m3u8\""_s)
             + media(u"TYPE=VIDEO,URI=\"v2.m3u8\""_s), u"-"_s, u"-"_s, u"und"_s},
    };
    // Cuts the five characters of ".m3u8", so "a2.m3u8" reads "a2" in the table. chopped() needs a
    // name at least that long, which the addresses in the table have. A missing address reads "-".
    const auto name = [](const std::optional<QUrl> &url) {
        return url ? url->fileName().chopped(5) : u"-"_s;
    };
    for (const auto &c : cases) {
        const auto choice = HLS::choose(c.renditions + picture, base, 720);
        // ASSERT leaves the test here, because the lines below dereference the choice and an empty
        // optional must not be read.
        ASSERT_TRUE(choice) << c.name;
        EXPECT_EQ(name(choice->sound), c.sound) << c.name;
        EXPECT_EQ(name(choice->subtitles), c.subtitles) << c.name;
        EXPECT_EQ(choice->subtitleLanguage, c.language) << c.name;
        EXPECT_EQ(choice->soundLanguage, c.soundLanguage) << c.name;
    }
}

TEST(HLS, BroadcasterMasters)
{
    // Blanks in CODECS, unknown attributes, variants out of order and repeated, an audio-only
    // variant, an I-frame playlist and an absolute address on another host.
    const QString ard = playlist("master-ard.m3u8");
    const QUrl ardBase(u"https://ard.example/hls/film/master.m3u8"_s);
    // The chosen entry is on another host, so the master's own address contributes nothing, and
    // the query must arrive unchanged.
    EXPECT_EQ(HLS::choose(ard, ardBase, 720)->picture.toString(),
              u"https://cdn.other-host.example/i/film/720/index.m3u8?token=a%2Bb&exp=1"_s);
    EXPECT_EQ(HLS::choose(ard, ardBase, 1080)->picture.toString(), u"https://ard.example/hls/film/1080/index.m3u8"_s);
    EXPECT_EQ(HLS::choose(ard, ardBase, 540)->picture.toString(), u"https://ard.example/hls/shared/540/index.m3u8"_s);
    // Nothing is as low as 100, so the lowest picture is taken.
    EXPECT_EQ(HLS::choose(ard, ardBase, 100)->picture.toString(), u"https://ard.example/hls/film/360/index.m3u8"_s);
    // The audio-only variant listed among the pictures does not become a separate sound track.
    EXPECT_FALSE(HLS::choose(ard, ardBase, 720)->sound);

    // CR LF lines, renditions after the variants, an HEVC variant on top, forced and accessible
    // subtitles, an audio-described sound track.
    const auto arte = HLS::choose(playlist("master-arte.m3u8"), QUrl(u"https://arte.example/a/master.m3u8"_s), 1080);
    ASSERT_TRUE(arte);
    // The order is picture, sound, subtitles, then the two languages. The picture is the 720 one
    // despite the limit of 1080, because the HEVC variant on top gives way to AVC.
    const HLS::Choice expected{QUrl(u"https://arte.example/a/v720.m3u8"_s), QUrl(u"https://arte.example/a/audio_de.m3u8"_s),
                               QUrl(u"https://arte.example/a/subs_de.m3u8"_s), u"deu"_s, u"deu"_s};
    EXPECT_EQ(*arte, expected);
}

// An address counts only if its scheme is http or https and it names a host. Entries that fail
// this are dropped before heights are compared, so a lower variant can still be chosen; if none is
// left, there is no choice.
TEST(HLS, OnlyWebAddressesReachFfmpeg)
{
    const auto hostile = HLS::choose(playlist("master-hostile.m3u8"), base, 1080);
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->picture.toString(), u"https://media.example/film/360.m3u8"_s);
    EXPECT_EQ(hostile->sound, QUrl(u"https://media.example/film/audio.m3u8"_s));
    EXPECT_FALSE(hostile->subtitles);
    // Without subtitles the language goes back to "und" and does not keep that of a dropped entry.
    EXPECT_EQ(hostile->subtitleLanguage, u"und"_s);

    // Relative addresses of a master that is no web address are no web addresses either.
    EXPECT_FALSE(HLS::choose(variant(u"RESOLUTION=1x1"_s, u"v.m3u8"_s), QUrl(u"file:///tmp/master.m3u8"_s), 720));
    EXPECT_FALSE(HLS::choose(variant(u"RESOLUTION=1x1"_s, u"   "_s), base, 720)); // a blank line is no address
    // Schemes are compared without regard to case, and QUrl writes them in lower case.
    EXPECT_EQ(pictureOf(variant(u"RESOLUTION=1x1"_s, u"HTTP://cdn.example/v.m3u8"_s), 720), u"http://cdn.example/v.m3u8"_s);
    // A web scheme without a host is no address, wherever the rest of it points.
    for (const QString &hostless : {u"https:#/cdn.other-host.example/v.m3u8"_s, u"https:/cdn.example/v.m3u8"_s,
                                    u"http:v.m3u8"_s, u"https://"_s}) {
        // The hostless entry would win by height, 1080 against 360, if it took part. In
        // "https:#/…" all that follows the # is a fragment, and "http:v.m3u8" has only a path, so
        // QUrl reports no host for either.
        EXPECT_EQ(pictureOf(variant(u"RESOLUTION=1920x1080"_s, hostless) + variant(u"RESOLUTION=640x360"_s, u"360.m3u8"_s), 1080),
                  u"https://media.example/film/360.m3u8"_s)
            << qPrintable(hostless);
    }
}

// A result needs byte ranges and one common web address for all segments. The same address used
// twice without ranges is not enough, and neither are ranges of two different files.
TEST(HLS, SingleFileOfByteRanges)
{
    const QUrl mediaBase(u"https://srf.example/vod/film/index.m3u8"_s);
    EXPECT_EQ(HLS::singleFile(playlist("media-byterange.m3u8"), mediaBase), QUrl(u"https://srf.example/vod/film/film.mp4"_s));

    const QString head = u"#EXTM3U\n#EXTINF:10,\n"_s;
    struct Case {
        const char *name;
        QString text;
        // Tells only whether an address comes back. The address itself is compared once, with the
        // fixture above.
        bool found;
    } cases[] = {
        {"two files", head + u"#EXT-X-BYTERANGE:10@0\na.mp4\n#EXT-X-BYTERANGE:10@10\nb.mp4\n"_s, false},
        {"no byte ranges", head + u"a.ts\n#EXTINF:10,\na.ts\n"_s, false},
        {"no file", head + u"#EXT-X-BYTERANGE:10@0\n"_s, false},
        {"a local file", head + u"#EXT-X-BYTERANGE:10@0\nfile:///etc/passwd\n"_s, false},
        {"an absolute web file", head + u"#EXT-X-BYTERANGE:10@0\nhttps://cdn.example/f.mp4\n"_s, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HLS::singleFile(c.text, mediaBase).has_value(), c.found) << c.name;
}

// Only a playlist closed by EXT-X-ENDLIST has a duration. One unreadable EXTINF voids the whole
// sum, so "2" followed by "N/A" gives nothing and not 2, and a closed playlist without segments
// gives nothing and not 0.
TEST(HLS, DurationOfFinishedPlaylists)
{
    struct Case {
        const char *name;
        QString text;
        // The sums in the table, 3.5 and 20, are exact in binary, so comparing doubles with == is
        // reliable here.
        std::optional<double> seconds;
    } cases[] = {
        {"durations summed", u"#EXTM3U\n#EXTINF:2.000000,\na.ts\n#EXTINF:1.5,title\nb.ts\n#EXT-X-ENDLIST\n"_s, 3.5},
        {"whole seconds, CR LF", u"#EXTM3U\r\n#EXTINF:10,\r\na.ts\r\n#EXTINF:10\r\nb.ts\r\n#EXT-X-ENDLIST\r\n"_s, 20.0},
        {"a live playlist may grow", u"#EXTM3U\n#EXTINF:2,\na.ts\n"_s, std::nullopt},
        {"a duration that does not read", u"#EXTM3U\n#EXTINF:2,\na.ts\n#EXTINF:N/A,\nb.ts\n#EXT-X-ENDLIST\n"_s, std::nullopt},
        {"no segments", u"#EXTM3U\n#EXT-X-ENDLIST\n"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HLS::duration(c.text), c.seconds) << c.name;
    // 24.2 has no exact binary form, so the sum is compared with a tolerance. A missing duration
    // becomes 0 and fails as well.
    EXPECT_NEAR(HLS::duration(playlist("media-byterange.m3u8")).value_or(0), 24.2, 1e-9);
}
