/*
 * Lets TagLib edit a film without changing it, by keeping the edited stream as an ordered list of
 * pieces, each a range of the film or bytes in memory. Every edit goes through splice(), which
 * cuts the list at the edit's borders with split(); reads walk the same list from m_position.
 * m_length must stay the sum of the piece lengths, and no piece is ever empty. writeTo() finally
 * writes the pieces out in order.
 */
#include "MediaSplice.h"

#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace pelvanor::Media {

SplicedStream::SplicedStream(int fd, qint64 size) : m_fd(fd), m_length(std::max<qint64>(size, 0))
{
    if (m_length > 0)
        m_pieces.push_back(Piece{m_length, 0, {}});
}

TagLib::FileName SplicedStream::name() const
{
    return "";
}

// Cutting a 100-byte film piece at 30 leaves lengths 30 and 70, the second with its source 30
// higher, and gives 1. A cut on an existing border changes nothing; one at the stream's end gives
// the number of pieces.
std::size_t SplicedStream::split(qint64 at)
{
    qint64 start = 0;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        Piece &p = m_pieces[i];
        if (at == start)
            return i;
        if (at < start + p.length) {
            const qint64 left = at - start;
            Piece right{p.length - left, p.source >= 0 ? p.source + left : -1, {}};
            if (p.source < 0) {
                right.bytes = p.bytes.substr(std::size_t(left));
                p.bytes.resize(std::size_t(left));
            }
            // Must come before the insert, which may move the pieces and leave `p` dangling.
            p.length = left;
            m_pieces.insert(m_pieces.begin() + qsizetype(i) + 1, std::move(right));
            return i + 1;
        }
        start += p.length;
    }
    return m_pieces.size();
}

void SplicedStream::splice(qint64 at, qint64 removed, const char *data, qint64 size)
{
    // The inner call starts exactly at the end, so it doesn't recurse again, and afterwards
    // m_length equals `at`.
    if (at > m_length) { // writing behind the end leaves zeros between, as a file would
        const std::string zeros(std::size_t(at - m_length), '\0');
        splice(m_length, 0, zeros.data(), qint64(zeros.size()));
    }
    removed = std::clamp<qint64>(removed, 0, m_length - at);

    // Overwriting bytes already held in memory, the common case of TagLib's many small offset
    // updates, changes them where they are.
    if (removed == size && size > 0) {
        qint64 start = 0;
        for (Piece &p : m_pieces) {
            if (at < start + p.length) {
                // Only a range wholly inside one memory piece can be changed in place; film bytes
                // and ranges across a border take the general way below.
                if (p.source < 0 && at + size <= start + p.length) {
                    std::memcpy(p.bytes.data() + (at - start), data, std::size_t(size));
                    return;
                }
                break;
            }
            start += p.length;
        }
    }

    // The second cut lies at or behind the first, so `first` stays valid. Replacing 10 bytes at 20
    // of a 100-byte film by 4 leaves pieces of 20, 4 and 70 bytes.
    const std::size_t first = split(at);
    const std::size_t end = split(at + removed);
    m_pieces.erase(m_pieces.begin() + qsizetype(first), m_pieces.begin() + qsizetype(end));
    m_length -= removed;
    std::size_t index = first;
    if (size > 0) {
        // Either branch leaves `index` just behind the new bytes, where the check for joining
        // neighbours looks.
        if (index > 0 && m_pieces[index - 1].source < 0) {
            Piece &left = m_pieces[index - 1];
            left.bytes.append(data, std::size_t(size));
            left.length += size;
        } else {
            m_pieces.insert(m_pieces.begin() + qsizetype(index), Piece{size, -1, std::string(data, std::size_t(size))});
            ++index;
        }
        m_length += size;
    }
    // Neighbours that both live in memory become one piece, so the pieces stay few.
    if (index > 0 && index < m_pieces.size() && m_pieces[index - 1].source < 0 && m_pieces[index].source < 0) {
        Piece &left = m_pieces[index - 1];
        left.bytes += m_pieces[index].bytes;
        left.length += m_pieces[index].length;
        m_pieces.erase(m_pieces.begin() + qsizetype(index));
    }
}

// Gives fewer bytes at the stream's end, and none when the position lies behind it.
TagLib::ByteVector SplicedStream::readBlock(unsigned long length)
{
    const qint64 wanted = std::min<qint64>(qint64(length), std::max<qint64>(m_length - m_position, 0));
    TagLib::ByteVector out(static_cast<unsigned int>(wanted), '\0');
    qint64 filled = 0;
    qint64 start = 0;
    for (const Piece &p : m_pieces) {
        if (filled == wanted)
            break;
        const qint64 end = start + p.length;
        const qint64 from = m_position + filled;
        if (from < end) {
            const qint64 offset = from - start;
            const qint64 count = std::min(wanted - filled, p.length - offset);
            char *into = out.data() + filled;
            if (p.source < 0) {
                std::memcpy(into, p.bytes.data() + offset, std::size_t(count));
            } else {
                for (qint64 got = 0; got < count;) {
                    // pread() may deliver less than asked, hence the loop, and it leaves the
                    // descriptor's own offset alone.
                    const ssize_t n = ::pread(m_fd, into + got, std::size_t(count - got), p.source + offset + got);
                    if (n < 0 && errno == EINTR)
                        continue;
                    // An early end of the film counts as a failure too: the stream was promised
                    // that many bytes.
                    if (n <= 0) {
                        m_failed = true;
                        out.resize(static_cast<unsigned int>(filled + got));
                        m_position += filled + got;
                        return out;
                    }
                    got += n;
                }
            }
            filled += count;
        }
        start = end;
    }
    m_position += filled;
    return out;
}

// Overwrites up to the end and appends the rest: 10 bytes at 95 of 100 replace 5 and make the
// length 105.
void SplicedStream::writeBlock(const TagLib::ByteVector &data)
{
    const qint64 size = data.size();
    splice(m_position, std::min(size, std::max<qint64>(m_length - m_position, 0)), data.data(), size);
    m_position += size;
}

void SplicedStream::insert(const TagLib::ByteVector &data, unsigned long start, unsigned long replace)
{
    splice(qint64(start), qint64(replace), data.data(), data.size());
    m_position = qint64(start) + data.size();
}

void SplicedStream::removeBlock(unsigned long start, unsigned long length)
{
    splice(qint64(start), qint64(length), nullptr, 0);
    m_position = qint64(start);
}

// The offset is added for End as well, so a negative one reaches back from the end. Positions
// behind the end are allowed.
void SplicedStream::seek(long offset, Position p)
{
    qint64 base = 0;
    if (p == Current)
        base = m_position;
    else if (p == End)
        base = m_length;
    m_position = std::max<qint64>(base + offset, 0);
}

void SplicedStream::truncate(long length)
{
    // Growing relies on splice() filling the gap with zeros, though it is given no data.
    if (length < m_length)
        splice(std::max<qint64>(length, 0), m_length - std::max<qint64>(length, 0), nullptr, 0);
    else if (length > m_length)
        splice(length, 0, nullptr, 0);
}

// `at` sums all pieces, memory ones included, so it is the place in the edited stream. Of equally
// long runs the first wins.
std::optional<SplicedStream::Run> SplicedStream::longestRun() const
{
    std::optional<Run> longest;
    qint64 at = 0;
    for (const Piece &p : m_pieces) {
        if (p.source >= 0 && (!longest || p.length > longest->length))
            longest = Run{at, p.source, p.length};
        at += p.length;
    }
    return longest;
}

// Stops at the first error, leaving `out` partly written; removing that file is up to the caller.
Result<void> SplicedStream::writeTo(int out) const
{
    for (const Piece &p : m_pieces) {
        if (p.source >= 0) {
            if (auto copied = Files::copyRange(m_fd, p.source, p.length, out); !copied)
                return copied;
            continue;
        }
        if (const int failure = Files::writeAll(out, p.bytes.data(), p.bytes.size()))
            return Files::error(failure);
    }
    return {};
}

} // namespace pelvanor::Media
