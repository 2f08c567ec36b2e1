/*
 * Checks the thumbnails written for a film against what file managers look for: the spelling of
 * the URI, the file name made from its MD5, the texts inside the PNG, the sizes and the
 * permissions. The second half moves, copies and touches films and checks that follow() brings the
 * thumbnails along. The tests point XDG_CACHE_HOME into a temporary folder before they write, so
 * the thumbnails land there and not in the user's cache.
 */
#include "Platform/Thumbnails.h"

#include "support/QtPrinters.h"
#include "support/ScopedEnv.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

TEST(Thumbnails, UriIsSpelledAsTheFileManagersSpellIt)
{
    // As `gio info` prints it: GLib keeps !$&'()*+,-./:=@_~ and escapes the rest.
    EXPECT_EQ(Thumbnails::uri(u"/tmp/x y/a;b#c?d%e[f]ä(1)+&=,@!$'~*\"<>^`{|}\\.mp4"_s),
              "file:///tmp/x%20y/a%3Bb%23c%3Fd%25e%5Bf%5D%C3%A4(1)+&=,@!$'~*%22%3C%3E%5E%60%7B%7C%7D%5C.mp4");
    // The en dash is three bytes in UTF-8, and each byte is escaped by itself.
    EXPECT_EQ(Thumbnails::uri(u"/Filme/Tatort – Fall.mp4"_s), "file:///Filme/Tatort%20%E2%80%93%20Fall.mp4");
}

TEST(Thumbnails, WritesBothSizesNamedByTheUrisDigest)
{
    QTemporaryDir dir;
    ScopedEnv cache("XDG_CACHE_HOME", dir.filePath(u"cache"_s).toUtf8());
    const QString film = dir.filePath(u"Der Film.mp4"_s);
    ASSERT_TRUE(writeFile(film));
    struct stat st {};
    // Taken before the thumbnails are written, since they have to carry the film's own
    // modification time.
    ASSERT_EQ(::stat(film.toLocal8Bit().constData(), &st), 0);

    QImage cover(3000, 2000, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    ASSERT_TRUE(Thumbnails::write(film, cover));

    // The digest is taken over the escaped URI and not over the path, so a URI spelled differently
    // would lead to another file name.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(Thumbnails::uri(film), QCryptographicHash::Md5).toHex());
    // The longer side is brought to 128 or 256 and the other is rounded down: 256 * 2000 / 3000 is
    // 170.67 and gives 170.
    for (const auto &[size, expected] : {std::pair{u"normal"_s, QSize(128, 85)}, std::pair{u"large"_s, QSize(256, 170)}}) {
        const QString path = dir.filePath(u"cache/thumbnails/"_s + size + u'/' + md5 + u".png"_s);
        EXPECT_EQ(Thumbnails::location(film, size), path);
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), "png");
        const QImage thumbnail = reader.read();
        EXPECT_EQ(thumbnail.text(u"Thumb::URI"_s), QString::fromLatin1(Thumbnails::uri(film)));
        EXPECT_EQ(thumbnail.text(u"Thumb::MTime"_s), QString::number(qint64(st.st_mtime)));
        EXPECT_EQ(thumbnail.size(), expected);
        struct stat picture {}, folder {};
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &picture), 0);
        ASSERT_EQ(::stat(QFileInfo(path).absolutePath().toLocal8Bit().constData(), &folder), 0);
        // The mask drops the file type bits. Picture and folder are open to their owner only.
        EXPECT_EQ(picture.st_mode & 0777, 0600u);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
    }

    // A small picture is not enlarged; a missing file gets no thumbnail.
    ASSERT_TRUE(Thumbnails::write(film, cover.scaled(100, 60)));
    // This path held a picture of 256 x 170 before, so the new size also shows that a second write
    // replaces the first.
    EXPECT_EQ(QImage(Thumbnails::location(film, u"large"_s)).size(), QSize(100, 60));
    EXPECT_FALSE(Thumbnails::write(dir.filePath(u"fehlt.mp4"_s), cover));
    EXPECT_FALSE(QFile::exists(Thumbnails::location(dir.filePath(u"fehlt.mp4"_s), u"normal"_s)));
}

TEST(Thumbnails, FollowTheFileToItsNewNameAndTime)
{
    QTemporaryDir dir;
    ScopedEnv cache("XDG_CACHE_HOME", dir.filePath(u"cache"_s).toUtf8());
    QImage cover(300, 200, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    const auto mtime = [](const QString &path) {
        struct stat st {};
        return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? QString::number(qint64(st.st_mtime)) : QString();
    };
    // True only when both sizes exist and carry the URI and the present modification time of
    // `path`. An icon left from an earlier name or time therefore counts as not shown.
    const auto shows = [&](const QString &path) {
        for (const QString &size : {u"normal"_s, u"large"_s}) {
            const QImage icon(Thumbnails::location(path, size));
            if (icon.isNull() || icon.text(u"Thumb::URI"_s) != QString::fromLatin1(Thumbnails::uri(path))
                || icon.text(u"Thumb::MTime"_s) != mtime(path))
                return false;
        }
        return true;
    };
    // True when even one size exists, so it is not the opposite of shows(): a false result means
    // that neither size was left behind.
    const auto hasAny = [](const QString &path) {
        return QFile::exists(Thumbnails::location(path, u"normal"_s)) || QFile::exists(Thumbnails::location(path, u"large"_s));
    };

    // Moved: the icon is made for the new name, the old one goes.
    const QString downloaded = dir.filePath(u"Downloads/Der Film.mp4"_s);
    const QString filed = dir.filePath(u"Filme/Der Film (1999)/Der Film (1999).mp4"_s);
    ASSERT_TRUE(writeFile(downloaded));
    ASSERT_TRUE(Thumbnails::write(downloaded, cover));
    // QFile::rename does not create the target folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(filed).path()));
    ASSERT_TRUE(QFile::rename(downloaded, filed));
    // Called after the move, when the old name no longer leads to a file; its icon has to be found
    // from the path alone.
    EXPECT_TRUE(Thumbnails::follow(downloaded, filed));
    EXPECT_TRUE(shows(filed));
    EXPECT_EQ(QImage(Thumbnails::location(filed, u"large"_s)).size(), QSize(256, 170));
    EXPECT_FALSE(hasAny(downloaded));

    // Copied while the first stays: both have one.
    const QString copy = dir.filePath(u"Kopie.mp4"_s);
    ASSERT_TRUE(QFile::copy(filed, copy));
    EXPECT_TRUE(Thumbnails::follow(filed, copy));
    EXPECT_TRUE(shows(copy));
    EXPECT_TRUE(shows(filed));

    // Rewritten in place: the icon takes the new time.
    struct stat st {};
    ASSERT_EQ(::stat(filed.toLocal8Bit().constData(), &st), 0);
    // The access time is left alone and the modification time goes 60 seconds ahead. The icon
    // stores whole seconds, so a rewrite within the same second could not be told apart.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtime + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, filed.toLocal8Bit().constData(), times, 0), 0);
    // Makes sure that the icon really is out of date before follow() is asked to renew it.
    EXPECT_FALSE(shows(filed));
    EXPECT_TRUE(Thumbnails::follow(filed, filed));
    EXPECT_TRUE(shows(filed));

    // A file without an icon leaves none behind it.
    const QString plain = dir.filePath(u"Ohne.mp4"_s), moved = dir.filePath(u"Ohne 2.mp4"_s);
    // Only the new name exists and neither name has an icon. follow() still reports success, as
    // there was nothing to bring along.
    ASSERT_TRUE(writeFile(moved));
    EXPECT_TRUE(Thumbnails::follow(plain, moved));
    EXPECT_FALSE(hasAny(moved));
}
