/*
 * Checks that tagging a film replaces its metadata items and leaves the packets of its tracks as
 * they were. The layout tests make small films, write sample items into a new work file and
 * compare the two through Media, ffmpeg, ffprobe and the raw bytes. The splice tests drive
 * SplicedStream directly and compare it with an in-memory string, or count its pieces. The cloning
 * tests run a separate probe on a freshly made file system and read from its output how many bytes
 * are shared.
 */
#include "Platform/Media.h"
#include "Platform/MediaSplice.h"

#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QtEndian>
#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Media::Item;

namespace pelvanor::Media {
// GoogleTest finds this function through the namespace of its argument, so it has to stand in the
// namespace of Item. Picture data is given as a byte count only, which keeps a failed comparison
// readable.
void PrintTo(const Item &item, std::ostream *os)
{
    *os << item.key.toStdString() << "/" << int(item.type) << "=" << item.text.toStdString() << "|" << item.number
        << "|" << item.data.size() << " bytes";
}
} // namespace pelvanor::Media

namespace {

// Orders by key alone, because the comparisons are about which items exist and not about their
// order in the file. Items with equal keys would come out in no fixed order, so the lists compared
// here use each key once.
QList<Item> sorted(QList<Item> items)
{
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.key < b.key; });
    return items;
}

// The number 300 does not fit one byte, and the 0 shows that a zero is kept as a value and not
// taken for a missing item.
QList<Item> sample(const QByteArray &cover)
{
    return {Item::ofText(u"©nam"_s, u"Tatort: Schwanensee"_s), Item::ofText(u"desc"_s, u"Größe – „kurz“"_s),
            Item::ofText(u"©day"_s, u"2024-03-01"_s),          Item::ofInt32(u"tvsn"_s, 300),
            Item::ofInt32(u"tves"_s, 0),                       Item::ofInt8(u"stik"_s, 10),
            Item::ofJpeg(u"covr"_s, cover)};
}

// The packets of the picture, sound and subtitle tracks, as ffmpeg hashes them.
QByteArray streamHash(const QString &file)
{
    QByteArray out;
    // 0:V leaves out attached pictures, so a new cover does not change the hash, and 0:s? lets
    // files without subtitles pass. With -c copy the stored packets are hashed and nothing is
    // decoded.
    TestMedia::run(u"ffmpeg"_s,
                   {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-i"_s, file, u"-map"_s, u"0:V"_s, u"-map"_s, u"0:a"_s,
                    u"-map"_s, u"0:s?"_s, u"-c"_s, u"copy"_s, u"-f"_s, u"streamhash"_s, u"-"_s},
                   &out);
    return out;
}

QByteArray probeTitle(const QString &file)
{
    QByteArray out;
    // nw=1 and nk=1 drop the section wrappers and the key, so only the title and a line break are
    // printed.
    TestMedia::run(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-show_entries"_s, u"format_tags=title"_s, u"-of"_s,
                                  u"default=nw=1:nk=1"_s, file},
                   &out);
    return out.trimmed();
}

// Where the top-level atom `type` begins in `bytes`; -1 when there is none.
qint64 atomOffset(const QByteArray &bytes, const char *type)
{
    // Walks from atom to atom by their sizes without looking inside them: after a first atom of 32
    // bytes the next header is read at 32. The condition leaves room for the 8 bytes of size and
    // type, so a cut-off header ends the search.
    for (qint64 at = 0; at + 8 <= bytes.size();) {
        qint64 size = qFromBigEndian<quint32>(bytes.constData() + at);
        // A 32-bit size of 1 means that the real size follows the type as 64 bits.
        if (size == 1 && at + 16 <= bytes.size())
            size = qint64(qFromBigEndian<quint64>(bytes.constData() + at + 8));
        // Compared before the size is judged, so an atom of size 0, which reaches to the end of
        // the file, is still found.
        if (bytes.mid(at + 4, 4) == type)
            return at;
        // A size below the 8-byte header cannot lead to a next atom, and 0 would keep the loop in
        // the same place forever.
        if (size < 8)
            return -1;
        at += size;
    }
    return -1;
}

// `name` ends up in the test's name, so it may hold only letters, digits and underscores; `extra`
// is appended to the film's ffmpeg options.
struct Layout {
    const char *name;
    QString extension;
    QStringList extra;
};

class MediaItemsLayouts : public ::testing::TestWithParam<Layout> {};

} // namespace

TEST_P(MediaItemsLayouts, WritesExactlyTheItemsAndCopiesTheRest)
{
    TestMedia::FilmOptions o;
    o.extension = GetParam().extension;
    o.subtitle = true;
    // The film starts with a title and a comment of its own. The items are later compared as a
    // whole list, so a leftover comment or a second title would fail the test.
    o.extra = QStringList{u"-metadata"_s, u"title=Alt"_s, u"-metadata"_s, u"comment=weg"_s} + GetParam().extra;
    const QString film = TestMedia::film(o);
    const QByteArray before = readFile(film);
    QTemporaryDir dir;
    const QString work = dir.filePath(u"work."_s + o.extension);
    const QByteArray cover = readFile(TestMedia::picture(64, 96));

    ASSERT_TRUE(Media::writeWithItems(film, work, sample(cover)).ok());

    EXPECT_EQ(readFile(film), before); // only read
    const auto items = Media::items(work);
    ASSERT_TRUE(items);
    EXPECT_EQ(sorted(*items), sorted(sample(cover)));
    const auto old = Media::open(film);
    const auto tagged = Media::open(work);
    ASSERT_TRUE(old && tagged);
    EXPECT_EQ(tagged->tracks, old->tracks);
    EXPECT_EQ(tagged->cover, cover);
    EXPECT_EQ(streamHash(work), streamHash(film));
    // Two failed ffmpeg runs would give two empty hashes that compare equal, so the hash must also
    // hold something.
    EXPECT_FALSE(streamHash(work).isEmpty());
    EXPECT_EQ(probeTitle(work), "Tatort: Schwanensee");
    // The pictures and sound move by whole 64 KiB, so that they can be cloned or copied at full speed.
    const qint64 moved = atomOffset(readFile(work), "mdat") - atomOffset(before, "mdat");
    // For example, mdat going from 48 to 65584 moves by 65536, which leaves no remainder.
    EXPECT_EQ(moved % 65536, 0) << moved;

    // As stored: "©" is the byte A9; season and episode take four bytes, the media kind one.
    const QByteArray bytes = readFile(work);
    // The size 0x23 is 35: 8 bytes of atom header, 4 of type, 4 of locale and the 19 bytes of the
    // title. The literal is split before "data" because \x23 would otherwise take the d and the a
    // as further hex digits. The length is given because the bytes contain zeros.
    EXPECT_TRUE(bytes.contains(QByteArray("\xa9nam\0\0\0\x23" "data\0\0\0\x01", 16)));
    EXPECT_TRUE(bytes.contains(QByteArray("tvsn\0\0\0\x14" "data\0\0\0\x15\0\0\0\0\0\0\x01\x2c", 20)));
    EXPECT_TRUE(bytes.contains(QByteArray("stik\0\0\0\x11" "data\0\0\0\x15\0\0\0\0\x0a", 17)));
}

INSTANTIATE_TEST_SUITE_P(Files, MediaItemsLayouts,
                         ::testing::Values(Layout{"Mp4HeaderAtTheEnd", u"mp4"_s, {}},
                                           Layout{"Mp4HeaderInFront", u"mp4"_s, {u"-movflags"_s, u"+faststart"_s}},
                                           Layout{"M4v", u"m4v"_s, {}},
                                           Layout{"Mov", u"mov"_s, {}},
                                           Layout{"MovHeaderInFront", u"mov"_s, {u"-movflags"_s, u"+faststart"_s}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MediaItems, EmptyTextIsStillAnItem)
{
    QTemporaryDir dir;
    const QString work = dir.filePath(u"work.mp4"_s);
    const QList<Item> items = {Item::ofText(u"©nam"_s, QString()), Item::ofInt8(u"stik"_s, 9)};
    ASSERT_TRUE(Media::writeWithItems(TestMedia::film(), work, items).ok());
    EXPECT_EQ(sorted(Media::items(work).value()), sorted(items));
}

TEST(MediaItems, RefusalsLeaveNoTarget)
{
    QTemporaryDir dir;
    const QList<Item> items = {Item::ofText(u"©nam"_s, u"x"_s)};
    TestMedia::FilmOptions mkv;
    mkv.extension = u"mkv"_s;

    // The refusals share this path and each is followed by its own check, so a file left behind is
    // pinned on the call that left it.
    const QString target = dir.filePath(u"work.mp4"_s);
    EXPECT_FALSE(Media::writeWithItems(TestMedia::film(mkv), target, items).ok());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(Media::writeWithItems(dir.filePath(u"fehlt.mp4"_s), target, items).ok());
    EXPECT_FALSE(QFile::exists(target));
    // The key becomes five characters long, while an atom type has four bytes.
    EXPECT_FALSE(Media::writeWithItems(TestMedia::film(), target, {Item::ofText(u"name"_s + u"x"_s, u"x"_s)}).ok());
    EXPECT_FALSE(QFile::exists(target));

    ASSERT_TRUE(writeFile(target, "schon da"));
    const auto taken = Media::writeWithItems(TestMedia::film(), target, items);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().code, EEXIST);
    EXPECT_EQ(readFile(target), "schon da");

    EXPECT_FALSE(Media::items(TestMedia::film(mkv)));
}

// The spliced stream against a plain string that takes the same edits.
TEST(MediaSplice, BehavesLikeTheFileItStandsFor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"source"_s);
    // The fixed seed gives the same edits on every run, so the step number in a failure message
    // leads back to the same edit.
    QRandomGenerator random(7);
    QByteArray source(200'000, '\0');
    for (char &c : source)
        c = char(random.bounded(256));
    ASSERT_TRUE(writeFile(path, source));
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(fd, 0);

    Media::SplicedStream stream(fd, source.size());
    std::string model(source.constData(), std::size_t(source.size()));
    auto bytes = [&random](int n) {
        TagLib::ByteVector v(static_cast<unsigned>(n), '\0');
        for (int i = 0; i < n; ++i)
            v[i] = char(random.bounded(256));
        return v;
    };
    for (int step = 0; step < 3000; ++step) {
        const auto length = qint64(model.size());
        // From 0 to length + 1, so an edit can start at the end and also one byte beyond it.
        const qint64 at = random.bounded(length + 2);
        const int n = random.bounded(1, 300);
        switch (random.bounded(5)) {
        case 0: { // overwrite, perhaps past the end
            const TagLib::ByteVector data = bytes(n);
            stream.seek(long(at));
            stream.writeBlock(data);
            // A write at length + 1 leaves a gap of one byte, which has to read as zero.
            if (std::size_t(at) > model.size())
                model.resize(std::size_t(at), '\0');
            // Bytes that exist are replaced and the rest is appended: with 100 bytes, a write of
            // 10 at 95 replaces 5 and the length becomes 105.
            model.replace(std::size_t(at), std::min<std::size_t>(std::size_t(n), model.size() - std::size_t(at)),
                          data.data(), data.size());
            break;
        }
        case 1: { // insert, replacing some
            // std::string throws for a start beyond its end, so the start is held to the length. A
            // replaced count that reaches past the end is cut by replace itself.
            const qint64 start = std::min(at, length);
            const int replaced = random.bounded(50);
            const TagLib::ByteVector data = bytes(n);
            stream.insert(data, static_cast<unsigned long>(start), static_cast<unsigned long>(replaced));
            model.replace(std::size_t(start), std::size_t(replaced), data.data(), data.size());
            break;
        }
        case 2: { // remove
            const qint64 start = std::min(at, length);
            stream.removeBlock(static_cast<unsigned long>(start), static_cast<unsigned long>(n));
            model.erase(std::size_t(start), std::size_t(n));
            break;
        }
        case 3: // shorten now and then
            // Only about one in 20 of these rounds cuts, since a cut at a random place halves the
            // content on average and would soon leave little to edit.
            if (random.bounded(20) == 0) {
                const qint64 to = std::min(at, length);
                stream.truncate(long(to));
                model.resize(std::size_t(to));
            }
            break;
        default: { // read back
            stream.seek(long(at));
            const TagLib::ByteVector got = stream.readBlock(static_cast<unsigned long>(n));
            // At or beyond the end nothing is read and the position stays where seek put it.
            // Otherwise it moves by the bytes read, which may be fewer than n.
            const std::string expected = std::size_t(at) < model.size() ? model.substr(std::size_t(at), std::size_t(n)) : "";
            ASSERT_EQ(std::string(got.data(), got.size()), expected) << "step " << step;
            EXPECT_EQ(stream.tell(), long(at + qint64(expected.size())));
        }
        }
        ASSERT_EQ(stream.length(), long(model.size())) << "step " << step;
    }
    EXPECT_FALSE(stream.failed());

    // The stream was given only a descriptor and a size, so fd is closed after writeTo and not
    // before.
    const QString out = dir.filePath(u"out"_s);
    const int outFd = ::open(out.toLocal8Bit().constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_TRUE(stream.writeTo(outFd).ok());
    ::close(outFd);
    ::close(fd);
    EXPECT_EQ(readFile(out), QByteArray::fromStdString(model));
}

TEST(MediaSplice, ManySmallOverwritesInARowStayOnePiece)
{
    // TagLib moves every chunk offset of a film by one small write each, tens of thousands of them.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"source"_s);
    ASSERT_TRUE(writeFile(path, QByteArray(100'000, 'a')));
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    Media::SplicedStream stream(fd, 100'000);
    stream.seek(1000);
    // Each write goes on where the last one ended: 20,000 writes of 4 bytes cover 1000 to 81,000.
    for (int i = 0; i < 20'000; ++i)
        stream.writeBlock(TagLib::ByteVector::fromUInt(unsigned(i)));
    stream.insert(TagLib::ByteVector(16, 'x'), 500, 0);
    EXPECT_EQ(stream.pieces(), 5u); // before, inserted, between, written, after
    // The insert at 500 moved the written bytes by 16, so the first number, 0, now begins at 1016.
    stream.seek(1016);
    EXPECT_EQ(stream.readBlock(4).toUInt(), 0u);
    ::close(fd);
}

namespace {

// `type` is looked up in /proc/filesystems and names the test. `mkfs` holds the program first and
// then its options; the image path is added last.
struct Cloning {
    const char *type;
    QStringList mkfs;
};

class MediaItemsCloning : public ::testing::TestWithParam<Cloning> {};

} // namespace

// On a file system that shares blocks between files, the work file takes the film's pictures and
// sound as shared blocks, also where a grown header in front moves them. The file system is made
// in a file and mounted in a mount namespace of its own, which goes with the probe.
TEST_P(MediaItemsCloning, WorkFileSharesThePicturesWithTheFilm)
{
    const Cloning fs = GetParam();
    QFile filesystems(u"/proc/filesystems"_s);
    const bool known = filesystems.open(QIODevice::ReadOnly) && filesystems.readAll().contains(fs.type);
    if (::getuid() != 0 || !known || QStandardPaths::findExecutable(fs.mkfs.front()).isEmpty()
        || QStandardPaths::findExecutable(u"unshare"_s).isEmpty())
        GTEST_SKIP() << "mounting a " << fs.type << " file system in a file needs root, " << qPrintable(fs.mkfs.front())
                     << ", unshare and the kernel's " << fs.type;
    TestMedia::FilmOptions o;
    // At 2 Mbit/s, 8 seconds come to about 2 MB, which is large against the part that may stay
    // unshared.
    o.seconds = 8;
    o.width = 640;
    o.height = 360;
    o.videoBitrate = u"2M"_s;
    o.extra = {u"-movflags"_s, u"+faststart"_s};
    const QString film = TestMedia::film(o);
    QTemporaryDir dir;
    const QString image = dir.filePath(u"fs.img"_s), mount = dir.filePath(u"mnt"_s);
    ASSERT_TRUE(QDir().mkpath(mount));
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(320) << 20)); // xfs needs 300 MiB
    file.close();
    ASSERT_EQ(TestMedia::run(fs.mkfs.front(), fs.mkfs.mid(1) + QStringList{image}), 0);

    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    // The words after the script become $0 to $4: sh, the image, the mount point, the film and the
    // probe. cp makes a full copy, so the film starts with blocks of its own. exec puts the probe
    // in the shell's place, so the exit code is the probe's; 77 stands for a failed mount and
    // skips the test.
    probe.start(u"unshare"_s, {u"-m"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                               u"mount -o loop \"$1\" \"$2\" || exit 77; cp --reflink=never \"$3\" \"$2/film.mp4\" && exec \"$4\" \"$2/film.mp4\""_s,
                               u"sh"_s, image, mount, film, QStringLiteral(CLONE_PROBE)});
    ASSERT_TRUE(probe.waitForFinished(60'000));
    const QString out = QString::fromUtf8(probe.readAll()).trimmed();
    if (probe.exitCode() == 77)
        GTEST_SKIP() << "cannot mount a loop device here: " << qPrintable(out);
    ASSERT_EQ(probe.exitCode(), 0) << qPrintable(out);
    const QStringList words = out.split(u' ');
    ASSERT_EQ(words.size(), 4) << qPrintable(out);
    const qint64 shared = words.at(1).toLongLong(), size = words.at(3).toLongLong();
    // All but the header, the piece before the first whole block and the one after the last.
    EXPECT_GT(shared, size - 256 * 1024) << qPrintable(out);
    // A file below 256 KiB would pass the check above with nothing shared at all.
    EXPECT_GT(size, 1'000'000);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, MediaItemsCloning,
                         ::testing::Values(Cloning{"btrfs", {u"mkfs.btrfs"_s, u"-q"_s, u"-f"_s}},
                                           Cloning{"xfs", {u"mkfs.xfs"_s, u"-q"_s, u"-f"_s}}),
                         [](const auto &info) { return std::string(info.param.type); });
