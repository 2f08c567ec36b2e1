/*
 * Runs DownloadRelay against a fake HTTP server, with the targets in a temporary folder. The relay
 * reports through a callback that appends to a list under a mutex, and the test thread waits on
 * copies of that list until an event other than progress turns up. It then compares the event, the
 * bytes on the disk and the files left in the folder. Replies and relay settings have to be in
 * place before a download starts. Tests of a single plain download go through load(); those on
 * cancelling, unusable targets and parallel downloads call start() themselves.
 */
#include "Pelvanor/engine/DownloadRelay.h"

#include "support/FakeHttpServer.h"
#include "support/TestFiles.h"
#include "support/Wait.h"

#include <map>
#include <mutex>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;
using Kind = DownloadEvent::Kind;

namespace {

class DownloadRelayTest : public ::testing::Test {
protected:
    // One call of the relay's callback, kept with its uuid and token so that a test can tell which
    // download it belongs to.
    struct Seen {
        QUuid uuid;
        quint64 token;
        DownloadEvent event;
    };

    // Appends under the same lock that snapshot() takes, so a reader gets whole entries while
    // downloads still report.
    DownloadRelay relay{[this](const QUuid &uuid, quint64 token, const DownloadEvent &event) {
        std::lock_guard lock(mutex);
        events.push_back({uuid, token, event});
    }};
    FakeHttpServer server;
    QTemporaryDir dir;
    QUuid uuid = QUuid::createUuid();
    std::mutex mutex;
    std::vector<Seen> events;
    // The last token given out. Tests raise it before use, so the first download gets 1 and no two
    // share a token.
    quint64 tokens = 0;

    QString target(const QString &name = u"Film.mp4"_s) const { return dir.path() + u'/' + name; }

    // Hands out a copy, so callers can loop over the events without holding the lock while the
    // relay adds more.
    std::vector<Seen> snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    bool closed()
    {
        // Whatever is not progress closes a download, be it finished, failed or cancelled.
        for (const auto &e : snapshot()) {
            if (e.event.kind != Kind::progress)
                return true;
        }
        return false;
    }
    // Runs one download to its closing event and gives that event.
    DownloadEvent load(const QString &path, const QString &name = u"Film.mp4"_s)
    {
        // Meant for one download per test: closed() looks at the whole list, so an earlier closing
        // event would end the wait at once.
        const quint64 token = ++tokens;
        relay.start(token, server.url(path), {uuid, target(name)});
        EXPECT_TRUE(waitUntil([&] { return closed(); }, 20'000));
        const auto all = snapshot();
        for (const auto &e : all) {
            EXPECT_EQ(e.token, token);
            EXPECT_EQ(e.uuid, uuid);
        }
        // After a time-out the list may be empty, and back() on an empty vector is undefined,
        // hence the default event.
        return all.empty() ? DownloadEvent{} : all.back().event;
    }
    int closingEvents()
    {
        int n = 0;
        for (const auto &e : snapshot())
            n += e.event.kind != Kind::progress;
        return n;
    }
    // Hidden files are listed too because the part file's name begins with a dot and would
    // otherwise go unnoticed.
    QStringList leftovers() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST_F(DownloadRelayTest, FinishedDownloadTakesTheTargetsPlace)
{
    const QByteArray body(300'000, 'f');
    server.on(u"/film.mp4"_s, Reply::text(body, 200, "video/mp4"));
    // A file already at the target makes the finish a replacement: reading back the body shows
    // that no old content survived.
    QFile old(target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old file");
    old.close();

    const DownloadEvent end = load(u"/film.mp4"_s);
    EXPECT_EQ(end, DownloadEvent::finished(body.size()));
    EXPECT_EQ(readFile(target()), body);
    EXPECT_EQ(leftovers(), QStringList{u"Film.mp4"_s}); // no part file left
    EXPECT_EQ(closingEvents(), 1);
    EXPECT_EQ(server.last().header("user-agent"), "Pelvanor/1.0");
    EXPECT_EQ(snapshot().front().event.kind, Kind::progress); // the first report always goes out
}

TEST_F(DownloadRelayTest, ErrorStatusFailsAndLeavesNothing)
{
    server.on(u"/gone.mp4"_s, Reply::text("<html>Not found</html>", 404, "text/html"));
    const DownloadEvent end = load(u"/gone.mp4"_s);
    // The last flag is false here but true for a dropped connection or a time-out: an error status
    // is not worth another try.
    EXPECT_EQ(end, DownloadEvent::failed(u"Der Sender antwortet mit Fehler 404. Der Link ist vermutlich abgelaufen."_s,
                                         false, false));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_EQ(closingEvents(), 1);
}

TEST_F(DownloadRelayTest, ErrorStatusKeepsAFileThatWasThere)
{
    server.on(u"/forbidden.mp4"_s, Reply::text("denied", 403));
    QFile old(target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier download");
    old.close();
    // The old file survives only if the relay leaves the target alone until a download has
    // succeeded.
    EXPECT_EQ(load(u"/forbidden.mp4"_s).message,
              u"Der Sender antwortet mit Fehler 403. Der Link ist vermutlich abgelaufen."_s);
    EXPECT_EQ(readFile(target()), "earlier download");
}

TEST_F(DownloadRelayTest, FollowsRedirects)
{
    server.on(u"/download/item/film.mp4"_s, Reply::redirect(server.url(u"/storage/film.mp4"_s).toString()));
    server.on(u"/storage/film.mp4"_s, Reply::text("moved bytes"));
    // "moved bytes" is 11 bytes long, so the size reported is that of the final answer, not of the
    // redirect.
    EXPECT_EQ(load(u"/download/item/film.mp4"_s), DownloadEvent::finished(11));
    EXPECT_EQ(readFile(target()), "moved bytes");
}

TEST_F(DownloadRelayTest, ProgressIsThrottled)
{
    Reply slow = Reply::text(QByteArray(40 * 1000, 's'));
    slow.mode = Reply::Mode::Slow;
    slow.chunk = 1000;
    slow.intervalMs = 20; // 40 pieces over about 0.8 s
    server.on(u"/slow.mp4"_s, slow);
    relay.setProgressInterval(300);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(load(u"/slow.mp4"_s).kind, Kind::finished);
    // Taken after load() returns, so it covers the whole transfer. With 800 ms the limit below is
    // 800 / 300 + 1 = 3 reports.
    const qint64 elapsed = clock.elapsed();
    int progress = 0;
    // Starts below zero so that a first report of 0 bytes still passes the strict comparison.
    qint64 last = -1;
    for (const auto &e : snapshot()) {
        if (e.event.kind != Kind::progress)
            continue;
        ++progress;
        EXPECT_GT(e.event.received, last);
        last = e.event.received;
        EXPECT_EQ(e.event.expected, 40'000);
    }
    EXPECT_GE(progress, 1);
    // At most one per 0.3 s however long the pieces took on a busy machine, not one per piece.
    EXPECT_LE(progress, elapsed / 300 + 1);
    // From 11.7 s on, the limit above reaches 40 and proves nothing; this one still demands fewer
    // reports than pieces.
    EXPECT_LT(progress, 40);
}

TEST_F(DownloadRelayTest, DroppedConnectionIsWorthAnotherTry)
{
    Reply cut = Reply::text(QByteArray(100'000, 'c'));
    cut.mode = Reply::Mode::Cut;
    // The connection ends with 30'000 of 100'000 bytes sent, so there is a partial download to
    // clean up.
    cut.cutAfter = 30'000;
    server.on(u"/cut.mp4"_s, cut);
    const DownloadEvent end = load(u"/cut.mp4"_s);
    EXPECT_EQ(end, DownloadEvent::failed(u"Die Netzwerkverbindung wurde unterbrochen."_s, false, true));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(DownloadRelayTest, StalledTransferTimesOut)
{
    Reply stall = Reply::text(QByteArray(100'000, 'x'));
    stall.mode = Reply::Mode::StallBody;
    // Some of the body arrives before the silence, so the time-out has to cover a transfer already
    // under way, not just a missing answer.
    stall.cutAfter = 1000;
    server.on(u"/stall.mp4"_s, stall);
    relay.setTimeout(300);
    EXPECT_EQ(load(u"/stall.mp4"_s), DownloadEvent::failed(u"Zeitüberschreitung bei der Anforderung."_s, false, true));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(DownloadRelayTest, CancelEndsInOneCancelledEvent)
{
    Reply stall;
    stall.mode = Reply::Mode::Stall;
    server.on(u"/stall.mp4"_s, stall);
    const quint64 token = ++tokens;
    relay.start(token, server.url(u"/stall.mp4"_s), {uuid, target()});
    // Cancelling waits for the request to reach the server, so that it hits a running transfer and
    // not one yet to begin.
    ASSERT_TRUE(waitUntil([&] { return server.count(u"/stall.mp4"_s) == 1; }));
    relay.cancel(token);
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    const auto end = snapshot().back().event;
    EXPECT_TRUE(end.cancelled);
    EXPECT_FALSE(end.retry);
    // The transfer is gone from the relay with its closing event: nothing is left to report again.
    EXPECT_EQ(relay.running(), 0);
    EXPECT_EQ(closingEvents(), 1);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(DownloadRelayTest, UnwritableTargetFails)
{
    server.on(u"/film.mp4"_s, Reply::text("bytes"));
    // The server would deliver the film. The download fails because the relay does not make the
    // missing folder.
    const DownloadEvent end = load(u"/film.mp4"_s, u"missing folder/Film.mp4"_s);
    EXPECT_EQ(end, DownloadEvent::failed(u"Die Datei lässt sich nicht speichern: Die Datei oder der Ordner existiert nicht."_s,
                                         false, false));
}

TEST_F(DownloadRelayTest, UnusableTargetsEndAtOnceInOneFailedEvent)
{
    server.on(u"/film.mp4"_s, Reply::text("bytes"));
    // An empty path, a relative one, a folder with no file name, and the root: none names a file
    // by an absolute path.
    const QString paths[] = {QString(), u"Film.mp4"_s, dir.path() + u'/', u"/"_s};
    for (const QString &path : paths) {
        EXPECT_FALSE((DownloadRelay::Target{uuid, path}.isUsable())) << qPrintable(path);
        relay.start(++tokens, server.url(u"/film.mp4"_s), {uuid, path});
    }
    ASSERT_TRUE(waitUntil([&] { return closingEvents() == int(std::size(paths)); }));
    for (const auto &e : snapshot()) {
        EXPECT_EQ(e.uuid, uuid);
        EXPECT_EQ(e.event, DownloadEvent::failed(DownloadRelay::unusableTarget(), false, false));
    }
    EXPECT_EQ(relay.running(), 0);
    // Unusable targets are turned down before anything goes over the network.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST(DownloadRelayTarget, PartFileIsHiddenBesideTheTarget)
{
    // A line break is legal in a Linux file name, so it does not make a target unusable.
    EXPECT_TRUE((DownloadRelay::Target{QUuid::createUuid(), u"/tmp/a\nb.mp4"_s}.isUsable()));
    EXPECT_EQ(DownloadRelay::partPath(u"/tmp/d/Film.mp4"_s), u"/tmp/d/.Film.mp4.laden.part"_s);
}

// Downloads at once run on loops of their own: each arrives whole, byte for byte, whatever its size
// against the relay's write buffer, and cancelling one leaves the others alone.
TEST_F(DownloadRelayTest, DownloadsAtOnceArriveWholeAndCancelAlone)
{
    // An empty film, one byte short of 65'536, one byte past three times that, and a large size
    // that is no multiple of it.
    const qsizetype sizes[] = {0, 65'535, 65'536 * 3 + 1, 2'500'017};
    std::map<quint64, QByteArray> bodies;
    for (qsizetype size : sizes) {
        QByteArray body(size, '\0');
        // The pattern repeats every 251 bytes, which does not divide 65'536, so a lost or swapped
        // block shows. Adding the size shifts it per film: the three non-empty ones begin with 24,
        // 76 and 57.
        for (qsizetype i = 0; i < size; ++i)
            body[i] = char((i * 31 + size) % 251);
        const quint64 token = ++tokens;
        const QString path = u"/film%1.mp4"_s.arg(token);
        server.on(path, Reply::text(body, 200, "video/mp4"));
        bodies[token] = body;
        relay.start(token, server.url(path), {uuid, target(u"Film %1.mp4"_s.arg(token))});
    }
    Reply stall;
    stall.mode = Reply::Mode::Stall;
    server.on(u"/stall.mp4"_s, stall);
    const quint64 stalled = ++tokens;
    relay.start(stalled, server.url(u"/stall.mp4"_s), {uuid, target(u"Stall.mp4"_s)});
    // All four films must close while the fifth download hangs, so a stalled transfer may not hold
    // up the others.
    ASSERT_TRUE(waitUntil([&] { return closingEvents() == int(std::size(sizes)); }, 20'000));
    ASSERT_TRUE(waitUntil([&] { return server.count(u"/stall.mp4"_s) == 1; }));
    relay.cancel(stalled);
    ASSERT_TRUE(waitUntil([&] { return closingEvents() == int(std::size(sizes)) + 1; }));

    for (const auto &e : snapshot()) {
        if (e.event.kind == Kind::progress)
            continue;
        // Downloads close in no fixed order, so each event is matched to its film by token and not
        // by position.
        if (e.token == stalled) {
            EXPECT_TRUE(e.event.cancelled);
            continue;
        }
        EXPECT_EQ(e.event, DownloadEvent::finished(bodies.at(e.token).size())) << e.token;
        EXPECT_EQ(readFile(target(u"Film %1.mp4"_s.arg(e.token))), bodies.at(e.token)) << e.token;
    }
    EXPECT_EQ(relay.running(), 0);
    EXPECT_EQ(leftovers().size(), qsizetype(std::size(sizes))); // the films, no part file
}
