/*
 * Checks how the other episodes of a film's series are found, from single titles up to paged
 * requests. Titles yield episode numbers and language versions, and topics are judged as series or
 * not. Series::pick filters and orders a list of films by a reference film, and Series::load
 * fetches the pages from the service and returns what pick keeps. The load tests run against a
 * local fake server that records each request, so they can check both the result and the requests
 * that led to it.
 */
#include "PelvanorKit/Catalog.h"
#include "PelvanorKit/Series.h"

#include "support/FakeHttpServer.h"
#include "support/RunTask.h"
#include "support/ServiceTest.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

std::string s(const QString &text)
{
    return text.toStdString();
}

// The defaults describe a film that pick accepts for the usual reference: same topic, same channel
// and a plain mp4 link. A test changes just the one property it is about.
Film titled(const QString &title, const QString &topic = u"Kommissarin Brandt"_s, const QString &channel = u"ZDF"_s)
{
    Film f;
    f.id = title;
    f.title = title;
    f.topic = topic;
    f.channel = channel;
    f.video = u"https://zdf.example/film.mp4"_s;
    return f;
}

// Works on a copy, so one film can be given several broadcast times.
Film at(Film f, qint64 timestamp)
{
    f.timestamp = timestamp;
    return f;
}

QStringList titles(const QList<Film> &films)
{
    QStringList out;
    for (const auto &f : films)
        out.append(f.title);
    return out;
}

// Answers every series query from `films` by its offset and size, as the service pages.
FakeHttpServer::Handler pages(QList<Film> films)
{
    // The films are captured by value because the handler outlives this call. An offset at or past
    // the end gives an empty page, as mid returns an empty list there.
    return [films](const FakeHttpServer::Request &r) {
        const QJsonObject q = QJsonDocument::fromJson(r.body).object();
        const int offset = q.value(u"offset"_s).toInt();
        const int size = q.value(u"size"_s).toInt();
        return FakeHttpServer::Reply::json(mediathekAnswer(films.mid(offset, size)));
    };
}

// Number and time rise together, from "Fall 0 (S01/E1)" at 1000 onwards, so pick leaves these
// films in the order they were made.
QList<Film> episodes(int count)
{
    QList<Film> out;
    for (int i = 0; i < count; ++i)
        out.append(at(titled(u"Fall %1 (S01/E%2)"_s.arg(i).arg(i + 1)), 1000 + i));
    return out;
}

// GoogleTest builds a new fixture for each test, so every test begins with its own server and an
// empty request log.
class SeriesLoad : public ::testing::Test {
protected:
    // Read from the recorded bodies in the order of arrival, which shows both how many pages were
    // asked for and in what order.
    QList<int> offsets() const
    {
        QList<int> out;
        for (const auto &r : server.requests(u"/api/query"_s))
            out.append(QJsonDocument::fromJson(r.body).object().value(u"offset"_s).toInt());
        return out;
    }

    // Must stay above the endpoints: members are initialised in the order of declaration, and the
    // endpoints need the server's address.
    FakeHttpServer server;
    const Endpoints endpoints = Endpoints::allAt(server.url());
    const Film like = titled(u"Kalte Spur (S02/E01)"_s);
};

} // namespace

// A number without a season gets season 0, so "Folge 7" is {0, 7}. The words must stand alone and
// be followed by a number after a space, which is why "Folgen" and "Teil7" give nothing.
TEST(Series, EpisodeFromTheTitle)
{
    using E = Film::Episode;
    const struct {
        QString title;
        std::optional<E> episode;
    } cases[] = {
        {u"Kalte Spur (S02/E01)"_s, E{2, 1}},
        {u"Kalte Spur S2E14"_s, E{2, 14}},
        {u"kalte spur s01 e05"_s, E{1, 5}},
        {u"S01 / E1234"_s, E{1, 1234}},
        {u"Staffel 3, Folge 12"_s, E{3, 12}},
        {u"Folge 7"_s, E{0, 7}},
        {u"Teil 7"_s, E{0, 7}},
        {u"EPISODE 3: Der Anfang"_s, E{0, 3}},
        {u"S01E02 - Der Anfang, Folge 9"_s, E{1, 2}},   // the first pattern in order decides
        {u"Folge 9 aus Staffel 2, Folge 4"_s, E{2, 4}}, // season and number before a number alone
        {u"S٠١E٠٢ Folge 5"_s, E{0, 5}},                 // other digits do not read as numbers
        {u"Die Folgen des Krieges"_s, std::nullopt},
        {u"Teil7"_s, std::nullopt},
        {u"Kalte Spur"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(titled(c.title).episode(), c.episode) << s(c.title);

    // Only the title counts.
    Film f = titled(u"Kalte Spur"_s, u"Folge 3"_s);
    // Topic and description both hold a number here, and neither may be used.
    f.description = u"S01E01"_s;
    EXPECT_FALSE(f.episode());
}

// A topic counts as a series unless something speaks against it: a genre or film word, an empty or
// blank text, a topic that merely repeats the title, or the archive channel. The genre word may be
// only a part of the topic, as in "Der Herzkino-Sonntag". The comparison with the title ignores
// case.
TEST(Series, SeriesTopics)
{
    const struct {
        QString topic;
        QString title;
        QString channel;
        bool series;
    } cases[] = {
        {u"Tatort"_s, u"Der Fall"_s, u"ARD"_s, true},
        {u"Krimi-Reihe"_s, u"Der Fall"_s, u"ZDF"_s, true},
        {u"!!! ---"_s, u"Der Fall"_s, u"ZDF"_s, true}, // no words at all
        {u"Spielfilm"_s, u"Der Fall"_s, u"ARD"_s, false},
        {u"Reportage"_s, u"Der Fall"_s, u"ARD"_s, false},
        {u"Kinofilme"_s, u"Der Fall"_s, u"ARD"_s, false},
        {u"Dokumentation"_s, u"Der Fall"_s, u"ARD"_s, false},
        {u"Der Herzkino-Sonntag"_s, u"Der Fall"_s, u"ZDF"_s, false},
        {u"Filme im Ersten"_s, u"Der Fall"_s, u"ARD"_s, false},
        {u"Movies"_s, u"Der Fall"_s, u"ARTE.EN"_s, false},
        {u"  Der Fall \t"_s, u"DER FALL"_s, u"ARD"_s, false}, // the topic is the title
        {u"Der Fall"_s, u" Der Fall"_s, u"ARD"_s, true},      // … the title is not trimmed
        {u" \t "_s, u"Der Fall"_s, u"ARD"_s, false},
        {u""_s, u"Der Fall"_s, u"ARD"_s, false},
        {u"Tatort"_s, u"Der Fall"_s, u"Internet Archive"_s, false},
        {u"Tatort"_s, u"Der Fall"_s, u"internet archive"_s, true}, // the channel must match exactly
    };
    for (const auto &c : cases) {
        Film f = titled(c.title, c.topic, c.channel);
        EXPECT_EQ(f.hasSeriesTopic(), c.series) << s(c.topic);
    }
}

TEST(Series, OtherLanguageVersions)
{
    // Language names and short marks count in parentheses, while "Originalfassung" and
    // "Originalversion" count anywhere in the title.
    for (const QString &title : {u"Der Fall (Englisch)"_s, u"Der Fall (ENGLISH)"_s, u"Der Fall (Französisch)"_s,
                                 u"Der Fall (OmU)"_s, u"Der Fall (ov)"_s, u"Der Fall – Originalfassung"_s,
                                 u"Originalversion: Der Fall"_s})
        EXPECT_TRUE(titled(title).isOtherLanguage()) << s(title);
    // A language name without parentheses may belong to the title, "Original" alone is not a mark,
    // and the "Ov" in "Overtüre" is only the start of a word.
    for (const QString &title : {u"Der Fall Englisch"_s, u"Der Fall (Original)"_s, u"Die Overtüre"_s, u"Der Fall"_s})
        EXPECT_FALSE(titled(title).isOtherLanguage()) << s(title);
}

// The channel is sent in small letters and the topic exactly as given. The text is compared byte
// for byte, so a new field or another page size must be entered here. With 200 films a page,
// offset 400 is the third page.
TEST(Series, BodyIsCompactWithSortedKeys)
{
    EXPECT_EQ(Series::body(u"ARTE.DE"_s, u"Kommissarin Brandt"_s, 400),
              R"({"future":true,"offset":400,"queries":[{"fields":["channel"],"query":"arte.de"},)"
              R"({"fields":["topic"],"query":"Kommissarin Brandt"}],"size":200,"sortBy":"timestamp","sortOrder":"asc"})");
}

// Every film in the answer but the first stands for one rule. Since no film here is given a
// broadcast time or a number, the kept ones stay in the order of the answer.
TEST(Series, PickKeepsEpisodesOfTheSameKindOnce)
{
    Film noLink = titled(u"Ohne Link"_s);
    noLink.video.clear();
    Film stream = titled(u"Nur Stream"_s);
    stream.video = u"https://zdf.example/master.m3u8"_s;
    const QList<Film> answer = {
        titled(u"Erster Fall"_s),
        titled(u"Anderes Thema"_s, u"Kommissarin brandt"_s), // topics compare with case
        titled(u"Anderer Sender"_s, u"Kommissarin Brandt"_s, u"ARD"_s),
        titled(u"Sender klein"_s, u"Kommissarin Brandt"_s, u"zdf"_s), // channels do not
        noLink,
        stream,
        titled(u"Trailer: Kalte Spur"_s),
        titled(u"Erster Fall (Englisch)"_s),
        titled(u"ERSTER FALL"_s), // the same title again in other case
        titled(u"Erster Fall (Audiodeskription)"_s),
    };
    const Film reference = titled(u"Kalte Spur"_s);

    // Without the switch the audio description stays, as its title differs from "Erster Fall".
    // "ERSTER FALL" goes as a repeat, and the English version goes because the reference is not
    // one.
    EXPECT_EQ(titles(Series::pick(answer, reference, false, Streams::NotLoadable)),
              (QStringList{u"Erster Fall"_s, u"Sender klein"_s, u"Erster Fall (Audiodeskription)"_s}));
    // The switch drops access versions, so only the audio description disappears compared with the
    // check above.
    EXPECT_EQ(titles(Series::pick(answer, reference, true, Streams::NotLoadable)),
              (QStringList{u"Erster Fall"_s, u"Sender klein"_s}));
    // A reference in another language turns the language rule round: only films in another
    // language remain.
    EXPECT_EQ(titles(Series::pick(answer, titled(u"Kalte Spur (Englisch)"_s), false, Streams::NotLoadable)),
              QStringList{u"Erster Fall (Englisch)"_s});
    // An access-version reference keeps its kind only, whatever the switch says.
    for (bool hide : {false, true})
        EXPECT_EQ(titles(Series::pick(answer, titled(u"Kalte Spur (Audiodeskription)"_s), hide, Streams::NotLoadable)),
                  QStringList{u"Erster Fall (Audiodeskription)"_s});

    // The m3u8 link is refused only while streams cannot be loaded; nothing else about that film
    // speaks against it.
    EXPECT_TRUE(titles(Series::pick(answer, reference, true, Streams::Loadable)).contains(u"Nur Stream"_s));
}

TEST(Series, PickOrdersNumberedEpisodesByNumberAndTheRestByTime)
{
    // Episodes broadcast out of order come out by season and number; for one episode twice,
    // the earlier broadcast first.
    const QList<Film> numbered = {
        at(titled(u"C (S02/E01)"_s), 100), at(titled(u"A (S01/E02)"_s), 200), at(titled(u"B (S01/E01)"_s), 300),
        at(titled(u"B2 (S01/E01)"_s), 50), at(titled(u"D Folge 9"_s), 400),
    };
    // "D Folge 9" was broadcast last but comes first, because a missing season counts as 0. B2
    // stands before B since both are season 1, episode 1, and 50 is earlier than 300.
    EXPECT_EQ(titles(Series::pick(numbered, titled(u"X"_s), false, Streams::NotLoadable)),
              (QStringList{u"D Folge 9"_s, u"B2 (S01/E01)"_s, u"B (S01/E01)"_s, u"A (S01/E02)"_s, u"C (S02/E01)"_s}));

    // Without numbers: by broadcast time, equal times in the answer's order.
    const QList<Film> plain = {at(titled(u"Spät"_s), 300), at(titled(u"Früh"_s), 100), at(titled(u"Auch früh"_s), 100)};
    EXPECT_EQ(titles(Series::pick(plain, titled(u"X"_s), false, Streams::NotLoadable)),
              (QStringList{u"Früh"_s, u"Auch früh"_s, u"Spät"_s}));

    // Mixed: the unnumbered films keep their places in time, the numbered ones fill the others in
    // episode order. Every order of the answer gives the same result.
    QList<Film> mixed = {at(titled(u"E1 (S01/E01)"_s), 300), at(titled(u"Special"_s), 200),
                         at(titled(u"E2 (S01/E02)"_s), 100), at(titled(u"E3 (S01/E03)"_s), 400),
                         at(titled(u"Rückblick"_s), 500)};
    // By time the order is E2, Special, E1, E3, Rückblick. The numbered films hold places one,
    // three and four, and these are refilled with E1, E2 and E3.
    const QStringList expected{u"E1 (S01/E01)"_s, u"Special"_s, u"E2 (S01/E02)"_s, u"E3 (S01/E03)"_s, u"Rückblick"_s};
    // next_permutation ends after the last arrangement in sort order, so only a start from the
    // sorted list reaches all 120. Both calls need the same comparison.
    std::sort(mixed.begin(), mixed.end(), [](const Film &a, const Film &b) { return a.title < b.title; });
    do {
        EXPECT_EQ(titles(Series::pick(mixed, titled(u"X"_s), false, Streams::NotLoadable)), expected);
    } while (std::next_permutation(mixed.begin(), mixed.end(),
                                   [](const Film &a, const Film &b) { return a.title < b.title; }));
}

TEST_F(SeriesLoad, PostsOneQueryPerPageUntilAShortPage)
{
    // 450 films make pages of 200, 200 and 50. The third is short, which ends the load without a
    // fourth request.
    server.on(u"/api/query"_s, pages(episodes(450)));
    const auto result = runTask(Series::load(endpoints, like, false, Streams::NotLoadable));
    ASSERT_TRUE(result.ok()) << s(result.error().message);
    EXPECT_EQ(result->size(), 450);
    EXPECT_EQ(result->first().title, u"Fall 0 (S01/E1)"_s);
    EXPECT_EQ(offsets(), (QList<int>{0, 200, 400}));

    const auto r = server.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.header("user-agent"), "Pelvanor/1.0");
    // The last request has to be the third page, built from the channel and topic of the reference
    // film.
    EXPECT_EQ(r.body, Series::body(like.channel, like.topic, 400));
}

TEST_F(SeriesLoad, ExactlyFullPagesAskOnceMoreAndStopAfterTenRequests)
{
    // A full page cannot show that it is the last one, so a second request follows and gets an
    // empty page, which ends the load.
    server.on(u"/api/query"_s, pages(episodes(200)));
    const auto two = runTask(Series::load(endpoints, like, false, Streams::NotLoadable));
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(two->size(), 200);
    EXPECT_EQ(offsets(), (QList<int>{0, 200}));

    // The server keeps its log between loads; without this the offsets below would begin with
    // those of the first load.
    server.clearRequests();
    server.on(u"/api/query"_s, pages(episodes(2500)));
    const auto capped = runTask(Series::load(endpoints, like, false, Streams::NotLoadable));
    ASSERT_TRUE(capped.ok());
    // Ten requests of 200 films reach 2000, and the remaining 500 are left out. Reaching the limit
    // is a success, not an error.
    EXPECT_EQ(capped->size(), 2000);
    EXPECT_EQ(offsets(), (QList<int>{0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800}));
}

TEST_F(SeriesLoad, AnyFailingPageFailsTheWholeLoad)
{
    const QList<Film> all = episodes(300);
    // The first page is always good and full, so a second request is certain and its reply alone
    // decides the outcome. The log is cleared each time so that requests can be counted for one
    // load.
    const auto failSecondPage = [&](FakeHttpServer::Reply second) {
        server.clearRequests();
        server.on(u"/api/query"_s, [all, second](const FakeHttpServer::Request &r) {
            if (QJsonDocument::fromJson(r.body).object().value(u"offset"_s).toInt() == 0)
                return FakeHttpServer::Reply::json(mediathekAnswer(all.mid(0, 200)));
            return second;
        });
        return runTask(Series::load(endpoints, like, false, Streams::NotLoadable));
    };

    const auto status = failSecondPage(FakeHttpServer::Reply::json(R"({"err":["x"]})", 503));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, u"Die Mediathek-Suche antwortet mit Fehler 503."_s);
    EXPECT_EQ(status.error().status, 503);
    // One request for each page: the failed page is not asked for again, and the 200 films already
    // received are not returned as a partial result.
    EXPECT_EQ(server.requests().size(), 2);

    // A redirect that names no target cannot be followed, so it is reported like any other error
    // status.
    const auto moved = failSecondPage(FakeHttpServer::Reply::json(mediathekAnswer({}), 307)); // no target
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().message, u"Die Mediathek-Suche antwortet mit Fehler 307."_s);

    // An answer without an HTTP status is read like a good one.
    const auto unmarked = failSecondPage(FakeHttpServer::Reply::json(mediathekAnswer(all.mid(200)), 0));
    ASSERT_TRUE(unmarked.ok()) << unmarked.error().message.toStdString();

    // The service can report a failure inside a readable answer. Its own message is then passed on
    // in place of a status number.
    const auto service = failSecondPage(FakeHttpServer::Reply::json(R"({"result":null,"err":["Index voll"]})"));
    ASSERT_FALSE(service.ok());
    EXPECT_EQ(service.error().message, u"Die Mediathek-Suche meldet: Index voll"_s);

    const auto unreadable = failSecondPage(FakeHttpServer::Reply::json("<html>"));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().domain, Error::Domain::Json);

    // An answer that breaks off counts as a network error, although the part received would not
    // parse as JSON either. The domain lets a caller tell a lost connection from a service that
    // sent something unreadable.
    FakeHttpServer::Reply cut = FakeHttpServer::Reply::json(mediathekAnswer(all.mid(200)));
    cut.mode = FakeHttpServer::Reply::Mode::Cut;
    cut.cutAfter = 50;
    const auto lost = failSecondPage(cut);
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().domain, Error::Domain::Network);
}

TEST_F(SeriesLoad, CancellingEndsTheLoadAsACancellation)
{
    // A full first page, then a cancel while the second is asked for.
    const QList<Film> all = episodes(300);
    CancelToken cancel;
    // The handler holds a copy of the token, and cancelling through it also ends the load that was
    // given the original, so copies share their state.
    server.on(u"/api/query"_s, [all, cancel](const FakeHttpServer::Request &r) {
        if (QJsonDocument::fromJson(r.body).object().value(u"offset"_s).toInt() == 0)
            return FakeHttpServer::Reply::json(mediathekAnswer(all.mid(0, 200)));
        cancel.cancel();
        FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(mediathekAnswer(all.mid(200)));
        // The long delay makes sure the cancellation is noticed before the second page could
        // arrive and complete the load.
        slow.delayMs = 5000;
        return slow;
    });
    const auto result = runTask(Series::load(endpoints, like, false, Streams::NotLoadable, cancel));
    ASSERT_FALSE(result.ok());
    // A cancelled load fails with an error of its own kind, so a caller can tell it from a real
    // failure.
    EXPECT_TRUE(isCancellation(result.error()));
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(SeriesLoad, PicksFromAllPages)
{
    // The same title on the first and the last page: the first stays; other topics go.
    QList<Film> all = episodes(200);
    // Differs from the first episode only in case and lies on the second page, so the repeat is
    // found only if all pages are picked from together.
    all.append(titled(u"FALL 0 (s01/e1)"_s));
    all.append(titled(u"Nebenbei"_s, u"Andere Reihe"_s));
    all.append(at(titled(u"Fall 9 (S00/E1)"_s), 5));
    server.on(u"/api/query"_s, pages(all));
    const auto result = runTask(Series::load(endpoints, like, true, Streams::NotLoadable));
    ASSERT_TRUE(result.ok());
    // Of 203 films, the repeated title and the one with another topic go, which leaves 201.
    EXPECT_EQ(result->size(), 201);
    // Came last in the answer but has season 0, so it is moved ahead of all the season 1 episodes
    // from the first page.
    EXPECT_EQ(result->first().title, u"Fall 9 (S00/E1)"_s);
    EXPECT_EQ(result->at(1).title, u"Fall 0 (S01/E1)"_s);
}
