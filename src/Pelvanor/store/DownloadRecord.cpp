/*
 * Holds one download's stored values in a single struct and announces changes to them. The setters
 * go through assign(), which writes the field, tells the holding ModelContext and then emits the
 * signals. The state exists twice, as stored text and as a parsed enum, and setStateRaw() keeps
 * the two in step. tagInfo() derives a separate value for tagging from the same fields.
 */
#include "Pelvanor/store/DownloadRecord.h"

#include "Pelvanor/store/ModelContext.h"

namespace pelvanor {

namespace {

// Turns the stored "no number" into an absent one: 0 and negatives give nullopt, 1 gives 1.
std::optional<qint64> positive(qint64 n)
{
    return n >= 1 ? std::optional(n) : std::nullopt;
}

} // namespace

DownloadRecord::DownloadRecord(const QString &filmID, const QString &title, const QString &channel,
                               const QString &topic, const QString &link, const QString &quality,
                               const QString &filePath, QObject *parent)
    : QObject(parent)
{
    // The remaining fields keep the defaults of Values. Its default text "waiting" matches the
    // default of m_state, so nothing is parsed here; changing one default means changing the
    // other.
    m_v.uuid = QUuid::createUuid();
    m_v.createdAt = QDateTime::currentDateTimeUtc();
    m_v.filmID = filmID;
    m_v.title = title;
    m_v.channel = channel;
    m_v.topic = topic;
    m_v.link = link;
    m_v.quality = quality;
    m_v.filePath = filePath;
}

DownloadRecord::DownloadRecord(Values values, QObject *parent)
    : QObject(parent), m_v(std::move(values)),
      m_state(fromRaw<DownloadState>(m_v.stateRaw).value_or(DownloadState::failed))
{
}

DownloadRecord::~DownloadRecord()
{
    // Runs while the members still exist. A record that no context holds has a null m_holder and
    // leaves silently.
    if (m_holder)
        m_holder->forget(this);
}

ModelContext *DownloadRecord::modelContext() const
{
    // The cast gives null without a parent and also for a parent of another type. Notifications do
    // not use this path; they go through m_holder.
    return qobject_cast<ModelContext *>(parent());
}

qint64 DownloadRecord::persistentId() const
{
    const ModelContext *context = modelContext();
    // A record without a context also reports 0, so 0 alone does not tell whether it is in one.
    return context ? context->persistentId(this) : 0;
}

// The one path by which setters write a field. T is deduced from both the field and the value, so
// a setter's parameter has to have exactly the field's type, optional included. The template can
// live here because its callers are all in this file.
template <typename T>
void DownloadRecord::assign(T Values::*field, const T &value, void (DownloadRecord::*signal)())
{
    // Stored before anyone is told, so the context and every slot read the new value.
    m_v.*field = value;
    // The second argument is true for createdAt alone: setTitle() passes false, setCreatedAt()
    // passes true. Passing another signal from setCreatedAt() would lose that mark.
    if (m_holder)
        m_holder->recordChanged(this, signal == &DownloadRecord::createdAtChanged);
    Q_EMIT changed();
    // Listeners connected directly run inside this call. If a slot on changed() sets another
    // attribute, that nested assignment finishes its own notifications before this signal goes
    // out.
    Q_EMIT(this->*signal)();
}

// In each setter the field and the signal have to belong together. The compiler checks the field's
// type but not the pairing, so a mismatched signal would build and notify the wrong listeners.
void DownloadRecord::setUuid(const QUuid &value) { assign(&Values::uuid, value, &DownloadRecord::uuidChanged); }
void DownloadRecord::setFilmID(const QString &value) { assign(&Values::filmID, value, &DownloadRecord::filmIDChanged); }
void DownloadRecord::setTitle(const QString &value) { assign(&Values::title, value, &DownloadRecord::titleChanged); }
void DownloadRecord::setChannel(const QString &value) { assign(&Values::channel, value, &DownloadRecord::channelChanged); }
void DownloadRecord::setTopic(const QString &value) { assign(&Values::topic, value, &DownloadRecord::topicChanged); }
void DownloadRecord::setLink(const QString &value) { assign(&Values::link, value, &DownloadRecord::linkChanged); }
void DownloadRecord::setQuality(const QString &value) { assign(&Values::quality, value, &DownloadRecord::qualityChanged); }
void DownloadRecord::setFilePath(const QString &value) { assign(&Values::filePath, value, &DownloadRecord::filePathChanged); }
void DownloadRecord::setStateRaw(const QString &value)
{
    // Updated before assign(), because the context and the slots it calls may ask for state() and
    // would otherwise get the old one. An unknown text such as "paused" reads as failed while
    // stateRaw() still returns "paused".
    m_state = fromRaw<DownloadState>(value).value_or(DownloadState::failed);
    assign(&Values::stateRaw, value, &DownloadRecord::stateRawChanged);
}
void DownloadRecord::setMessage(const QString &value) { assign(&Values::message, value, &DownloadRecord::messageChanged); }
void DownloadRecord::setBytes(qint64 value) { assign(&Values::bytes, value, &DownloadRecord::bytesChanged); }
// Passing nullopt clears the time; the same holds for the other optional dates.
void DownloadRecord::setFinishedAt(const std::optional<QDateTime> &value) { assign(&Values::finishedAt, value, &DownloadRecord::finishedAtChanged); }
void DownloadRecord::setGroup(const QString &value) { assign(&Values::group, value, &DownloadRecord::groupChanged); }
void DownloadRecord::setWebsite(const QString &value) { assign(&Values::website, value, &DownloadRecord::websiteChanged); }
void DownloadRecord::setSummary(const QString &value) { assign(&Values::summary, value, &DownloadRecord::summaryChanged); }
void DownloadRecord::setBroadcastAt(const std::optional<QDateTime> &value) { assign(&Values::broadcastAt, value, &DownloadRecord::broadcastAtChanged); }
void DownloadRecord::setSeason(qint64 value) { assign(&Values::season, value, &DownloadRecord::seasonChanged); }
void DownloadRecord::setEpisode(qint64 value) { assign(&Values::episode, value, &DownloadRecord::episodeChanged); }
void DownloadRecord::setTagged(bool value) { assign(&Values::tagged, value, &DownloadRecord::taggedChanged); }
void DownloadRecord::setHasCover(bool value) { assign(&Values::hasCover, value, &DownloadRecord::hasCoverChanged); }
void DownloadRecord::setShrunk(bool value) { assign(&Values::shrunk, value, &DownloadRecord::shrunkChanged); }
void DownloadRecord::setBytesBefore(qint64 value) { assign(&Values::bytesBefore, value, &DownloadRecord::bytesBeforeChanged); }
void DownloadRecord::setSeconds(qint64 value) { assign(&Values::seconds, value, &DownloadRecord::secondsChanged); }
void DownloadRecord::setFiled(bool value) { assign(&Values::filed, value, &DownloadRecord::filedChanged); }
void DownloadRecord::setFiledAt(const std::optional<QDateTime> &value) { assign(&Values::filedAt, value, &DownloadRecord::filedAtChanged); }
void DownloadRecord::setShowName(const QString &value) { assign(&Values::showName, value, &DownloadRecord::showNameChanged); }
void DownloadRecord::setImdb(const QString &value) { assign(&Values::imdb, value, &DownloadRecord::imdbChanged); }
void DownloadRecord::setFilmYear(qint64 value) { assign(&Values::filmYear, value, &DownloadRecord::filmYearChanged); }
void DownloadRecord::setPoster(const QString &value) { assign(&Values::poster, value, &DownloadRecord::posterChanged); }
void DownloadRecord::setPosterInFile(bool value) { assign(&Values::posterInFile, value, &DownloadRecord::posterInFileChanged); }

void DownloadRecord::setCreatedAt(const QDateTime &value) { assign(&Values::createdAt, value, &DownloadRecord::createdAtChanged); }

DownloadState DownloadRecord::state() const
{
    return m_state;
}

void DownloadRecord::setState(DownloadState state)
{
    // Goes through the text so that both forms change together: done becomes "done", which is
    // parsed back to done.
    setStateRaw(rawValue(state));
}

TagInfo DownloadRecord::tagInfo() const
{
    // Copies the values, so later assignments do not reach a TagInfo already handed out. A group
    // wins over the show name, which is used only when the group is empty. Season and episode are
    // judged separately: season 2 with episode 0 gives a season and no episode.
    return TagInfo{
        .title = m_v.title,
        .show = m_v.group.isEmpty() ? m_v.showName : m_v.group,
        .channel = m_v.channel,
        .summary = m_v.summary,
        .date = m_v.broadcastAt,
        .season = positive(m_v.season),
        .episode = positive(m_v.episode),
        .website = m_v.website,
        .poster = m_v.poster,
    };
}

} // namespace pelvanor
