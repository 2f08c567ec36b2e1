/*
 * Checks the thumbnails that file managers look up in the shared cache: the spelling of the file's
 * URI, whose MD5 digest names the PNG, and the sizes, texts and permissions of what
 * Thumbnails::write leaves there. The URI has to match byte for byte, since one character escaped
 * differently gives another digest and the thumbnail is never found.
 */
#include "Platform/Thumbnails.h"

#include "support/QtPrinters.h"
#include "support/ScopedEnv.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QImageReader>
#include <QTemporaryDir>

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
    EXPECT_EQ(Thumbnails::uri(u"/Filme/Tatort – Fall.mp4"_s), "file:///Filme/Tatort%20%E2%80%93%20Fall.mp4");
}

TEST(Thumbnails, WritesBothSizesNamedByTheUrisDigest)
{
    QTemporaryDir dir;
    // Has to be set before any call that works out a location; it keeps the thumbnails inside the
    // temporary directory and out of the user's cache.
    ScopedEnv cache("XDG_CACHE_HOME", dir.filePath(u"cache"_s).toUtf8());
    const QString film = dir.filePath(u"Der Film.mp4"_s);
    ASSERT_TRUE(writeFile(film));
    struct stat st {};
    ASSERT_EQ(::stat(film.toLocal8Bit().constData(), &st), 0);

    QImage cover(3000, 2000, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    ASSERT_TRUE(Thumbnails::write(film, cover));

    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(Thumbnails::uri(film), QCryptographicHash::Md5).toHex());
    // The longer side fills the box and the other is rounded down: 2000 * 128 / 3000 = 85.3 gives
    // 85, and 2000 * 256 / 3000 = 170.7 gives 170.
    for (const auto &[size, expected] : {std::pair{u"normal"_s, QSize(128, 85)}, std::pair{u"large"_s, QSize(256, 170)}}) {
        const QString path = dir.filePath(u"cache/thumbnails/"_s + size + u'/' + md5 + u".png"_s);
        EXPECT_EQ(Thumbnails::location(film, size), path);
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), "png");
        const QImage thumbnail = reader.read();
        EXPECT_EQ(thumbnail.text(u"Thumb::URI"_s), QString::fromLatin1(Thumbnails::uri(film)));
        // The film's own modification time in whole seconds, by which a reader can tell that a
        // thumbnail is out of date.
        EXPECT_EQ(thumbnail.text(u"Thumb::MTime"_s), QString::number(qint64(st.st_mtime)));
        EXPECT_EQ(thumbnail.size(), expected);
        struct stat picture {}, folder {};
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &picture), 0);
        ASSERT_EQ(::stat(QFileInfo(path).absolutePath().toLocal8Bit().constData(), &folder), 0);
        // The mask leaves only the permission bits, as st_mode also holds the file type. Picture
        // and folder are open to their owner alone.
        EXPECT_EQ(picture.st_mode & 0777, 0600u);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
    }

    // A small picture is not enlarged; a missing file gets no thumbnail.
    ASSERT_TRUE(Thumbnails::write(film, cover.scaled(100, 60)));
    EXPECT_EQ(QImage(Thumbnails::location(film, u"large"_s)).size(), QSize(100, 60));
    EXPECT_FALSE(Thumbnails::write(dir.filePath(u"fehlt.mp4"_s), cover));
    EXPECT_FALSE(QFile::exists(Thumbnails::location(dir.filePath(u"fehlt.mp4"_s), u"normal"_s)));
}
