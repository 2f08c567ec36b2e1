/*
 * Checks how a known film is found again through the Mediathek search: its title is reduced to
 * plain words, words and channel become the query body, and one film is picked from the rows that
 * come back. The plain Lookup tests call these steps one by one. The LookupService tests run the
 * whole path through Lookup::find against the fixture's fake server, so a reply has to be
 * registered before the call that uses it. They keep three outcomes apart: a film, a successful
 * search without a match, and an error.
 */
#include "PelvanorKit/Json.h"
#include "PelvanorKit/Lookup.h"

#include "support/FakeHttpServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ServiceTest.h"

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;

namespace {

// Sets only the four fields that take part in picking; a test that needs more, such as a video
// address, adds it afterwards.
Film film(const QString &id, const QString &title, const QString &channel, const QString &topic)
{
    Film f;
    f.id = id;
    f.title = title;
    f.channel = channel;
    f.topic = topic;
    return f;
}

// Turns the result of pick into one string, so that a table row can expect a film or no film in
// the same column. A test film must therefore not use the id "none".
QString chosen(const QList<Film> &films, const QString &id, const QString &title, const QString &channel,
               const QString &topic)
{
    const auto f = Lookup::pick(films, id, title, channel, topic);
    return f ? f->id : u"none"_s;
}

using LookupService = ServiceTest;

} // namespace

TEST(Lookup, WordsOfATitle)
{
    EXPECT_EQ(Lookup::words(u"Tatort: Der Fall (AD)"_s), u"Tatort Der Fall AD"_s);
    EXPECT_EQ(Lookup::words(u"  „Über“ 2 - 3 "_s), u"Über 2 3"_s);
    // Null and empty QStrings compare equal, so this does not settle which of the two comes back.
    EXPECT_EQ(Lookup::words(u"?! – …"_s), QString());
}

TEST(Lookup, QueryBody)
{
    // The body is compared as text, so key order and spacing count too. The channel is lowercased
    // and keeps its hyphen, while the title loses its punctuation and keeps its case.
    EXPECT_EQ(Lookup::body(u"Tatort: Der Fall (AD)"_s, u"ARD-alpha"_s),
              R"({"future":true,"offset":0,"queries":[{"fields":["channel"],"query":"ard-alpha"},)"
              R"({"fields":["title"],"query":"Tatort Der Fall AD"}],"size":50,"sortBy":"timestamp","sortOrder":"desc"})");
    EXPECT_TRUE(Lookup::body(u"!!!"_s, u"ZDF"_s).contains(R"({"fields":["title"],"query":""})"));
}

TEST(Lookup, PicksTheFilm)
{
    // n1 and n2 differ only in case, which separates exact from case-blind comparison. No
    // timestamps are set: "newest" means first in the list, matching the descending sort the query
    // asks for.
    const QList<Film> films = {
        film(u"n1"_s, u"DER FALL"_s, u"ard"_s, u"tatort"_s), // newest
        film(u"n2"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s),
        film(u"n3"_s, u"Der Fall"_s, u"ZDF"_s, u"Tatort"_s),
        film(u"x1"_s, u"Ganz anders"_s, u"SWR"_s, u"Doku"_s),
    };
    struct Case {
        const char *name;
        QString id;
        QString title;
        QString channel;
        QString topic;
        QString chosen;
    } cases[] = {
        {"the id wins whatever the title", u"x1"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s, u"x1"_s},
        {"exact topic over the newer one", QString(), u"der fall"_s, u"Ard"_s, u"Tatort"_s, u"n2"_s},
        {"an unknown id falls back to the title", u"gone"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s, u"n2"_s},
        {"no topic equal: the newest", QString(), u"Der Fall"_s, u"ARD"_s, u"Polizeiruf"_s, u"n1"_s},
        {"never another channel", QString(), u"Der Fall"_s, u"3Sat"_s, u"Tatort"_s, u"none"_s},
        {"ids compare exactly", u"X1"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s, u"n2"_s},
    };
    // Row two, traced: "der fall" on "Ard" fits n1 and n2 when case is ignored, but only n2 has
    // exactly the topic "Tatort", so it beats the earlier n1.
    for (const auto &c : cases)
        EXPECT_EQ(chosen(films, c.id, c.title, c.channel, c.topic), c.chosen) << c.name;
    EXPECT_EQ(chosen({}, u"x1"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s), u"none"_s);
}

TEST_F(LookupService, FindsTheFilmAgain)
{
    Film trailer = film(u"t"_s, u"Der Fall"_s, u"ARD"_s, u"Trailer"_s);
    trailer.videoHD = u"https://ard.example/trailer.mp4"_s; // nothing is filtered out
    server.on(u"/api/query"_s, Reply::json(mediathekAnswer({trailer, film(u"a"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s)})));

    // Neither row has the topic "Kino", so the first one has to win. Were trailers dropped here,
    // the id would be "a".
    const auto found = runTask(Lookup::find(endpoints, QString(), u"Der Fall"_s, u"ARD"_s, u"Kino"_s));
    ASSERT_TRUE(found.ok()) << found.error().message.toStdString();
    // Two layers: ok() tells that the search worked, the inner value whether a film matched.
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->id, u"t"_s);

    const auto r = server.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, u"/api/query"_s);
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.header("user-agent"), "Pelvanor/1.0");
    // The topic is no part of the query; it only matters when picking among the rows.
    EXPECT_EQ(r.body, Lookup::body(u"Der Fall"_s, u"ARD"_s));

    // The server still sends the same ARD rows, so it is the picking that turns them down for ZDF,
    // and that is no error.
    const auto none = runTask(Lookup::find(endpoints, QString(), u"Der Fall"_s, u"ZDF"_s, u"Kino"_s));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);

    // An answer without an HTTP status is read like a good one.
    server.on(u"/api/query"_s, Reply::json(mediathekAnswer({trailer}), 0));
    const auto unmarked = runTask(Lookup::find(endpoints, QString(), u"Der Fall"_s, u"ARD"_s, u"Kino"_s));
    ASSERT_TRUE(unmarked.ok()) << unmarked.error().message.toStdString();
    EXPECT_TRUE(*unmarked);
}

TEST_F(LookupService, Failures)
{
    // The status decides first: the text under "err" must not show up in the message.
    server.on(u"/api/query"_s, Reply::json(R"({"result":null,"err":["Index wird neu aufgebaut"]})", 503));
    const auto unavailable = runTask(Lookup::find(endpoints, u"a"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s));
    ASSERT_FALSE(unavailable.ok());
    EXPECT_EQ(unavailable.error().message, u"Die Mediathek-Suche antwortet mit Fehler 503."_s);

    server.on(u"/api/query"_s, Reply::json(mediathekAnswer({}), 302)); // a redirect without a target
    const auto moved = runTask(Lookup::find(endpoints, u"a"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s));
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().message, u"Die Mediathek-Suche antwortet mit Fehler 302."_s);

    server.on(u"/api/query"_s, Reply::json(R"({"result":null,"err":["Unbekanntes Feld"]})"));
    const auto refused = runTask(Lookup::find(endpoints, u"a"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, u"Die Mediathek-Suche meldet: Unbekanntes Feld"_s);

    server.on(u"/api/query"_s, Reply::text("<html>", 200, "text/html"));
    const auto unreadable = runTask(Lookup::find(endpoints, u"a"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), Json::error());

    Reply cut = Reply::json(mediathekAnswer({}));
    cut.mode = Reply::Mode::Cut;
    cut.cutAfter = 5;
    server.on(u"/api/query"_s, cut);
    const auto lost = runTask(Lookup::find(endpoints, u"a"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s));
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().code, int(NetCode::ConnectionLost));

    CancelToken cancel;
    // Cancelled before the search starts. The broken-off reply is still registered, so a lost
    // connection here would mean the token was ignored.
    cancel.cancel();
    const auto cancelled = runTask(Lookup::find(endpoints, u"a"_s, u"Der Fall"_s, u"ARD"_s, u"Tatort"_s, cancel));
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(isCancellation(cancelled.error()));
}
