#include "Pelvanor/engine/FilingJournal.h"

#include "Pelvanor/store/Logging.h"

#include "Platform/Files.h"

#include <cerrno>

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

Result<void> FilingJournal::begin(const Entry &entry)
{
    const std::lock_guard lock(m_mutex);
    m_entries.removeIf([&](const Entry &e) { return e.record == entry.record; });
    m_entries.append(entry);
    Result<void> written = write();
    // The move does not go, so nothing is left to settle.
    if (!written)
        m_entries.removeLast();
    return written;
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

Result<void> FilingJournal::write()
{
    if (m_path.isEmpty())
        return {}; // a run without a store file of its own keeps no journal
    Result<void> written;
    if (m_entries.isEmpty()) {
        if (auto removed = Files::remove(m_path); !removed && removed.error().code != ENOENT)
            written = removed;
    } else {
        QJsonArray rows;
        for (const Entry &e : std::as_const(m_entries)) {
            rows.append(QJsonObject{{recordKey, e.record.toString(QUuid::WithoutBraces)},
                                    {sourceKey, e.source},
                                    {targetKey, e.target}});
        }
        // Written beside, flushed and renamed over the old one: never half a journal, and an entry
        // is on the disk before the move it guards begins. Ending one rewrites the others just as
        // durably.
        const QByteArray data = QJsonDocument(rows).toJson(QJsonDocument::Compact);
        written = Files::writeDurably(m_path, data, m_path + QStringLiteral(".neu"));
    }
    if (!written) {
        qCWarning(lcEngine, "the filing journal %s cannot be written: %s", qUtf8Printable(m_path),
                  qUtf8Printable(written.error().message));
        Error error = written.error();
        error.message = QStringLiteral("Das Ablage-Protokoll lässt sich nicht schreiben. ") + error.message;
        return error;
    }
    return {};
}

} // namespace pelvanor
