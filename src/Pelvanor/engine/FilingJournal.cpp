#include "Pelvanor/engine/FilingJournal.h"

#include "Pelvanor/store/Logging.h"

#include "Platform/Files.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelvanor {

namespace {

const QString recordKey = QStringLiteral("record");
const QString sourceKey = QStringLiteral("source");
const QString targetKey = QStringLiteral("target");

} // namespace

FilingJournal::FilingJournal(QString path) : m_path(std::move(path))
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &row : rows) {
        const QJsonObject o = row.toObject();
        Entry entry{QUuid::fromString(o.value(recordKey).toString()), o.value(sourceKey).toString(),
                    o.value(targetKey).toString()};
        if (!entry.record.isNull() && !entry.source.isEmpty() && !entry.target.isEmpty())
            m_entries.append(entry);
    }
}

bool FilingJournal::begin(const Entry &entry)
{
    const std::lock_guard lock(m_mutex);
    m_entries.removeIf([&](const Entry &e) { return e.record == entry.record; });
    m_entries.append(entry);
    return write();
}

void FilingJournal::end(const QUuid &record)
{
    const std::lock_guard lock(m_mutex);
    if (m_entries.removeIf([&](const Entry &e) { return e.record == record; }) == 0)
        return;
    // An entry that outlives its move only makes the next start look at a record that is fine.
    (void)write();
}

QList<FilingJournal::Entry> FilingJournal::entries() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries;
}

bool FilingJournal::write()
{
    if (m_path.isEmpty())
        return true; // a run without a store file of its own keeps no journal
    if (m_entries.isEmpty()) {
        if (QFile::remove(m_path) || !QFile::exists(m_path))
            return true;
        qCWarning(lcEngine, "the filing journal %s cannot be removed", qUtf8Printable(m_path));
        return false;
    }
    QJsonArray rows;
    for (const Entry &e : std::as_const(m_entries)) {
        rows.append(QJsonObject{{recordKey, e.record.toString(QUuid::WithoutBraces)},
                                {sourceKey, e.source},
                                {targetKey, e.target}});
    }
    const QByteArray data = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    // Written beside, flushed and renamed over the old one: never half a journal, and an entry is
    // on the disk before the move it guards begins. Ending one rewrites the others just as durably.
    const bool written = Files::writeDurably(m_path, data).ok();
    if (!written)
        qCWarning(lcEngine, "the filing journal %s cannot be written", qUtf8Printable(m_path));
    return written;
}

} // namespace pelvanor
