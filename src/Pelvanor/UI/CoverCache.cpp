#include "Pelvanor/UI/CoverCache.h"

#include "Pelvanor/media/Tagger.h"
#include "Pelvanor/store/DownloadRecord.h"

#include <QCache>

using namespace Qt::StringLiterals;

namespace pelvanor::CoverCache {

namespace {

// Costs in KiB, so that the bound fits QCache's int.
QCache<QString, QImage> &cache()
{
    static QCache<QString, QImage> covers(int(maxBytes / 1024));
    return covers;
}

Reader &reader()
{
    static Reader read;
    return read;
}

QCoro::Task<std::optional<QImage>> readFile(QString path)
{
    if (const Reader &replaced = reader())
        return replaced(std::move(path));
    return Tagger::coverInFile(std::move(path));
}

QCoro::Task<std::optional<QImage>> load(QString key, QString path)
{
    std::optional<QImage> picture = co_await readFile(path);
    if (picture && !picture->isNull())
        cache().insert(key, new QImage(*picture), int(std::max<qsizetype>(1, picture->sizeInBytes() / 1024)));
    else
        picture.reset();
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

QString key(const DownloadRecord &r)
{
    const auto flag = [](bool b) { return b ? u"true"_s : u"false"_s; };
    return r.filePath() + u'|' + flag(r.tagged()) + u'|' + flag(r.posterInFile()) + u'|' + QString::number(r.bytes())
        + u'|' + rawValue(r.state());
}

QCoro::Task<std::optional<QImage>> cover(const DownloadRecord &record)
{
    if (record.state() != DownloadState::done)
        return nothing();
    const QString k = key(record);
    if (const QImage *kept = cache().object(k))
        return ready(*kept);
    return load(k, record.filePath());
}

std::optional<QImage> cached(const QString &key)
{
    if (const QImage *kept = cache().object(key))
        return *kept;
    return std::nullopt;
}

int count()
{
    return int(cache().count());
}

void clear()
{
    cache().clear();
}

void setReader(Reader read)
{
    reader() = std::move(read);
}

} // namespace pelvanor::CoverCache
