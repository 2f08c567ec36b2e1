/*
 * Turns one dropped film file into an editable row and, once the rows are settled, into target
 * paths, records and jobs. A row's names start from the source's base name; folder and file names
 * are derived from the current fields on demand, so no setter has to refresh them. The functions
 * in Sorting read the rows without changing them, and apply writes a placing's result back into a
 * record.
 */
#include "SortItem.h"

#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Library.h"
#include "PelvanorKit/Text.h"

#include <limits>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace pelvanor {

namespace {

// Compares before assigning, so writing the same value back emits no signal and a handler that
// echoes a value ends there.
template <typename T>
bool change(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

SortItem::SortItem(const QString &source, QObject *parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_source(source)
{
    // Only the last extension is cut off: "Film.2010.mkv" is parsed as "Film.2010".
    const Library::Name name = Library::name(QFileInfo(source).completeBaseName());
    m_title = name.title;
    m_year = name.year ? QString::number(*name.year) : QString();
    m_version = name.version.value_or(QString());
}

void SortItem::setTitle(const QString &value)
{
    if (change(m_title, value))
        Q_EMIT titleChanged();
}

void SortItem::setYear(const QString &value)
{
    if (change(m_year, value))
        Q_EMIT yearChanged();
}

void SortItem::setVersion(const QString &value)
{
    if (change(m_version, value))
        Q_EMIT versionChanged();
}

void SortItem::setImdb(const QString &value)
{
    if (change(m_imdb, value))
        Q_EMIT imdbChanged();
}

void SortItem::setLooking(bool value)
{
    if (change(m_looking, value))
        Q_EMIT lookingChanged();
}

void SortItem::setKnown(const QHash<QString, QString> &value)
{
    if (change(m_known, value))
        Q_EMIT knownChanged();
}

std::optional<int> SortItem::yearNumber() const
{
    const std::optional<qint64> number = Text::integer(m_year);
    // The text may fit qint64 but not int: "3000000000" gives no year instead of a wrapped number.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*number);
}

QString SortItem::folderName() const
{
    const std::optional<int> year = yearNumber();
    const QString plain = Library::folder(m_title, year, QString());
    // The library's folders may differ from the typed name in case or Unicode form; the film goes
    // into the folder that exists, never beside it.
    const auto existing = m_known.constFind(Sorter::entryKey(plain));
    // A match wins over the IMDb number, which is then left out of the name.
    if (existing != m_known.cend())
        return *existing;
    return Library::folder(m_title, year, Text::trimmedHorizontal(m_imdb));
}

QString SortItem::fileName() const
{
    // Built on the folder's name, so the file takes over an existing folder's spelling too.
    QString name = folderName();
    if (!m_version.isEmpty())
        name += QStringLiteral(" - ") + m_version;
    return name + u'.' + Text::lower(QFileInfo(m_source).suffix());
}

SortOffer::SortOffer(QList<SortItem *> items, QObject *parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_items(std::move(items))
{
    // As their parent, the offer deletes the rows with itself.
    for (SortItem *item : std::as_const(m_items))
        item->setParent(this);
}

namespace Sorting {

QStringList targets(const QString &movies, const QList<SortItem *> &items)
{
    QStringList out;
    Sorter::Shelves shelves;
    for (const SortItem *item : items) {
        // A row matches the rows before it as it matches the folders on disk.
        const QString path = shelves.freePath(shelves.folder(movies, {item->folderName()}), item->fileName());
        // Must follow freePath: planned earlier, the row's own name would count as taken. Two rows
        // for "A.mp4" thus give "A.mp4" and "A 2.mp4".
        shelves.plan(movies, path);
        out.append(path);
    }
    return out;
}

std::unique_ptr<DownloadRecord> record(const SortItem &item)
{
    auto record = std::make_unique<DownloadRecord>(
        filmIDPrefix + item.id().toString(QUuid::WithoutBraces).toUpper(), item.folderName(), channel, QString(),
        QString(), QStringLiteral("sd"), item.source());
    record->setState(DownloadState::done);
    // An unreadable source measures -1 and is recorded as 0 bytes.
    record->setBytes(std::max<qint64>(Sorter::size(item.source()), 0));
    return record;
}

SortJob job(const SortItem &item, const QUuid &id, const QString &target)
{
    // The language flag needs exactly "Englisch"; other spellings leave it false.
    return SortJob{id, item.source(), target, Text::trimmedHorizontal(item.title()), item.yearNumber(),
                   item.version() == QStringLiteral("Englisch")};
}

std::optional<QString> apply(DownloadRecord &record, const Sorter::Placed &placed, const QString &target)
{
    // Returns before the first write, which keeps the record untouched on failure.
    if (placed.failure)
        return placed.failure;
    record.setFilePath(target);
    record.setFiled(true);
    record.setFiledAt(QDateTime::currentDateTimeUtc());
    // Measured again because a rewrite can change the size; if unreadable, the earlier figure
    // stays.
    if (const qint64 bytes = Sorter::size(target); bytes >= 0)
        record.setBytes(bytes);
    record.setTagged(placed.retagged);
    if (placed.note.isEmpty())
        return std::nullopt;
    return placed.note;
}

} // namespace Sorting

} // namespace pelvanor
