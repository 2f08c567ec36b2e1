// After a download: the facts look-up, the tags, then re-encoding or filing; and tags and posters
// written on demand.
#include "Pelvanor/engine/AfterDownload.h"

#include "Pelvanor/engine/Filing.h"
#include "Pelvanor/engine/ShrinkQueue.h"
#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/media/Tagger.h"
#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/store/Logging.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Library.h"
#include "PelvanorKit/Lookup.h"
#include "PelvanorKit/TMDB.h"
#include "PelvanorKit/Wikidata.h"
#include "Platform/Files.h"

#include <algorithm>
#include <coroutine>

#include <QPointer>

namespace pelvanor {

namespace detail {

// Carries one signal for all records, without a uuid, so each waiter checks its own record again
// after waking. Waiters share its ownership, which keeps it alive for them when AfterDownload is
// destroyed first.
class TagsEnded : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};

} // namespace detail

namespace {

const QString gone = QStringLiteral("Die Datei liegt nicht mehr an ihrem Ort.");
// Ends in a colon and a space because addTags appends the catalogue error's message to it.
const QString noAnswer = QStringLiteral("Die Mediathek antwortet nicht: ");
const QString notListed = QStringLiteral(
    "Die Sendung steht nicht mehr in der Mediathek. Ohne sie gibt es keine Beschreibung und kein Titelbild.");
const QString notWritten = QStringLiteral("Die Angaben ließen sich nicht in die Datei schreiben. Die Datei ist unverändert.");
const QString posterNotWritten = QStringLiteral("Das Plakat ließ sich nicht in die Datei schreiben. Die Datei ist unverändert.");

// Episode number 0 counts as "no episode": a record with a show name but episode 0 is treated as a
// film and stays open to the facts look-up. The group, when set, stands in for the show name.
bool isEpisode(const DownloadRecord &r)
{
    const QString show = r.group().isEmpty() ? r.showName() : r.group();
    return !show.isEmpty() && r.episode() != 0;
}

// A record that knows its IMDb number takes facts only about that film: a look-up whose search
// by number failed falls back to the title and may land on another film (or one without a number).
bool sameFilm(const QString &known, const QString &found)
{
    // With nothing known, any answer will do. With "tt1" known, "tt2" and an empty number are both
    // turned down.
    return known.isEmpty() || found == known;
}

// The next end of a tag write, awaited; the waiter goes on in a later turn of the event loop. The
// first end disconnects at once, so a burst of ends wakes it once.
class NextEnd {
public:
    explicit NextEnd(std::shared_ptr<detail::TagsEnded> ended) : m_ended(std::move(ended)) {}

    bool await_ready() const noexcept { return false; }
    // The queued call lets the code that emitted the signal finish before the waiter runs, so a
    // waiter never resumes inside setTagging, forget or the destructor. Capturing `this` works
    // because the awaiter lives in the suspended coroutine's frame until it resumes.
    void await_suspend(std::coroutine_handle<> waiter)
    {
        detail::TagsEnded *ended = m_ended.get();
        m_connection = QObject::connect(ended, &detail::TagsEnded::ended, ended, [this, ended, waiter] {
            QObject::disconnect(m_connection);
            QMetaObject::invokeMethod(ended, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<detail::TagsEnded> m_ended;
    QMetaObject::Connection m_connection;
};

} // namespace

AfterDownload::AfterDownload(EngineContext &engine, ShrinkQueue &shrinks, Filing &filing, FindBroadcast find,
                             QObject *parent)
    : JobSource(parent), m_engine(engine), m_shrinks(shrinks), m_filing(filing), m_findBroadcast(std::move(find)),
      m_ended(std::make_shared<detail::TagsEnded>())
{
    // The endpoints are captured by value here, so the default finder keeps the ones that held at
    // construction.
    if (!m_findBroadcast) {
        m_findBroadcast = [endpoints = m_engine.app.endpoints](QString filmID, QString title, QString channel,
                                                               QString topic) {
            return Lookup::find(endpoints, std::move(filmID), std::move(title), std::move(channel), std::move(topic));
        };
    }
}

// Waiters are resumed by a queued call, thus after this object is gone. tagsDone then finds its
// QPointer null and returns without touching a member.
AfterDownload::~AfterDownload()
{
    // Whoever waits for tags to end goes on, and finds the engine gone.
    Q_EMIT m_ended->ended();
}

template <typename Change>
void AfterDownload::update(const QUuid &uuid, Change &&change)
{
    if (m_rows.update(uuid, std::forward<Change>(change)))
        Q_EMIT changed(uuid);
}

void AfterDownload::forget(const QUuid &uuid)
{
    // Read before the erase, which takes the flag away with the row. Without the signal below,
    // whoever awaits this record's tags would sleep on until some other record's tagging ended.
    const bool tagging = isTagging(uuid);
    if (m_rows.erase(uuid))
        Q_EMIT changed(uuid);
    if (tagging)
        Q_EMIT m_ended->ended();
}

Job AfterDownload::job(const QUuid &uuid) const
{
    // A failed tagging is no phase of its own: the job goes back to idle, and only the note tells
    // of the failure.
    const Row &row = m_rows[uuid];
    Job job(Job::Kind::tags, row.tagging ? Job::Phase::running : Job::Phase::idle);
    job.note = row.note;
    return job;
}

void AfterDownload::setTagging(const QUuid &uuid, bool tagging)
{
    // Only the change from true to false is an end. Lowering a flag that is already down wakes
    // nobody.
    const bool was = isTagging(uuid);
    update(uuid, [tagging](Row &row) { row.tagging = tagging; });
    if (was && !tagging)
        Q_EMIT m_ended->ended();
}

void AfterDownload::setNote(const QUuid &uuid, std::optional<QString> note)
{
    // A removed record's row is gone; a note must not bring it back.
    if (note && !m_engine.record(uuid))
        return;
    update(uuid, [&](Row &row) { row.note = std::move(note); });
}

// The loop is needed because a wake-up proves little: if A and B are being tagged and B ends, A's
// waiter wakes, sees A still marked and waits again. A new writer may also have begun before the
// queued resume. The local copy of `ended` keeps the signal object valid across the waits.
QCoro::Task<void> AfterDownload::tagsDone(QUuid uuid)
{
    const QPointer<AfterDownload> self(this);
    const std::shared_ptr<detail::TagsEnded> ended = m_ended;
    while (self && self->isTagging(uuid))
        co_await NextEnd(ended);
}

void AfterDownload::writeTags(DownloadRecord *record)
{
    if (!m_engine.app.startsWork)
        return;
    const QUuid uuid = record->uuid();
    // Another writer on the file (a tagging on demand) keeps it: one writer at a time.
    const bool tag = Prefs::writeTags(m_engine.app) && !record->tagged() && !isTagging(uuid);
    // Marked at once, so nothing else starts on the file before the chain's first step.
    if (tag)
        setTagging(uuid, true);
    // Started without being awaited, also when `tag` is false, since the chain still has to hand
    // the file on to re-encoding or filing. Path and tag info go in by value because the record
    // may be removed while the chain is suspended.
    chain(uuid, record->filePath(), record->tagInfo(), tag);
}

QCoro::Task<void> AfterDownload::chain(QUuid uuid, QString path, TagInfo held, bool tag)
{
    const QPointer<AfterDownload> self(this);
    if (tag) {
        if (DownloadRecord *r = m_engine.record(uuid)) {
            const QList<DownloadRecord *> one{r};
            co_await lookUp(one, false);
            if (!self)
                co_return;
        }
        // Read again after the look-up, so that a number, poster or year just found goes into the
        // file. If the record was removed meanwhile, the file is still tagged, from the copy taken
        // at the start.
        const DownloadRecord *r = m_engine.record(uuid);
        const TagInfo info = r ? r->tagInfo() : held;
        const Tagger::Outcome outcome = co_await Tagger::tag(m_engine.app.endpoints, path, info, false);
        if (!self)
            co_return;
        // Nothing below suspends this coroutine, so a tagsDone waiter, resumed in a later turn,
        // finds the record already marked and handed on.
        setTagging(uuid, false);
        if (outcome != Tagger::Outcome::untouched) {
            if (DownloadRecord *found = m_engine.record(uuid)) {
                const bool cover = outcome == Tagger::Outcome::tagsAndCover;
                markTagged(*found, path, cover);
                // A cover can be written although no poster was known. Then hasCover is true and
                // posterInFile stays false, which lets canWritePoster accept the file once a
                // look-up brings a poster.
                found->setPosterInFile(cover && !info.poster.isEmpty());
                m_engine.context->saveOrLog("after tagging");
            }
        }
    }

    DownloadRecord *r = m_engine.record(uuid);
    if (!r)
        co_return;
    // Read after the tagging, so a setting changed while it ran already counts. Re-encoding goes
    // first, and the file is then filed from that queue; otherwise filing follows here.
    const Settings settings = m_engine.app.settings();
    if (settings.value<Setting::downloadShrink>() && m_shrinks.canShrink(r))
        m_shrinks.shrinkThenFile(r);
    else
        m_filing.fileIfWanted(r, settings.value<Setting::libraryAuto>());
}

QCoro::Task<bool> AfterDownload::lookUp(QList<DownloadRecord *> given, bool needsFile)
{
    const AppContext &app = m_engine.app;
    if (!app.looksUpFacts)
        co_return false;
    const QPointer<AfterDownload> self(this);
    // By uuid from here on: any record may be removed while an earlier one is looked up.
    QList<QUuid> uuids;
    for (const DownloadRecord *r : std::as_const(given))
        uuids.append(r->uuid());
    // Read once for the whole look-up and held only in this frame.
    std::optional<QString> token = Secrets::tmdbToken(app);
    const Endpoints endpoints = app.endpoints;

    bool changed = false;
    for (const QUuid &uuid : std::as_const(uuids)) {
        const DownloadRecord *r = m_engine.record(uuid);
        // A record with a number is asked about again only for a missing poster, and only with a
        // token, because the Wikidata branch below sets no poster. For example, number "tt1"
        // without a poster is looked up with a token and skipped without one; with a poster it is
        // skipped either way.
        if (!r || (!r->imdb().isEmpty() && (!token || !r->poster().isEmpty())) || lookedUp(uuid)
            || (needsFile && !m_filing.canFile(r)) || isEpisode(*r))
            continue;
        const Library::Name name = Library::name(r->title());
        // Copied before the first await: `r` may dangle after it, so the code below uses these
        // copies and fetches the record anew.
        const QString known = r->imdb();
        std::optional<qint64> seconds;
        if (r->seconds() >= 1)
            seconds = r->seconds();
        else
            seconds = co_await Sorter::seconds(r->filePath());
        if (!self)
            co_return false;

        // Only facts that fit the record end its turn here. A refused token, no match, or a match
        // with another IMDb number all fall through to Wikidata.
        if (token) {
            const Result<std::optional<TMDB::Info>> asked =
                co_await TMDB::lookUp(endpoints, name.title, name.year, seconds.value_or(0), known, *token);
            if (!self)
                co_return false;
            // A refused token refuses every film: the rest is asked as without one.
            if (!asked) {
                qCWarning(lcEngine, "TMDb look-up refused: %s", qUtf8Printable(asked.error().message));
                token.reset();
            }
            const std::optional<TMDB::Info> facts = asked ? *asked : std::nullopt;
            DownloadRecord *found = m_engine.record(uuid);
            if (facts && found && sameFilm(known, facts->imdb)) {
                update(uuid, [](Row &row) { row.lookedUp = true; });
                found->setImdb(facts->imdb);
                found->setPoster(facts->poster);
                // A year the broadcast title carries itself always wins.
                if (!name.year && facts->year)
                    found->setFilmYear(*facts->year);
                changed = true;
                continue;
            }
        }

        const std::optional<Wikidata::Found> answer =
            co_await Wikidata::lookUp(endpoints, name.title, name.year, seconds);
        if (!self)
            co_return false;
        DownloadRecord *found = m_engine.record(uuid);
        if (!found)
            continue;
        // Marked even when no answer came, so a film that was not found is not asked about again
        // in this run.
        update(uuid, [](Row &row) { row.lookedUp = true; });
        if (!answer || (!answer->imdb.isEmpty() && !sameFilm(known, answer->imdb)))
            continue;
        if (!name.year && answer->year) {
            found->setFilmYear(*answer->year);
            changed = true;
        }
        if (!answer->imdb.isEmpty()) {
            found->setImdb(answer->imdb);
            changed = true;
        }
    }
    // One save covers the changes to all records of the list.
    if (changed)
        m_engine.context->saveOrLog("after a facts look-up");
    co_return changed;
}

// A filled programme link is the sign that a record is complete, and it spares the search. False
// stands for two cases, broadcast not found or record removed meanwhile; addTags tells them apart
// by fetching the record again.
QCoro::Task<Result<bool>> AfterDownload::complete(DownloadRecord *given)
{
    if (!given->website().isEmpty())
        co_return true;
    const QPointer<AfterDownload> self(this);
    const QUuid uuid = given->uuid();
    Result<std::optional<Film>> found =
        co_await m_findBroadcast(given->filmID(), given->title(), given->channel(), given->topic());
    if (!self)
        co_return false;
    if (!found)
        co_return found.error();
    const std::optional<Film> film = std::move(*found);
    DownloadRecord *r = m_engine.record(uuid);
    if (!film || !r)
        co_return false;
    fill(r, *film);
    co_return true;
}

// Season and episode are overwritten only when the film yields them, so earlier numbers survive a
// film without any. A record without a group, matched to a series film with season 2, episode 5,
// gets both numbers and the topic as its show name; lookUp then skips it as an episode.
void AfterDownload::fill(DownloadRecord *record, const Film &film)
{
    record->setWebsite(film.website);
    record->setSummary(film.description);
    record->setBroadcastAt(film.date());
    const auto episode = film.episode();
    if (episode) {
        record->setSeason(episode->season);
        record->setEpisode(episode->number);
    }
    if (record->group().isEmpty() && film.hasSeriesTopic() && episode)
        record->setShowName(film.topic);
    m_engine.context->saveOrLog("after completing a record");
}

// Leaves saving to the caller, which can set further fields first and store them together. A
// negative size means it could not be read, and the old one stays.
void AfterDownload::markTagged(DownloadRecord &record, const QString &path, bool cover)
{
    record.setTagged(true);
    record.setHasCover(cover);
    if (const qint64 bytes = Sorter::size(path); bytes >= 0)
        record.setBytes(bytes);
}

// Does not ask whether the file exists: addTags checks that itself, so that a missing file leaves
// a note instead of being passed over silently.
bool AfterDownload::canAddTags(const DownloadRecord *record) const
{
    const QUuid uuid = record->uuid();
    // A file being moved is not written at its old place.
    return record->state() == DownloadState::done && !record->tagged() && !isTagging(uuid)
        && !m_shrinks.isShrinking(uuid) && !m_filing.isFiling(uuid) && Tagger::taggable(record->filePath());
}

// A file that already has its tags still qualifies, unlike in canAddTags. A filed one does not.
bool AfterDownload::canWritePoster(const DownloadRecord *record) const
{
    const QUuid uuid = record->uuid();
    return record->state() == DownloadState::done && !record->poster().isEmpty() && !record->posterInFile()
        && !record->filed() && !isTagging(uuid) && !m_shrinks.isShrinking(uuid) && !m_filing.isFiling(uuid)
        && Tagger::taggable(record->filePath()) && Files::exists(record->filePath());
}

QList<DownloadRecord *> AfterDownload::untagged() const
{
    return m_engine.recordsWhere([this](const DownloadRecord *r) { return canAddTags(r); });
}

bool AfterDownload::anyUntagged() const
{
    const QList<DownloadRecord *> records = m_engine.records();
    return std::any_of(records.begin(), records.end(), [this](const DownloadRecord *r) { return canAddTags(r); });
}

QCoro::Task<void> AfterDownload::addTags(DownloadRecord *given)
{
    if (!canAddTags(given))
        co_return;
    const QPointer<AfterDownload> self(this);
    const QUuid uuid = given->uuid();
    const QString path = given->filePath();
    setNote(uuid, std::nullopt);
    if (!Files::exists(path)) {
        setNote(uuid, gone);
        co_return;
    }
    // Raised before the first await, so a second call for the same record during the search is
    // turned away by canAddTags.
    setTagging(uuid, true);
    const auto finish = [this, uuid](std::optional<QString> note) {
        setTagging(uuid, false);
        setNote(uuid, std::move(note));
    };

    const Result<bool> completed = co_await complete(given);
    if (!self)
        co_return;
    if (!completed) {
        finish(noAnswer + completed.error().message);
        co_return;
    }
    // Fetched after complete(), which may have filled in the very fields that tagInfo() is to
    // supply. A removed record ends the work without a note.
    const DownloadRecord *r = m_engine.record(uuid);
    if (!*completed || !r) {
        finish(r ? std::optional(notListed) : std::nullopt);
        co_return;
    }
    if (!m_engine.app.startsWork) {
        finish(std::nullopt);
        co_return;
    }

    const Tagger::Outcome outcome = co_await Tagger::tag(m_engine.app.endpoints, path, r->tagInfo(), false);
    if (!self)
        co_return;
    if (outcome == Tagger::Outcome::untouched) {
        finish(notWritten);
        co_return;
    }
    // Found again: the record may have been removed while its file was written.
    if (DownloadRecord *found = m_engine.record(uuid)) {
        markTagged(*found, path, outcome == Tagger::Outcome::tagsAndCover);
        m_engine.context->saveOrLog("after tagging on demand");
    }
    finish(std::nullopt);
}

QCoro::Task<void> AfterDownload::writePoster(DownloadRecord *given)
{
    if (!canWritePoster(given))
        co_return;
    const QPointer<AfterDownload> self(this);
    const QUuid uuid = given->uuid();
    const QString path = given->filePath();
    const TagInfo info = given->tagInfo();
    setNote(uuid, std::nullopt);
    if (!m_engine.app.startsWork)
        co_return;
    setTagging(uuid, true);
    const Tagger::Outcome outcome = co_await Tagger::tag(m_engine.app.endpoints, path, info, true);
    if (!self)
        co_return;
    setTagging(uuid, false);
    // Tags without the cover do not count as success here: the record's marks stay as they were
    // and the note is set.
    if (outcome != Tagger::Outcome::tagsAndCover) {
        setNote(uuid, posterNotWritten);
        co_return;
    }
    if (DownloadRecord *found = m_engine.record(uuid)) {
        markTagged(*found, path, true);
        found->setPosterInFile(true);
        m_engine.context->saveOrLog("after writing a poster");
    }
}

QCoro::Task<void> AfterDownload::writePosters()
{
    const QPointer<AfterDownload> self(this);
    QList<DownloadRecord *> open;
    for (DownloadRecord *r : m_engine.records()) {
        if (r->state() == DownloadState::done && !r->filed())
            open.append(r);
    }
    // Taken before the look-up, since the pointers in `open` may dangle after it.
    QList<QUuid> uuids;
    for (const DownloadRecord *r : std::as_const(open))
        uuids.append(r->uuid());
    // Goes first because canWritePoster turns down records without a poster, and this look-up may
    // supply one.
    co_await lookUp(open, false);
    for (const QUuid &uuid : std::as_const(uuids)) {
        // Covers both the look-up and the previous round's write, as the object may have gone
        // during either.
        if (!self)
            co_return;
        DownloadRecord *r = m_engine.record(uuid);
        if (r && canWritePoster(r))
            co_await writePoster(r);
    }
}

} // namespace pelvanor

#include "AfterDownload.moc"
