/*
 * Runs the HTTP layer against a local server and checks what is sent, what counts as an answer and
 * what counts as an error. Http::prepare fills in the headers and limits of a service, a test may
 * change them, and Http::send delivers a Result that runTask waits for. An answer with any tested
 * status is a success of the transport, and its meaning is left to the caller. Errors stand for
 * failed connections, time-outs, unusable addresses and cancelling. Replies must be registered
 * with the server before the request that needs them.
 */
#include "PelvanorKit/Http.h"

#include "support/FakeHttpServer.h"
#include "support/RunTask.h"

#include <QNetworkRequest>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;

namespace {

// Sends as the Archive service but with its own time-out, since the 40 seconds that prepare sets
// for it would make the stalling tests slow. The default token is one that nobody cancels.
Result<Http::Response> get(const QUrl &url, int timeoutMs = 10'000, CancelToken cancel = {})
{
    Http::Request r = Http::prepare(Http::Service::Archive, url);
    r.timeoutMs = timeoutMs;
    return runTask(Http::send(std::move(r), std::move(cancel)));
}

} // namespace

TEST(Http, EachServiceSendsItsOwnHeaders)
{
    FakeHttpServer server;
    server.on(u"/x"_s, Reply::text("ok"));
    // An empty agent or accept means none of ours: Qt's own default may go out instead.
    struct Case {
        // The type column is the expected content type, and sameOrigin tells whether redirects
        // must stay on the same origin. Only the two Tmdb rows ask for that.
        Http::Service service;
        QByteArray agent;
        QByteArray accept;
        QByteArray type;
        int timeoutMs;
        bool sameOrigin;
    } cases[] = {
        {Http::Service::Mediathek, "Pelvanor/1.0", {}, "text/plain", 40'000, false},
        {Http::Service::Archive, "Pelvanor/1.0", {}, {}, 40'000, false},
        {Http::Service::Playlist, "Pelvanor/1.0", {}, {}, 30'000, false},
        {Http::Service::Wikidata, "Pelvanor/1.0 (Linux app)", {}, {}, 20'000, false},
        {Http::Service::ProgrammePage, "Mozilla/5.0 (X11; Linux) Pelvanor/1.0", {}, {}, 20'000, false},
        {Http::Service::Tmdb, {}, "application/json", {}, 20'000, true},
        {Http::Service::TmdbTokenTest, {}, {}, {}, 20'000, true},
        {Http::Service::Image, {}, {}, {}, 0, false},
    };
    for (const auto &c : cases) {
        // The row number comes from the distance between addresses, so c has to remain a reference
        // into the array; a copy would make the subtraction meaningless.
        const int row = int(&c - cases);
        const Http::Request request = Http::prepare(c.service, server.url(u"/x"_s));
        // What Qt is handed carries the time-out and the redirect rule.
        const QNetworkRequest handed = Http::networkRequest(request);
        // A value of 0, as for images, switches Qt's transfer time-out off.
        EXPECT_EQ(handed.transferTimeout(), c.timeoutMs) << row;
        EXPECT_EQ(handed.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                  c.sameOrigin ? QNetworkRequest::SameOriginRedirectPolicy : QNetworkRequest::NoLessSafeRedirectPolicy)
            << row;

        // The request is really sent, because Qt adds headers of its own that the prepared request
        // does not show.
        const auto response = runTask(Http::send(request));
        ASSERT_TRUE(response.ok()) << row;
        const auto received = server.last();
        if (c.agent.isEmpty())
            EXPECT_FALSE(received.header("user-agent").contains("Pelvanor")) << row;
        else
            EXPECT_EQ(received.header("user-agent"), c.agent) << row;
        if (c.accept.isEmpty())
            EXPECT_NE(received.header("accept"), "application/json") << row;
        else
            EXPECT_EQ(received.header("accept"), c.accept) << row;
        // Unlike the agent and accept checks, this one also holds for rows with an empty value: a
        // service without a type must send no content type at all.
        EXPECT_EQ(received.header("content-type"), c.type) << row;
        EXPECT_TRUE(received.header("authorization").isEmpty()) << row; // the callers add it
    }
}

// Qt reports answers such as 404 and 500 as errors of the reply. Were that looked at first, the
// status and the body, which may explain the failure, would be lost to the caller.
TEST(Http, StatusComesBeforeQtsError)
{
    FakeHttpServer server;
    server.on(u"/missing"_s, Reply::text("gone", 404));
    server.on(u"/broken"_s, Reply::json(R"({"err":["x"]})", 500));
    const auto missing = get(server.url(u"/missing"_s));
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "gone");
    EXPECT_FALSE(missing->isSuccess());
    const auto broken = get(server.url(u"/broken"_s));
    ASSERT_TRUE(broken.ok());
    EXPECT_EQ(broken->status, 500);
    EXPECT_EQ(broken->body, R"({"err":["x"]})");
}

TEST(Http, FollowsRedirects)
{
    FakeHttpServer server;
    server.on(u"/download/item/film.mp4"_s, Reply::redirect(server.url(u"/storage/film.mp4"_s).toString()));
    server.on(u"/storage/film.mp4"_s, Reply::text("bytes"));
    const auto response = get(server.url(u"/download/item/film.mp4"_s));
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "bytes");
    // The response carries the address where the redirects ended, not the one that was asked for.
    EXPECT_EQ(response->url.path(), u"/storage/film.mp4"_s);
}

TEST(Http, ARedirectWithoutATargetIsAnAnswer)
{
    // The caller judges the status, as for any other answer the service sends.
    FakeHttpServer server;
    // Each status gets its own path, so no reply registered in an earlier round can answer for a
    // later one.
    for (const int status : {301, 302, 303, 307, 308}) {
        const QString path = u"/moved-%1"_s.arg(status);
        server.on(path, Reply::text("", status));
        const auto response = get(server.url(path));
        ASSERT_TRUE(response.ok()) << status << ' ' << response.error().message.toStdString();
        EXPECT_EQ(response->status, status);
    }
}

TEST(Http, TransportFailuresHaveGermanTexts)
{
    FakeHttpServer server;
    // The connection closes after 1000 of 10,000 bytes. Part of an answer has then arrived, and it
    // must still end as an error and not as a short body.
    Reply cut = Reply::text(QByteArray(10'000, 'x'));
    cut.mode = Reply::Mode::Cut;
    cut.cutAfter = 1000;
    server.on(u"/cut"_s, cut);
    Reply stall;
    stall.mode = Reply::Mode::Stall;
    server.on(u"/stall"_s, stall);
    // Here the answer begins and then stops after 10 bytes. Together with the plain stall, this
    // shows that the time-out also guards a transfer that has already started.
    Reply stallBody = Reply::text(QByteArray(10'000, 'x'));
    stallBody.mode = Reply::Mode::StallBody;
    stallBody.cutAfter = 10;
    server.on(u"/stall-body"_s, stallBody);

    quint16 closedPort = 0;
    {
        // Listening on port 0 lets the system pick a free port. The probe closes at the end of
        // this block, which leaves a port number where nobody listens.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }

    struct Case {
        const char *name;
        QUrl url;
        NetCode code;
        const char16_t *message;
        int timeoutMs = 10'000; // only the stalls wait for it; a slow name look-up must not
    } cases[] = {
        {"connection cut mid-body", server.url(u"/cut"_s), NetCode::ConnectionLost,
         u"Die Netzwerkverbindung wurde unterbrochen."},
        {"no answer", server.url(u"/stall"_s), NetCode::TimedOut, u"Zeitüberschreitung bei der Anforderung.", 500},
        {"body stops", server.url(u"/stall-body"_s), NetCode::TimedOut, u"Zeitüberschreitung bei der Anforderung.",
         500},
        {"nobody listening", QUrl(u"http://127.0.0.1:%1/"_s.arg(closedPort)), NetCode::CannotConnect,
         u"Es konnte keine Verbindung zum Server hergestellt werden."},
        {"unknown host", QUrl(u"http://host.invalid/"_s), NetCode::DnsFailed,
         u"Es wurde kein Server mit dem angegebenen Hostnamen gefunden."},
        {"no URL", QUrl(), NetCode::BadUrl, u"Die Adresse ist ungültig."},
    };
    for (const auto &c : cases) {
        const auto response = get(c.url, c.timeoutMs);
        ASSERT_FALSE(response.ok()) << c.name;
        EXPECT_EQ(response.error().domain, Error::Domain::Network) << c.name;
        // The code of an Error is a plain number whose meaning depends on its domain, so the
        // domain is checked first.
        EXPECT_EQ(response.error().code, int(c.code)) << c.name;
        EXPECT_EQ(response.error().message, QString::fromUtf16(c.message)) << c.name;
        // Qt ends a timed-out transfer much like an aborted one. The two must be told apart, or a
        // time-out would vanish as if the user had cancelled.
        EXPECT_FALSE(isCancellation(response.error())) << c.name;
    }
    EXPECT_TRUE(isRetryable(NetCode::ConnectionLost));
    EXPECT_TRUE(isRetryable(NetCode::TimedOut));
    EXPECT_FALSE(isRetryable(NetCode::Cancelled));
    EXPECT_FALSE(isRetryable(NetCode::Secure));
}

TEST(Http, CancelAbortsTheRequestQuietly)
{
    FakeHttpServer server;
    Reply stall;
    stall.mode = Reply::Mode::Stall;
    // Copies of a token share one state: the handler below cancels its own copy, and the request
    // that was given this one ends.
    CancelToken cancel;
    // Cancelled once the request is with the server, from the server's thread: a cancel may come
    // from any thread.
    server.on(u"/stall"_s, [cancel, stall](const FakeHttpServer::Request &) {
        // The reply that follows stalls, so only this call can end the request before its 10
        // seconds are over.
        cancel.cancel();
        return stall;
    });
    const auto response = get(server.url(u"/stall"_s), 10'000, cancel);
    ASSERT_FALSE(response.ok());
    EXPECT_TRUE(isCancellation(response.error()));

    // A token cancelled before the start sends nothing.
    const int before = int(server.requests().size());
    const auto early = get(server.url(u"/stall"_s), 10'000, cancel);
    EXPECT_TRUE(isCancellation(early.error()));
    // An unchanged count shows that the cancelled token was looked at before anything went out.
    EXPECT_EQ(server.requests().size(), before);
}

// The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999.
TEST(Http, AnAnswerBeyondTheLimitIsDropped)
{
    FakeHttpServer server;
    server.on(u"/exact"_s, Reply::text(QByteArray(1000, 'x')));
    // Sent in pieces of 4096 bytes, the body passes the limit of 10,000 with its third piece
    // (12,288), long before its end. The status 404 shows that the limit holds for failed answers
    // too.
    Reply slow = Reply::text(QByteArray(100'000, 'y'), 404);
    slow.mode = Reply::Mode::Slow;
    slow.chunk = 4096;
    slow.intervalMs = 1;
    server.on(u"/slow"_s, slow);
    auto get = [&](const QString &path, qint64 limit) {
        Http::Request r = Http::prepare(Http::Service::Image, server.url(path));
        r.maxBytes = limit;
        return runTask(Http::send(std::move(r)));
    };

    const auto fits = get(u"/exact"_s, 1000);
    ASSERT_TRUE(fits.ok());
    EXPECT_FALSE(fits->tooLarge);
    EXPECT_EQ(fits->body.size(), 1000);

    for (const auto &[path, limit] : {std::pair{u"/exact"_s, 999}, std::pair{u"/slow"_s, 10'000}}) {
        const auto cut = get(path, limit);
        // Exceeding the limit is no transport error: the result is ok, keeps its status, and sets
        // tooLarge. The body is emptied, so a truncated one cannot be mistaken for the whole.
        ASSERT_TRUE(cut.ok()) << path.toStdString();
        EXPECT_TRUE(cut->tooLarge);
        EXPECT_TRUE(cut->body.isEmpty());
        EXPECT_EQ(cut->status, path == u"/slow" ? 404 : 200);
    }
}

TEST(Http, FakeServerRecordsRequestsAsSent)
{
    FakeHttpServer server;
    server.on(u"/q"_s, Reply::text("ok"));
    // The title holds an escaped plus and an escaped ampersand. If either were decoded on the way,
    // the server would read a blank or split the value in two.
    Http::Request r = Http::prepare(Http::Service::Mediathek, server.url(u"/q?title=A%2BB%26C&rows=5"_s));
    r.method = "POST";
    r.body = "{\"a\":1}";
    ASSERT_TRUE(runTask(Http::send(r)).ok());
    const auto got = server.last();
    EXPECT_EQ(got.method, "POST");
    // The raw form shows what went over the wire; queryValue below gives the decoded form. Other
    // tests rely on both.
    EXPECT_EQ(got.rawQuery, "title=A%2BB%26C&rows=5");
    EXPECT_EQ(got.queryValue(u"title"_s), u"A+B&C"_s);
    EXPECT_EQ(got.queryValue(u"rows"_s), u"5"_s);
    EXPECT_EQ(got.body, "{\"a\":1}");
}
