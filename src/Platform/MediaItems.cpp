#include "Media.h"

#include "Files.h"
#include "MediaSplice.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#include <taglib/tfilestream.h>

using namespace Qt::StringLiterals;

namespace pelvanor::Media {

namespace {

// TagLib reads and writes these keys' numbers as one byte; the other numbers it knows as four.
bool isByteKey(const QString &key)
{
    return key == u"stik" || key == u"rtng" || key == u"akID";
}

Error notMp4()
{
    return Error{Error::Domain::File, EINVAL, QStringLiteral("Die Datei lässt sich nicht als MP4-Film lesen.")};
}

Error notWritten()
{
    return Error{Error::Domain::File, EIO, QStringLiteral("Die Angaben lassen sich nicht in die Datei schreiben.")};
}

// A key as stored: four bytes, "©" being the single byte A9.
std::optional<TagLib::String> keyOf(const QString &key)
{
    // Latin-1 gives one byte per character, so "©nam" becomes A9 6E 61 6D; in UTF-8 it would take
    // five bytes and be no valid key.
    if (key.size() != 4)
        return std::nullopt;
    for (const QChar c : key) {
        // Characters above FF do not fit into one byte. The lower bound also keeps out a zero,
        // which would end the C string early.
        if (c.unicode() < 0x20 || c.unicode() > 0xff)
            return std::nullopt;
    }
    return TagLib::String(key.toLatin1().constData(), TagLib::String::Latin1);
}

TagLib::String textOf(const QString &text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

std::optional<TagLib::MP4::Item> itemOf(const Item &item)
{
    switch (item.type) {
    case Item::Type::text:
        return TagLib::MP4::Item(TagLib::StringList(textOf(item.text)));
    case Item::Type::sint32:
        return TagLib::MP4::Item(int(item.number));
    case Item::Type::sint8:
        // TagLib's byte is unsigned: -1 is stored as 255, and readItem() casts it back to -1.
        return TagLib::MP4::Item(static_cast<unsigned char>(qint8(item.number)));
    case Item::Type::jpeg:
    case Item::Type::png: {
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(item.type == Item::Type::jpeg ? TagLib::MP4::CoverArt::JPEG
                                                                          : TagLib::MP4::CoverArt::PNG,
                                            TagLib::ByteVector(item.data.constData(), unsigned(item.data.size()))));
        return TagLib::MP4::Item(covers);
    }
    // An item of this type has no form to write, so writeWithItems() refuses a list that holds
    // one, even if the list came from items().
    case Item::Type::other:
        break;
    }
    return std::nullopt;
}

// TagLib keeps no data type for what it reads: it knows each key's form, so do we.
bool isNumberKey(const QString &key)
{
    static const QStringList keys = {u"tvsn"_s, u"tves"_s, u"cnID"_s, u"sfID"_s, u"atID"_s, u"geID"_s, u"cmID"_s};
    return keys.contains(key);
}

// The key decides which form is asked for; text is tried for the keys that are left. What yields
// nothing stays `other`, with no text, number or data. Of several covers or texts only the first
// is kept.
Item readItem(const QString &key, const TagLib::MP4::Item &value)
{
    Item out;
    out.key = key;
    out.type = Item::Type::other;
    if (key == u"covr") {
        const TagLib::MP4::CoverArtList covers = value.toCoverArtList();
        if (!covers.isEmpty()) {
            const TagLib::MP4::CoverArt &cover = covers.front();
            out.type = cover.format() == TagLib::MP4::CoverArt::JPEG ? Item::Type::jpeg
                : cover.format() == TagLib::MP4::CoverArt::PNG       ? Item::Type::png
                                                                     : Item::Type::other;
            out.data = QByteArray(cover.data().data(), int(cover.data().size()));
        }
    } else if (isByteKey(key)) {
        out.type = Item::Type::sint8;
        out.number = qint8(value.toByte());
    } else if (isNumberKey(key)) {
        out.type = Item::Type::sint32;
        out.number = qint32(value.toUInt());
    } else if (const TagLib::StringList texts = value.toStringList(); !texts.isEmpty()) {
        out.type = Item::Type::text;
        out.text = QString::fromStdString(texts.front().to8Bit(true));
    }
    return out;
}

// `size` includes the header, which is 8 bytes, or 16 when the size is given as 64 bits.
struct Atom {
    qint64 offset = 0;
    qint64 size = 0;
    qint64 header = 8;
    QByteArray type;

    qint64 bodyBegin() const { return offset + header; }
    qint64 end() const { return offset + size; }
};

// The atoms that lie one after another in [begin, end) of the stream; stops at the first that does
// not fit.
QList<Atom> atoms(SplicedStream &stream, qint64 begin, qint64 end)
{
    QList<Atom> out;
    for (qint64 at = begin; at + 8 <= end;) {
        // Sought anew each round, since reading a header leaves the position inside the atom.
        stream.seek(long(at));
        const TagLib::ByteVector head = stream.readBlock(8);
        if (head.size() < 8)
            break;
        // A big-endian size, then the four bytes of the type.
        Atom atom{at, qint64(head.toUInt(0U, true)), 8, QByteArray(head.data() + 4, 4)};
        if (atom.size == 1) { // the size follows as 64 bits
            const TagLib::ByteVector large = stream.readBlock(8);
            if (large.size() < 8)
                break;
            atom.size = large.toLongLong(true);
            atom.header = 16;
        } else if (atom.size == 0) { // up to the end
            atom.size = end - at;
        }
        // A size below the header would stop the loop from moving on; this also catches a negative
        // 64-bit size. Comparing with `end - at` avoids the overflow that `at + size` could have.
        if (atom.size < atom.header || atom.size > end - at)
            break;
        out.append(atom);
        at = atom.end();
    }
    return out;
}

// QuickTime keeps text items ("©nam", "©ART", "©day", "©xyz", …) also directly in the movie's user
// data, where ffmpeg writes them for .mov files and readers find them before the item list. They
// become free space of the same size, so that nothing moves.
void dropUserDataTexts(SplicedStream &stream)
{
    // Goes down moov, udta, item. An atom list is complete before anything is written, and no size
    // changes, so the offsets already found stay right.
    for (const Atom &moov : atoms(stream, 0, stream.length())) {
        if (moov.type != "moov")
            continue;
        for (const Atom &udta : atoms(stream, moov.bodyBegin(), moov.end())) {
            if (udta.type != "udta")
                continue;
            for (const Atom &item : atoms(stream, udta.bodyBegin(), udta.end())) {
                // The cast is needed: where char is signed, the byte A9 is -87 and would not equal
                // 0xa9.
                if (uchar(item.type.at(0)) == 0xa9) {
                    // Skips the size field and overwrites the type alone. An item of 40 bytes at
                    // 500 gets "free" at 504 to 507, and the next atom still begins at 540.
                    stream.seek(long(item.offset + 4));
                    stream.writeBlock(TagLib::ByteVector("free", 4));
                }
            }
        }
    }
    stream.seek(0);
}

// The atoms inside `parent` whose type is `type`.
QList<Atom> children(SplicedStream &stream, const Atom &parent, const char *type)
{
    QList<Atom> out;
    for (const Atom &atom : atoms(stream, parent.bodyBegin(), parent.end())) {
        if (atom.type == type)
            out.append(atom);
    }
    return out;
}

// A film's pictures and sound move in the new file by as much as its movie header grew in front
// of them. A move by a multiple of 64 KiB lets a file system that shares blocks (btrfs, xfs) clone
// them instead of copying, and lets ext4 copy them at full speed (a move by a few bytes, or by one
// page, took half as long again). A free atom in front of the top-level atom that holds them makes
// the move such a multiple; the chunk offsets follow. Films whose offsets lie elsewhere as well
// (fragments, encryption data) are left as they are.
void alignMove(SplicedStream &stream)
{
    constexpr qint64 grain = qint64(64) << 10;
    const auto run = stream.longestRun();
    if (!run)
        return;
    qint64 pad = ((run->source - run->at) % grain + grain) % grain;
    if (pad == 0)
        return;
    if (pad < 8) // the smallest atom
        pad += grain;

    const QList<Atom> top = atoms(stream, 0, stream.length());
    if (top.isEmpty() || top.back().end() != stream.length())
        return;
    const Atom *place = nullptr;
    for (const Atom &atom : top) {
        if (atom.type == "moof" || atom.type == "mfra" || atom.type == "sidx")
            return;
        if (!place && atom.offset >= run->at && atom.offset < run->at + run->length)
            place = &atom;
    }
    if (!place || place->type == "moov")
        return;
    const qint64 from = place->offset;

    struct Table {
        qint64 at;       // of the first entry
        qint64 count;
        int width;       // 4 (stco) or 8 (co64)
    };
    QList<Table> tables;
    for (const Atom &moov : top) {
        if (moov.type != "moov")
            continue;
        for (const Atom &trak : children(stream, moov, "trak"))
            for (const Atom &mdia : children(stream, trak, "mdia"))
                for (const Atom &minf : children(stream, mdia, "minf"))
                    for (const Atom &stbl : children(stream, minf, "stbl"))
                        for (const Atom &atom : atoms(stream, stbl.bodyBegin(), stbl.end())) {
                            if (atom.type == "saio")
                                return;
                            if (atom.type != "stco" && atom.type != "co64")
                                continue;
                            stream.seek(long(atom.bodyBegin() + 4));
                            const TagLib::ByteVector count = stream.readBlock(4);
                            const int width = atom.type == "stco" ? 4 : 8;
                            if (count.size() < 4)
                                return;
                            const qint64 n = qint64(count.toUInt(0U, true));
                            if (atom.bodyBegin() + 8 + n * width > atom.end())
                                return;
                            tables.append(Table{atom.bodyBegin() + 8, n, width});
                        }
    }

    // Every entry checked before the first is changed: a 32-bit offset that would overflow leaves
    // the film as TagLib made it.
    QList<TagLib::ByteVector> moved;
    for (const Table &table : tables) {
        stream.seek(long(table.at));
        TagLib::ByteVector entries = stream.readBlock(static_cast<unsigned long>(table.count * table.width));
        if (qint64(entries.size()) != table.count * table.width)
            return;
        for (qint64 i = 0; i < table.count; ++i) {
            const unsigned int at = static_cast<unsigned int>(i * table.width);
            if (table.width == 4) {
                const qint64 offset = entries.toUInt(at, true);
                if (offset < from)
                    continue;
                if (offset + pad > 0xffffffffLL)
                    return;
                const TagLib::ByteVector value = TagLib::ByteVector::fromUInt(static_cast<unsigned int>(offset + pad), true);
                std::copy(value.begin(), value.end(), entries.begin() + at);
            } else {
                const qint64 offset = entries.toLongLong(at, true);
                if (offset < from)
                    continue;
                const TagLib::ByteVector value = TagLib::ByteVector::fromLongLong(offset + pad, true);
                std::copy(value.begin(), value.end(), entries.begin() + at);
            }
        }
        moved.append(entries);
    }
    for (qsizetype i = 0; i < tables.size(); ++i) {
        stream.seek(long(tables.at(i).at));
        stream.writeBlock(moved.at(i));
    }
    TagLib::ByteVector free = TagLib::ByteVector::fromUInt(static_cast<unsigned int>(pad), true);
    free.append(TagLib::ByteVector("free", 4));
    free.append(TagLib::ByteVector(static_cast<unsigned int>(pad - 8), '\0'));
    stream.insert(free, static_cast<unsigned long>(from), 0);
}

// Closes its descriptor on every way out of the scope; -1 stands for nothing to close.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

Item Item::ofText(const QString &key, const QString &text)
{
    return Item{key, Type::text, text, 0, {}};
}

Item Item::ofInt32(const QString &key, qint32 number)
{
    return Item{key, Type::sint32, {}, number, {}};
}

Item Item::ofInt8(const QString &key, qint8 number)
{
    return Item{key, Type::sint8, {}, number, {}};
}

Item Item::ofJpeg(const QString &key, const QByteArray &data)
{
    return Item{key, Type::jpeg, {}, 0, data};
}

std::optional<QList<Item>> items(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    TagLib::FileStream stream(native.constData(), true);
    if (!stream.isOpen())
        return std::nullopt;
    // The second argument skips the audio properties, which are not needed here.
    TagLib::MP4::File file(&stream, false);
    if (!file.isValid())
        return std::nullopt;
    QList<Item> out;
    // A valid file without a tag gives an empty list, not none.
    if (!file.hasMP4Tag())
        return out;
    // Latin-1 again, so that the byte A9 comes back as "©".
    for (const auto &[key, value] : file.tag()->itemMap())
        out.append(readItem(QString::fromLatin1(key.toCString(false)), value));
    return out;
}

Result<void> writeWithItems(const QString &source, const QString &target, const QList<Item> &items)
{
    Fd in;
    in.fd = ::open(source.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0)
        return Files::error(errno);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0)
        return Files::error(errno);
    if (!S_ISREG(st.st_mode))
        return Files::error(EINVAL);

    SplicedStream stream(in.fd, st.st_size);
    dropUserDataTexts(stream);
    {
        TagLib::MP4::File file(&stream, false);
        if (!file.isValid() || !file.tag())
            return notMp4();
        TagLib::MP4::Tag &tag = *file.tag();
        TagLib::StringList old;
        for (const auto &entry : tag.itemMap())
            old.append(entry.first);
        for (const auto &key : old)
            tag.removeItem(key);
        for (const Item &item : items) {
            const auto key = keyOf(item.key);
            const auto value = itemOf(item);
            if (!key || !value)
                return notWritten();
            tag.setItem(*key, *value);
        }
        if (!file.save() || stream.failed())
            return notWritten();
    }
    alignMove(stream);
    if (stream.failed())
        return notWritten();

    const QByteArray out = target.toLocal8Bit();
    Fd work;
    work.fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (work.fd < 0)
        return Files::error(errno);
    Result<void> written = stream.writeTo(work.fd);
    // On the disk before it may be renamed over the film: not every file system orders a rename
    // after the data it replaces, and a crash then would leave neither file whole.
    if (written && ::fsync(work.fd) != 0)
        written = Files::error(errno);
    if (!written) {
        ::unlink(out.constData());
        return written;
    }
    if (::close(work.fd) != 0) {
        work.fd = -1;
        const int failure = errno;
        ::unlink(out.constData());
        return Files::error(failure);
    }
    work.fd = -1;
    return {};
}

} // namespace pelvanor::Media
