#pragma once

#include "Pelvanor/store/TagInfo.h"

#include "PelvanorKit/Enum.h"

#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

namespace pelvanor {

class ModelContext;

// How far a download got; stored as its raw text.
enum class DownloadState { waiting, loading, done, failed, cancelled };

constexpr auto rawTexts(DownloadState)
{
    return std::to_array<RawText<DownloadState>>({
        {DownloadState::waiting, u"waiting"},
        {DownloadState::loading, u"loading"},
        {DownloadState::done, u"done"},
        {DownloadState::failed, u"failed"},
        {DownloadState::cancelled, u"cancelled"},
    });
}
// Waiting, loading and done records keep their film from being requested or enqueued again.
constexpr bool isActive(DownloadState state) { return state < DownloadState::failed; }
inline size_t qHash(DownloadState state, size_t seed = 0) { return ::qHash(rawValue(state), seed); }

// One download, or one film file sorted into the library from elsewhere, as the store keeps it.
// Lives on the GUI thread; every assignment notifies, also when the value stays the same: the
// context holding the record first (directly, so that a store of many records needs no connection
// per record), then the record's own signals.
class DownloadRecord : public QObject {
    Q_OBJECT

public:
    // The stored attributes, in stored order, with the defaults of a stored record.
    struct Values {
        QUuid uuid;
        QString filmID;
        QString title;
        QString channel;
        QString topic;
        QString link;
        QString quality;
        QString filePath;
        QString stateRaw = QStringLiteral("waiting");
        QString message;
        qint64 bytes = 0;
        QDateTime createdAt;
        std::optional<QDateTime> finishedAt;
        QString group;
        QString website;
        QString summary;
        std::optional<QDateTime> broadcastAt;
        qint64 season = 0;
        qint64 episode = 0;
        bool tagged = false;
        bool hasCover = false;
        bool shrunk = false;
        qint64 bytesBefore = 0;
        qint64 seconds = 0;
        bool filed = false;
        std::optional<QDateTime> filedAt;
        QString showName;
        QString imdb;
        qint64 filmYear = 0;
        QString poster;
        bool posterInFile = false;

        bool operator==(const Values &) const = default;
    };

    // A new record in state waiting, with a new uuid and created now. Not in a context yet: the
    // caller inserts and saves it.
    DownloadRecord(const QString &filmID, const QString &title, const QString &channel, const QString &topic,
                   const QString &link, const QString &quality, const QString &filePath, QObject *parent = nullptr);
    // A record holding exactly these values.
    explicit DownloadRecord(Values values, QObject *parent = nullptr);
    ~DownloadRecord() override;

    const Values &values() const { return m_v; }

    QUuid uuid() const { return m_v.uuid; }
    QString filmID() const { return m_v.filmID; }
    QString title() const { return m_v.title; }
    QString channel() const { return m_v.channel; }
    QString topic() const { return m_v.topic; }
    QString link() const { return m_v.link; }
    QString quality() const { return m_v.quality; }
    QString filePath() const { return m_v.filePath; }
    QString stateRaw() const { return m_v.stateRaw; }
    QString message() const { return m_v.message; }
    qint64 bytes() const { return m_v.bytes; }
    QDateTime createdAt() const { return m_v.createdAt; }
    std::optional<QDateTime> finishedAt() const { return m_v.finishedAt; }
    QString group() const { return m_v.group; }
    QString website() const { return m_v.website; }
    QString summary() const { return m_v.summary; }
    std::optional<QDateTime> broadcastAt() const { return m_v.broadcastAt; }
    qint64 season() const { return m_v.season; }
    qint64 episode() const { return m_v.episode; }
    bool tagged() const { return m_v.tagged; }
    bool hasCover() const { return m_v.hasCover; }
    bool shrunk() const { return m_v.shrunk; }
    qint64 bytesBefore() const { return m_v.bytesBefore; }
    qint64 seconds() const { return m_v.seconds; }
    bool filed() const { return m_v.filed; }
    std::optional<QDateTime> filedAt() const { return m_v.filedAt; }
    QString showName() const { return m_v.showName; }
    QString imdb() const { return m_v.imdb; }
    qint64 filmYear() const { return m_v.filmYear; }
    QString poster() const { return m_v.poster; }
    bool posterInFile() const { return m_v.posterInFile; }

    void setUuid(const QUuid &value);
    void setFilmID(const QString &value);
    void setTitle(const QString &value);
    void setChannel(const QString &value);
    void setTopic(const QString &value);
    void setLink(const QString &value);
    void setQuality(const QString &value);
    void setFilePath(const QString &value);
    void setStateRaw(const QString &value);
    void setMessage(const QString &value);
    void setBytes(qint64 value);
    void setCreatedAt(const QDateTime &value);
    void setFinishedAt(const std::optional<QDateTime> &value);
    void setGroup(const QString &value);
    void setWebsite(const QString &value);
    void setSummary(const QString &value);
    void setBroadcastAt(const std::optional<QDateTime> &value);
    void setSeason(qint64 value);
    void setEpisode(qint64 value);
    void setTagged(bool value);
    void setHasCover(bool value);
    void setShrunk(bool value);
    void setBytesBefore(qint64 value);
    void setSeconds(qint64 value);
    void setFiled(bool value);
    void setFiledAt(const std::optional<QDateTime> &value);
    void setShowName(const QString &value);
    void setImdb(const QString &value);
    void setFilmYear(qint64 value);
    void setPoster(const QString &value);
    void setPosterInFile(bool value);

    // Any text that is not one of the five raw texts reads as failed.
    DownloadState state() const;
    void setState(DownloadState state);

    TagInfo tagInfo() const;

    // The context the record was inserted into or fetched from (its parent); none before insertion
    // and once a removal was saved.
    ModelContext *modelContext() const;
    // The store's key of the record: 0 until it was first saved.
    qint64 persistentId() const;

Q_SIGNALS:
    void uuidChanged();
    void filmIDChanged();
    void titleChanged();
    void channelChanged();
    void topicChanged();
    void linkChanged();
    void qualityChanged();
    void filePathChanged();
    void stateRawChanged();
    void messageChanged();
    void bytesChanged();
    void createdAtChanged();
    void finishedAtChanged();
    void groupChanged();
    void websiteChanged();
    void summaryChanged();
    void broadcastAtChanged();
    void seasonChanged();
    void episodeChanged();
    void taggedChanged();
    void hasCoverChanged();
    void shrunkChanged();
    void bytesBeforeChanged();
    void secondsChanged();
    void filedChanged();
    void filedAtChanged();
    void showNameChanged();
    void imdbChanged();
    void filmYearChanged();
    void posterChanged();
    void posterInFileChanged();
    // After every assignment of any attribute, before the attribute's own signal.
    void changed();

private:
    friend class ModelContext; // tells the record it holds it

    template <typename T>
    void assign(T Values::*field, const T &value, void (DownloadRecord::*signal)());

    Values m_v;
    DownloadState m_state = DownloadState::waiting; // read from m_v.stateRaw, which every caller of state() would parse
    ModelContext *m_holder = nullptr; // the context told of every assignment
};

} // namespace pelvanor
