// The engine's face: its parts wired together, the operations on records that concern several of
// them, and the changes of every part told together.
#include "Pelvanor/engine/DownloadManager.h"

#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/store/Prefs.h"

#include "Platform/Files.h"

#include <QFileInfo>

namespace pelvanor {

// Builds the download engine from its four parts and passes the user's operations on to them.
// Queueing, cancelling and retrying belong to the transfer part; what concerns several parts, such
// as dropping a record or deciding whether its file is missing, is settled here. A change in a
// part goes to tell(), which gathers uuids and reports them in one queued signal. drop() neither
// saves nor pumps, so its callers save once for all they dropped; remove() and reload() also pump
// the transfers so that the queue moves on.
DownloadManager::DownloadManager(const AppContext &app, ModelContext *context, QObject *parent)
    : DownloadManager(app, context, Collaborators{}, parent)
{
}

// Members are initialised in the order the header declares them, whatever order is written here.
// m_engine has to stay first there, because the constructor of each part is handed it.
DownloadManager::DownloadManager(const AppContext &app, ModelContext *context, Collaborators collaborators,
                                 QObject *parent)
    : QObject(parent), m_engine(app, context), m_transfers(m_engine, collaborators.relay),
      m_filing(m_engine, m_afterDownload, m_shrinkQueue),
      m_shrinkQueue(m_engine, m_afterDownload, m_filing, std::move(collaborators.shrink)),
      m_afterDownload(m_engine, m_shrinkQueue, m_filing, std::move(collaborators.broadcast))
{
    for (JobSource *part : parts())
        connect(part, &JobSource::changed, this, &DownloadManager::tell);
    connect(&m_transfers, &TransferQueue::openCountChanged, this, &DownloadManager::openCountChanged);
    // This link starts the chain after a download: a finished transfer goes directly to the tag
    // writer, not by way of tell().
    connect(&m_transfers, &TransferQueue::downloaded, &m_afterDownload, &AfterDownload::writeTags);
}

DownloadManager::~DownloadManager() = default;

const JobSource &DownloadManager::source(Job::Kind kind) const
{
    // Without a default label the compiler can point out a kind that is added later. The shrink
    // case leaves the switch, so that the return below serves it and every path returns a part.
    switch (kind) {
    case Job::Kind::transfer:
        return m_transfers;
    case Job::Kind::tags:
        return m_afterDownload;
    case Job::Kind::filing:
        return m_filing;
    case Job::Kind::shrink:
        break;
    }
    return m_shrinkQueue;
}

Job DownloadManager::job(const QUuid &uuid, Job::Kind kind) const
{
    return source(kind).job(uuid);
}

std::array<JobSource *, 4> DownloadManager::parts()
{
    return {&m_transfers, &m_afterDownload, &m_filing, &m_shrinkQueue};
}

bool DownloadManager::knows(const QUuid &uuid) const
{
    for (const Job::Kind kind : {Job::Kind::transfer, Job::Kind::tags, Job::Kind::filing, Job::Kind::shrink}) {
        if (source(kind).knows(uuid))
            return true;
    }
    return false;
}

void DownloadManager::tell(const QUuid &uuid)
{
    m_told.insert(uuid);
    // The set holds a uuid once, however often it changes before the queued call runs: changes of
    // A, B and A again end in one signal with A and B.
    if (m_tellPending)
        return;
    m_tellPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Flag and set are both reset before the slots run, so a change that a slot causes is
            // gathered for a new signal.
            m_tellPending = false;
            Q_EMIT recordsChanged(std::exchange(m_told, {}));
        },
        Qt::QueuedConnection);
}

FilmFacts *DownloadManager::facts() const
{
    return m_engine.facts;
}

SeenStore *DownloadManager::seen() const
{
    return m_engine.seen;
}

void DownloadManager::setFacts(FilmFacts *facts)
{
    m_engine.facts = facts;
    Q_EMIT factsChanged();
}

void DownloadManager::setSeen(SeenStore *seen)
{
    m_engine.seen = seen;
    Q_EMIT seenChanged();
}

void DownloadManager::save()
{
    // A failed save keeps the change in the context for the next one.
    m_engine.context->saveOrLog("after a download event");
}

DownloadRecord *DownloadManager::enqueue(const Film &film, Quality wanted, const QString &group)
{
    const QList<DownloadRecord *> ended = m_transfers.endedOf(film);
    DownloadRecord *made = m_transfers.enqueue(film, wanted, group);
    // The ended records go only once the new one exists; when the film is refused, they stay in
    // the list.
    if (!made || ended.isEmpty())
        return made;
    for (DownloadRecord *r : ended)
        drop(r);
    save();
    return made;
}

void DownloadManager::openFolder()
{
    const QString folder = Prefs::folder(m_engine.app);
    (void)Files::makeFolders(folder); // the file manager says what is wrong
    if (m_engine.app.desktop.openFolder)
        m_engine.app.desktop.openFolder(folder);
}

void DownloadManager::reveal(DownloadRecord *record)
{
    if (record && Files::exists(record->filePath())) {
        if (m_engine.app.desktop.reveal)
            m_engine.app.desktop.reveal(record->filePath());
        // Returns even when the desktop offers no reveal: the folder is opened only for a null
        // record or a file that is gone.
        return;
    }
    openFolder();
}

void DownloadManager::cancel(DownloadRecord *record)
{
    m_transfers.cancel(record);
}

void DownloadManager::retry(DownloadRecord *record)
{
    m_transfers.retry(record);
}

void DownloadManager::cancelAll(const QString &group)
{
    m_transfers.cancelAll(group);
}

void DownloadManager::retryAll(const QString &group)
{
    m_transfers.retryAll(group);
}

void DownloadManager::resumeAfterLaunch()
{
    m_transfers.resumeAfterLaunch();
}

void DownloadManager::drop(DownloadRecord *record)
{
    // The uuid is copied first because the record leaves the store at the end. The transfer is
    // stopped before the parts forget the uuid they know it by.
    const QUuid uuid = record->uuid();
    m_transfers.stop(uuid);
    for (JobSource *part : parts())
        part->forget(uuid);
    m_engine.context->remove(record);
}

void DownloadManager::remove(DownloadRecord *record)
{
    drop(record);
    save();
    m_transfers.pump();
}

bool DownloadManager::isMissing(DownloadRecord *record) const
{
    // Only a finished download that is neither filed nor being filed can be missing; in the other
    // states an absent file is expected or another part's concern.
    if (record->state() != DownloadState::done || record->filed() || m_filing.isFiling(record->uuid())
        || Files::exists(record->filePath()))
        return false;
    // A file whose folder is gone together with the download folder (a drive that is not mounted)
    // is not missing: it may come back, and cleaning the list must not take all of them.
    return QFileInfo(QFileInfo(record->filePath()).path()).isDir() || QFileInfo(Prefs::folder(m_engine.app)).isDir();
}

void DownloadManager::reload(DownloadRecord *record)
{
    // Only a missing record passes, which also means its state was done. What described the lost
    // file (size, tags, poster, re-encoding) is cleared, so that the record starts over like a new
    // download.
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
    m_filing.clearNote(record->uuid());
    save();
    m_transfers.pump();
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
    // removable() hands back a complete list of its own, so dropping records does not disturb this
    // loop.
    for (DownloadRecord *r : removable())
        drop(r);
    save();
}

} // namespace pelvanor
