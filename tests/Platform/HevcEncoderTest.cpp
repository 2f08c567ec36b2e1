#include "Platform/HevcEncoder.h"

#include "support/TestMedia.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace pelvanor::HevcEncoder {
// GoogleTest finds PrintTo by the namespace of its argument, so it has to stand beside Failure; in
// the anonymous namespace a failed comparison would not show the fault and its text.
void PrintTo(const Failure &f, std::ostream *os)
{
    *os << "{fault " << int(f.fault) << ", \"" << f.text.toStdString() << "\"}";
}
} // namespace pelvanor::HevcEncoder

namespace {

// Hands the default options to `change`, which alters them in place, so a test can state its one
// difference inside an expression. It yields options only; TestMedia::film makes the file from
// them. A local variable called film hides this helper.
TestMedia::FilmOptions film(const std::function<void(TestMedia::FilmOptions &)> &change)
{
    TestMedia::FilmOptions o;
    change(o);
    return o;
}

// The numbers expected below rest on 25 pictures a second: ten seconds make 250 pictures. The
// fastest preset keeps the tests short, as none of them judges how the picture looks.
HevcEncoder::Settings settings(qint64 bitRate = 200'000)
{
    HevcEncoder::Settings s;
    s.bitRate = bitRate;
    s.frameRate = 25;
    s.preset = u"ultrafast"_s;
    return s;
}

// ffprobe lists a cover as a video stream too, so the type alone is not enough: attached_pic has
// to agree with `cover`. A stream without that flag counts as not attached. With no match the
// object is empty, its values read as empty strings or 0, and the caller's expectations fail
// without a crash.
QJsonObject stream(const QJsonObject &probe, const QString &type, bool cover = false)
{
    for (const auto &value : probe.value("streams"_L1).toArray()) {
        const QJsonObject s = value.toObject();
        const bool attached = s.value("disposition"_L1).toObject().value("attached_pic"_L1).toInt() == 1;
        if (s.value("codec_type"_L1).toString() == type && attached == cover)
            return s;
    }
    return {};
}

// The MD5 of every packet of the file's first stream of `type` ("a", "s"), in order.
QByteArray packetHashes(const QString &file, const QString &type)
{
    QByteArray out;
    // Only the packets' contents are hashed, not their times or places in the file. Equal output
    // for source and target therefore means the packets were copied and not encoded anew.
    TestMedia::run(u"ffprobe"_s,
                   {u"-v"_s, u"error"_s, u"-select_streams"_s, type + u":0"_s, u"-show_data_hash"_s, u"MD5"_s,
                    u"-show_entries"_s, u"packet=data_hash"_s, u"-of"_s, u"csv=p=0"_s, file},
                   &out);
    return out;
}

// The key frames' times and the picture types of the file's picture, as ffprobe reads them.
struct Frames {
    QList<double> keys;
    QString types;
};
Frames frames(const QString &file)
{
    QByteArray out;
    // The capital V leaves out attached pictures, so a cover cannot be counted as a frame.
    TestMedia::run(u"ffprobe"_s,
                   {u"-v"_s, u"error"_s, u"-select_streams"_s, u"V:0"_s, u"-show_entries"_s,
                    u"frame=pts_time,key_frame,pict_type"_s, u"-of"_s, u"csv=p=0"_s, file},
                   &out);
    Frames f;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        // Drops the empty piece after the last line break. ffprobe prints the fields in its own
        // order, not in the order asked for: "1,4.000000,I" is a key frame at 4 seconds of type I.
        if (fields.size() < 3)
            continue;
        if (fields[0] == "1")
            f.keys.append(fields[1].toDouble());
        f.types += QString::fromLatin1(fields[2].left(1));
    }
    return f;
}

class HevcEncoderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString target() const { return dir.path() + u"/.Film.mp4.kleiner.mp4"_s; }
    // Settings that encode a film's halves at once, the later one waiting beside the new file.
    HevcEncoder::Settings inHalves() const
    {
        HevcEncoder::Settings s = settings();
        s.pieces = 2;
        s.spill = dir.path() + u"/..Film.mp4.kleiner.mp4.kleiner.mp4"_s;
        return s;
    }
};

} // namespace

TEST_F(HevcEncoderTest, WritesHvc1PictureAndCopiesSoundSubtitlesCoverRotationAndTags)
{
    TestMedia::FilmOptions o;
    o.subtitle = true;
    o.cover = true;
    o.rotation = 90;
    o.extra = {u"-metadata"_s, u"title=Die Nacht"_s, u"-metadata"_s, u"comment=Aus der Mediathek"_s};
    const QString film = TestMedia::film(o);

    ASSERT_EQ(HevcEncoder::encode(film, target(), settings()), std::nullopt);

    const QJsonObject probe = TestMedia::probe(target());
    const QJsonObject picture = stream(probe, u"video"_s);
    EXPECT_EQ(picture.value("codec_name"_L1).toString(), u"hevc"_s);
    EXPECT_EQ(picture.value("codec_tag_string"_L1).toString(), u"hvc1"_s);
    EXPECT_EQ(picture.value("pix_fmt"_L1).toString(), u"yuv420p"_s);
    EXPECT_EQ(picture.value("width"_L1).toInt(), 320);
    const auto rotation = [](const QJsonObject &s) {
        return s.value("side_data_list"_L1).toArray().first().toObject().value("rotation"_L1).toInt();
    };
    const int turned = rotation(stream(TestMedia::probe(film), u"video"_s));
    // The rotation read from the source is the reference, so the test need not know ffprobe's sign
    // for it. Were it 0, the next comparison would also pass for a target that had lost its
    // rotation.
    ASSERT_NE(turned, 0);
    EXPECT_EQ(rotation(picture), turned);

    const QJsonObject subtitle = stream(probe, u"subtitle"_s);
    EXPECT_EQ(subtitle.value("codec_name"_L1).toString(), u"mov_text"_s);
    EXPECT_EQ(subtitle.value("tags"_L1).toObject().value("language"_L1).toString(), u"deu"_s);
    // Asking for the attached picture proves that the cover is still a JPEG of its own and was not
    // encoded as a second film picture.
    EXPECT_EQ(stream(probe, u"video"_s, true).value("codec_name"_L1).toString(), u"mjpeg"_s);
    const QJsonObject tags = probe.value("format"_L1).toObject().value("tags"_L1).toObject();
    EXPECT_EQ(tags.value("title"_L1).toString(), u"Die Nacht"_s);
    EXPECT_EQ(tags.value("comment"_L1).toString(), u"Aus der Mediathek"_s);
    EXPECT_NEAR(TestMedia::duration(target()), TestMedia::duration(film), 0.1);

    const QByteArray sound = packetHashes(film, u"a"_s);
    // Two empty outputs would be equal as well, so the source must have sound before the
    // comparison says anything.
    ASSERT_FALSE(sound.isEmpty());
    EXPECT_EQ(packetHashes(target(), u"a"_s), sound);
    EXPECT_EQ(packetHashes(target(), u"s"_s), packetHashes(film, u"s"_s));
}

TEST_F(HevcEncoderTest, PlacesKeyFramesFourSecondsApartAndUsesBFrames)
{
    TestMedia::FilmOptions o;
    o.seconds = 10;
    o.width = 160;
    o.height = 90;
    o.sound = false;
    ASSERT_EQ(HevcEncoder::encode(TestMedia::film(o), target(), settings()), std::nullopt);

    const Frames f = frames(target());
    EXPECT_EQ(f.types.size(), 250);
    // Four seconds are 100 pictures, so key frames fall on pictures 0, 100 and 200; the next would
    // be at 12 seconds, past the end. The times are whole seconds, which is why the doubles can be
    // compared exactly.
    EXPECT_EQ(f.keys, (QList<double>{0, 4, 8}));
    EXPECT_TRUE(f.types.contains(u'B')) << f.types.toStdString();
}

TEST_F(HevcEncoderTest, WritesAQuickTimeMovieWhenAsked)
{
    HevcEncoder::Settings s = settings();
    // The target's name still ends in .mp4, so it is this setting and not the extension that has
    // to choose the container.
    s.quickTime = true;
    ASSERT_EQ(HevcEncoder::encode(TestMedia::film(film([](auto &o) { o.extension = u"mov"_s; })), target(), s),
              std::nullopt);
    const QJsonObject probe = TestMedia::probe(target());
    // Brands are four characters long, hence the two blanks after "qt".
    EXPECT_EQ(probe.value("format"_L1).toObject().value("tags"_L1).toObject().value("major_brand"_L1).toString(),
              u"qt  "_s);
    EXPECT_EQ(stream(probe, u"video"_s).value("codec_tag_string"_L1).toString(), u"hvc1"_s);
    EXPECT_EQ(stream(probe, u"audio"_s).value("codec_name"_L1).toString(), u"aac"_s);
}

TEST_F(HevcEncoderTest, TurnsOtherPixelFormatsIntoPlain420)
{
    TestMedia::FilmOptions o;
    o.sound = false;
    o.extra = {u"-pix_fmt:v:0"_s, u"yuv444p"_s};
    const QString film = TestMedia::film(o);
    // Makes sure the source really is 4:4:4; otherwise the last line would pass without any
    // conversion.
    ASSERT_EQ(stream(TestMedia::probe(film), u"video"_s).value("pix_fmt"_L1).toString(), u"yuv444p"_s);
    ASSERT_EQ(HevcEncoder::encode(film, target(), settings()), std::nullopt);
    EXPECT_EQ(stream(TestMedia::probe(target()), u"video"_s).value("pix_fmt"_L1).toString(), u"yuv420p"_s);
}

TEST_F(HevcEncoderTest, ReportsEachPicturesTimeFromTheStart)
{
    QList<double> seen;
    ASSERT_EQ(HevcEncoder::encode(TestMedia::film(film([](auto &o) { o.sound = false; })), target(), settings(), {},
                                  [&](double s) { seen.append(s); }),
              std::nullopt);
    // Has to stop the test on a wrong count, since first() and last() need a list that is not
    // empty.
    ASSERT_EQ(seen.size(), 50);
    EXPECT_DOUBLE_EQ(seen.first(), 0);
    // The 50th picture begins 49 / 25 = 1.96 seconds in: the reports give the start of a picture,
    // not its end.
    EXPECT_NEAR(seen.last(), 1.96, 1e-6);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(HevcEncoderTest, StopsBetweenPicturesWhenCancelled)
{
    CancelToken cancel;
    int reports = 0;
    const auto failure = HevcEncoder::encode(TestMedia::film(), target(), settings(), cancel, [&](double) {
        // Cancels from within the report of the third picture, while encode is still running. The
        // count must then stay at 3, so no fourth picture is reported before encode returns.
        if (++reports == 3)
            cancel.cancel();
    });
    EXPECT_EQ(failure, (HevcEncoder::Failure{HevcEncoder::Fault::Cancelled, {}}));
    EXPECT_EQ(reports, 3);
}

TEST_F(HevcEncoderTest, TellsWhatKeepsItFromStarting)
{
    const QString text = dir.path() + u"/kein Film.mp4"_s;
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Das ist kein Film, nur Text.");
    f.close();
    // Keeps only the fault and drops the text, for the cases where the wording is not part of the
    // test.
    const auto fault = [&](const QString &film, const QString &to) {
        const auto failure = HevcEncoder::encode(film, to, settings());
        return failure ? std::optional(failure->fault) : std::nullopt;
    };
    EXPECT_EQ(fault(text, target()), HevcEncoder::Fault::CannotRead);
    EXPECT_EQ(HevcEncoder::encode(dir.path() + u"/fehlt.mp4"_s, target(), settings()),
              (HevcEncoder::Failure{HevcEncoder::Fault::CannotRead, u"Die Datei oder der Ordner existiert nicht."_s}));
    const QString sound = TestMedia::film(film([](auto &o) {
        o.extension = u"m4a"_s;
        // Without a video codec the film has sound only: it can be opened, but holds nothing to
        // encode.
        o.videoCodec.clear();
    }));
    EXPECT_EQ(fault(sound, target()), HevcEncoder::Fault::NoPicture);
    EXPECT_FALSE(QFile::exists(target()));
    // Here the film is good and the target's folder is missing. The text is the same as for a
    // missing film, so only the fault tells the two apart.
    EXPECT_EQ(HevcEncoder::encode(TestMedia::film(), dir.path() + u"/fehlt/.Film.mp4.kleiner.mp4"_s, settings()),
              (HevcEncoder::Failure{HevcEncoder::Fault::CannotWrite, u"Die Datei oder der Ordner existiert nicht."_s}));
}

TEST_F(HevcEncoderTest, ReadsNamesWithAColonAsFiles)
{
    // FFmpeg can take what stands before a colon for the name of a protocol, so source and target
    // both carry one.
    const QString film = dir.path() + u"/Tatort: Die Nacht.mp4"_s;
    ASSERT_TRUE(TestMedia::copyFilm(film));
    EXPECT_EQ(HevcEncoder::encode(film, dir.path() + u"/.Tatort: Die Nacht.mp4.kleiner.mp4"_s, settings()),
              std::nullopt);
}

namespace {

// The decoding times of the file's picture packets, in the stream's ticks.
QList<qint64> decodingTimes(const QString &file)
{
    QByteArray out;
    TestMedia::run(u"ffprobe"_s,
                   {u"-v"_s, u"error"_s, u"-select_streams"_s, u"V:0"_s, u"-show_entries"_s, u"packet=dts"_s, u"-of"_s,
                    u"csv=p=0"_s, file},
                   &out);
    QList<qint64> times;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.trimmed().isEmpty())
            times.append(line.trimmed().toLongLong());
    }
    return times;
}

// A film with a key frame every second, so that it can be cut in the middle.
TestMedia::FilmOptions halvable()
{
    TestMedia::FilmOptions o;
    o.seconds = 12;
    o.width = 160;
    o.height = 90;
    o.extra = {u"-g"_s, u"25"_s};
    return o;
}

} // namespace

TEST_F(HevcEncoderTest, EncodesTheHalvesAtOnceIntoOneCleanPicture)
{
    const QString film = TestMedia::film(halvable());
    const HevcEncoder::Settings s = inHalves();
    bool spilled = false;
    QList<double> seen;
    ASSERT_EQ(HevcEncoder::encode(film, target(), s, {},
                                  [&](double at) {
                                      spilled = spilled || QFile::exists(s.spill);
                                      seen.append(at);
                                  }),
              std::nullopt);
    EXPECT_TRUE(spilled);
    EXPECT_FALSE(QFile::exists(s.spill));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_NEAR(seen.last(), 11.96, 1e-6);

    QByteArray errors;
    TestMedia::run(u"/bin/sh"_s, {u"-c"_s, u"ffmpeg -nostdin -v error -i \"$0\" -f null - 2>&1"_s, target()},
                   &errors);
    EXPECT_EQ(errors, QByteArray());
    const Frames f = frames(target());
    EXPECT_EQ(f.types.size(), 300);
    // The later half starts with a key frame of its own, at one of the film's.
    EXPECT_GT(f.keys.size(), 3);
    EXPECT_NEAR(TestMedia::duration(target()), TestMedia::duration(film), 0.05);
    const QList<qint64> dts = decodingTimes(target());
    EXPECT_EQ(dts.size(), 300);
    EXPECT_EQ(std::adjacent_find(dts.begin(), dts.end(), std::greater_equal<>()), dts.end());
    EXPECT_EQ(packetHashes(target(), u"a"_s), packetHashes(film, u"a"_s));
}

TEST_F(HevcEncoderTest, LeavesNoWorkFileWhenCancelledInHalves)
{
    const HevcEncoder::Settings s = inHalves();
    CancelToken cancel;
    bool spilled = false;
    const auto failure = HevcEncoder::encode(TestMedia::film(halvable()), target(), s, cancel, [&](double at) {
        spilled = spilled || QFile::exists(s.spill);
        if (at > 3)
            cancel.cancel();
    });
    EXPECT_EQ(failure, (HevcEncoder::Failure{HevcEncoder::Fault::Cancelled, {}}));
    EXPECT_TRUE(spilled);
    EXPECT_FALSE(QFile::exists(s.spill));
}
