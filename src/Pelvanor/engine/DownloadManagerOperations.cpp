// The user's operations on queued records and the recovery at start-up.
#include "Pelvanor/engine/DownloadManager.h"

#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/engine/StreamLoad.h"

#include "Pelvanor/store/Logging.h"

#include "Platform/Files.h"
#include "Platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelvanor {

namespace {

// Leftovers that cannot be removed stay for the next start; that is only worth a log line.
void removeLeftover(const QString &path)
{
    QFile file(path);
    if (!file.remove() && file.exists())
        qCWarning(lcEngine, "leftover %s cannot be removed: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
}

} // namespace

void DownloadManager::stopTransfer(const QUuid &uuid)
{
    if (!m_entries.contains(uuid))
        return;
    update(uuid, [this](Entry &e) {
        switch (e.state.transfer) {
        case RecordState::Transfer::http:
            m_relay->cancel(e.token);
            break;
        case RecordState::Transfer::stream:
            // Kept until its closing event, so it can remove its work file.
            m_stopping.insert(e.token, e.stream);
            e.stream->cancel();
            break;
        case RecordState::Transfer::resolving:
            e.resolve->cancel();
            break;
        case RecordState::Transfer::none:
            break;
        }
        // The stopped transfer's events no longer count; the retry count stays.
        e.token = 0;
        e.stream = nullptr;
        e.resolve.reset();
        e.state.transfer = RecordState::Transfer::none;
        e.state.progress.reset();
    });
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
    forget(record->uuid());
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
    if (record->state() != DownloadState::done || record->filed() || state(record->uuid()).filing
        || Files::exists(record->filePath()))
        return false;
    // A file whose folder is gone together with the download folder (a drive that is not mounted)
    // is not missing: it may come back, and cleaning the list must not take all of them.
    return QFileInfo(QFileInfo(record->filePath()).path()).isDir() || QFileInfo(Prefs::folder(m_app)).isDir();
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
    update(record->uuid(), [](Entry &e) { e.state.filingNote.reset(); });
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

void DownloadManager::resumeAfterLaunch()
{
    for (DownloadRecord *r : records()) {
        if (r->state() != DownloadState::done)
            continue;
        removeLeftover(Shrinker::temp(r->filePath()));
    }
    // The work files of interrupted tagging and re-encoding, directly in the download folder. A
    // stream's work file (".laden.mp4") stays: the record's next start writes it anew.
    const QDir folder(Prefs::folder(m_app));
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name.startsWith(u'.') && (name.contains(u".kleiner.") || name.contains(u".eintragen.")))
            removeLeftover(folder.filePath(name));
    }
    removeStaleParts();
    for (DownloadRecord *r : records()) {
        if (r->state() == DownloadState::loading)
            r->setState(DownloadState::waiting);
    }
    pump();
}

void DownloadManager::removeStaleParts()
{
    // Where downloads are written: the download folder, its group folders, and the folders of
    // records that have not been filed (the download folder may have changed since).
    const QString downloads = Prefs::folder(m_app);
    QSet<QString> folders{QDir(downloads).absolutePath()};
    const QDir root(downloads);
    for (const QString &group : root.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        folders.insert(root.absoluteFilePath(group));
    QSet<QString> running;
    for (const DownloadRecord *r : records()) {
        if (!r->filed() && !r->filePath().isEmpty())
            folders.insert(QFileInfo(r->filePath()).absolutePath());
        if (state(r->uuid()).transfer == RecordState::Transfer::http)
            running.insert(DownloadRelay::partPath(r->filePath()));
    }
    for (const QString &folder : std::as_const(folders)) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!name.startsWith(u'.') || !name.endsWith(QStringLiteral(".laden.part")))
                continue;
            const QString path = dir.filePath(name);
            // Another instance of the program may be writing it.
            if (running.contains(path) || !Process::holders(path).isEmpty())
                continue;
            removeLeftover(path);
        }
    }
}

} // namespace pelvanor
