// Filing finished downloads into the library: the plan, the moves, automatic filing, adoption, and
// the sorting of films from elsewhere.
#include "Pelvanor/engine/Filing.h"

#include "Pelvanor/engine/AfterDownload.h"
#include "Pelvanor/engine/FilingJournal.h"
#include "Pelvanor/engine/ShrinkQueue.h"
#include "Pelvanor/engine/TransferQueue.h"
#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/store/Logging.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Executor.h"
#include "PelvanorKit/Library.h"
#include "PelvanorKit/Seen.h"
#include "Platform/Files.h"
#include "Platform/Thumbnails.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace pelvanor {

namespace {

// Given both when move() finds the target taken before it starts and when a file turns up there
// during the carry, so one message covers both cases.
const QString occupied = QStringLiteral("Am Ziel liegt schon eine Datei mit diesem Namen.");
const QString failed = QStringLiteral("Ablegen fehlgeschlagen: ");

// The group wins over the show name. When both are empty, filingOffer() and adoptArrived() treat
// the record as a film. Both must ask here, or a file would be filed under one show and looked for
// under another.
QString showOf(const DownloadRecord &r)
{
    return r.group().isEmpty() ? r.showName() : r.group();
}

// The versions of the film files in `folder` and of the planned files in it.
QSet<QString> versionsIn(const QString &folder, const QSet<QString> &planned)
{
    QSet<QString> versions;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        if (const auto version = Seen::versionOfFile(name))
            versions.insert(*version);
    }
    // The slash keeps sibling folders apart: without it, "/Filme/Alien" would also match a planned
    // "/Filme/Aliens/x.mkv".
    const QString prefix = folder + u'/';
    for (const QString &path : planned) {
        if (path.startsWith(prefix)) {
            if (const auto version = Seen::versionOfFile(QFileInfo(path).fileName()))
                versions.insert(*version);
        }
    }
    return versions;
}

// "deutsche Fassung und englische Fassung": German first, then by key.
QString versionNames(const QSet<QString> &versions)
{
    QStringList keys(versions.begin(), versions.end());
    // A QSet has no fixed order, so without sorting the same folder could give a differently
    // worded note each time.
    std::sort(keys.begin(), keys.end());
    QStringList names;
    for (const QString &key : std::as_const(keys))
        names.append(Seen::versionName(key));
    return names.join(QStringLiteral(" und "));
}

// Whether the two files hold the same bytes.
bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    // A file that cannot be opened counts as different. settleMove() deletes the source on a true
    // result, so any doubt has to end in false.
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    // 1 MiB per read keeps large films out of memory; a file of 2.5 MiB takes three rounds, the
    // last comparing the remaining half.
    constexpr qint64 chunk = 1 << 20;
    while (!fa.atEnd()) {
        const QByteArray ba = fa.read(chunk);
        // An empty read before the end means a read error, which also counts as a difference;
        // without this test the loop could spin on such a file.
        if (ba.isEmpty() || ba != fb.read(chunk))
            return false;
    }
    return fb.atEnd();
}

// Settles one move a killed run left in the journal, off the GUI thread: clears its work files and
// tells whether the film stands whole at the target. `pending`: the record still points at the source.
bool settleMove(const FilingJournal::Entry &entry, bool pending)
{
    // Work files go before `pending` is looked at, so those of a move whose record was removed or
    // already updated are cleared too.
    for (const QString &work : {Sorter::partFile(entry.target), Sorter::retagFile(entry.target)}) {
        if (Files::exists(work))
            (void)Files::remove(work);
    }
    // With the record already pointing elsewhere, or nothing at the target, there is no arrival to
    // report and the record stays as it is.
    if (!pending || !Files::exists(entry.target))
        return false;
    // Killed between a copy's rename and the removal of its source: the same film stands twice. A
    // file that only shares the name is left alone.
    if (Files::exists(entry.source)) {
        if (!sameBytes(entry.source, entry.target))
            return false;
        (void)Files::remove(entry.source);
    }
    // Killed before the icon went with the film.
    Thumbnails::follow(entry.source, entry.target);
    return true;
}

} // namespace

Filing::Filing(EngineContext &engine, AfterDownload &facts, const ShrinkQueue &shrinks, QObject *parent)
    : JobSource(parent), m_engine(engine), m_facts(facts), m_shrinks(shrinks),
      m_journal(std::make_shared<FilingJournal>(engine.app.storeFile + QStringLiteral(".ablage.json")))
{
    // The zero timer puts recovery off until the event loop runs, when construction is over. With
    // `this` as its context, it does not fire if the object is destroyed first.
    QTimer::singleShot(0, this, [this] { recoverMoves(); });
}

Filing::~Filing() = default;

template <typename Change>
void Filing::update(const QUuid &uuid, Change &&change)
{
    if (m_rows.update(uuid, std::forward<Change>(change)))
        Q_EMIT changed(uuid);
}

void Filing::forget(const QUuid &uuid)
{
    if (m_rows.erase(uuid))
        Q_EMIT changed(uuid);
}

// A failed move has no phase of its own: the job falls back to idle and its note carries the
// reason.
Job Filing::job(const QUuid &uuid) const
{
    const Row &row = m_rows[uuid];
    Job job(Job::Kind::filing, row.filing ? Job::Phase::running : Job::Phase::idle);
    job.note = row.note;
    return job;
}

void Filing::setFiling(const QUuid &uuid, bool filing)
{
    update(uuid, [filing](Row &row) { row.filing = filing; });
}

// Setting a text needs a live record, while std::nullopt goes through without one, since clearing
// cannot leave a message behind for a removed record.
void Filing::setNote(const QUuid &uuid, std::optional<QString> note)
{
    // A removed record's row is gone; a note must not bring it back.
    if (note && !m_engine.record(uuid))
        return;
    update(uuid, [&](Row &row) { row.note = std::move(note); });
}

void Filing::clearNote(const QUuid &uuid)
{
    update(uuid, [](Row &row) { row.note.reset(); });
}

bool Filing::canFile(const DownloadRecord *record) const
{
    const QUuid uuid = record->uuid();
    // Tagging and shrinking work on the same file, so a move has to wait for them. The disk is
    // asked last, only for records that pass the cheap tests.
    return record->state() == DownloadState::done && !record->filed() && !isFiling(uuid) && !m_facts.isTagging(uuid)
        && !m_shrinks.isShrinking(uuid) && Files::exists(record->filePath());
}

QList<DownloadRecord *> Filing::fileable() const
{
    return m_engine.recordsWhere([this](const DownloadRecord *r) { return canFile(r); });
}

// Plans without moving anything or changing a record. `planned` and `shelves` live for the whole
// call, so each plan takes the earlier ones into account. Duplicates get a plan as well, marked as
// such; the caller decides about them.
FilingOffer Filing::filingOffer(const QList<DownloadRecord *> &given) const
{
    FilingOffer offer{QUuid::createUuid(), {}, 0};
    QSet<QString> planned;
    Sorter::Shelves shelves;
    const std::optional<QString> movies = Prefs::movies(m_engine.app);

    for (DownloadRecord *r : given) {
        if (!canFile(r))
            continue;
        const QString show = showOf(*r);
        // Both a show and an episode number of at least 1 are needed. A record with a show but
        // episode 0 is planned as a film.
        const bool episode = !show.isEmpty() && r->episode() >= 1;
        const std::optional<QString> root = episode ? Prefs::series(m_engine.app) : Prefs::movies(m_engine.app);
        if (!root) {
            // Without a library folder for its kind the record gets no plan and is only counted.
            ++offer.skippedSeries;
            continue;
        }
        const std::optional<int> year = r->filmYear() >= 1 ? std::optional(int(r->filmYear())) : std::nullopt;
        const QString ext = QFileInfo(r->filePath()).suffix();
        // Built without the IMDb number first, because the plain folder name is what has to be
        // looked up among the existing folders. The place is built again with the number only if
        // that look-up finds nothing.
        Library::Place place = Library::place(r->title(), episode ? show : QString(), int(r->season()),
                                              int(r->episode()), ext, year, QString());
        // A film joins an existing folder of its plain name; a new one carries the IMDb number.
        if (!episode && !r->imdb().isEmpty() && !(movies && shelves.entry(*movies, place.folders.first())))
            place = Library::place(r->title(), QString(), 0, 0, ext, year, r->imdb());

        const QString folder = shelves.folder(*root, place.folders);
        bool duplicate = false;
        QString note;
        if (episode) {
            duplicate = shelves.entry(folder, place.file).has_value();
            if (duplicate)
                note = QStringLiteral("Diese Folge liegt schon in Jellyfin.");
        } else {
            // A film folder may hold several language versions, so a film is compared by version
            // and not by file name. If the German one is there and the English one comes,
            // `present` is not empty but lacks the new version: the plan gets a note and is no
            // duplicate.
            const QString version = Seen::versionOfTitle(r->title());
            const QSet<QString> present = versionsIn(folder, planned);
            if (present.contains(version)) {
                duplicate = true;
                note = QStringLiteral("Die ") + Seen::versionName(version) + QStringLiteral(" liegt schon in Jellyfin.");
            } else if (!present.isEmpty()) {
                note = QStringLiteral("Kommt als ") + Seen::versionName(version) + QStringLiteral(" neben die ")
                    + versionNames(present) + u'.';
            }
        }

        // Later plans of the batch match this one as they match what is on disk.
        const QString target = shelves.freePath(folder, place.file);
        shelves.plan(*root, target);
        // `shelves` remembers the path for name look-ups, `planned` for versionsIn(). If two
        // German downloads of one film lead to the same folder, the second finds the first one's
        // version here and is marked as a duplicate, though neither is on disk yet.
        planned.insert(target);
        // The path shown starts at the library folder's own name: root "/media/Filme" and folder
        // "/media/Filme/Alien (1979)" give "Filme/Alien (1979)/" and then the file name.
        QStringList shown{QDir(*root).dirName()};
        shown += QDir(*root).relativeFilePath(folder).split(u'/');
        shown.append(QFileInfo(target).fileName());
        offer.plans.append(FilingPlan{QUuid::createUuid(), r, target, shown.join(u'/'), duplicate, note,
                                      Prefs::libraryAnchor(m_engine.app, *root)});
    }
    return offer;
}

// An offer may be old by the time it is accepted, so each record is checked again. `duplicate` is
// not looked at here: a plan passed in directly is carried out even if it is marked.
void Filing::file(const QList<FilingPlan> &plans)
{
    QList<Move> moves;
    for (const FilingPlan &plan : plans) {
        DownloadRecord *r = plan.record;
        // Marked at once: a second plan of the same record, here or in another call, is dropped.
        if (!r || !m_engine.context->holds(r) || !canFile(r))
            continue;
        setFiling(r->uuid(), true);
        setNote(r->uuid(), std::nullopt);
        // Only the uuid and the paths go into the coroutine; the record may be deleted while
        // earlier moves run.
        moves.append({r->uuid(), plan.root, plan.target});
    }
    if (!moves.isEmpty())
        fileInTurn(moves);
}

// Moves the files one after another. The list is taken by value because file() returns at the
// first wait and its own list is then gone.
QCoro::Task<void> Filing::fileInTurn(QList<Move> moves)
{
    const QPointer<Filing> self(this);
    // The shared pointer keeps the journal alive for work still running on the executor after this
    // object is destroyed.
    const std::shared_ptr<FilingJournal> journal = m_journal;
    for (const Move &next : std::as_const(moves)) {
        const QUuid uuid = next.record;
        const QString target = next.target;
        const DownloadRecord *r = m_engine.record(uuid);
        if (!r) {
            setFiling(uuid, false);
            continue;
        }
        // Everything is captured by value and `this` is left out, so the move can finish even if
        // this object goes meanwhile.
        auto work = [journal, uuid, source = r->filePath(), root = next.root, target] {
            return move(source, root, target, *journal, uuid);
        };
        const Moved moved = co_await Executor::files(std::move(work));
        if (!self)
            co_return;
        // Cleared before the result is handled, because adoptArrived() passes over records that
        // are still being filed.
        setFiling(uuid, false);
        if (DownloadRecord *found = m_engine.record(uuid)) {
            if (moved.failure) {
                // The note has to be set before adoptArrived(): if that finds the film in the
                // library after all, it marks the record as filed and clears the note again.
                setNote(uuid, moved.failure);
                adoptArrived();
            } else {
                found->setFilePath(target);
                found->setFiled(true);
                found->setFiledAt(m_engine.app.clock.now());
                if (!moved.note.isEmpty())
                    setNote(uuid, moved.note);
                // Saved before the journal entry is ended. A run killed before the save leaves the
                // record at the source, and recoverMoves() completes it from the entry; one killed
                // after it leaves a record that no longer points at the source, so only work files
                // are cleared.
                m_engine.context->saveOrLog("after filing");
                if (m_engine.seen)
                    m_engine.seen->readLibrary(true);
            }
        }
        // The outcome is in the store (or the record is gone): nothing left to settle after a crash.
        auto settled = [journal, uuid] { journal->end(uuid); };
        co_await Executor::files(std::move(settled));
        if (!self)
            co_return;
    }
}

// Runs off the GUI thread and touches no record. The first part of the result is the failure, the
// second a remark on a move that succeeded.
Filing::Moved Filing::move(const QString &source, const QString &root, const QString &target, FilingJournal &journal,
                           const QUuid &uuid)
{
    const auto made = root.isEmpty() ? Files::makeFolders(QFileInfo(target).path()) : Sorter::makeTargetFolder(root, target);
    if (!made)
        return {failed + made.error().message, {}};
    // Checked before the journal is written, so an entry is only made for a target that was free
    // at that moment.
    if (Files::exists(target))
        return {occupied, {}};
    // Without an entry there is no move: after a crash nothing would tell which source and target
    // belong together.
    if (const auto noted = journal.begin({uuid, source, target}); !noted)
        return {failed + noted.error().message, {}};
    const Result<Sorter::Kept> carried = Sorter::carry(source, target);
    if (!carried) {
        // A file that arrived at the target just now is refused like one that was there before.
        const Error &error = carried.error();
        if (error.domain == Error::Domain::File && error.code == EEXIST)
            return {occupied, {}};
        return {failed + error.message, {}};
    }
    return {std::nullopt, Sorter::sourceStayed(*carried)};
}

// Without a movies folder nothing is filed automatically, episodes included.
void Filing::fileIfWanted(DownloadRecord *record, bool wanted)
{
    if (!wanted || !Prefs::movies(m_engine.app))
        return;
    if (!m_engine.app.looksUpFacts) {
        fileUnlessThere(filingOffer({record}).plans);
        return;
    }
    fileWhenLookedUp(record->uuid());
}

QCoro::Task<void> Filing::fileWhenLookedUp(QUuid uuid)
{
    const QPointer<Filing> self(this);
    DownloadRecord *r = m_engine.record(uuid);
    if (!r)
        co_return;
    // Year and IMDb number go into the names, so they are looked up first.
    const QList<DownloadRecord *> one{r};
    co_await m_facts.lookUp(one, true);
    if (!self)
        co_return;
    // The record is found again because the look-up may have taken long. filingOffer() also
    // repeats canFile(), so a film filed or put to other work meanwhile gives no plan.
    if (DownloadRecord *found = m_engine.record(uuid))
        fileUnlessThere(filingOffer({found}).plans);
}

// Automatic filing asks nobody, so a duplicate stays where it is and its note says why.
void Filing::fileUnlessThere(const QList<FilingPlan> &plans)
{
    QList<FilingPlan> fresh;
    for (const FilingPlan &plan : plans) {
        if (!plan.duplicate)
            fresh.append(plan);
        else if (plan.record)
            setNote(plan.record->uuid(), plan.note + QStringLiteral(" Nicht abgelegt."));
    }
    file(fresh);
}

void Filing::adoptArrived()
{
    Sorter::Shelves shelves;
    Files::Lookup files; // the download folder listed once, not each finished film asked for
    for (DownloadRecord *r : m_engine.records()) {
        // Only finished, unfiled records whose own file is missing are candidates; a film still in
        // the download folder is left for a regular filing.
        if (r->state() != DownloadState::done || r->filed() || isFiling(r->uuid())
            || files.exists(r->values().filePath))
            continue;
        const QString show = showOf(*r);
        const bool episode = !show.isEmpty() && r->episode() > 0;
        const std::optional<QString> root = episode ? Prefs::series(m_engine.app) : Prefs::movies(m_engine.app);
        if (!root)
            continue;
        // Looked for only under the name without year and IMDb number.
        const Library::Place place = Library::place(r->title(), episode ? show : QString(), int(r->season()),
                                                    int(r->episode()), QFileInfo(r->filePath()).suffix(),
                                                    std::nullopt, QString());
        const QString folder = shelves.folder(*root, place.folders);
        const std::optional<QString> name = shelves.entry(folder, place.file);
        if (!name)
            continue;
        const QString expected = folder + u'/' + *name;
        // The size guards against another film of the same name: a record of 1,000,000 bytes does
        // not take a file of 999,999. A record with 0 bytes has no size to compare and is matched
        // by name alone.
        if (r->bytes() >= 1 && Sorter::size(expected) != r->bytes())
            continue;
        r->setFilePath(expected);
        r->setFiled(true);
        r->setFiledAt(m_engine.app.clock.now());
        setNote(r->uuid(), std::nullopt);
    }
    m_engine.context->saveOrLog("after adopting arrived films");
}

QCoro::Task<void> Filing::recoverMoves()
{
    const QPointer<Filing> self(this);
    const std::shared_ptr<FilingJournal> journal = m_journal;
    for (const FilingJournal::Entry &entry : journal->entries()) {
        const DownloadRecord *r = m_engine.record(entry.record);
        // `pending` is worked out here, on the GUI thread where the records live; the executor
        // gets only the flag and a copy of the entry.
        auto look = [entry, pending = r && r->filePath() == entry.source] { return settleMove(entry, pending); };
        const bool arrived = co_await Executor::files(std::move(look));
        if (!self)
            co_return;
        DownloadRecord *found = m_engine.record(entry.record);
        // The path is compared a second time because the record may have been changed or removed
        // during the wait.
        if (arrived && found && found->filePath() == entry.source) {
            found->setFilePath(entry.target);
            found->setFiled(true);
            found->setFiledAt(m_engine.app.clock.now());
            m_engine.context->saveOrLog("after settling an interrupted move");
        }
        // Ended only after the save. If the run is killed in between, the next start settles the
        // entry again and comes to the same result, as the film still stands at the target.
        journal->end(entry.record);
    }
    // Rewrites that killed runs left where no journal of this store tells of them: a run on another
    // store over the same library (as test mode's are), or one whose journal went with its disk.
    if (const std::optional<QString> movies = Prefs::movies(m_engine.app)) {
        auto clear = [folder = *movies] { return Sorter::removeLeftRewrites(folder); };
        const QStringList stuck = co_await Executor::files(std::move(clear));
        if (!self)
            co_return;
        for (const QString &path : stuck)
            qCWarning(lcEngine, "leftover %s cannot be removed", qUtf8Printable(path));
    }
    // Comes last, since the journal knows the exact targets of interrupted moves, while this
    // search goes by a plain name.
    adoptArrived();
}

void Filing::sort(const QList<SortItem *> &items)
{
    const std::optional<QString> movies = Prefs::movies(m_engine.app);
    if (!movies)
        return;
    // The targets are worked out for all items together and matched by index, so the list must
    // keep the order of `items`.
    const QStringList targets = Sorting::targets(*movies, items);
    QList<SortJob> jobs;
    for (qsizetype i = 0; i < items.size(); ++i) {
        std::unique_ptr<DownloadRecord> made = Sorting::record(*items.at(i));
        made->setCreatedAt(m_engine.app.clock.now());
        const DownloadRecord *r = m_engine.context->insert(std::move(made));
        setFiling(r->uuid(), true);
        jobs.append(Sorting::job(*items.at(i), r->uuid(), targets.at(i)));
    }
    // The records are stored before the first file moves, so that after a crash recoverMoves() can
    // find the record a journal entry names.
    m_engine.context->saveOrLog("after recording sorted films");
    // A run without work of its own (a test store's) rewrites nothing.
    const QString ffmpeg = m_engine.app.startsWork ? m_engine.app.ffmpeg.value_or(QString()) : QString();
    if (!jobs.isEmpty())
        placeInTurn(jobs, ffmpeg, Prefs::libraryAnchor(m_engine.app, *movies));
}

QCoro::Task<void> Filing::placeInTurn(QList<SortJob> jobs, QString ffmpeg, QString root)
{
    const QPointer<Filing> self(this);
    const std::shared_ptr<FilingJournal> journal = m_journal;
    for (const SortJob &job : std::as_const(jobs)) {
        // The entry is written and awaited before the film is touched, as in move().
        auto begin = [journal, job] { return journal->begin({job.id, job.source, job.target}); };
        const Result<void> noted = co_await Executor::files(std::move(begin));
        if (!self)
            co_return;
        Sorter::Placed placed;
        if (!noted) {
            // A journal that cannot be written becomes a failed placing, so the record gets its
            // note by the same path as any other outcome.
            placed = Sorter::failed(noted.error());
        } else {
            placed = co_await Sorter::place(job.source, job.target, job.title, job.year, job.english, ffmpeg, root);
            if (!self)
                co_return;
        }
        setFiling(job.id, false);
        if (DownloadRecord *r = m_engine.record(job.id)) {
            setNote(job.id, Sorting::apply(*r, placed, job.target));
            m_engine.context->saveOrLog("after sorting a film in");
        }
        // Follows the save, as in fileInTurn(), and also runs when the record was removed, so no
        // entry is left for the next start.
        auto settled = [journal, id = job.id] { journal->end(id); };
        co_await Executor::files(std::move(settled));
        if (!self)
            co_return;
    }
}

} // namespace pelvanor
