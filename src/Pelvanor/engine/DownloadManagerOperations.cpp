// The user's operations on queued records and the recovery at start-up.
#include "Pelvanor/engine/DownloadManager.h"

#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/engine/StreamLoad.h"

#include "Platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelvanor {

void DownloadManager::stopTransfer(const QUuid &uuid)
{
    bool changed = false;
    if (const auto task = m_tasks.constFind(uuid); task != m_tasks.constEnd()) {
        m_relay->cancel(*task);
        m_tasks.erase(task);
        changed = true;
    }
    if (StreamLoad *stream = m_streams.take(uuid)) {
        // Kept until its closing event, so it can remove its work file.
        m_stopping.insert(m_current.value(uuid), stream);
        stream->cancel();
        changed = true;
    }
    if (m_resolving.remove(uuid)) {
        m_resolveCancels.take(uuid).cancel();
        changed = true;
    }
    if (changed)
        Q_EMIT transfersChanged();
    if (m_progress.remove(uuid))
        Q_EMIT progressChanged();
}

void DownloadManager::cancel(DownloadRecord *record)
{
    stopTransfer(record->uuid());
    const DownloadState state = record->state();
    if (state == DownloadState::waiting || state == DownloadState::loading)
        record->setState(DownloadState::cancelled);
    save();
    pump();
}

void DownloadManager::remove(DownloadRecord *record)
{
    stopTransfer(record->uuid());
    m_context->remove(record);
    save();
    pump();
}

void DownloadManager::cancelAll(const QString &group)
{
    for (DownloadRecord *r : records()) {
        const DownloadState state = r->state();
        if (r->group() == group && (state == DownloadState::waiting || state == DownloadState::loading)) {
            stopTransfer(r->uuid());
            r->setState(DownloadState::cancelled);
        }
    }
    save();
    pump();
}

void DownloadManager::retry(DownloadRecord *record)
{
    const DownloadState state = record->state();
    if (state != DownloadState::failed && state != DownloadState::cancelled)
        return;
    record->setState(DownloadState::waiting);
    record->setMessage(QString());
    save();
    pump();
}

void DownloadManager::retryAll(const QString &group)
{
    for (DownloadRecord *r : records()) {
        const DownloadState state = r->state();
        if (r->group() == group && (state == DownloadState::failed || state == DownloadState::cancelled)) {
            r->setState(DownloadState::waiting);
            r->setMessage(QString());
        }
    }
    save();
    pump();
}

bool DownloadManager::isMissing(DownloadRecord *record) const
{
    return record->state() == DownloadState::done && !record->filed() && !m_filing.contains(record->uuid())
        && !Files::exists(record->filePath());
}

void DownloadManager::reload(DownloadRecord *record)
{
    if (!isMissing(record))
        return;
    record->setState(DownloadState::waiting);
    record->setMessage(QString());
    record->setShrunk(false);
    record->setTagged(false);
    record->setPosterInFile(false);
    record->setBytes(0);
    record->setBytesBefore(0);
    record->setFinishedAt(std::nullopt);
    if (m_filingNotes.remove(record->uuid()))
        Q_EMIT filingNotesChanged();
    save();
    pump();
}

QList<DownloadRecord *> DownloadManager::removable() const
{
    QList<DownloadRecord *> out;
    for (DownloadRecord *r : records()) {
        const DownloadState state = r->state();
        if (state == DownloadState::failed || state == DownloadState::cancelled || isMissing(r))
            out.append(r);
    }
    return out;
}

void DownloadManager::removeFinished()
{
    for (DownloadRecord *r : removable())
        m_context->remove(r);
    save();
}

double DownloadManager::totalSpeed() const
{
    double sum = 0;
    for (const Progress &p : m_progress)
        sum += p.speed;
    return sum;
}

void DownloadManager::resumeAfterLaunch()
{
    for (DownloadRecord *r : records()) {
        if (r->state() != DownloadState::done)
            continue;
        const QFileInfo file(r->filePath());
        QFile::remove(file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".kleiner.")
                      + file.suffix());
    }
    // The work files of interrupted tagging and re-encoding, directly in the download folder.
    const QDir folder(Prefs::folder(m_app));
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name.startsWith(u'.') && (name.contains(u".kleiner.") || name.contains(u".eintragen.")))
            QFile::remove(folder.filePath(name));
    }
    for (DownloadRecord *r : records()) {
        if (r->state() == DownloadState::loading)
            r->setState(DownloadState::waiting);
    }
    pump();
}

} // namespace pelvanor
