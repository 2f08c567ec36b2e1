// After a download: the facts look-up, the tags, then re-encoding or filing.
#include "Pelvanor/engine/DownloadManager.h"

#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/media/Tagger.h"
#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/seed/SeedData.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Library.h"
#include "PelvanorKit/Lookup.h"
#include "PelvanorKit/TMDB.h"
#include "PelvanorKit/Wikidata.h"

namespace pelvanor {

namespace {

bool isEpisode(const DownloadRecord &r)
{
    // The group takes precedence over the show name, and episode 0 counts as none: a record in a
    // group with episode 0 is still looked up as a film.
    const QString show = r.group().isEmpty() ? r.showName() : r.group();
    return !show.isEmpty() && r.episode() != 0;
}

// A record that knows its IMDb number takes facts only about that film: a look-up whose search
// by number failed falls back to the title and may land on another film (or one without a number).
bool sameFilm(const QString &known, const QString &found)
{
    // With a known number an empty `found` fails too, so facts without a number are not taken for
    // the same film.
    return known.isEmpty() || found == known;
}

} // namespace

void DownloadManager::writeTags(DownloadRecord *record)
{
    if (!m_app.runsWork())
        return;
    const QUuid uuid = record->uuid();
    // Another writer on the file (a tagging on demand) keeps it: one writer at a time.
    const bool tag = Prefs::writeTags(m_app) && !record->tagged() && !state(uuid).tagging;
    // Marked at once, so nothing else starts on the file before the chain's first step.
    if (tag)
        setTagging(uuid, true);
    // The task is not awaited: the coroutine carries on by itself after this returns. Path and tag
    // info are passed as copies taken now, so they stay usable if the record is removed meanwhile.
    chain(uuid, record->filePath(), record->tagInfo(), tag);
}

// Runs look-up, tag write and then re-encoding or filing in sequence. Each wait returns to the
// event loop, where the record or the engine itself may go away; hence the uuid instead of a
// pointer, a fresh record(uuid) after a wait, and the check of `self` before any member is
// touched.
QCoro::Task<void> DownloadManager::chain(QUuid uuid, QString path, TagInfo held, bool tag)
{
    const QPointer<DownloadManager> self(this);
    if (tag) {
        if (DownloadRecord *r = record(uuid)) {
            const QList<DownloadRecord *> one{r};
            co_await lookUp(one, false);
            if (!self)
                co_return;
        }
        const DownloadRecord *r = record(uuid);
        // Read again because the look-up may have added IMDb number and poster. If the record was
        // removed, the file is still tagged from the info held since the start.
        const TagInfo info = r ? r->tagInfo() : held;
        const Tagger::Outcome outcome = co_await Tagger::tag(m_app.endpoints, path, info, false);
        if (!self)
            co_return;
        // Cleared whatever the outcome, and before the steps below: canFile() refuses a record
        // with other work on its file.
        setTagging(uuid, false);
        if (outcome != Tagger::Outcome::untouched) {
            if (DownloadRecord *found = record(uuid)) {
                const bool cover = outcome == Tagger::Outcome::tagsAndCover;
                markTagged(*found, path, cover);
                // A cover alone does not count as the poster: it must have been written while the
                // tag info named one.
                found->setPosterInFile(cover && !info.poster.isEmpty());
                m_context->saveOrLog("after tagging");
            }
        }
    }

    DownloadRecord *r = record(uuid);
    if (!r)
        co_return;
    const Settings settings = m_app.settings();
    if (settings.boolean(QStringLiteral("download.shrink")).value_or(false) && canShrink(r)) {
        // Set before shrink(), so the mark is already there when the queue takes up the record.
        // Filing then waits for the re-encoding to end instead of happening here.
        update(uuid, [](Entry &e) { e.state.fileAfterShrink = true; });
        shrink({r});
    } else {
        fileIfWanted(r, settings.boolean(QStringLiteral("library.auto")).value_or(false));
    }
}

QCoro::Task<bool> DownloadManager::lookUp(QList<DownloadRecord *> given, bool needsFile)
{
    if (m_app.isTestMode())
        co_return false;
    const QPointer<DownloadManager> self(this);
    // By uuid from here on: any record may be removed while an earlier one is looked up.
    QList<QUuid> uuids;
    for (const DownloadRecord *r : std::as_const(given))
        uuids.append(r->uuid());
    // Read once for the whole look-up and held only in this frame.
    const std::optional<QString> token = Secrets::tmdbToken(m_app);

    bool changed = false;
    for (const QUuid &uuid : std::as_const(uuids)) {
        const DownloadRecord *r = record(uuid);
        // A known IMDb number ends the matter only if there is no token or the poster is known
        // too. So a record with a number but no poster is looked up with a token and skipped
        // without one.
        if (!r || (!r->imdb().isEmpty() && (!token || !r->poster().isEmpty())) || state(uuid).lookedUp
            || (needsFile && !canFile(r)) || isEpisode(*r))
            continue;
        const Library::Name name = Library::name(r->title());
        const QString known = r->imdb();
        std::optional<qint64> seconds;
        // A stored length of at least one second spares measuring the file.
        if (r->seconds() >= 1)
            seconds = r->seconds();
        else
            seconds = co_await Sorter::seconds(r->filePath());
        if (!self)
            co_return false;

        if (token) {
            const std::optional<TMDB::Info> facts =
                co_await TMDB::lookUp(m_app.endpoints, name.title, name.year, seconds.value_or(0), known, *token);
            if (!self)
                co_return false;
            DownloadRecord *found = record(uuid);
            // Only facts about the same film finish the record here. No facts, or facts about
            // another film, lead on to Wikidata below, and lookedUp stays unset until then.
            if (facts && found && sameFilm(known, facts->imdb)) {
                update(uuid, [](Entry &e) { e.state.lookedUp = true; });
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
            co_await Wikidata::lookUp(m_app.endpoints, name.title, name.year, seconds);
        if (!self)
            co_return false;
        DownloadRecord *found = record(uuid);
        if (!found)
            continue;
        // Marked even when there is no answer, so the record is not asked about again in this run.
        update(uuid, [](Entry &e) { e.state.lookedUp = true; });
        // An answer with a different number is dropped whole; one without a number can still
        // supply the year.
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
    // One save covers the whole batch, after the last record.
    if (changed)
        m_context->saveOrLog("after a facts look-up");
    co_return changed;
}

QCoro::Task<Result<bool>> DownloadManager::complete(DownloadRecord *given)
{
    // A programme link stands for a completed record, since fill() sets it along with the rest; no
    // request is made then.
    if (!given->website().isEmpty())
        co_return true;
    const QPointer<DownloadManager> self(this);
    const QUuid uuid = given->uuid();
    std::optional<Film> film;
    if (SeedData::requested(m_app)) {
        film = Lookup::pick(SeedData::films(), given->filmID(), given->title(), given->channel(), given->topic());
    } else {
        Result<std::optional<Film>> found =
            co_await Lookup::find(m_app.endpoints, given->filmID(), given->title(), given->channel(), given->topic());
        if (!self)
            co_return false;
        if (!found)
            co_return found.error();
        film = std::move(*found);
    }
    // `given` may be dangling after the wait, so the record is fetched by uuid. A record removed
    // meanwhile gives false, just like a broadcast that was not found.
    DownloadRecord *r = record(uuid);
    if (!film || !r)
        co_return false;
    fill(r, *film);
    co_return true;
}

void DownloadManager::fill(DownloadRecord *record, const Film &film)
{
    record->setWebsite(film.website);
    record->setSummary(film.description);
    record->setBroadcastAt(film.date());
    const auto episode = film.episode();
    // A film without episode data leaves the record's season and episode as they were.
    if (episode) {
        record->setSeason(episode->season);
        record->setEpisode(episode->number);
    }
    // The show name is only a substitute for a missing group. Once it is set with an episode
    // number other than 0, isEpisode() holds and lookUp() passes the record over.
    if (record->group().isEmpty() && film.hasSeriesTopic() && episode)
        record->setShowName(film.topic);
    m_context->saveOrLog("after completing a record");
}

void DownloadManager::markTagged(DownloadRecord &record, const QString &path, bool cover)
{
    record.setTagged(true);
    record.setHasCover(cover);
    // Tagging can change the file's size, so it is read anew; a negative result keeps the earlier
    // value.
    if (const qint64 bytes = Sorter::size(path); bytes >= 0)
        record.setBytes(bytes);
}

QList<DownloadRecord *> DownloadManager::recordsWhere(bool (DownloadManager::*test)(const DownloadRecord *) const) const
{
    QList<DownloadRecord *> out;
    for (DownloadRecord *r : records()) {
        // `test` is a pointer to a const member check of this signature, such as canFile or
        // canShrink. The list reflects the moment of the call and does not follow later changes.
        if ((this->*test)(r))
            out.append(r);
    }
    return out;
}

void DownloadManager::setNote(const QUuid &uuid, std::optional<QString> RecordState::*note, std::optional<QString> text)
{
    // A removed record's row is gone; a note must not bring it back.
    if (text && !record(uuid))
        return;
    // `note` selects which of the state's notes is written. Clearing one needs no record, because
    // update() drops a row that ends up empty.
    update(uuid, [&](Entry &e) { e.state.*note = std::move(text); });
}

void DownloadManager::setTagging(const QUuid &uuid, bool tagging)
{
    // Going through update() gets the change announced by recordsChanged, and removes the row if
    // this was its last content.
    update(uuid, [tagging](Entry &e) { e.state.tagging = tagging; });
}

void DownloadManager::setFiling(const QUuid &uuid, bool filing)
{
    update(uuid, [filing](Entry &e) { e.state.filing = filing; });
}

} // namespace pelvanor
