#pragma once

#include "PelvanorKit/Result.h"

#include <optional>
#include <string>
#include <vector>

#include <QtGlobal>

#include <taglib/tiostream.h>

namespace pelvanor::Media {

// A file as TagLib sees it while it edits: the bytes of a film that is only read, with TagLib's
// changes held in memory as pieces spliced in. TagLib may insert into the middle of a file (a movie
// header in front of the pictures) and shift everything behind it; here that costs nothing until
// writeTo() puts the result into a new file in one pass, the untouched stretches copied by the kernel.
class SplicedStream final : public TagLib::IOStream {
public:
    // `fd` is an open, readable file of `size` bytes; it must outlive the stream.
    SplicedStream(int fd, qint64 size);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector &data) override;
    void insert(const TagLib::ByteVector &data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return long(m_position); }
    long length() override { return long(m_length); }
    void truncate(long length) override;

    // Whether a read of the film failed: TagLib then worked on wrong bytes.
    bool failed() const { return m_failed; }
    // How many pieces the stream is made of (a measure of the edits).
    std::size_t pieces() const { return m_pieces.size(); }

    // A stretch of the film's own bytes: at `at` in the stream, at `source` in the film.
    struct Run {
        qint64 at = 0;
        qint64 source = 0;
        qint64 length = 0;
    };
    // The longest such stretch (the pictures and sound, as a rule); none when no byte is the film's.
    std::optional<Run> longestRun() const;
    // Writes every byte of the stream to `out`, at its current position.
    Result<void> writeTo(int out) const;

private:
    struct Piece {
        qint64 length = 0;
        qint64 source = -1; // where the bytes lie in the film; -1 for bytes held in `bytes`
        std::string bytes;
    };

    // Replaces `removed` bytes at `at` by `size` bytes of `data`.
    void splice(qint64 at, qint64 removed, const char *data, qint64 size);
    // Splits the piece that holds `at` so that a piece begins there; gives that piece's index.
    std::size_t split(qint64 at);

    int m_fd;
    std::vector<Piece> m_pieces;
    qint64 m_length = 0;
    qint64 m_position = 0;
    bool m_failed = false;
};

} // namespace pelvanor::Media
