#include "Pelvanor/memory/FilmFacts.h"

#include "Pelvanor/memory/Secrets.h"
#include "Platform/Keyring.h"
#include "support/PrivateSessionBus.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ServiceTest.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;
using Request = FakeHttpServer::Request;

namespace {

const QString token = u"eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"_s;
const QByteArray noResults = R"({"page":1,"results":[],"total_pages":0,"total_results":0})";

Film film(const QString &title, qint64 minutes = 0)
{
    Film f;
    f.id = u"id-"_s + title;
    f.title = title;
    f.channel = u"ARD"_s;
    f.duration = minutes * 60;
    return f;
}

QByteArray picture(const char *format, QSize size = {6, 9})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TMDB::Info facts(const QString &poster)
{
    TMDB::Info info;
    info.id = 7;
    info.title = u"Solaris"_s;
    info.poster = poster;
    return info;
}

// A fake TMDb with GoldenEye in it, and a token in the private keyring, outside test mode.
class FilmFactsTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        run.endpoints = Endpoints::allAt(server.url());
        PrivateSessionBus::instance();
        ASSERT_TRUE(Secrets::setTMDBToken(run, token));
        server.on(u"/3/search/movie"_s, [](const Request &r) {
            return r.queryValue(u"query"_s) == u"GoldenEye" ? Reply::json(fixture("tmdb", "search-goldeneye.json"))
                                                             : Reply::json(noResults);
        });
        server.on(u"/3/movie/710"_s, Reply::json(fixture("tmdb", "movie-710.json")));
    }
    void TearDown() override
    {
        (void)Keyring::remove(Secrets::service, Secrets::account);
        ServiceTest::TearDown();
    }

    int searches() const { return server.count(u"/3/search/movie"_s); }

    AppContext run; // outside test mode
};

} // namespace

TEST_F(FilmFactsTest, LooksAFilmUpOnceAndKeepsTheAnswer)
{
    FilmFacts cache(run);
    EXPECT_TRUE(cache.hasToken());
    QSignalSpy known(&cache, &FilmFacts::knownChanged);
    const Film goldenEye = film(u"GoldenEye"_s, 130);

    const auto found = runTask(cache.find(goldenEye));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, 710);
    EXPECT_EQ(found->imdb, u"tt0113189"_s);
    EXPECT_TRUE(cache.asked(goldenEye));
    EXPECT_EQ(cache.info(goldenEye), found);
    EXPECT_EQ(known.count(), 1);
    EXPECT_EQ(server.last().header("Authorization"), "Bearer " + token.toUtf8());

    const int requests = int(server.requests().size());
    EXPECT_EQ(runTask(cache.find(goldenEye)), found);
    EXPECT_EQ(server.requests().size(), requests);

    // A film TMDb does not know counts as asked, and is not asked again.
    const Film unknown = film(u"Ganz unbekannter Film"_s);
    EXPECT_EQ(runTask(cache.find(unknown)), std::nullopt);
    EXPECT_TRUE(cache.asked(unknown));
    EXPECT_EQ(cache.info(unknown), std::nullopt);
    const int asked = searches();
    EXPECT_EQ(runTask(cache.find(unknown)), std::nullopt);
    EXPECT_EQ(searches(), asked);
}

TEST_F(FilmFactsTest, ARefusedTokenIsNoAnswerButItsReason)
{
    FilmFacts cache(run);
    QSignalSpy refused(&cache, &FilmFacts::refusalChanged);
    const Film goldenEye = film(u"GoldenEye"_s, 130);
    server.on(u"/3/search/movie"_s, Reply::json(fixture("tmdb", "error-invalid-token.json"), 401));

    EXPECT_EQ(runTask(cache.find(goldenEye)), std::nullopt);
    EXPECT_FALSE(cache.asked(goldenEye));
    EXPECT_EQ(cache.refusal(),
              u"TMDb lehnt das Token ab (HTTP 401): Invalid API key: You must be granted a valid key."_s);
    EXPECT_EQ(refused.count(), 1);

    // Once TMDb answers again, the film gets its facts and the reason goes.
    server.on(u"/3/search/movie"_s, Reply::json(fixture("tmdb", "search-goldeneye.json")));
    EXPECT_TRUE(runTask(cache.find(goldenEye)));
    EXPECT_EQ(cache.refusal(), std::nullopt);
    EXPECT_EQ(refused.count(), 2);
}

TEST_F(FilmFactsTest, EpisodesAndAMissingTokenAskNothingAndStoreNothing)
{
    FilmFacts cache(run);
    const Film episode = film(u"Kalte Spur (S02/E01)"_s);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(runTask(cache.find(episode)), std::nullopt);
        EXPECT_FALSE(cache.asked(episode));
    }
    EXPECT_TRUE(server.requests().isEmpty());

    ASSERT_TRUE(Secrets::setTMDBToken(run, std::nullopt));
    const Film goldenEye = film(u"GoldenEye"_s, 130);
    EXPECT_TRUE(cache.hasToken()); // the look-up reads the keyring, not this flag
    EXPECT_EQ(runTask(cache.find(goldenEye)), std::nullopt);
    EXPECT_FALSE(cache.asked(goldenEye));
    EXPECT_TRUE(server.requests().isEmpty());

    ASSERT_TRUE(Secrets::setTMDBToken(run, token));
    EXPECT_TRUE(runTask(cache.find(goldenEye)));
    EXPECT_GT(searches(), 0);
}

TEST_F(FilmFactsTest, ACancelledLookUpStoresNothing)
{
    Reply slow = Reply::json(fixture("tmdb", "search-goldeneye.json"));
    slow.delayMs = 3000;
    server.on(u"/3/search/movie"_s, slow);
    FilmFacts cache(run);
    CancelToken cancel;
    QTimer::singleShot(100, [cancel] { cancel.cancel(); });
    const Film goldenEye = film(u"GoldenEye"_s, 130);
    EXPECT_EQ(runTask(cache.find(goldenEye, cancel)), std::nullopt);
    EXPECT_FALSE(cache.asked(goldenEye));
    EXPECT_EQ(server.count(u"/3/movie/710"_s), 0);
}

TEST_F(FilmFactsTest, TheTitlesYearWinsOverTheFilmsYear)
{
    struct Case {
        QString title, query, year;
    } cases[] = {
        {u"Solaris (1972) 2002"_s, u"Solaris 2002"_s, u"1972"_s}, // read from the title's note
        {u"Metropolis 1927"_s, u"Metropolis 1927"_s, u"1927"_s},  // only the film's own year
        {u"Der Himmel über Berlin - Spielfilm, Deutschland 1987"_s, u"Der Himmel über Berlin"_s, u"1987"_s},
        {u"Nosferatu"_s, u"Nosferatu"_s, u""_s},
    };
    FilmFacts cache(run);
    for (const auto &c : cases) {
        server.clearRequests();
        runTask(cache.find(film(c.title)));
        const auto asked = server.requests(u"/3/search/movie"_s);
        ASSERT_FALSE(asked.isEmpty()) << c.title.toStdString();
        EXPECT_EQ(asked.first().queryValue(u"query"_s), c.query);
        EXPECT_EQ(asked.first().queryValue(u"year"_s), c.year) << c.title.toStdString();
    }
}

TEST_F(FilmFactsTest, PostersAreFetchedOnceAndFailuresAreTriedAgain)
{
    server.on(u"/t/p/w342/plakat.jpg"_s, Reply::text(picture("JPG", {34, 51}), 200, "image/jpeg"));
    server.on(u"/t/p/w342/fehlt.jpg"_s, Reply::text("<html>Not Found</html>", 404, "text/html"));
    FilmFacts cache(run);
    QSignalSpy posters(&cache, &FilmFacts::postersChanged);

    // Not of the poster form: nothing is fetched.
    for (const QString &path : {u"/plakat.gif"_s, u"plakat.jpg"_s, u"/../plakat.jpg/"_s, u""_s})
        EXPECT_EQ(runTask(cache.poster(path)), std::nullopt) << path.toStdString();
    EXPECT_TRUE(server.requests().isEmpty());

    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(runTask(cache.poster(u"/fehlt.jpg"_s)), std::nullopt);
        EXPECT_EQ(cache.image(u"/fehlt.jpg"_s), std::nullopt);
        EXPECT_EQ(server.count(u"/t/p/w342/fehlt.jpg"_s), i);
    }

    EXPECT_EQ(cache.image(u"/plakat.jpg"_s), std::nullopt);
    const auto image = runTask(cache.poster(u"/plakat.jpg"_s));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(34, 51));
    EXPECT_TRUE(cache.image(u"/plakat.jpg"_s));
    EXPECT_TRUE(runTask(cache.poster(u"/plakat.jpg"_s)));
    EXPECT_EQ(server.count(u"/t/p/w342/plakat.jpg"_s), 1);
    EXPECT_EQ(posters.count(), 1);
}

TEST_F(FilmFactsTest, SetFillsTheCacheDirectly)
{
    FilmFacts cache(run);
    QImage image;
    ASSERT_TRUE(image.loadFromData(picture("PNG")));
    const Film a = film(u"A"_s), b = film(u"B"_s), c = film(u"C"_s);

    cache.set(facts(u"/a.png"_s), a.id, std::nullopt);
    EXPECT_EQ(cache.info(a), facts(u"/a.png"_s));
    EXPECT_EQ(cache.image(u"/a.png"_s), std::nullopt);

    cache.set(std::nullopt, b.id, image);
    EXPECT_TRUE(cache.asked(b));
    EXPECT_EQ(cache.info(b), std::nullopt);
    EXPECT_EQ(cache.image(QString()), std::nullopt);

    cache.set(facts(QString()), c.id, image); // stored under the facts' path, even an empty one
    EXPECT_EQ(cache.image(QString()), image);

    // A film already known is answered from what was set.
    EXPECT_EQ(runTask(cache.find(a)), facts(u"/a.png"_s));
    EXPECT_EQ(runTask(cache.find(b)), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FilmFactsTest, KnowsWhetherATokenIsStored)
{
    {
        FilmFacts cache(run);
        QSignalSpy changed(&cache, &FilmFacts::hasTokenChanged);
        cache.setHasToken(true);
        EXPECT_EQ(changed.count(), 0);
        cache.setHasToken(false);
        cache.setHasToken(false);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(cache.hasToken());
    }
    {
        AppContext test = run;
        TestStore::check(u"/tmp/pelvanor-facts-test.store"_s).value().use(test);
        EXPECT_FALSE(FilmFacts(test).hasToken()); // a test store reads no token without the film probe
    }
    ASSERT_TRUE(Secrets::setTMDBToken(run, std::nullopt));
    EXPECT_FALSE(FilmFacts(run).hasToken());
}
