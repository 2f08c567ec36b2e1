#include "PelvanorKit/TMDB.h"

#include "support/FakeHttpServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ServiceTest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;
using Request = FakeHttpServer::Request;

namespace {

QByteArray fixture(const char *name)
{
    return test::fixture("tmdb", name);
}

const QString token = u"eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"_s;

QByteArray results(const QList<TMDB::Candidate> &films)
{
    QByteArray out = R"({"page":1,"results":[)";
    for (qsizetype i = 0; i < films.size(); ++i) {
        const auto &f = films[i];
        out += (i ? "," : "")
            + uR"({"id":%1,"title":"%2","original_title":"%3","release_date":"%4-01-01"})"_s
                  .arg(f.id).arg(f.title, f.original).arg(f.year.value_or(0)).toUtf8();
    }
    return out + R"(],"total_pages":1,"total_results":)" + QByteArray::number(films.size()) + "}";
}

QByteArray details(qint64 id, const QString &title, int year, int minutes)
{
    return uR"({"id":%1,"imdb_id":"tt%2","title":"%3","original_title":"%3","release_date":"%4-05-01","runtime":%5,"overview":"","poster_path":null})"_s
        .arg(id).arg(id, 7, 10, QChar(u'0')).arg(title).arg(year).arg(minutes).toUtf8();
}

// A fake TMDb API: search answers by query text and year, details by id, find by IMDb number.
class TmdbService : public ServiceTest {
protected:
    void SetUp() override
    {
        server.on(u"/3/search/movie"_s, [this](const Request &r) {
            const QString key = r.queryValue(u"query"_s) + u'|' + r.queryValue(u"year"_s);
            return searches.value(key, Reply::json(R"({"page":1,"results":[],"total_pages":0,"total_results":0})"));
        });
        server.onPrefix(u"/3/movie/"_s, [this](const Request &r) {
            return movies.value(r.path.mid(9), Reply::json(R"({"status_code":34,"success":false})", 404));
        });
        server.onPrefix(u"/3/find/"_s, [this](const Request &r) {
            return finds.value(r.path.mid(8), Reply::json(R"({"movie_results":[],"tv_results":[]})"));
        });
    }
    std::optional<TMDB::Info> lookUp(const QString &title, std::optional<int> year, qint64 seconds,
                                     const QString &imdb = {})
    {
        const Result<std::optional<TMDB::Info>> asked = ask(title, year, seconds, imdb);
        EXPECT_TRUE(asked.ok()) << asked.error().message.toStdString();
        return asked ? *asked : std::nullopt;
    }
    Result<std::optional<TMDB::Info>> ask(const QString &title, std::optional<int> year, qint64 seconds,
                                          const QString &imdb = {})
    {
        return runTask(TMDB::lookUp(endpoints, title, year, seconds, imdb, token));
    }

    // What was asked, in order: "search <query>|<year>", "movie <id>", "find <number>".
    QStringList asked() const
    {
        QStringList out;
        for (const auto &r : server.requests()) {
            if (r.path == u"/3/search/movie")
                out.append(u"search "_s + r.queryValue(u"query"_s) + u'|' + r.queryValue(u"year"_s));
            else
                out.append(r.path.mid(3).replace(u'/', u' '));
        }
        return out;
    }

    QHash<QString, Reply> searches;
    QHash<QString, Reply> movies;
    QHash<QString, Reply> finds;
};

} // namespace

TEST(TMDB, TitlesRelate)
{
    struct Case {
        const char16_t *a;
        const char16_t *b;
        bool related;
    } cases[] = {
        {u"Es", u"Es", false},
        {u"GoldenEye", u"Golden Eye", true},
        {u"Das Boot", u"Boot", true},
        {u"Der Name der Rose!", u"DER NAME DER ROSE", true},
        {u"Straße der Sehnsucht", u"strasse der sehnsucht", true},
        {u"Der Himmel über Berlin", u"Himmel ueber Berlin", false},
        {u"Der Himmel über Berlin", u"Berlin, der Himmel über uns", true},      // 3 of 3 long words
        {u"Spiel mir das Lied vom Tod", u"Lied vom Tod und Spiel", true},      // 2 of 2
        {u"Spiel mir das Lied vom Tode", u"Das Lied vom Spiel der Welt", false}, // 2 of 3: below three quarters
        {u"Die Abenteuer von Rotkäppchen und Wolf", u"Rotkappchen Abenteuer Wolfsblut", false},
        {u"Tatort", u"Polizeiruf", false},
        {u"!!", u"!!", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TMDB::related(QString::fromUtf16(c.a), QString::fromUtf16(c.b)), c.related)
            << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
    }
    EXPECT_EQ(TMDB::plain(u"Der Name der Rose!"_s), u"dernamederrose"_s);
    EXPECT_EQ(TMDB::plain(u"Amélie – 2½"_s), u"amelie2½"_s);
    EXPECT_EQ(TMDB::words(u"Der Himmel über Berlin, Berlin!"_s), (QSet<QString>{u"himmel"_s, u"uber"_s, u"berlin"_s}));
}

TEST(TMDB, DetailsAreAcceptedOnTitleYearAndRunningTime)
{
    const auto film = [](int minutes, std::optional<int> year) {
        return TMDB::Info{1, {}, u"Der Fall"_s, u"The Case"_s, year, minutes, {}, {}};
    };
    struct Case {
        const char *name;
        TMDB::Info info;
        QString query;
        std::optional<int> year;
        qint64 seconds;
        bool accepted;
    } cases[] = {
        {"100 min fits 92", film(100, std::nullopt), u"Der Fall"_s, std::nullopt, 92 * 60, true},
        {"100 min fits 108", film(100, std::nullopt), u"Der Fall"_s, std::nullopt, 108 * 60, true},
        {"100 min not 109", film(100, std::nullopt), u"Der Fall"_s, std::nullopt, 109 * 60, false},
        {"150 min fits 138", film(150, std::nullopt), u"Der Fall"_s, std::nullopt, 138 * 60, true},
        {"150 min fits 162", film(150, std::nullopt), u"Der Fall"_s, std::nullopt, 162 * 60, true},
        {"150 min not 163", film(150, std::nullopt), u"Der Fall"_s, std::nullopt, 163 * 60, false},
        {"original title counts", film(100, 1995), u"The Case"_s, 1995, 0, true},
        {"unrelated title", film(100, 1995), u"Tatort"_s, 1995, 6000, false},
        {"a year off by one", film(0, 1996), u"Der Fall"_s, 1995, 0, true},
        {"two years off", film(100, 1997), u"Der Fall"_s, 1995, 6000, false},
        {"no year, no running time", film(100, 1995), u"Der Fall"_s, std::nullopt, 0, false},
        {"no running time at TMDb", film(0, 1995), u"Der Fall"_s, std::nullopt, 6000, false},
        {"running time and no release year", film(100, std::nullopt), u"Der Fall"_s, 1995, 6000, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMDB::accepts(c.info, c.query, c.year, c.seconds), c.accepted) << c.name;
}

TEST(TMDB, ReleaseYears)
{
    const QJsonObject o = QJsonDocument::fromJson(
        R"({"a":"1995-11-16","b":"1880-05-01","c":"1881-01-01","d":"","e":null,"f":1995,"g":"19","h":"+1995","i":"199x"})")
                              .object();
    EXPECT_EQ(TMDB::year(o.value(u"a"_s)), 1995);
    EXPECT_EQ(TMDB::year(o.value(u"b"_s)), std::nullopt);
    EXPECT_EQ(TMDB::year(o.value(u"c"_s)), 1881);
    for (const char16_t *key : {u"d", u"e", u"f", u"g", u"h", u"i", u"missing"})
        EXPECT_EQ(TMDB::year(o.value(QString::fromUtf16(key))), std::nullopt) << QString::fromUtf16(key).toStdString();
}

TEST(TMDB, TokensAndPosters)
{
    EXPECT_TRUE(TMDB::isToken(token));
    EXPECT_TRUE(TMDB::isToken(u"abcdefghij.ABCDEFGHIJ.0123456789"_s));
    EXPECT_FALSE(TMDB::isToken(u"abcdefghi.ABCDEFGHIJ.0123456789"_s));
    EXPECT_FALSE(TMDB::isToken(u"abcdefghij.ABCDEFGHIJ"_s));
    EXPECT_FALSE(TMDB::isToken(u" abcdefghij.ABCDEFGHIJ.0123456789"_s));
    EXPECT_FALSE(TMDB::isToken(u"abcdefghij.ABCDEFGHIJ.0123456789\n"_s));
    EXPECT_FALSE(TMDB::isToken(u"abcdefghij.ÄBCDEFGHIJ.0123456789"_s));

    const Endpoints real = Endpoints::defaults();
    EXPECT_EQ(TMDB::posterURL(real, u"/abc.jpg"_s, 780), QUrl(u"https://image.tmdb.org/t/p/w780/abc.jpg"_s));
    EXPECT_EQ(TMDB::thumbURL(real, u"/a-b_c.d.png"_s), QUrl(u"https://image.tmdb.org/t/p/w342/a-b_c.d.png"_s));
    EXPECT_EQ((TMDB::Info{1, {}, {}, {}, {}, 0, {}, u"/abc.jpg"_s}.posterURL(real)),
              QUrl(u"https://image.tmdb.org/t/p/w780/abc.jpg"_s));
    for (const char16_t *bad : {u"abc.jpg", u"/abc.gif", u"/abc.JPG", u"/a b.jpg", u"", u"/../x.jpg/a.jpg", u"/.jpg"})
        EXPECT_FALSE(TMDB::posterURL(real, QString::fromUtf16(bad), 342)) << QString::fromUtf16(bad).toStdString();
}

TEST(TMDB, Links)
{
    const Endpoints real = Endpoints::defaults();
    EXPECT_EQ(TMDB::searchURL(real, u"Tom & Jerry+"_s, 1992).toString(QUrl::FullyEncoded),
              u"https://api.themoviedb.org/3/search/movie?query=Tom%20%26%20Jerry%2B&include_adult=false&year=1992&language=de-DE"_s);
    EXPECT_EQ(TMDB::searchURL(real, u"Ünïcode"_s, std::nullopt).toString(QUrl::FullyEncoded),
              u"https://api.themoviedb.org/3/search/movie?query=%C3%9Cn%C3%AFcode&include_adult=false&language=de-DE"_s);
    EXPECT_EQ(TMDB::findURL(real, u"tt0113189"_s)->toString(QUrl::FullyEncoded),
              u"https://api.themoviedb.org/3/find/tt0113189?external_source=imdb_id&language=de-DE"_s);
    EXPECT_EQ(TMDB::detailsURL(real, 710).toString(QUrl::FullyEncoded),
              u"https://api.themoviedb.org/3/movie/710?language=de-DE"_s);
    EXPECT_EQ(TMDB::checkURL(real).toString(QUrl::FullyEncoded), u"https://api.themoviedb.org/3/authentication"_s);
    for (const char16_t *bad : {u"tt0113189/../../movie/1", u"tt0113189?x=1", u"tt12345", u" tt0113189", u"nm0000123",
                                u"TT0113189", u""})
        EXPECT_FALSE(TMDB::findURL(real, QString::fromUtf16(bad))) << QString::fromUtf16(bad).toStdString();

    const Http::Request lookUp = TMDB::request(TMDB::detailsURL(real, 1), token);
    EXPECT_EQ(lookUp.timeoutMs, 20'000);
    ASSERT_EQ(lookUp.headers.size(), 2);
    EXPECT_EQ(lookUp.headers.at(0).name, "Accept");
    EXPECT_EQ(lookUp.headers.at(1).name, "Authorization");
    const Http::Request check = TMDB::checkRequest(real, token);
    EXPECT_EQ(check.timeoutMs, 20'000);
    ASSERT_EQ(check.headers.size(), 1);
    EXPECT_EQ(check.headers.at(0).value, "Bearer " + token.toUtf8());
}

TEST(TMDB, ReadsAnswers)
{
    using C = TMDB::Candidate;
    EXPECT_EQ(TMDB::candidates(fixture("search-goldeneye.json")),
              (QList<C>{{710, u"GoldenEye"_s, u"GoldenEye"_s, 1995},
                        {1400100, u"The Making of GoldenEye"_s, QString(), std::nullopt},
                        {52, u"GoldenEye"_s, u"GoldenEye"_s, std::nullopt}}));
    EXPECT_EQ(TMDB::candidates(fixture("find-tt0113189.json")), (QList<C>{{710, u"GoldenEye"_s, u"GoldenEye"_s, 1995}}));
    for (const char *body : {"", "[]", R"({"results":{}})", R"({"results":[1]})", R"({"errors":["query must be provided"]})"})
        EXPECT_TRUE(TMDB::candidates(body).isEmpty()) << body;
    // "results" that are no list of objects leave the find answer's list to be read.
    EXPECT_EQ(TMDB::candidates(R"({"results":null,"movie_results":[{"id":5}]})").size(), 1);

    EXPECT_EQ(TMDB::info(fixture("movie-710.json")),
              (TMDB::Info{710, u"tt0113189"_s, u"GoldenEye"_s, u"GoldenEye"_s, 1995, 130, u"James Bond muss …"_s,
                          u"/z0ljRnNxIO7CRBhLEO0DvLgAFPR.jpg"_s}));
    EXPECT_EQ(TMDB::info(fixture("movie-nulls.json")),
              (TMDB::Info{1400100, {}, u"Das Making-of"_s, u"The Making of GoldenEye"_s, std::nullopt, 0, {}, {}}));
    EXPECT_EQ(TMDB::info(R"({"id":7.0,"runtime":90.0})")->minutes, 90);
    for (const QByteArray &body : {QByteArray(), QByteArray(R"({"id":"710"})"), QByteArray(R"({"id":7.5})"),
                                   fixture("error-invalid-token.json")})
        EXPECT_FALSE(TMDB::info(body)) << body.toStdString();
}

TEST_F(TmdbService, ImdbNumberGivesTheDetailsUntested)
{
    finds[u"tt0113189"_s] = Reply::json(fixture("find-tt0113189.json"));
    movies[u"710"_s] = Reply::json(fixture("movie-710.json"));
    const auto info = lookUp(u"Ganz anderer Titel"_s, 1970, 60, u"tt0113189"_s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, 710);
    EXPECT_EQ(info->imdb, u"tt0113189"_s);
    EXPECT_EQ(asked(), (QStringList{u"find tt0113189"_s, u"movie 710"_s}));

    const auto requests = server.requests();
    EXPECT_EQ(requests.at(0).rawQuery, "external_source=imdb_id&language=de-DE");
    EXPECT_EQ(requests.at(1).rawQuery, "language=de-DE");
    for (const auto &r : requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("authorization"), "Bearer " + token.toUtf8());
        EXPECT_EQ(r.header("accept"), "application/json");
    }
}

TEST_F(TmdbService, ImdbRoadFallsBackToTheTitleOnlyWhenItFoundNothing)
{
    searches[u"GoldenEye|1995"_s] = Reply::json(results({{710, u"GoldenEye"_s, u"GoldenEye"_s, 1995}}));
    movies[u"710"_s] = Reply::json(fixture("movie-710.json"));

    // Unreadable details of the found film: no result, and no title search.
    finds[u"tt0113189"_s] = Reply::json(fixture("find-tt0113189.json"));
    movies[u"710"_s] = Reply::json(R"({"id":"710"})");
    EXPECT_FALSE(lookUp(u"GoldenEye"_s, 1995, 0, u"tt0113189"_s));
    EXPECT_EQ(asked(), (QStringList{u"find tt0113189"_s, u"movie 710"_s}));

    movies[u"710"_s] = Reply::json(fixture("movie-710.json"));
    struct Case {
        const char *name;
        Reply find;
    } cases[] = {
        {"no film", Reply::json(R"({"movie_results":[],"tv_results":[{"id":1}]})")},
        {"no numeric id", Reply::json(R"({"movie_results":[{"id":"710"}]})")},
        {"another 2xx", Reply::json(fixture("find-tt0113189.json"), 203)},
    };
    for (const auto &c : cases) {
        server.clearRequests();
        finds[u"tt0113189"_s] = c.find;
        EXPECT_EQ(lookUp(u"GoldenEye"_s, 1995, 0, u"tt0113189"_s)->id, 710) << c.name;
        EXPECT_EQ(asked(), (QStringList{u"find tt0113189"_s, u"search GoldenEye|1995"_s, u"movie 710"_s})) << c.name;
    }

    // Details of the found film that do not arrive.
    server.clearRequests();
    finds[u"tt7654321"_s] = Reply::json(R"({"movie_results":[{"id":99}]})");
    EXPECT_EQ(lookUp(u"GoldenEye"_s, 1995, 0, u"tt7654321"_s)->id, 710);
    EXPECT_EQ(asked(), (QStringList{u"find tt7654321"_s, u"movie 99"_s, u"search GoldenEye|1995"_s, u"movie 710"_s}));

    // A number that is no whole IMDb number never reaches the path.
    server.clearRequests();
    EXPECT_EQ(lookUp(u"GoldenEye"_s, 1995, 0, u"tt0113189/../../movie/666"_s)->id, 710);
    EXPECT_EQ(asked(), (QStringList{u"search GoldenEye|1995"_s, u"movie 710"_s}));
}

TEST_F(TmdbService, ARefusedTokenEndsTheLookUpWithTheServicesReason)
{
    const Reply search = Reply::json(results({{710, u"GoldenEye"_s, u"GoldenEye"_s, 1995}}));
    const Reply movie = Reply::json(fixture("movie-710.json"));
    const Reply find = Reply::json(fixture("find-tt0113189.json"));
    const Reply invalid = Reply::json(fixture("error-invalid-token.json"), 401);
    const QString why = u"TMDb lehnt das Token ab (HTTP 401): Invalid API key: You must be granted a valid key."_s;
    struct Case {
        const char *name;
        Reply search, movie, find;
        QString imdb;
        QString message;
        QStringList asked;
    };
    const Case cases[] = {
        {"the search", invalid, movie, find, QString(), why, {u"search GoldenEye|"_s}},
        {"the details", search, invalid, find, QString(), why, {u"search GoldenEye|"_s, u"movie 710"_s}},
        {"the find", search, movie, invalid, u"tt0113189"_s, why, {u"find tt0113189"_s}},
        {"without a reason", Reply::text("Forbidden", 403), movie, find, QString(),
         u"TMDb lehnt das Token ab (HTTP 403)."_s, {u"search GoldenEye|"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        searches[u"GoldenEye|"_s] = c.search;
        movies[u"710"_s] = c.movie;
        finds[u"tt0113189"_s] = c.find;
        const Result<std::optional<TMDB::Info>> asked = ask(u"GoldenEye"_s, std::nullopt, 0, c.imdb);
        ASSERT_FALSE(asked.ok());
        EXPECT_EQ(asked.error().domain, Error::Domain::Tmdb);
        EXPECT_EQ(asked.error().message, c.message);
        // Nothing more is asked: every request would be refused.
        EXPECT_EQ(this->asked(), c.asked);
    }
}

TEST_F(TmdbService, TitleSearchWithAndWithoutYear)
{
    // Everything found is rejected: each query is asked with the year and without it.
    searches[u"Der Fall|1995"_s] = Reply::json(results({{1, u"Der Fall"_s, u"Der Fall"_s, 1980}}));
    movies[u"1"_s] = Reply::json(details(1, u"Der Fall"_s, 1980, 90));
    EXPECT_FALSE(lookUp(u"Tatort - Der Fall"_s, 1995, 0));
    EXPECT_EQ(asked(), (QStringList{u"search Tatort - Der Fall|1995"_s, u"search Tatort - Der Fall|"_s,
                                    u"search Der Fall|1995"_s, u"movie 1"_s, u"search Der Fall|"_s}));
    EXPECT_FALSE(server.requests().at(1).rawQuery.contains("year="));
    EXPECT_EQ(server.requests().at(0).rawQuery,
              "query=Tatort%20-%20Der%20Fall&include_adult=false&year=1995&language=de-DE");

    // The search without year finds the film; its year is still tested against the caller's.
    server.clearRequests();
    searches[u"Der Fall|"_s] = Reply::json(results({{2, u"Der Fall"_s, u"Der Fall"_s, 1996}}));
    movies[u"2"_s] = Reply::json(details(2, u"Der Fall"_s, 1996, 90));
    EXPECT_EQ(lookUp(u"Der Fall"_s, 1995, 0)->id, 2);
    EXPECT_EQ(asked(), (QStringList{u"search Der Fall|1995"_s, u"movie 1"_s, u"search Der Fall|"_s, u"movie 2"_s}));
}

TEST_F(TmdbService, AtMostThreeRelatedCandidatesAreRead)
{
    searches[u"Der Fall|"_s] = Reply::json(results({{1, u"Ganz anders"_s, u"Other"_s, 2000},
                                                    {2, u"Der Fall"_s, {}, 2000},
                                                    {3, u"Der Fall"_s, {}, 2000},
                                                    {4, u"Der Fall"_s, {}, 2000},
                                                    {5, u"Der Fall"_s, {}, 2000}}));
    for (int id = 2; id <= 5; ++id)
        movies[QString::number(id)] = Reply::json(details(id, u"Der Fall"_s, 2000, id == 5 ? 100 : 30));
    EXPECT_FALSE(lookUp(u"Der Fall"_s, std::nullopt, 6000));
    EXPECT_EQ(asked(), (QStringList{u"search Der Fall|"_s, u"movie 2"_s, u"movie 3"_s}));
}

TEST_F(TmdbService, LongWordsMakeALastQuery)
{
    searches[u"Himmel über Berlin Spielfilm|"_s] = Reply::json(results({{9, u"Der Himmel über Berlin"_s, {}, 1987}}));
    movies[u"9"_s] = Reply::json(details(9, u"Der Himmel über Berlin"_s, 1987, 128));
    EXPECT_EQ(lookUp(u"Der Himmel über Berlin: Spielfilm"_s, std::nullopt, 128 * 60)->id, 9);
    EXPECT_EQ(asked(), (QStringList{u"search Der Himmel über Berlin: Spielfilm|"_s, u"search Himmel über Berlin Spielfilm|"_s,
                                    u"movie 9"_s}));

    server.clearRequests();
    EXPECT_FALSE(lookUp(u"Der Himmel, Berlin"_s, std::nullopt, 128 * 60));
    EXPECT_EQ(asked(), (QStringList{u"search Der Himmel, Berlin|"_s}));
}

TEST_F(TmdbService, TokenTest)
{
    server.on(u"/3/authentication"_s, Reply::json(R"({"success":true,"status_code":1})"));
    EXPECT_EQ(runTask(TMDB::check(endpoints, token)), true);
    const auto r = server.last();
    EXPECT_EQ(r.header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(r.header("accept"), QByteArray());
    EXPECT_TRUE(r.rawQuery.isEmpty());

    server.on(u"/3/authentication"_s, Reply::json(fixture("error-invalid-token.json"), 401));
    EXPECT_EQ(runTask(TMDB::check(endpoints, token)), false);
    server.on(u"/3/authentication"_s, Reply::json(R"({"status_code":3,"success":false})", 403));
    EXPECT_EQ(runTask(TMDB::check(endpoints, token)), false);
    server.on(u"/3/authentication"_s, Reply::text("Internal error", 500));
    EXPECT_EQ(runTask(TMDB::check(endpoints, token)), std::nullopt);

    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    const Endpoints closed = Endpoints::allAt(QUrl(u"http://127.0.0.1:%1"_s.arg(closedPort)));
    EXPECT_EQ(runTask(TMDB::check(closed, token)), std::nullopt);
}

TEST_F(TmdbService, TheTokenStaysWithTheApiHost)
{
    FakeHttpServer elsewhere;
    elsewhere.on(u"/x"_s, Reply::json(fixture("movie-710.json")));
    server.on(u"/3/movie/710"_s, Reply::redirect(elsewhere.url(u"/x"_s).toString()));
    server.on(u"/3/authentication"_s, Reply::redirect(elsewhere.url(u"/x"_s).toString()));
    EXPECT_FALSE(runTask(TMDB::get(TMDB::detailsURL(endpoints, 710), token)));
    EXPECT_EQ(runTask(TMDB::check(endpoints, token)), std::nullopt);
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // Within the API host a redirect is followed.
    server.on(u"/3/movie/710"_s, Reply::redirect(u"/3/movie/711"_s, 301));
    server.on(u"/3/movie/711"_s, Reply::json(fixture("movie-710.json")));
    EXPECT_TRUE(runTask(TMDB::get(TMDB::detailsURL(endpoints, 710), token)));
    EXPECT_EQ(server.last().header("authorization"), "Bearer " + token.toUtf8());
}
