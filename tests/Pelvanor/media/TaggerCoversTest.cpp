/*
 * Checks how a film's cover is found, fetched and brought into shape: the link is picked out of a
 * page's HTML, the picture is asked for over HTTP, and the answer is decoded, turned, bounded in
 * size and encoded as JPEG. A local server plays both the web page and the image host, so the
 * tests can also prove that a request was not made. The pictures are built in memory, one of them
 * by hand as a PNG whose file is tiny and whose pixels are many. Further tests read covers back
 * out of film files.
 */
#include "Pelvanor/media/Covers.h"
#include "Pelvanor/media/Tagger.h"
#include "PelvanorKit/Http.h"

#include "support/FakeHttpServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;

namespace {

// The transformation is stored as a mark beside the pixels, which stay as they are; a reader has
// to apply it. Failures use EXPECT, as the fatal assertions cannot leave a function that returns a
// value.
QByteArray encoded(const QImage &picture, const QByteArray &format,
                   QImageIOHandler::Transformation transformation = QImageIOHandler::TransformationNone)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(picture));
    return out;
}

QImage filled(int width, int height, QColor colour = Qt::darkCyan, QImage::Format format = QImage::Format_RGB32)
{
    // A new QImage holds undefined pixels until it is filled.
    QImage picture(width, height, format);
    picture.fill(colour);
    return picture;
}

// The checksum that PNG puts after each chunk, worked out bit by bit.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffff;
    for (const char c : data) {
        // Without the cast a negative char would widen with ones in its upper bits and disturb the
        // whole register.
        crc ^= uchar(c);
        // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the constant
        // is mixed in without a branch: a register of 2 becomes 1, and a register of 1 becomes the
        // constant itself.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Highest byte first, as PNG wants its numbers: 300 gives 00 00 01 2c. The length passed to
// QByteArray is needed, since zero bytes would otherwise end the text.
QByteArray bigEndian(quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// The length counts the data alone, whereas the checksum covers type and data together. An empty
// chunk thus has length 0 and still a checksum over its type.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A complete grey PNG of the given size: tiny as a file, as large as its size once decoded.
QByteArray greyPng(quint32 width, quint32 height)
{
    QByteArray rows;
    // The cast makes the product 64 bits wide. For 10,100 by 10,000 this is 10,101 * 10,000 =
    // 101,010,000 bytes, which shrink to very little because they are all equal.
    rows.fill('\0', qsizetype(width + 1) * height); // each row: filter byte and black pixels
    const QByteArray zlib = qCompress(rows, 1).mid(4); // without Qt's length prefix
    // The length 5 is given because the bytes hold zeros, at which a plain literal would stop.
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x00\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", {});
}

class TaggerCovers : public ::testing::Test {
protected:

    // Serves the HTML under one fixed path and returns its address. A later call puts a new page
    // there, which the loops over several pages rely on.
    QString page(const QByteArray &html, int status = 200)
    {
        server.on(u"/sendung"_s, Reply::text(html, status, "text/html; charset=utf-8"));
        return server.url(u"/sendung"_s).toString();
    }
    // Always sends PNG data, so a JPEG result shows that the program encoded the picture itself.
    void picture(const QString &path, const QImage &image = filled(300, 200), int status = 200)
    {
        server.on(path, Reply::text(encoded(image, "PNG"), status, "image/png"));
    }

    FakeHttpServer server;
    // Must stay below `server`: members are initialised in the order of declaration, and this one
    // reads the server's address.
    const Endpoints endpoints = Endpoints::allAt(server.url());
};

} // namespace

TEST(TaggerCoverLink, FindsTheSharedPictureInThePage)
{
    struct Case {
        const char *name;
        QString html;
        // Empty means that no link was found, which also holds for a tag whose content is empty.
        std::optional<QString> link;
    } cases[] = {
        {"PropertyFirst", u"<head><meta property=\"og:image\" content=\"https://a.de/1.jpg\"></head>"_s,
         u"https://a.de/1.jpg"_s},
        {"ContentFirst", u"<meta content='https://a.de/2.jpg' property='og:image' />"_s, u"https://a.de/2.jpg"_s},
        {"TwitterCard", u"<meta name=\"twitter:image\" content=\"/3.jpg\">"_s, u"/3.jpg"_s},
        {"OgBeatsAnEarlierTwitterCard",
         u"<meta name=\"twitter:image\" content=\"/t.jpg\"><meta property=\"og:image\" content=\"/og.jpg\">"_s,
         u"/og.jpg"_s},
        {"PropertyFirstBeatsAnEarlierContentFirst",
         u"<meta content=\"/c.jpg\" property=\"og:image\"><meta property=\"og:image\" content=\"/p.jpg\">"_s,
         u"/p.jpg"_s},
        {"EarliestOfOnePattern",
         u"<meta property=\"og:image\" content=\"/1.jpg\"><meta property=\"og:image\" content=\"/2.jpg\">"_s,
         u"/1.jpg"_s},
        {"AnyLetterCase", u"<META Property=\"OG:IMAGE\" CONTENT=\"/g.jpg\">"_s, u"/g.jpg"_s},
        {"AmpersandsOnly", u"<meta property=\"og:image\" content=\"/b?w=1&amp;h=2&amp;lt;&quot;\">"_s,
         u"/b?w=1&h=2&lt;&quot;"_s},
        {"TwitterCardContentFirstIsNotRecognised", u"<meta content=\"/t.jpg\" name=\"twitter:image\">"_s, std::nullopt},
        {"NoTag", u"<meta property=\"og:title\" content=\"Tatort\">"_s, std::nullopt},
        {"EmptyContent", u"<meta property=\"og:image\" content=\"\">"_s, std::nullopt},
    };
    // The rank of the tag form decides before the place in the page: og:image with the property
    // first, then og:image with the content first, then the Twitter card. Among tags of one form
    // the earliest wins. "&amp;lt;" turns into "&lt;" and no further, since ampersands are decoded
    // in a single pass.
    for (const Case &c : cases)
        EXPECT_EQ(Tagger::coverLink(c.html), c.link) << c.name;
}

TEST(TaggerCoverLink, AnswersAsThePatternsWouldOnPagesOfEveryShape)
{
    // The patterns the link is defined by, run by a backtracking engine on small pages.
    const auto byPatterns = [](const QString &page) -> std::optional<QString> {
        // The order of the list is the rank, as the loop returns at the first pattern that matches
        // anywhere. Either quote may open or close a value, so mismatched pairs match too, and a
        // '>' ends the search between attributes but may stand inside the content.
        static const QList<QRegularExpression> patterns = {
            QRegularExpression(uR"(<meta[^>]+property=["']og:image["'][^>]+content=["']([^"']+)["'])"_s),
            QRegularExpression(uR"(<meta[^>]+content=["']([^"']+)["'][^>]+property=["']og:image["'])"_s),
            QRegularExpression(uR"(<meta[^>]+name=["']twitter:image["'][^>]+content=["']([^"']+)["'])"_s),
        };
        for (QRegularExpression pattern : patterns) {
            // Set on a copy of the pattern, since the loop takes each one by value and the static
            // list stays as it was.
            pattern.setPatternOptions(QRegularExpression::CaseInsensitiveOption
                                      | QRegularExpression::UseUnicodePropertiesOption);
            if (const QRegularExpressionMatch match = pattern.match(page); match.hasMatch())
                return match.captured(1).replace(u"&amp;"_s, u"&"_s);
        }
        return std::nullopt;
    };
    // Pages made of the pieces the patterns are made of, in any order.
    const QStringList pieces = {
        u"<meta"_s, u"<META "_s, u" "_s, u" "_s, u">"_s, u"\""_s, u"'"_s, u"x"_s, u"/b.jpg"_s, u"\n"_s, u"ß"_s,
        u"property="_s, u"og:image"_s, u"content="_s, u"twitter:image"_s, u"&amp;"_s,
        u"property=\"og:image\""_s, u"PROPERTY='OG:Image'"_s, u"property='og:image\""_s,
        u"content=\"/c.jpg\""_s, u"CONTENT='/d?a=1&amp;b=2'"_s, u"content=\"a>b\""_s, u"content=\""_s,
        u"name=\"twitter:image\""_s, u"NAME='Twitter:Image'"_s};
    // The fixed seed yields the same pages in each run, so a failure can be repeated.
    QRandomGenerator random(31);
    int found = 0;
    for (int round = 0; round < 40'000; ++round) {
        QString page;
        // The upper bound is exclusive: 1 to 27 pieces.
        const int length = int(random.bounded(1, 28));
        for (int i = 0; i < length; ++i)
            page += pieces.at(random.bounded(int(pieces.size())));
        const std::optional<QString> expected = byPatterns(page);
        found += expected.has_value();
        // Stops at the first difference and prints the page, which is enough to replay it on its
        // own.
        ASSERT_EQ(Tagger::coverLink(page), expected) << page.toStdString();
    }
    EXPECT_GT(found, 400); // the pages reach the matching cases, not only the empty answer
}

TEST(TaggerCoverLink, PagesBuiltToMakeBacktrackingSlowGiveTheirLink)
{
    // Each a page near the size limit whose tags never close before the real one at the end; a
    // backtracking engine takes minutes on each.
    const QString real = u"<meta property=\"og:image\" content=\"/echt.jpg\">"_s;
    const QString contentFirst = u"<meta content=\"/echt.jpg\" property=\"og:image\">"_s;
    struct Case {
        const char *name;
        QString page;
    } cases[] = {
        {"tags opened inside one tag", u"<meta "_s.repeated(800'000) + u'>' + real},
        {"attributes without a content", u"<meta "_s + u"property='og:image' "_s.repeated(230'000) + u'>' + real},
        {"contents without the attribute", u"<meta "_s + u"content='/x.jpg' "_s.repeated(280'000) + u'>' + contentFirst},
        {"contents whose text runs on", u"<meta content='"_s + u"a>b "_s.repeated(1'100'000) + u"'>"_s + contentFirst},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(c.page.toUtf8().size(), 4'000'000);
        EXPECT_EQ(Tagger::coverLink(c.page), u"/echt.jpg"_s);
    }
}

TEST_F(TaggerCovers, PageCoverIsFetchedFromTheResolvedLinkAsJpeg)
{
    picture(u"/bilder/a.png"_s);
    // The link is relative and has an encoded ampersand, so the request checked below proves both
    // the resolving against the page's address and the decoding.
    const QString link = page("<meta property=\"og:image\" content=\"/bilder/a.png?w=1&amp;h=2\">");
    const auto cover = runTask(Tagger::coverFor(link));
    ASSERT_TRUE(cover);
    EXPECT_TRUE(cover->startsWith("\xff\xd8\xff"));
    EXPECT_EQ(QImage::fromData(*cover).size(), QSize(300, 200));

    // value(0) gives an empty request if none arrived, so the comparison fails and the test does
    // not crash.
    const auto pageRequest = server.requests(u"/sendung"_s).value(0);
    EXPECT_EQ(pageRequest.header("User-Agent"), "Mozilla/5.0 (X11; Linux) Pelvanor/1.0");
    const auto pictureRequest = server.requests(u"/bilder/a.png"_s).value(0);
    EXPECT_EQ(pictureRequest.rawQuery, "w=1&h=2");
}

TEST_F(TaggerCovers, ProtocolRelativeLinkAndErrorPageStillGiveThePicture)
{
    picture(u"/b.png"_s);
    // A link starting with // takes over the page's scheme. The port is put in because the
    // server's own is known at run time only. The page answers 404 and its tag still counts.
    const QString link =
        page("<meta property=\"og:image\" content=\"//127.0.0.1:" + QByteArray::number(server.port()) + "/b.png\">", 404);
    EXPECT_TRUE(runTask(Tagger::coverFor(link)));
}

TEST_F(TaggerCovers, NothingWithoutAWebPictureOfStatus200)
{
    // A sound picture under a 404, so the status alone is the reason for the refusal; a page, by
    // contrast, may answer with an error.
    picture(u"/fehlt.png"_s, filled(10, 10), 404);
    server.on(u"/kaputt.png"_s, Reply::text("kein Bild", 200, "image/png"));
    // A real PNG, so the data link is turned down for its kind and not for what it holds.
    const QByteArray png = encoded(filled(10, 10), "PNG");
    const struct {
        const char *name;
        QByteArray html;
    } cases[] = {
        {"MissingPicture", "<meta property=\"og:image\" content=\"/fehlt.png\">"},
        {"NoPicture", "<meta property=\"og:image\" content=\"/kaputt.png\">"},
        {"LocalFile", "<meta property=\"og:image\" content=\"file:///etc/passwd\">"},
        {"DataLink", "<meta property=\"og:image\" content=\"data:image/png;base64," + png.toBase64() + "\">"},
        {"NoTag", "<title>Tatort</title>"},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(runTask(Tagger::coverFor(page(c.html)))) << c.name;
}

TEST_F(TaggerCovers, LinksOtherThanWebAreNotAsked)
{
    // The ftp link names the test server's own port; the others are an empty text, a malformed
    // link and a local file.
    for (const QString &link : {u"ftp://127.0.0.1:%1/sendung"_s.arg(server.port()), u""_s, u"::"_s,
                                u"file:///etc/passwd"_s})
        EXPECT_FALSE(runTask(Tagger::coverFor(link))) << link.toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TaggerCovers, OversizedAnswersGiveNothing)
{
    // One byte beyond each limit; the picture is a real one with junk behind it.
    server.on(u"/gross"_s, Reply::text(QByteArray(5'000'000, ' ') + "<meta property=\"og:image\" content=\"/b.png\">"));
    picture(u"/b.png"_s);
    EXPECT_FALSE(runTask(Tagger::coverFor(server.url(u"/gross"_s).toString())));
    // No request for the picture means that the page was dropped before its link was followed.
    EXPECT_EQ(server.count(u"/b.png"_s), 0);

    // Filled up with zeros to 20,000,000 bytes in all, the PNG's own bytes included. Its beginning
    // is a sound picture, so its length is what rules it out.
    server.on(u"/riesig.png"_s, Reply::text(encoded(filled(10, 10), "PNG").leftJustified(20'000'000, '\0'), 200, "image/png"));
    EXPECT_FALSE(runTask(Tagger::coverFor(page("<meta property=\"og:image\" content=\"/riesig.png\">"))));
}

TEST_F(TaggerCovers, PosterComesFromTheImageHostAsJpeg)
{
    // JPEG has no transparency, so a fully transparent poster shows which colour lies beneath it.
    picture(u"/t/p/w780/abc.png"_s, filled(780, 1170, Qt::transparent, QImage::Format_ARGB32));
    const auto poster = runTask(Tagger::poster(endpoints, u"/abc.png"_s));
    ASSERT_TRUE(poster);
    // Naming the format makes the decoding fail on anything but JPEG.
    const QImage decoded = QImage::fromData(*poster, "JPEG");
    EXPECT_EQ(decoded.size(), QSize(780, 1170));
    EXPECT_EQ(decoded.pixelColor(10, 10), QColor(Qt::white)); // transparency over white

    EXPECT_FALSE(runTask(Tagger::poster(endpoints, u"/fehlt.jpg"_s))); // 404
    // Counted after the 404, which did reach the server. The paths below, empty, without a leading
    // slash, with a step upwards or of another picture type, must not add a request.
    const int asked = int(server.requests().size());
    for (const QString &path : {QString(), u"abc.jpg"_s, u"/../x.jpg"_s, u"/a.gif"_s})
        EXPECT_FALSE(runTask(Tagger::poster(endpoints, path))) << path.toStdString();
    EXPECT_EQ(server.requests().size(), asked);
}

TEST(TaggerPictures, HugeDeclaredPicturesAreRefusedBeforeDecoding)
{
    // Qt's own allocation limit would stop this picture too: lifted, the program's bound must hold.
    const int qtLimit = QImageReader::allocationLimit();
    // 0 means no limit to Qt. The setting holds for the whole process, so the guard below puts it
    // back even when a fatal assertion leaves the test early.
    QImageReader::setAllocationLimit(0);
    const auto restore = qScopeGuard([qtLimit] { QImageReader::setAllocationLimit(qtLimit); });
    const QByteArray bomb = greyPng(10'100, 10'000); // 101 million pixels
    ASSERT_LT(bomb.size(), 1'000'000);
    EXPECT_FALSE(Covers::decode(bomb));
    EXPECT_FALSE(Covers::prepare(bomb));
    // A small picture from the same builder decodes, so the refusals above come from the size and
    // not from a malformed file.
    const auto small = Covers::decode(greyPng(300, 200));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(300, 200));
}

TEST(TaggerPictures, DecodingAppliesOrientationAndNeverEnlarges)
{
    // Stored 300 x 200 and marked to be turned: shown as 200 x 300.
    const QByteArray turned = encoded(filled(300, 200), "JPEG", QImageIOHandler::TransformationRotate90);
    EXPECT_EQ(Covers::decode(turned)->size(), QSize(200, 300));
    // The bound is on the longer side after turning: 300 shrinks to 150, a factor of one half, and
    // 200 to 100. A bound of 1280 lies above both sides and changes nothing.
    EXPECT_EQ(Covers::decode(turned, 150)->size(), QSize(100, 150));
    EXPECT_EQ(Covers::decode(turned, 1280)->size(), QSize(200, 300));
    EXPECT_FALSE(Covers::decode("kein Bild"));
}

TEST(TaggerCoverInFile, ScaledToTheLongestSideOf1280)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QSize stored;
        QImageIOHandler::Transformation transformation;
        QSize expected;
    } cases[] = {
        {"Large", {3000, 2000}, QImageIOHandler::TransformationNone, {1280, 853}},
        {"Small", {600, 800}, QImageIOHandler::TransformationNone, {600, 800}},
        {"LargeTurned", {3000, 2000}, QImageIOHandler::TransformationRotate270, {853, 1280}},
    };
    for (const auto &c : cases) {
        const QString film = dir.filePath(QString::fromLatin1(c.name) + u".mp4"_s);
        const QByteArray jpeg = encoded(filled(c.stored.width(), c.stored.height()), "JPEG", c.transformation);
        // Writes a new film from the shared one with the picture as its cover item; the shared
        // film itself stays without a cover, which the check after the loop needs.
        ASSERT_TRUE(Media::writeWithItems(TestMedia::film(), film, {Media::Item::ofJpeg(u"covr"_s, jpeg)}).ok());
        const auto cover = runTask(Tagger::coverInFile(film));
        ASSERT_TRUE(cover) << c.name;
        EXPECT_EQ(cover->size(), c.expected) << c.name;
    }
    // A film without a cover and a film that does not exist both give an empty answer, not an
    // error.
    EXPECT_FALSE(runTask(Tagger::coverInFile(TestMedia::film())));
    EXPECT_FALSE(runTask(Tagger::coverInFile(dir.filePath(u"fehlt.mp4"_s))));
}
