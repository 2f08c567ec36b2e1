// Tags and posters written on demand.
#include "Pelvanor/engine/DownloadManager.h"

#include "Pelvanor/media/Tagger.h"

#include "Platform/Files.h"


namespace pelvanor {

namespace {

const QString gone = QStringLiteral("Die Datei liegt nicht mehr an ihrem Ort.");
const QString noAnswer = QStringLiteral("Die Mediathek antwortet nicht: ");
const QString notListed = QStringLiteral(
    "Die Sendung steht nicht mehr in der Mediathek. Ohne sie gibt es keine Beschreibung und kein Titelbild.");
const QString notWritten = QStringLiteral("Die Angaben ließen sich nicht in die Datei schreiben. Die Datei ist unverändert.");
const QString posterNotWritten = QStringLiteral("Das Plakat ließ sich nicht in die Datei schreiben. Die Datei ist unverändert.");

} // namespace

// The state flags keep two writers off one file: tagging, re-encoding and filing each rule this
// out.
bool DownloadManager::canAddTags(const DownloadRecord *record) const
{
    const RecordState &s = state(record->uuid());
    // A file being moved is not written at its old place.
    return record->state() == DownloadState::done && !record->tagged() && !s.tagging && !s.inShrinkQueue
        && !s.filing && Tagger::taggable(record->filePath());
}

// Unlike tags, a poster can be written into a film that is already tagged, but not into a filed
// one. The disk is asked last, after the cheaper checks have passed.
bool DownloadManager::canWritePoster(const DownloadRecord *record) const
{
    const RecordState &s = state(record->uuid());
    return record->state() == DownloadState::done && !record->poster().isEmpty() && !record->posterInFile()
        && !record->filed() && !s.tagging && !s.inShrinkQueue && !s.filing && Tagger::taggable(record->filePath())
        && Files::exists(record->filePath());
}

QList<DownloadRecord *> DownloadManager::untagged() const
{
    return recordsWhere(&DownloadManager::canAddTags);
}

// Works in the order check, look-up, write. The record pointer is not trusted across a wait: uuid
// and path are copied first, and the record is found again by its uuid.
QCoro::Task<void> DownloadManager::addTags(DownloadRecord *given)
{
    if (!canAddTags(given))
        co_return;
    const QPointer<DownloadManager> self(this);
    const QUuid uuid = given->uuid();
    const QString path = given->filePath();
    setNote(uuid, &RecordState::tagNote, std::nullopt);
    if (!Files::exists(path)) {
        setNote(uuid, &RecordState::tagNote, gone);
        co_return;
    }
    // Set before the first wait, so a second call for the same record is turned away by
    // canAddTags. Each later exit with the manager still alive must go through finish, or the
    // record stays marked as busy.
    setTagging(uuid, true);
    // Uses this, so it may be called only after self has been checked.
    const auto finish = [this, uuid](std::optional<QString> note) {
        setTagging(uuid, false);
        setNote(uuid, &RecordState::tagNote, std::move(note));
    };

    const Result<bool> completed = co_await complete(given);
    if (!self)
        co_return;
    // Three outcomes are told apart: an error means no answer came, false means the programme is
    // no longer listed, and a missing record ends without a note.
    if (!completed) {
        finish(noAnswer + completed.error().message);
        co_return;
    }
    const DownloadRecord *r = record(uuid);
    if (!*completed || !r) {
        finish(r ? std::optional(notListed) : std::nullopt);
        co_return;
    }
    // The look-up has been done by now; only the writing into the file is left out.
    if (!m_app.runsWork()) {
        finish(std::nullopt);
        co_return;
    }

    const Tagger::Outcome outcome = co_await Tagger::tag(m_app.endpoints, path, r->tagInfo(), false);
    if (!self)
        co_return;
    if (outcome == Tagger::Outcome::untouched) {
        finish(notWritten);
        co_return;
    }
    // Found again: the record may have been removed while its file was written.
    if (DownloadRecord *found = record(uuid)) {
        markTagged(*found, path, outcome == Tagger::Outcome::tagsAndCover);
        m_context->saveOrLog("after tagging on demand");
    }
    finish(std::nullopt);
}

QCoro::Task<void> DownloadManager::writePoster(DownloadRecord *given)
{
    if (!canWritePoster(given))
        co_return;
    const QPointer<DownloadManager> self(this);
    const QUuid uuid = given->uuid();
    const QString path = given->filePath();
    // Copied before the wait, because the record may be removed while the file is written.
    const TagInfo info = given->tagInfo();
    setNote(uuid, &RecordState::tagNote, std::nullopt);
    if (!m_app.runsWork())
        co_return;
    setTagging(uuid, true);
    const Tagger::Outcome outcome = co_await Tagger::tag(m_app.endpoints, path, info, true);
    if (!self)
        co_return;
    setTagging(uuid, false);
    // Tags without the cover do not count here: the record stays unmarked and the poster can be
    // asked for again.
    if (outcome != Tagger::Outcome::tagsAndCover) {
        setNote(uuid, &RecordState::tagNote, posterNotWritten);
        co_return;
    }
    if (DownloadRecord *found = record(uuid)) {
        markTagged(*found, path, true);
        found->setPosterInFile(true);
        m_context->saveOrLog("after writing a poster");
    }
}

// Looks the finished, unfiled films up in one go, then writes their posters one after another.
QCoro::Task<void> DownloadManager::writePosters()
{
    const QPointer<DownloadManager> self(this);
    QList<DownloadRecord *> open;
    for (DownloadRecord *r : records()) {
        if (r->state() == DownloadState::done && !r->filed())
            open.append(r);
    }
    // Uuids outlast the wait for the look-up; the pointers in open may not.
    QList<QUuid> uuids;
    for (const DownloadRecord *r : std::as_const(open))
        uuids.append(r->uuid());
    co_await lookUp(open, false);
    for (const QUuid &uuid : std::as_const(uuids)) {
        // Covers both waits, the look-up before the first round and the poster written in the
        // round before.
        if (!self)
            co_return;
        DownloadRecord *r = record(uuid);
        // Asked again for each film, since its state may have changed while earlier ones were
        // written.
        if (r && canWritePoster(r))
            co_await writePoster(r);
    }
}

} // namespace pelvanor
