/*
 * Serves the covers of finished downloads from memory and, on a miss, from the film file through
 * m_read. A hit is answered by ready() with a copy, while a miss goes through load(), which stores
 * the picture once the read is done.
 */
#include "Pelvanor/UI/CoverCache.h"

#include "Pelvanor/media/Tagger.h"
#include "Pelvanor/store/DownloadRecord.h"

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

using Pictures = QCache<QString, QImage>;

QCoro::Task<std::optional<QImage>> load(std::weak_ptr<Pictures> pictures, QCoro::Task<std::optional<QImage>> read,
                                        QString key)
{
    std::optional<QImage> picture = co_await std::move(read);
    if (!picture || picture->isNull())
        co_return std::nullopt;
    // A read that outlasts the cache still returns its picture and just does not keep it. The cost
    // is at least 1 KiB; 1280 by 720 at 4 bytes a pixel gives 3600. insert() takes over the new
    // QImage and may drop it at once, so the caller gets a separate one.
    if (const std::shared_ptr<Pictures> kept = pictures.lock())
        kept->insert(key, new QImage(*picture), int(std::max<qsizetype>(1, picture->sizeInBytes() / 1024)));
    co_return picture;
}

QCoro::Task<std::optional<QImage>> nothing()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QImage>> ready(QImage picture)
{
    co_return std::optional<QImage>(std::move(picture));
}

} // namespace

CoverCache::CoverCache(Reader reader)
    : m_pictures(std::make_shared<Pictures>(int(maxBytes / 1024))), m_read(std::move(reader))
{
    if (!m_read)
        m_read = [](QString path) { return Tagger::coverInFile(std::move(path)); };
}

QString CoverCache::key(const DownloadRecord &r)
{
    const auto flag = [](bool b) { return b ? u"true"_s : u"false"_s; };
    return r.filePath() + u'|' + flag(r.tagged()) + u'|' + flag(r.posterInFile()) + u'|' + QString::number(r.bytes())
        + u'|' + rawValue(r.state());
}

QCoro::Task<std::optional<QImage>> CoverCache::cover(const DownloadRecord &record)
{
    if (record.state() != DownloadState::done)
        return nothing();
    const QString k = key(record);
    // The pointer belongs to the cache and a later insert may delete it, so the task carries the
    // picture itself.
    if (const QImage *kept = m_pictures->object(k))
        return ready(*kept);
    return load(m_pictures, m_read(record.filePath()), k);
}

std::optional<QImage> CoverCache::cached(const QString &key) const
{
    if (const QImage *kept = m_pictures->object(key))
        return *kept;
    return std::nullopt;
}

int CoverCache::count() const
{
    return int(m_pictures->count());
}

void CoverCache::clear()
{
    m_pictures->clear();
}

} // namespace pelvanor
