#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCache>
#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

namespace pelvanor {

class DownloadRecord;

// The covers embedded in film files, as the detail column shows them: read once per key and kept,
// bounded by the pictures' memory (a 1280-pixel cover takes up to 6.5 MB), the least recently used
// going first. The detail column keeps one for the life of its window. Used on the GUI thread
// only; the file is read off it.
class CoverCache {
public:
    // Pictures take at most this much memory together.
    static constexpr qsizetype maxBytes = 192 * 1024 * 1024;

    // How a film file's cover is read; none: Tagger::coverInFile.
    using Reader = std::function<QCoro::Task<std::optional<QImage>>(QString path)>;

    explicit CoverCache(Reader reader = {});

    // The record's file path, whether it is tagged, whether the poster is in the file, its size and
    // its state, joined by "|": a moved, tagged or rewritten file gets another key, and so is read
    // again.
    static QString key(const DownloadRecord &record);

    // The cover of a finished record's file: from the cache, else read from the file (and kept when
    // there is one; a file without a cover is asked again next time). Nothing for a record that is
    // not done. The record is read at the call; the answer may come later, also after the cache is
    // gone.
    QCoro::Task<std::optional<QImage>> cover(const DownloadRecord &record);

    // The picture kept under `key`, if any.
    std::optional<QImage> cached(const QString &key) const;
    int count() const;
    void clear();

private:
    // Costs in KiB, so that the bound fits QCache's int. Shared with the reads under way.
    std::shared_ptr<QCache<QString, QImage>> m_pictures;
    Reader m_read;
};

} // namespace pelvanor
