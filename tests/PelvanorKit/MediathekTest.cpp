/*
 * Checks how answers of the Mediathek search become pages of films. The MediathekDecode tests feed
 * fixture files and short JSON texts straight to the decoder, covering filtering, counts, odd
 * shapes and error messages. The MediathekLoad tests send the same kind of data through the fake
 * server, adding what only a transfer can show: the request itself, HTTP statuses, broken
 * connections and cancellation. A failure's domain tells its origin: Mediathek for the service,
 * Json for unreadable data, Network for the transfer.
 */
#include "PelvanorKit/Mediathek.h"

#include "support/FakeHttpServer.h"
#include "support/RunTask.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// A missing file is recorded as a failure but does not stop the test, since ADD_FAILURE is not
// fatal; the caller then goes on with empty data. PELVANOR_FIXTURES has to be a string literal,
// because it is joined to the path at compile time.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(PELVANOR_FIXTURES "/mediathek/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return f.readAll();
}

// A query without search text, category or sender limits, starting at offset 0, so that films
// missing from a page were dropped by the other decode arguments. The category is dereferenced
// unchecked: "alle" must exist.
FilmQuery everything()
{
    return FilmQuery{QString(), *Category::named(u"alle"_s), SenderGroup::all, 0, 150};
}

class MediathekLoad : public ::testing::Test {
protected:
    FakeHttpServer server;
    // Built from the server's address, so it must stay declared after the server: members are
    // initialised in the order of their declaration.
    const Endpoints endpoints = Endpoints::allAt(server.url());
};

} // namespace

TEST(MediathekDecode, PageOfThreeFilms)
{
    const auto page = Mediathek::decode(fixture("page-three-films.json"), everything(), true, Streams::NotLoadable);
    ASSERT_TRUE(page.ok()) << page.error().message.toStdString();
    // Three different counts: 3 rows came in this answer, 812 is the total the service reports,
    // and 2 films are left after filtering.
    EXPECT_EQ(page->received, 3);
    EXPECT_EQ(page->total, 812);
    ASSERT_EQ(page->films.size(), 2); // the trailer is dropped
    const Film &tatort = page->films.at(0);
    EXPECT_EQ(tatort.id, u"Gf8X2pq5rJd3yKcG1w0dL+e9hTzQmA/u7sVbN4oPiWE="_s);
    EXPECT_EQ(tatort.channel, u"ARD"_s);
    EXPECT_EQ(tatort.title, u"Tatort: Der Fall"_s);
    EXPECT_EQ(tatort.duration, 5340);
    EXPECT_EQ(tatort.size, 1572864000);
    EXPECT_EQ(tatort.timestamp, 1735682400);
    EXPECT_TRUE(tatort.videoHD.endsWith(u"1920x1080.mp4"_s));
    EXPECT_EQ(page->films.at(1).title, u"Das Haus am See"_s);
}

TEST(MediathekDecode, QuirksOfRealAnswers)
{
    // films() returns every row as a film without filtering; decode() below reads the same file
    // and filters it.
    const auto all = Mediathek::films(fixture("quirks.json"));
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 3);
    EXPECT_EQ(all->at(0).duration, 0); // "" for a film without length
    EXPECT_EQ(all->at(0).size, 0);     // null
    EXPECT_EQ(all->at(2).duration, 5760);
    EXPECT_EQ(all->at(2).channel, u"KiKa"_s);

    // Stream links count only once ffmpeg is there; the access version only when shown.
    const auto hidden = Mediathek::decode(fixture("quirks.json"), everything(), true, Streams::NotLoadable);
    ASSERT_TRUE(hidden.ok());
    // Hidden rows still count as received, so an empty film list does not mean that the answer was
    // empty.
    EXPECT_EQ(hidden->received, 3);
    EXPECT_EQ(hidden->total, 3);
    EXPECT_TRUE(hidden->films.isEmpty());
    const auto shown = Mediathek::decode(fixture("quirks.json"), everything(), false, Streams::NotLoadable);
    ASSERT_EQ(shown->films.size(), 1);
    // The same three rows have now given 0, 1 and 3 films: showing access versions admits one,
    // loadable streams the other two.
    const auto streams = Mediathek::decode(fixture("quirks.json"), everything(), false, Streams::Loadable);
    EXPECT_EQ(streams->films.size(), 3);
}

TEST(MediathekDecode, AnswerShapes)
{
    // Without query info the total falls back to the number of rows, 3 for three rows. An empty
    // object is a valid row, and 10.0 passes as a total because it is whole.
    struct Case {
        const char *name;
        QByteArray body;
        qint64 received;
        qint64 total;
    } cases[] = {
        {"rows without query info", R"({"result":{"results":[{},{},{}]}})", 3, 3},
        {"total from query info", R"({"result":{"results":[{},{},{}],"queryInfo":{"totalResults":812}}})", 3, 812},
        {"empty error list", R"({"err":[],"result":{"results":[]}})", 0, 0},
        {"nothing at all", "{}", 0, 0},
        {"null result and error", R"({"result":null,"err":null})", 0, 0},
        {"total as whole double", R"({"result":{"results":[],"queryInfo":{"totalResults":10.0}}})", 0, 10},
        {"unknown keys", R"({"result":{"results":[],"queryInfo":{"searchEngineTime":"4.39"}},"x":1})", 0, 0},
    };
    for (const auto &c : cases) {
        const auto page = Mediathek::decode(c.body, everything(), true, Streams::NotLoadable);
        ASSERT_TRUE(page.ok()) << c.name;
        EXPECT_EQ(page->received, c.received) << c.name;
        EXPECT_EQ(page->total, c.total) << c.name;
    }
}

TEST(MediathekDecode, ServerMessagesAndUnreadableAnswers)
{
    // Several messages are joined with a space into a single sentence.
    const auto failed = Mediathek::decode(fixture("err-two-messages.json"), everything(), true, Streams::NotLoadable);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().domain, Error::Domain::Mediathek);
    EXPECT_EQ(failed.error().message, u"Die Mediathek-Suche meldet: Fehler A Fehler B"_s);

    // A reported error wins even when a readable result stands beside it.
    const auto both =
        Mediathek::decode(R"({"result":{"results":[]},"err":["kaputt"]})", everything(), true, Streams::NotLoadable);
    EXPECT_EQ(both.error().message, u"Die Mediathek-Suche meldet: kaputt"_s);

    // Absent and malformed differ: "{}" is an empty page, but a result object without its
    // "results" list is unreadable. Totals are strict as well, so "812" as a string and 8.5 both
    // fail.
    const QByteArray unreadable[] = {
        "", "not json", "[]", R"({"result":{}})", R"({"result":{"results":[1]}})", R"({"result":[]})",
        R"({"result":{"results":[],"queryInfo":{"totalResults":"812"}}})",
        R"({"result":{"results":[],"queryInfo":{"totalResults":8.5}}})", R"({"err":"x"})", R"({"err":[1]})",
        R"({"result":{"results":{}}})",
    };
    for (const auto &body : unreadable) {
        const auto page = Mediathek::decode(body, everything(), true, Streams::NotLoadable);
        ASSERT_FALSE(page.ok()) << body.constData();
        EXPECT_EQ(page.error().domain, Error::Domain::Json) << body.constData();
        EXPECT_EQ(page.error().message,
                  u"Die Daten konnten nicht gelesen werden, da sie nicht im korrekten Format sind."_s);
    }
}

TEST_F(MediathekLoad, PostsTheQueryAsPlainText)
{
    server.on(u"/api/query"_s, FakeHttpServer::Reply::json(fixture("page-three-films.json")));
    // Starts at offset 150, which the request body has to repeat.
    const FilmQuery q{u"Fall"_s, *Category::named(u"krimi"_s), SenderGroup::zdf, 150, 150};

    const auto page = runTask(Mediathek::load(endpoints, q, true, Streams::NotLoadable));
    ASSERT_TRUE(page.ok()) << page.error().message.toStdString();
    EXPECT_EQ(page->received, 3);
    EXPECT_EQ(page->total, 812);
    // The krimi page on ZDF keeps neither the ARD film nor the trailer on ARTE.
    ASSERT_EQ(page->films.size(), 1);
    EXPECT_EQ(page->films.at(0).channel, u"ZDF"_s);

    // One load is one request: although 812 films are reported, no further page is fetched.
    ASSERT_EQ(server.requests().size(), 1);
    const auto r = server.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, u"/api/query"_s);
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.header("user-agent"), "Pelvanor/1.0");
    EXPECT_EQ(r.body, q.body());
    // Parsed on its own, because the comparison with q.body() would also hold if that method built
    // a wrong query.
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    EXPECT_EQ(body.value(u"offset"_s).toInteger(), 150);
    EXPECT_EQ(body.value(u"duration_min"_s).toInteger(), 2400);
    EXPECT_EQ(body.value(u"queries"_s).toArray().size(), 5 + 9 + 1);
}

TEST_F(MediathekLoad, BadStatusesFailWithoutReadingTheBody)
{
    // Redirects without a target are statuses like any other.
    for (int status : {301, 308, 400, 500, 503}) {
        // The body carries an error text of its own; the message expected below is made from the
        // status alone.
        server.on(u"/api/query"_s, FakeHttpServer::Reply::json(fixture("err-bad-query.json"), status));
        const auto page = runTask(Mediathek::load(endpoints, everything(), true, Streams::NotLoadable));
        ASSERT_FALSE(page.ok()) << status;
        EXPECT_EQ(page.error().domain, Error::Domain::Mediathek);
        // The number is also kept as a field, so callers need not take it from the message.
        EXPECT_EQ(page.error().status, status);
        EXPECT_EQ(page.error().message, u"Die Mediathek-Suche antwortet mit Fehler %1."_s.arg(status));
    }
}

TEST_F(MediathekLoad, AnAnswerWithoutAStatusIsRead)
{
    server.on(u"/api/query"_s, FakeHttpServer::Reply::json(fixture("page-three-films.json"), 0));
    const auto page = runTask(Mediathek::load(endpoints, everything(), true, Streams::NotLoadable));
    ASSERT_TRUE(page.ok()) << page.error().message.toStdString();
    EXPECT_EQ(page->received, 3);
}

TEST_F(MediathekLoad, ServiceErrorsInAnOkAnswer)
{
    // The status is fine here, so the failure has to come from the body, with the same message as
    // when decoding directly.
    server.on(u"/api/query"_s, FakeHttpServer::Reply::json(fixture("err-two-messages.json")));
    const auto page = runTask(Mediathek::load(endpoints, everything(), true, Streams::NotLoadable));
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().message, u"Die Mediathek-Suche meldet: Fehler A Fehler B"_s);
}

TEST_F(MediathekLoad, TransferFailuresPassThrough)
{
    FakeHttpServer::Reply cut = FakeHttpServer::Reply::json(fixture("page-three-films.json"));
    cut.mode = FakeHttpServer::Reply::Mode::Cut;
    // Part of the JSON arrives before the break. It must be reported as a lost connection, not as
    // unreadable data.
    cut.cutAfter = 100;
    server.on(u"/api/query"_s, cut);
    const auto page = runTask(Mediathek::load(endpoints, everything(), true, Streams::NotLoadable));
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().domain, Error::Domain::Network);
    EXPECT_EQ(page.error().code, int(NetCode::ConnectionLost));
    EXPECT_EQ(page.error().message, u"Die Netzwerkverbindung wurde unterbrochen."_s);
}

TEST_F(MediathekLoad, CancelledLoadIsACancellation)
{
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(fixture("page-three-films.json"));
    // Holds the answer back long enough for the cancellation to come first; a page that arrived in
    // time would fail the test.
    slow.delayMs = 5000;
    CancelToken cancel;
    // The handler captures a copy of the token, so the test relies on copies sharing their state:
    // cancelling this one has to reach the one passed to load.
    server.on(u"/api/query"_s, [cancel, slow](const FakeHttpServer::Request &) {
        cancel.cancel(); // while the request is with the server
        return slow;
    });
    const auto page = runTask(Mediathek::load(endpoints, everything(), true, Streams::NotLoadable, cancel));
    ASSERT_FALSE(page.ok());
    EXPECT_TRUE(isCancellation(page.error()));
}
