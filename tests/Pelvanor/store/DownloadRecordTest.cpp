/*
 * Checks the record of a single download while it belongs to no store: how its state text is read,
 * what it starts with, which tag data it yields and when it signals changes. The tests take a
 * fresh record from record(), change it through its setters and compare what it returns. State and
 * tag data are worked out from the current fields, so a test sets the fields first and asks
 * afterwards. No database takes part.
 */
#include "Pelvanor/store/DownloadRecord.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// All seven arguments are texts, so swapping two of them would still compile. The test of the
// starting values repeats these literals and has to change along with them.
std::unique_ptr<DownloadRecord> record()
{
    return std::make_unique<DownloadRecord>(u"id"_s, u"Titel"_s, u"ARD"_s, u"Thema"_s, u"https://a/v.mp4"_s,
                                            u"hd"_s, u"/tmp/v.mp4"_s);
}

} // namespace

TEST(DownloadState, ReadsOnlyItsFiveTextsAndTheRestAsFailed)
{
    struct Case {
        QString raw;
        DownloadState state;
    } cases[] = {
        {u"waiting"_s, DownloadState::waiting},
        {u"loading"_s, DownloadState::loading},
        {u"done"_s, DownloadState::done},
        {u"failed"_s, DownloadState::failed},
        {u"cancelled"_s, DownloadState::cancelled},
        {u""_s, DownloadState::failed},
        {u"Waiting"_s, DownloadState::failed},
        {u"DONE"_s, DownloadState::failed},
        {u"done "_s, DownloadState::failed},
        {u"paused"_s, DownloadState::failed},
    };
    auto r = record();
    for (const auto &c : cases) {
        // Any text can be stored; the reading in state() decides. The comparison is exact, so a
        // capital letter or the trailing space in "done " is enough to make it failed.
        r->setStateRaw(c.raw);
        EXPECT_EQ(r->state(), c.state) << qPrintable(c.raw);
    }
    r->setState(DownloadState::waiting);
    EXPECT_EQ(r->stateRaw(), u"waiting"_s);
    r->setState(DownloadState::cancelled);
    EXPECT_EQ(r->stateRaw(), u"cancelled"_s);
    // The conversion itself reports an unknown text as nullopt. The fallback to failed belongs to
    // the record's state().
    EXPECT_EQ(fromRaw<DownloadState>(u"Waiting"), std::nullopt);

    EXPECT_TRUE(isActive(DownloadState::waiting));
    EXPECT_TRUE(isActive(DownloadState::loading));
    // A finished download still counts as active; failed and cancelled ones do not.
    EXPECT_TRUE(isActive(DownloadState::done));
    EXPECT_FALSE(isActive(DownloadState::failed));
    EXPECT_FALSE(isActive(DownloadState::cancelled));
}

TEST(DownloadRecord, StartsWaitingWithEmptyFactsAndItsOwnUuid)
{
    // The two readings enclose the construction, so createdAt can be checked without a fixed
    // clock.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const auto r = record();
    const QDateTime after = QDateTime::currentDateTimeUtc();

    DownloadRecord::Values expected;
    // The uuid and createdAt differ from record to record and are copied from the record itself.
    // Fields not set here keep the defaults of Values, so the comparison also covers everything
    // that must start empty.
    expected.uuid = r->uuid();
    expected.createdAt = r->createdAt();
    expected.filmID = u"id"_s;
    expected.title = u"Titel"_s;
    expected.channel = u"ARD"_s;
    expected.topic = u"Thema"_s;
    expected.link = u"https://a/v.mp4"_s;
    expected.quality = u"hd"_s;
    expected.filePath = u"/tmp/v.mp4"_s;
    EXPECT_EQ(r->values(), expected);
    EXPECT_EQ(r->stateRaw(), u"waiting"_s);
    EXPECT_FALSE(r->finishedAt() || r->broadcastAt() || r->filedAt());
    EXPECT_FALSE(r->uuid().isNull());
    EXPECT_NE(r->uuid(), record()->uuid());
    EXPECT_TRUE(before <= r->createdAt() && r->createdAt() <= after);
    EXPECT_EQ(r->modelContext(), nullptr);
    // The id 0 means that the record has no row in a database yet.
    EXPECT_EQ(r->persistentId(), 0);
}

TEST(DownloadRecord, TagInfoTakesTheGroupBeforeTheShowName)
{
    struct Case {
        QString group;
        QString showName;
        QString show;
    } cases[] = {
        {u"Gruppe"_s, u"Serie"_s, u"Gruppe"_s},
        {u""_s, u"Serie"_s, u"Serie"_s},
        {u""_s, u""_s, u""_s},
    };
    for (const auto &c : cases) {
        auto r = record();
        r->setGroup(c.group);
        r->setShowName(c.showName);
        EXPECT_EQ(r->tagInfo().show, c.show) << qPrintable(c.group + u'|' + c.showName);
    }

    auto r = record();
    const QDateTime aired = QDateTime::fromSecsSinceEpoch(1709646600, Qt::UTC);
    r->setSummary(u"Text"_s);
    r->setBroadcastAt(aired);
    r->setWebsite(u"https://ard.de/x"_s);
    r->setPoster(u"/p.jpg"_s);
    r->setSeason(2);
    r->setEpisode(5);
    // The empty second value is the show. The record has the topic Thema, but with neither group
    // nor show name set the topic does not take their place.
    EXPECT_EQ(r->tagInfo(), (TagInfo{u"Titel"_s, u""_s, u"ARD"_s, u"Text"_s, aired, 2, 5, u"https://ard.de/x"_s, u"/p.jpg"_s}));
}

TEST(DownloadRecord, TagInfoKeepsOnlyPositiveEpisodeNumbers)
{
    struct Case {
        qint64 season;
        qint64 episode;
        std::optional<qint64> taggedSeason;
        std::optional<qint64> taggedEpisode;
    } cases[] = {
        {0, 3, std::nullopt, 3},
        {1, 0, 1, std::nullopt},
        {-1, -7, std::nullopt, std::nullopt},
        {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), std::nullopt,
         std::numeric_limits<qint64>::max()},
    };
    // Season and episode are judged separately: season 0 with episode 3 leaves the season out and
    // keeps the episode. Negative numbers are dropped down to the smallest qint64, and the largest
    // one passes unchanged.
    for (const auto &c : cases) {
        auto r = record();
        r->setSeason(c.season);
        r->setEpisode(c.episode);
        EXPECT_EQ(r->tagInfo().season, c.taggedSeason) << c.season;
        EXPECT_EQ(r->tagInfo().episode, c.taggedEpisode) << c.episode;
        EXPECT_EQ(r->tagInfo().date, std::nullopt);
    }
}

TEST(DownloadRecord, EveryAssignmentNotifiesAlsoWithTheSameValue)
{
    auto r = record();
    QSignalSpy title(r.get(), &DownloadRecord::titleChanged);
    QSignalSpy state(r.get(), &DownloadRecord::stateRawChanged);
    QSignalSpy any(r.get(), &DownloadRecord::changed);
    r->setTitle(r->title());
    r->setTitle(u"Neu"_s);
    r->setState(DownloadState::waiting);
    // Two title assignments, the first with the value already there, give two signals. The state
    // was waiting before and still signals once. The general signal counts them all: 2 + 1 = 3.
    EXPECT_EQ(title.count(), 2);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(any.count(), 3);
}
