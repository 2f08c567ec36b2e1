#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

namespace pelvanor {

class DownloadRecord;

// The covers embedded in film files, as the detail pane shows them: read once per key and kept in
// one cache for the whole program, bounded by the pictures' memory (a 1280-pixel cover takes up to
// 6.5 MB), the least recently used going first. Used on the GUI thread only; the file is read off it.
namespace CoverCache {

// Pictures take at most this much memory together.
inline constexpr qsizetype maxBytes = 192 * 1024 * 1024;

// The record's file path, whether it is tagged, whether the poster is in the file, its size and its
// state, joined by "|": a moved, tagged or rewritten file gets another key, and so is read again.
QString key(const DownloadRecord &record);

// The cover of a finished record's file: from the cache, else read from the file (and kept when
// there is one; a file without a cover is asked again next time). Nothing for a record that is not
// done. The record is read at the call; the answer may come later.
QCoro::Task<std::optional<QImage>> cover(const DownloadRecord &record);

// The picture kept under `key`, if any.
std::optional<QImage> cached(const QString &key);
int count();
void clear();

// Seam for tests: how a film file's cover is read; an empty reader puts Tagger::coverInFile back.
using Reader = std::function<QCoro::Task<std::optional<QImage>>(QString path)>;
void setReader(Reader reader);

} // namespace CoverCache

} // namespace pelvanor
