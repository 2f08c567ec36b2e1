/*
 * Opens generated films with Media::open and compares the tracks, length, cover, languages and
 * rotation it reports with what the film was made from. The parameterised test runs one set of
 * checks over several containers, with the expected values in a Shape; the others vary only the
 * codec tag or the rotation, or pass paths that hold no film. Media::open returns nothing on
 * failure, so the result is asserted before it is used.
 */
#include "Platform/Media.h"

#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Media::Kind;

namespace {

// Pairs the options for making a film with what Media::open should find in it. `video` does not
// count the cover, which has its own flag. The two subtitle strings are looked at only if
// `subtitles` is above 0.
struct Shape {
    const char *name;
    TestMedia::FilmOptions options;
    int video, audio, subtitles;
    bool cover;
    const char *subtitleCodec;
    const char *subtitleLanguage; // ffmpeg's mov muxer keeps none
};

class MediaShapes : public ::testing::TestWithParam<Shape> {};

TestMedia::FilmOptions with(QString extension, bool subtitle, bool cover)
{
    TestMedia::FilmOptions o;
    o.extension = std::move(extension);
    o.subtitle = subtitle;
    o.cover = cover;
    return o;
}

// An empty video codec leaves the picture out, which gives the case with no video track at all.
TestMedia::FilmOptions soundOnly()
{
    TestMedia::FilmOptions o;
    o.extension = u"m4a"_s;
    o.videoCodec.clear();
    return o;
}

} // namespace

TEST_P(MediaShapes, TracksByKindWithoutTheCover)
{
    const Shape &s = GetParam();
    const auto asset = Media::open(TestMedia::film(s.options));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->count(Kind::video), s.video);
    EXPECT_EQ(asset->count(Kind::audio), s.audio);
    EXPECT_EQ(asset->count(Kind::subtitle), s.subtitles);
    ASSERT_TRUE(asset->seconds);
    EXPECT_NEAR(*asset->seconds, 2.0, 0.2);
    EXPECT_EQ(!asset->cover.isEmpty(), s.cover);
    if (s.cover) {
        // FF D8 are the two bytes each JPEG starts with.
        EXPECT_TRUE(asset->cover.startsWith("\xff\xd8")); // a JPEG
    }
    // Without a video track there is no first one to look into, so these checks depend on the
    // expected count.
    if (s.video > 0) {
        const auto picture = asset->first(Kind::video);
        EXPECT_EQ(picture->codec, AV_CODEC_ID_H264);
        EXPECT_EQ(picture->codecName, u"h264"_s);
        EXPECT_EQ(picture->width, 320);
        EXPECT_EQ(picture->height, 180);
        EXPECT_DOUBLE_EQ(picture->frameRate, 25.0);
        EXPECT_FALSE(picture->isHevc());
    }
    if (s.subtitles > 0) {
        const auto subtitle = asset->first(Kind::subtitle);
        EXPECT_EQ(subtitle->codecName, QString::fromLatin1(s.subtitleCodec));
        EXPECT_EQ(subtitle->language, QString::fromLatin1(s.subtitleLanguage));
    }
    const auto sound = asset->first(Kind::audio);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->codec, AV_CODEC_ID_AAC);
    // FFmpeg's format name for this family lists mov, mp4 and m4a together, so MOV and sound-only
    // files are checked too. Matroska is left out, as its tracks need not state a bit rate.
    if (asset->format.contains(u"mp4")) {
        EXPECT_GT(sound->bitRate, 0);
    }
    EXPECT_EQ(sound->language, QString()); // "und" is no language
}

INSTANTIATE_TEST_SUITE_P(
    Files, MediaShapes,
    ::testing::Values(Shape{"Mp4WithSubtitleAndCover", with(u"mp4"_s, true, true), 1, 1, 1, true, "mov_text", "deu"},
                      Shape{"M4vPlain", with(u"m4v"_s, false, false), 1, 1, 0, false, "", ""},
                      Shape{"UpperCaseMp4WithCover", with(u"MP4"_s, false, true), 1, 1, 0, true, "", ""},
                      Shape{"MovWithSubtitle", with(u"mov"_s, true, false), 1, 1, 1, false, "mov_text", ""},
                      Shape{"MkvWithSubtitleAndCover", with(u"mkv"_s, true, true), 1, 1, 1, true, "subrip", "deu"},
                      Shape{"SoundOnly", soundOnly(), 0, 1, 0, false, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Media, HevcIsKnownByItsCodecWhateverItsTag)
{
    // Both tags mark HEVC in MP4 and differ in where the parameter sets may be kept, so code that
    // asks for the tag alone would miss one of them.
    for (const QString &tag : {u"hvc1"_s, u"hev1"_s}) {
        TestMedia::FilmOptions o;
        o.videoCodec = u"hevc"_s;
        o.videoTag = tag;
        const auto asset = Media::open(TestMedia::film(o));
        ASSERT_TRUE(asset);
        const auto picture = asset->first(Kind::video);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->isHevc()) << tag.toStdString();
        EXPECT_EQ(picture->codecTag, tag);
    }
}

TEST(Media, RotationIsCounterClockwiseDegreesAsFfprobeShowsIt)
{
    for (const int degrees : {0, 90, 180, 270}) {
        TestMedia::FilmOptions o;
        o.rotation = degrees;
        const auto asset = Media::open(TestMedia::film(o));
        ASSERT_TRUE(asset);
        const auto picture = asset->first(Kind::video);
        EXPECT_EQ(picture->rotation, degrees);
        // An unturned film has no matrix at all, so code using displayMatrix must expect it to be
        // missing.
        EXPECT_EQ(picture->displayMatrix.has_value(), degrees != 0);
        EXPECT_EQ(picture->width, 320); // the stored size, not the shown one
    }
}

TEST(Media, UnreadableFilesGiveNothing)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(u"Film.mp4"_s);
    // The name promises an MP4 but the content is plain text, so the extension alone must not be
    // enough. A missing file, a directory and an empty path follow.
    ASSERT_TRUE(writeFile(text, "kein Film"));
    EXPECT_FALSE(Media::open(text));
    EXPECT_FALSE(Media::open(dir.filePath(u"fehlt.mp4"_s)));
    EXPECT_FALSE(Media::open(dir.path()));
    EXPECT_FALSE(Media::open(QString()));
}
