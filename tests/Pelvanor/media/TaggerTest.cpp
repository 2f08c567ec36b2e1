/*
 * Checks the writing of tags into film files, from the list of items made out of a TagInfo to the
 * finished film on disk. Each run of the tagger writes a work copy beside the film, compares it
 * with the original and then lets it take the film's name; the tests look at the outcome, the
 * film's bytes, the requests made and any work file left over. Posters and pages come from a local
 * server, and ffprobe gives a second opinion on the tags. Exporters passed in by a test stand in
 * for the writing step to bring about its failures.
 */
#include "Pelvanor/media/Tagger.h"

#include "Pelvanor/store/Store.h"
#include "PelvanorKit/Http.h"
#include "Platform/Files.h"
#include "Platform/Thumbnails.h"
#include "store/TestContext.h"

#include "support/FakeHttpServer.h"
#include "support/FileTrace.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Media::Item;
using Outcome = Tagger::Outcome;
using Reply = FakeHttpServer::Reply;

namespace pelvanor::Media {
// Googletest finds this by the argument's namespace, so it has to stay in the one where Item
// lives. Data is shown by its length, which keeps a whole JPEG out of a failure message.
void PrintTo(const Item &item, std::ostream *os)
{
    *os << item.key.toStdString() << '=' << item.text.toStdString() << '|' << item.number << '|'
        << item.data.size() << " bytes";
}
} // namespace pelvanor::Media

namespace pelvanor::Tagger {
// Has to stand in the enum's own namespace for the same reason; without it a failure would show a
// bare number or raw bytes.
void PrintTo(Outcome outcome, std::ostream *os)
{
    *os << (outcome == Outcome::tagsOnly ? "tagsOnly" : outcome == Outcome::tagsAndCover ? "tagsAndCover" : "untouched");
}
} // namespace pelvanor::Tagger

namespace {

QDateTime utc(int y, int m, int d, int h = 20, int min = 15)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

// Leaves poster and website empty, so tagging with it asks no server unless a test adds one. The
// date lies in the past, because a future one would give no day.
TagInfo episode()
{
    TagInfo info;
    info.title = u"Schwanensee"_s;
    info.show = u"Tatort"_s;
    info.channel = u"ARD"_s;
    info.summary = u"Ein Fall für zwei."_s;
    info.date = utc(2024, 3, 1);
    info.season = 3;
    info.episode = 7;
    return info;
}

QByteArray digest(const QString &path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
}

// Nanoseconds show a rewrite that falls within the same second. The struct starts as zeros, so a
// missing file gives 0.
qint64 mtimeNs(const QString &path)
{
    struct stat st {};
    ::stat(path.toLocal8Bit().constData(), &st);
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

QByteArray jpeg(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return out;
}

// What ffprobe reads of the file's tags, and how many attached pictures it holds.
struct Probed {
    QJsonObject tags;
    int covers = 0;
};

// If ffprobe fails or prints nothing, the JSON is empty and the result has no tags and no covers,
// so the checks fail on their comparisons.
Probed probe(const QString &file)
{
    QByteArray json;
    TestMedia::run(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-show_entries"_s,
                                  u"format_tags:stream_disposition=attached_pic"_s, u"-of"_s, u"json"_s, file},
                   &json);
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    Probed out{root.value(u"format"_s).toObject().value(u"tags"_s).toObject()};
    // attached_pic is 1 for a stream that holds a cover and 0 for others, so the sum is the number
    // of covers.
    for (const auto &stream : root.value(u"streams"_s).toArray())
        out.covers += stream.toObject().value(u"disposition"_s).toObject().value(u"attached_pic"_s).toInt();
    return out;
}

class TaggerTest : public ::testing::Test {
protected:
    void SetUp() override { QDir().mkpath(folder()); }

    QString folder() const { return dir.filePath(u"downloads"_s); }
    Endpoints endpoints() const { return Endpoints::allAt(server.url()); }

    // The name's ending and the container are chosen apart: options.extension says what the film
    // is made as, `name` what it is called.
    QString placed(const QString &name, TestMedia::FilmOptions options = {})
    {
        const QString path = folder() + u'/' + name;
        EXPECT_TRUE(TestMedia::copyFilm(path, options));
        return path;
    }

    QStringList leftovers() const
    {
        // Work files begin with a dot, so the hidden filter is needed or the list would be empty
        // whatever was left behind.
        return QDir(folder()).entryList({u"*.eintragen.*"_s}, QDir::Files | QDir::Hidden);
    }

    Outcome tag(const QString &film, const TagInfo &info, bool posterOnly = false)
    {
        return runTask(Tagger::tag(endpoints(), film, info, posterOnly));
    }

    QTemporaryDir dir;
    // Declared after `dir`, whose path it uses. Destruction runs the other way round, so the
    // variable is restored before the folder goes.
    ScopedEnv cache{"XDG_CACHE_HOME", dir.filePath(u"cache"_s).toUtf8()};
    FakeHttpServer server;
};

} // namespace

TEST(TaggerItems, ItemsFollowTheFactsInTheirOrder)
{
    // Not a decodable picture; the list takes the bytes as they are given.
    const QByteArray cover = "\xff\xd8jpeg";
    TagInfo bare;
    TagInfo zero = bare;
    zero.season = 0;
    zero.episode = 0;
    TagInfo future = bare;
    // A full day ahead, so the date is still in the future when the items are built.
    future.date = QDateTime::currentDateTimeUtc().addDays(1);
    TagInfo lateEvening = bare;
    // 00:30 in Berlin on 2 March is still 1 March in UTC.
    lateEvening.date = QDateTime(QDate(2024, 3, 2), QTime(0, 30), QTimeZone("Europe/Berlin"));

    const struct {
        const char *name;
        TagInfo info;
        std::optional<QByteArray> cover;
        QList<Item> items;
    } cases[] = {
        {"Everything",
         episode(),
         cover,
         {Item::ofText(u"©nam"_s, u"Schwanensee"_s), Item::ofText(u"desc"_s, u"Ein Fall für zwei."_s),
          Item::ofText(u"ldes"_s, u"Ein Fall für zwei."_s), Item::ofText(u"©ART"_s, u"ARD"_s),
          Item::ofText(u"©day"_s, u"2024-03-01"_s), Item::ofText(u"©alb"_s, u"Tatort"_s),
          Item::ofText(u"tvsh"_s, u"Tatort"_s), Item::ofInt32(u"tvsn"_s, 3), Item::ofInt32(u"tves"_s, 7),
          Item::ofInt8(u"stik"_s, 10), Item::ofJpeg(u"covr"_s, cover)}},
        {"EmptyTitleIsStillWritten", bare, std::nullopt, {Item::ofText(u"©nam"_s, QString()), Item::ofInt8(u"stik"_s, 9)}},
        {"SeasonZeroEpisodeZero",
         zero,
         std::nullopt,
         {Item::ofText(u"©nam"_s, QString()), Item::ofInt32(u"tves"_s, 0), Item::ofInt8(u"stik"_s, 10)}},
        {"FutureDateGivesNoDay", future, std::nullopt, {Item::ofText(u"©nam"_s, QString()), Item::ofInt8(u"stik"_s, 9)}},
        {"DayIsTheUtcDay",
         lateEvening,
         std::nullopt,
         {Item::ofText(u"©nam"_s, QString()), Item::ofText(u"©day"_s, u"2024-03-01"_s), Item::ofInt8(u"stik"_s, 9)}},
    };
    // The list is compared in order. The summary and the show's name each go in twice, under two
    // keys. A season of 0 writes nothing, whereas an episode of 0 is written and gives stik the
    // value 10; the cases without an episode get 9.
    for (const auto &c : cases)
        EXPECT_EQ(Tagger::items(c.info, c.cover), c.items) << c.name;
}

TEST(TaggerItems, ShortDescriptionCountsCharactersAsReadersSeeThem)
{
    TagInfo info;
    for (int i = 0; i < 300; ++i)
        info.summary += u"e\u0301"_s; // one character of two code points
    // 300 visible characters are 600 code units here. The short text keeps 250 of them, which is
    // left(500); a limit on code units would cut it at 125 characters. The long text stays whole.
    // With the title and stik that makes four items.
    const QList<Item> items = Tagger::items(info, std::nullopt);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[1], Item::ofText(u"desc"_s, info.summary.left(500)));
    EXPECT_EQ(items[2], Item::ofText(u"ldes"_s, info.summary));
}

TEST(TaggerItems, TaggableExtensions)
{
    EXPECT_EQ(Tagger::extensions(), (QSet<QString>{u"mp4"_s, u"m4v"_s, u"mov"_s}));
    // The full name is kept between the dot and the mark, and the ending is repeated in its own
    // letter case, so the work file still carries a film's extension.
    EXPECT_EQ(Tagger::workFile(u"/a/Tatort.mp4"_s), u"/a/.Tatort.mp4.eintragen.mp4"_s);
    EXPECT_EQ(Tagger::workFile(u"/a/Film.MP4"_s), u"/a/.Film.MP4.eintragen.MP4"_s);
}

TEST_F(TaggerTest, PosterBecomesCoverAndFileIcon)
{
    TestMedia::FilmOptions o;
    o.subtitle = true;
    // Old tags of both kinds: one that the new list overwrites and one it does not mention. The
    // second must vanish, since the list replaces the old tags and is not merged into them.
    o.extra = {u"-metadata"_s, u"title=Alt"_s, u"-metadata"_s, u"comment=weg"_s};
    const QString film = placed(u"Tatort.mp4"_s, o);
    // Read before tagging, because the film is replaced under the same name.
    const auto before = Media::open(film);
    server.on(u"/t/p/w780/plakat.jpg"_s, Reply::text(jpeg(780, 1170), 200, "image/jpeg"));
    TagInfo info = episode();
    info.poster = u"/plakat.jpg"_s;
    info.website = server.url(u"/sendung"_s).toString();

    ASSERT_EQ(tag(film, info), Outcome::tagsAndCover);

    EXPECT_EQ(server.count(u"/sendung"_s), 0); // a poster makes the page needless
    const auto items = Media::items(film);
    ASSERT_TRUE(items);
    QStringList keys;
    for (const Item &item : *items)
        keys.append(item.key);
    // Sorted, as this test is about which items arrived; their order is checked on the list
    // itself.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{u"covr"_s, u"desc"_s, u"ldes"_s, u"stik"_s, u"tves"_s, u"tvsh"_s, u"tvsn"_s,
                                 u"©ART"_s, u"©alb"_s, u"©day"_s, u"©nam"_s}));
    const auto after = Media::open(film);
    ASSERT_TRUE(after);
    // The tracks, the subtitle among them, must come through the rewrite unchanged.
    EXPECT_EQ(after->tracks, before->tracks);
    // 1170 is below the cover's bound of 1280, so the poster keeps its size.
    EXPECT_EQ(QImage::fromData(after->cover, "JPEG").size(), QSize(780, 1170));

    const Probed probed = probe(film);
    EXPECT_EQ(probed.tags.value(u"title"_s), u"Schwanensee"_s);
    EXPECT_EQ(probed.tags.value(u"show"_s), u"Tatort"_s);
    EXPECT_EQ(probed.tags.value(u"synopsis"_s), u"Ein Fall für zwei."_s);
    EXPECT_FALSE(probed.tags.contains(u"comment"_s));
    EXPECT_EQ(probed.covers, 1);

    const QImage icon(Thumbnails::location(film, u"normal"_s));
    // The longer side becomes 128, and 780 * 128 / 1170 = 85.3 gives 85.
    EXPECT_EQ(icon.size(), QSize(85, 128));
    // The icon records the film's time in whole seconds. It has to be the time of the tagged file,
    // so the icon can be written only once that file's time is settled.
    EXPECT_EQ(icon.text(u"Thumb::MTime"_s), QString::number(mtimeNs(film) / 1'000'000'000));
    EXPECT_EQ(leftovers(), QStringList());
}

// A power cut never leaves the film half written: the tagged copy is on the disk before it takes
// the film's name, and the folder holds the new name.
TEST_F(TaggerTest, TheTaggedCopyIsOnTheDiskBeforeItTakesTheFilmsName)
{
    const QString film = placed(u"Tatort.mp4"_s);
    // Begun after the film is placed, so the trace does not hold the making of the film itself.
    const FileTrace trace;
    ASSERT_EQ(tag(film, episode()), Outcome::tagsOnly);
    EXPECT_TRUE(durablyNamed(trace, film));
}

TEST_F(TaggerTest, EachTaggableKindOfFileAndNoOther)
{
    server.on(u"/bild.jpg"_s, Reply::text(jpeg(200, 100), 200, "image/jpeg"));
    server.on(u"/sendung"_s, Reply::text("<meta property=\"og:image\" content=\"/bild.jpg\">", 404, "text/html"));
    const QString page = server.url(u"/sendung"_s).toString();
    // E.avi holds an mp4 and is still left alone: the name's ending decides, not the content.
    const struct {
        const char *name;
        QString file;
        QString extension; // of the film made
        QString website;
        Outcome outcome;
    } cases[] = {
        {"UpperCaseMp4", u"A.MP4"_s, u"mp4"_s, QString(), Outcome::tagsOnly},
        {"M4v", u"B.m4v"_s, u"m4v"_s, QString(), Outcome::tagsOnly},
        {"MovWithPageCover", u"C.mov"_s, u"mov"_s, page, Outcome::tagsAndCover},
        {"Matroska", u"D.mkv"_s, u"mkv"_s, page, Outcome::untouched},
        {"Mp4NamedAvi", u"E.avi"_s, u"mp4"_s, page, Outcome::untouched},
    };
    for (const auto &c : cases) {
        TestMedia::FilmOptions o;
        o.extension = c.extension;
        const QString film = placed(c.file, o);
        const QByteArray sum = digest(film);
        const qint64 mtime = mtimeNs(film);
        TagInfo info = episode();
        info.website = c.website;
        // Emptied for each case, so the check for no requests below sees this film's alone.
        server.clearRequests();

        EXPECT_EQ(tag(film, info), c.outcome) << c.name;

        // A film that cannot be tagged keeps its bytes and its time, and its page is not fetched
        // although a website is given.
        if (c.outcome == Outcome::untouched) {
            EXPECT_EQ(digest(film), sum) << c.name;
            EXPECT_EQ(mtimeNs(film), mtime) << c.name;
            EXPECT_TRUE(server.requests().isEmpty()) << c.name;
            continue;
        }
        const Probed probed = probe(film);
        EXPECT_EQ(probed.tags.value(u"title"_s), u"Schwanensee"_s) << c.name;
        EXPECT_EQ(probed.tags.value(u"artist"_s), u"ARD"_s) << c.name;
        EXPECT_EQ(probed.tags.value(u"date"_s), u"2024-03-01"_s) << c.name;
        EXPECT_EQ(probed.covers, c.outcome == Outcome::tagsAndCover ? 1 : 0) << c.name;
    }
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(TaggerTest, PosterOnlyAsksNoPageAndWritesOnlyWithAPoster)
{
    const QString film = placed(u"Film.mp4"_s);
    const QByteArray sum = digest(film);
    TagInfo info = episode();
    info.website = server.url(u"/sendung"_s).toString();

    // Without a poster there is nothing to write in this mode, and the given website is no
    // substitute: no request goes out at all.
    EXPECT_EQ(tag(film, info, true), Outcome::untouched);
    EXPECT_TRUE(server.requests().isEmpty());

    info.poster = u"/fehlt.jpg"_s; // answered 404
    // A poster that cannot be fetched does not lead back to the page either, and the film keeps
    // its bytes.
    EXPECT_EQ(tag(film, info, true), Outcome::untouched);
    EXPECT_EQ(server.count(u"/t/p/w780/fehlt.jpg"_s), 1);
    EXPECT_EQ(server.count(u"/sendung"_s), 0);
    EXPECT_EQ(digest(film), sum);
    EXPECT_EQ(leftovers(), QStringList());

    // With a poster the whole list is written, the poster as the cover.
    server.on(u"/t/p/w780/da.jpg"_s, Reply::text(jpeg(78, 117), 200, "image/jpeg"));
    info.poster = u"/da.jpg"_s;
    EXPECT_EQ(tag(film, info, true), Outcome::tagsAndCover);
    EXPECT_EQ(server.count(u"/sendung"_s), 0);
    // An empty array still counts as a cover, unlike nullopt, so the expected number includes the
    // covr item.
    EXPECT_EQ(Media::items(film)->size(), Tagger::items(info, QByteArray()).size());
    EXPECT_EQ(QImage::fromData(Media::open(film)->cover).size(), QSize(78, 117));
}

TEST_F(TaggerTest, ChecksKeepTheFilmWhenTheNewFileFallsShort)
{
    TestMedia::FilmOptions withSubtitle;
    withSubtitle.subtitle = true;
    // The common source of the tagged files in the two size cases: its tagged size is measured
    // once and the films are then padded to match.
    const QString plain = TestMedia::film(withSubtitle);
    const QList<Item> items = Tagger::items(episode(), std::nullopt);
    // The tagged file's size, to pad films so that it makes a given share of theirs.
    const QString scratch = dir.filePath(u"scratch.mp4"_s);
    ASSERT_TRUE(Media::writeWithItems(plain, scratch, items).ok());
    const qint64 taggedSize = QFileInfo(scratch).size();
    auto padded = [&](const QString &name, int percent) {
        const QString path = placed(name, withSubtitle);
        // The added 1 puts the share just under the given percentage. A tagged size of 9,600 at 96
        // percent gives a film of 10,001 bytes, of which 9,600 are 95.99 percent.
        const qint64 total = taggedSize * 100 / percent + 1;
        const qint64 pad = total - QFileInfo(path).size();
        QFile f(path);
        // The padding needs at least 8 bytes, the length of the box header written next.
        EXPECT_TRUE(pad >= 8 && f.open(QIODevice::Append));
        // An MP4 box of type "free", which readers pass over, so the film grows without changing
        // what it plays. The size comes first, highest byte foremost, and includes these 8 bytes;
        // the zeros after it are therefore pad - 8.
        const char head[] = {char(pad >> 24), char(pad >> 16), char(pad >> 8), char(pad), 'f', 'r', 'e', 'e'};
        f.write(head, 8);
        f.write(QByteArray(pad - 8, '\0'));
        return path;
    };
    // Ignores the film it is handed and tags the unpadded one, so the new file has the measured
    // size while the film on disk is larger.
    const Tagger::Export fromPlain = [&](const QString &, const QString &work, const QList<Item> &list) {
        return Media::writeWithItems(plain, work, list);
    };

    const struct {
        const char *name;
        QString film;
        Tagger::Export exporter;
        Outcome outcome;
    } cases[] = {
        {"LostSubtitle", placed(u"A.mp4"_s, withSubtitle),
         [noSubtitle = TestMedia::film()](const QString &, const QString &work, const QList<Item> &list) {
             // The writing succeeds but starts from a film without the subtitle, so the comparison
             // with the original is what has to turn the result down.
             return Media::writeWithItems(noSubtitle, work, list);
         },
         Outcome::untouched},
        {"NinetySixPercent", padded(u"B.mp4"_s, 96), fromPlain, Outcome::untouched},
        {"NinetyEightPercent", padded(u"C.mp4"_s, 98), fromPlain, Outcome::tagsOnly},
        {"ExportFails", placed(u"D.mp4"_s),
         [](const QString &, const QString &work, const QList<Item> &) -> Result<void> {
             // A failed export may leave a piece behind; the tagger has to remove it, as the check
             // at the end of the loop shows.
             writeFile(work, "halb");
             return Files::error(EIO);
         },
         Outcome::untouched},
        {"NoFilmMade", placed(u"E.mp4"_s),
         [](const QString &film, const QString &work, const QList<Item> &) -> Result<void> {
             // Reports success over the last 1000 bytes of the film, so the exporter's word alone
             // must not be enough to replace it.
             writeFile(work, readFile(film).right(1000));
             return {};
         },
         Outcome::untouched},
    };
    for (const auto &c : cases) {
        const QByteArray sum = digest(c.film);
        // The exporter takes the place of the usual writing step; the checks and the replacing
        // after it are the tagger's own.
        EXPECT_EQ(runTask(Tagger::tag(endpoints(), c.film, episode(), false, c.exporter)), c.outcome) << c.name;
        if (c.outcome == Outcome::untouched) {
            EXPECT_EQ(digest(c.film), sum) << c.name;
        }
        EXPECT_EQ(leftovers(), QStringList()) << c.name;
    }
}

TEST_F(TaggerTest, LeftoverWorkFileIsReplacedAndAMissingFilmIsNoFailure)
{
    const QString film = placed(u"Film.mp4"_s);
    // Stands for a run that was cut short. The next run must replace the file and not fail because
    // the name is taken.
    ASSERT_TRUE(writeFile(Tagger::workFile(film), "von gestern"));
    EXPECT_EQ(tag(film, episode()), Outcome::tagsOnly);
    EXPECT_EQ(leftovers(), QStringList());

    // A film that is gone gives the same outcome as one that was left alone, and no work file may
    // appear for it.
    EXPECT_EQ(tag(folder() + u"/Fehlt.mp4"_s, episode()), Outcome::untouched);
    EXPECT_EQ(leftovers(), QStringList());
}
