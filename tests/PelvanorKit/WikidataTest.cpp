/*
 * Checks the look-up of a film's year and IMDb number, first piece by piece and then against a
 * fake server. The plain tests feed titles, recorded answers and hand-built JSON to the functions
 * that make search texts, read hits and facts, and compare running times. The WikidataService
 * tests fill two tables of replies, run lookUp() and compare both the result and the ordered list
 * of requests. A look-up searches for a text, asks for the claims of its candidates one by one,
 * and turns to the next search text when none is confirmed.
 */
#include "PelvanorKit/Wikidata.h"

#include "support/FakeHttpServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ServiceTest.h"


#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;
using Request = FakeHttpServer::Request;

namespace {

// The test:: prefix is needed: this function hides the one of the same name there from an
// unqualified call.
QByteArray fixture(const char *name)
{
    return test::fixture("wikidata", name);
}

// Builds a search answer from the hits. Values go in without JSON escaping, so they must hold no
// quotes or backslashes. A null label or description becomes an empty string.
QByteArray hitsBody(const QList<Wikidata::Hit> &hits)
{
    QByteArray out = R"({"searchinfo":{"search":"x"},"search":[)";
    for (qsizetype i = 0; i < hits.size(); ++i) {
        out += (i ? "," : "") + u"{\"id\":\"%1\",\"label\":\"%2\",\"description\":\"%3\"}"_s
                                    .arg(hits[i].id, hits[i].label, hits[i].description).toUtf8();
    }
    return out + R"(],"success":1})";
}

// Builds an entity answer. An empty imdb or minutes leaves that claim out altogether, which is how
// a test describes an item with no known duration; with both empty, claims is an empty object.
QByteArray entityBody(const QString &id, const QString &imdb, const QString &minutes)
{
    QString claims;
    if (!imdb.isEmpty())
        claims += uR"("P345":[{"mainsnak":{"datavalue":{"value":"%1","type":"string"}}}])"_s.arg(imdb);
    if (!minutes.isEmpty()) {
        // The comma is needed only when the P345 claim was written before this one.
        claims += (claims.isEmpty() ? u""_s : u","_s)
            + uR"("P2047":[{"mainsnak":{"datavalue":{"value":{"amount":"+%1","unit":"http://www.wikidata.org/entity/Q7727"}}}}])"_s
                  .arg(minutes);
    }
    return uR"({"entities":{"%1":{"id":"%1","claims":{%2}}},"success":1})"_s.arg(id, claims).toUtf8();
}

// A fake Wikidata API: search answers by search text, entity answers by id.
class WikidataService : public ServiceTest {
protected:
    void SetUp() override
    {
        // The tables are read when a request arrives, not now, so a test can fill or change them
        // after SetUp() has run.
        server.on(u"/w/api.php"_s, [this](const Request &r) {
            const bool search = r.queryValue(u"action"_s) == u"wbsearchentities";
            const QString key = search ? r.queryValue(u"search"_s) : r.queryValue(u"ids"_s);
            const auto &answers = search ? searches : entities;
            // A key that is not in the tables gets an answer without hits, whichever action asked
            // for it.
            return answers.contains(key) ? answers.value(key) : Reply::json(R"({"search":[],"success":1})");
        });
    }
    std::optional<Wikidata::Found> lookUp(const QString &title, std::optional<int> year, std::optional<qint64> seconds)
    {
        return runTask(Wikidata::lookUp(endpoints, title, year, seconds));
    }

    // Renders the requests in order as "search <text>" or "entity <id>". Comparing the whole list
    // catches a surplus request as well as a missing one.
    QStringList asked() const
    {
        QStringList out;
        for (const auto &r : server.requests()) {
            out.append(r.queryValue(u"action"_s) == u"wbsearchentities" ? u"search "_s + r.queryValue(u"search"_s)
                                                                          : u"entity "_s + r.queryValue(u"ids"_s));
        }
        return out;
    }

    // Keyed by the search text as the server decodes it; entities is keyed by item id.
    QHash<QString, Reply> searches;
    QHash<QString, Reply> entities;
};

} // namespace

TEST(Wikidata, SearchTextsOfATitle)
{
    // The full title comes first, then the last part after a spaced dash, trimmed. A closing "OV"
    // is passed over, so "Krimi - Der Fall - OV" yields "Der Fall", but the first part is not used
    // alone: "Film - OV" has one text. A dash without blanks does not split.
    struct Case {
        const char16_t *title;
        QStringList queries;
    } cases[] = {
        {u"GoldenEye", {u"GoldenEye"_s}},
        {u"Tatort - Der Fall Holdt", {u"Tatort - Der Fall Holdt"_s, u"Der Fall Holdt"_s}},
        {u"Film - OV", {u"Film - OV"_s}},
        {u"Serie - Staffel 2 - Die Rückkehr", {u"Serie - Staffel 2 - Die Rückkehr"_s, u"Die Rückkehr"_s}},
        {u"Krimi - Der Fall - OV", {u"Krimi - Der Fall - OV"_s, u"Der Fall"_s}},
        {u"Abc -  abc ", {u"Abc -  abc "_s, u"abc"_s}},
        {u"Abc - ABC - abc", {u"Abc - ABC - abc"_s, u"abc"_s}},
        {u"Tatort-Krimi", {u"Tatort-Krimi"_s}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Wikidata::queries(QString::fromUtf16(c.title)), c.queries) << QString::fromUtf16(c.title).toStdString();
}

TEST(Wikidata, HitsYearsAndCandidates)
{
    const auto hits = Wikidata::hits(fixture("search-goldeneye.json"));
    ASSERT_EQ(hits.size(), 7);
    EXPECT_EQ(hits.at(0), (Wikidata::Hit{u"Q190525"_s, u"GoldenEye"_s, u"Film von Martin Campbell (1995)"_s}));
    EXPECT_EQ(hits.at(6).description, QString()); // a number is no text
    EXPECT_EQ(Wikidata::year(hits), 1995);

    using C = Wikidata::Candidate;
    // With no year asked for, a film whose description names none stays a candidate, with an empty
    // year.
    EXPECT_EQ(Wikidata::candidates(hits, std::nullopt),
              (QList<C>{{u"Q190525"_s, 1995}, {u"Q3111960"_s, 2004}, {u"Q4000"_s, std::nullopt}}));

    // Arranged around 1995: years at and just beyond the tolerance, other spellings of film, a
    // film without a year, a novel and a five-digit number.
    const QList<Wikidata::Hit> years = {
        {u"a"_s, {}, u"Spielfilm von 1993"_s}, {u"b"_s, {}, u"Spielfilm von 1994"_s},
        {u"c"_s, {}, u"FILM (1995)"_s},        {u"d"_s, {}, u"Kurzfilm, 1996"_s},
        {u"e"_s, {}, u"Spielfilm"_s},          {u"f"_s, {}, u"US-amerikanischer Spielfilm von 1995"_s},
        {u"g"_s, {}, u"Roman von 1995"_s},     {u"h"_s, {}, u"Film von 21995"_s},
    };
    // One year of difference is allowed, so 1994 and 1996 stay and 1993 goes. Once a year is asked
    // for, a film without one drops out too.
    EXPECT_EQ(Wikidata::candidates(years, 1995),
              (QList<C>{{u"b"_s, 1994}, {u"c"_s, 1995}, {u"d"_s, 1996}, {u"f"_s, 1995}}));
    // The film without a year and the novel are both passed over, so the year comes from the third
    // hit.
    EXPECT_EQ(Wikidata::year({{u"x"_s, {}, u"Film"_s}, {u"y"_s, {}, u"Roman von 1990"_s}, years.at(2)}), 1995);
    // The 1995 inside 21995 must not be read as a year.
    EXPECT_FALSE(Wikidata::year({{u"x"_s, {}, u"Film"_s}, years.at(7)}));

    // Text that is not JSON, a search value of the wrong type, a number in place of a hit and an
    // error answer all read as no hits.
    for (const QByteArray &body : {QByteArray("<html>"), QByteArray(R"({"search":{}})"),
                                  QByteArray(R"({"search":[1]})"), fixture("error-no-such-entity.json")})
        EXPECT_TRUE(Wikidata::hits(body).isEmpty()) << body.constData();
}

TEST(Wikidata, FactsOfAnItem)
{
    EXPECT_EQ(Wikidata::facts(fixture("entity-goldeneye.json"), u"Q190525"_s), (Wikidata::Facts{u"tt0113189"_s, 130.0}));

    // The amount goes in as raw JSON, so a caller writes the quotes itself and can also pass a
    // bare number.
    const auto duration = [](const QString &amount, const QString &unit) {
        const QByteArray body = uR"({"entities":{"Q1":{"claims":{"P2047":[{"mainsnak":{"datavalue":{"value":{"amount":%1,"unit":"%2"}}}}]}}}})"_s
                                    .arg(amount, unit).toUtf8();
        return Wikidata::facts(body, u"Q1"_s).minutes;
    };
    EXPECT_EQ(duration(u"\"+105\""_s, u"http://www.wikidata.org/entity/Q7727"_s), 105.0);
    // The unit "1" is read as minutes.
    EXPECT_EQ(duration(u"\"+105\""_s, u"1"_s), 105.0);
    // 6300 seconds / 60 is 105 minutes, and the next case gets the same from 1.75 hours * 60.
    EXPECT_EQ(duration(u"\"+6300\""_s, u"http://www.wikidata.org/entity/Q11574"_s), 105.0);
    EXPECT_EQ(duration(u"\"+1.75\""_s, u"http://www.wikidata.org/entity/Q25235"_s), 105.0);
    EXPECT_FALSE(duration(u"\"about two hours\""_s, u"Q7727"_s));
    EXPECT_FALSE(duration(u"105"_s, u"Q7727"_s)); // a number, not the text the service sends

    const auto imdb = [](const QString &values) {
        const QByteArray body = uR"({"entities":{"Q1":{"claims":{"P345":[%1]}}}})"_s.arg(values).toUtf8();
        return Wikidata::facts(body, u"Q1"_s).imdb;
    };
    const auto claim = [](const QString &value) { return uR"({"mainsnak":{"datavalue":{"value":%1}}})"_s.arg(value); };
    // A value that is not a title number is skipped and the search goes on to the next claim.
    EXPECT_EQ(imdb(claim(u"\"nm0000123\""_s) + u','+ claim(u"\"tt0113189\""_s)), u"tt0113189"_s);
    // Five digits are too few, and the eleven in the next case too many. The trailing blank after
    // that shows that the whole value has to match.
    EXPECT_EQ(imdb(claim(u"\"tt12345\""_s)), QString());
    EXPECT_EQ(imdb(claim(u"\"tt01131890000\""_s)), QString());
    EXPECT_EQ(imdb(claim(u"\"tt0113189 \""_s)), QString());
    // A claim without a datavalue is skipped like an unsuitable one, not treated as the end of the
    // list.
    EXPECT_EQ(imdb(uR"({"mainsnak":{"snaktype":"novalue"}},)"_s + claim(u"\"tt0113189\""_s)), u"tt0113189"_s);
    EXPECT_EQ(imdb(u"1,"_s + claim(u"\"tt0113189\""_s)), QString()); // not an array of objects

    // Default facts stand for "nothing known". An item absent from the answer, a missing item, an
    // error and broken JSON all have to equal them.
    const Wikidata::Facts none;
    EXPECT_EQ(Wikidata::facts(fixture("entity-goldeneye.json"), u"Q1"_s), none);
    EXPECT_EQ(Wikidata::facts(fixture("entity-missing.json"), u"Q999999999"_s), none);
    EXPECT_EQ(Wikidata::facts(fixture("error-no-such-entity.json"), u"Q0"_s), none);
    EXPECT_EQ(Wikidata::facts("no json", u"Q1"_s), none);
}

// The first argument is in minutes, the second in seconds. The accepted gap is 8 % of the first:
// for 100 minutes that is 8, so 92 to 108 minutes or 5520 to 6480 seconds fit; for 150 it is 12,
// so 8280 to 9720 do.
TEST(Wikidata, RunningTimesAgree)
{
    EXPECT_TRUE(Wikidata::fits(100, 5520));
    EXPECT_TRUE(Wikidata::fits(100, 6480));
    EXPECT_FALSE(Wikidata::fits(100, 6500));
    EXPECT_FALSE(Wikidata::fits(100, 5500));
    EXPECT_TRUE(Wikidata::fits(150, 8280));
    EXPECT_TRUE(Wikidata::fits(150, 9720));
    EXPECT_FALSE(Wikidata::fits(150, 9780));
}

TEST(Wikidata, Addresses)
{
    // Unescaped, the & would end the search parameter. FullyEncoded keeps toString() from showing
    // the escapes in decoded form.
    const QUrl search = Wikidata::searchURL(Endpoints::defaults(), u"Tom & Jerry + Co"_s);
    EXPECT_EQ(search.toString(QUrl::FullyEncoded),
              u"https://www.wikidata.org/w/api.php?action=wbsearchentities&search=Tom%20%26%20Jerry%20%2B%20Co"
              "&language=de&uselang=de&type=item&limit=8&format=json"_s);
    EXPECT_EQ(Wikidata::entityURL(Endpoints::defaults(), u"Q190525"_s).toString(QUrl::FullyEncoded),
              u"https://www.wikidata.org/w/api.php?action=wbgetentities&ids=Q190525&props=claims&format=json"_s);

    const Http::Request request = Wikidata::request(search);
    EXPECT_EQ(request.timeoutMs, 20'000);
    ASSERT_EQ(request.headers.size(), 1);
    EXPECT_EQ(request.headers.at(0).value, "Pelvanor/1.0 (Linux app)");
}

TEST_F(WikidataService, YearGivenTakesTheFirstCandidate)
{
    searches[u"GoldenEye"_s] = Reply::json(fixture("search-goldeneye.json"));
    entities[u"Q190525"_s] = Reply::json(fixture("entity-goldeneye.json"));
    // The item says 1995, which is within a year of 1996. The result carries the year that was
    // asked for, not the item's.
    EXPECT_EQ(lookUp(u"GoldenEye"_s, 1996, std::nullopt), (Wikidata::Found{1996, u"tt0113189"_s}));
    EXPECT_EQ(asked(), (QStringList{u"search GoldenEye"_s, u"entity Q190525"_s}));

    const auto requests = server.requests();
    for (const auto &r : requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, u"/w/api.php"_s);
        EXPECT_EQ(r.header("user-agent"), "Pelvanor/1.0 (Linux app)");
    }
    // Compared as raw text, so the order of the parameters counts too.
    EXPECT_EQ(requests.at(0).rawQuery,
              "action=wbsearchentities&search=GoldenEye&language=de&uselang=de&type=item&limit=8&format=json");
    EXPECT_EQ(requests.at(1).rawQuery, "action=wbgetentities&ids=Q190525&props=claims&format=json");
}

TEST_F(WikidataService, TitlesReachTheServiceAsTyped)
{
    (void)lookUp(u"Tom & Jerry + Co - Die Jagd"_s, 2001, std::nullopt);
    // Neither text has a reply in the tables, so the first search finds nothing and the second
    // follows.
    EXPECT_EQ(asked(), (QStringList{u"search Tom & Jerry + Co - Die Jagd"_s, u"search Die Jagd"_s}));
    // A bare "+" would reach the service as a blank.
    EXPECT_TRUE(server.requests().at(0).rawQuery.contains("&search=Tom%20%26%20Jerry%20%2B%20Co%20-%20Die%20Jagd&"));
}

TEST_F(WikidataService, RunningTimeConfirmsACandidate)
{
    searches[u"Der Fall"_s] = Reply::json(hitsBody({{u"Q1"_s, {}, u"Film von 1990"_s},
                                                    {u"Q2"_s, {}, u"Fernsehfilm von 1991"_s},
                                                    {u"Q3"_s, {}, u"Spielfilm"_s}}));
    entities[u"Q1"_s] = Reply::json(entityBody(u"Q1"_s, u"tt0000001"_s, QString()));   // no duration
    entities[u"Q2"_s] = Reply::json(entityBody(u"Q2"_s, u"tt0000002"_s, u"60"_s));     // too short
    entities[u"Q3"_s] = Reply::json(entityBody(u"Q3"_s, u"tt0000003"_s, u"92"_s));
    // 5400 seconds are 90 minutes. Q1 cannot be checked, Q2's 60 is too far off, and Q3's 92 is
    // within its 8 %, about 7 minutes. Q3 names no year, so none is returned; Q1's 1990 is not
    // borrowed.
    EXPECT_EQ(lookUp(u"Der Fall"_s, std::nullopt, 5400), (Wikidata::Found{std::nullopt, u"tt0000003"_s}));
    EXPECT_EQ(asked(), (QStringList{u"search Der Fall"_s, u"entity Q1"_s, u"entity Q2"_s, u"entity Q3"_s}));
}

TEST_F(WikidataService, AtMostThreeItemsPerSearchText)
{
    const QList<Wikidata::Hit> many = {{u"Q1"_s, {}, u"Film"_s}, {u"Q2"_s, {}, u"Film"_s}, {u"Q3"_s, {}, u"Film"_s},
                                       {u"Q4"_s, {}, u"Film"_s}, {u"Q5"_s, {}, u"Film"_s}};
    searches[u"Krimi - Der Fall"_s] = Reply::json(hitsBody(many));
    searches[u"Der Fall"_s] = Reply::json(hitsBody({{u"Q9"_s, {}, u"Film von 1999"_s}}));
    for (const char16_t *id : {u"Q1", u"Q2", u"Q3", u"Q4", u"Q5"})
        entities[QString::fromUtf16(id)] = Reply::json(entityBody(QString::fromUtf16(id), u"tt0000001"_s, QString()));
    entities[u"Q9"_s] = Reply::json(entityBody(u"Q9"_s, u"tt0000009"_s, u"100"_s));

    // Q1 to Q3 have no duration to confirm them, and Q4 and Q5 are not asked for. The second text
    // then finds Q9, whose 100 minutes are exactly the 6000 seconds given.
    EXPECT_EQ(lookUp(u"Krimi - Der Fall"_s, std::nullopt, 6000), (Wikidata::Found{1999, u"tt0000009"_s}));
    EXPECT_EQ(asked(), (QStringList{u"search Krimi - Der Fall"_s, u"entity Q1"_s, u"entity Q2"_s, u"entity Q3"_s,
                                    u"search Der Fall"_s, u"entity Q9"_s}));
}

TEST_F(WikidataService, WithoutYearOrRunningTimeTheNumberStaysUnconfirmed)
{
    searches[u"GoldenEye"_s] = Reply::json(fixture("search-goldeneye.json"));
    entities[u"Q190525"_s] = Reply::json(fixture("entity-goldeneye.json"));
    EXPECT_EQ(lookUp(u"GoldenEye"_s, std::nullopt, std::nullopt), (Wikidata::Found{1995, QString()}));
    // A running time of 0 counts as unknown. Taken as a real length, it could fit no item.
    EXPECT_EQ(lookUp(u"GoldenEye"_s, std::nullopt, 0), (Wikidata::Found{1995, QString()}));
}

TEST_F(WikidataService, ErrorBodiesAreReadLikeAnswers)
{
    // The service reports errors in status 200 bodies (and an error body with another status is
    // read as well): they simply hold no hits or no facts.
    searches[u"Ein Film - Der Fall"_s] = Reply::json(R"({"error":{"code":"badvalue"}})", 400);
    searches[u"Der Fall"_s] = Reply::json(hitsBody({{u"Q0"_s, {}, u"Film von 2001"_s}}));
    entities[u"Q0"_s] = Reply::json(fixture("error-no-such-entity.json"));
    // The given year is enough to accept Q0, so a result comes back with an empty IMDb number.
    // With just a running time, as in the next call, there is nothing to compare and no result.
    EXPECT_EQ(lookUp(u"Ein Film - Der Fall"_s, 2001, std::nullopt), (Wikidata::Found{2001, QString()}));
    EXPECT_EQ(lookUp(u"Ein Film - Der Fall"_s, std::nullopt, 5400), std::nullopt);
}

TEST_F(WikidataService, FailedRequestsGiveNoResult)
{
    Reply cut = Reply::json(fixture("search-goldeneye.json"));
    cut.mode = Reply::Mode::Cut;
    cut.cutAfter = 20;

    // Every search fails.
    searches[u"Tatort - Der Fall Holdt"_s] = cut;
    searches[u"Der Fall Holdt"_s] = cut;
    EXPECT_EQ(lookUp(u"Tatort - Der Fall Holdt"_s, 1995, std::nullopt), std::nullopt);
    // A failed search does not end the look-up; the second text is still tried. A failed entity
    // request, tested below, does end it.
    EXPECT_EQ(asked(), (QStringList{u"search Tatort - Der Fall Holdt"_s, u"search Der Fall Holdt"_s}));

    // The item's claims never arrive: nothing confirms it, so no result rather than one without
    // facts, and the look-up ends there.
    server.clearRequests();
    searches[u"GoldenEye"_s] = Reply::json(fixture("search-goldeneye.json"));
    for (const Reply &failing : {cut, Reply::text("Too many requests", 429), Reply::text("Bad gateway", 502)}) {
        entities[u"Q190525"_s] = failing;
        EXPECT_EQ(lookUp(u"GoldenEye"_s, 1995, std::nullopt), std::nullopt);
        EXPECT_EQ(lookUp(u"GoldenEye"_s, std::nullopt, std::nullopt), std::nullopt);
    }
    // Three failing replies, two look-ups for each, and one search plus one entity request per
    // look-up: 3 * 2 * 2 = 12. A retry would raise the count.
    EXPECT_EQ(server.count(u"/w/api.php"_s), 12);
}

TEST_F(WikidataService, CancelledLookUpEndsWithoutResult)
{
    Reply slow = Reply::json(fixture("search-goldeneye.json"));
    slow.delayMs = 5000;
    // The handler gets a copy and lookUp() is handed this one, so the test relies on copies
    // sharing one state.
    CancelToken cancel;
    server.on(u"/w/api.php"_s, [cancel, slow](const Request &) {
        cancel.cancel(); // while the first search is with the server
        return slow;
    });
    EXPECT_EQ(runTask(Wikidata::lookUp(endpoints, u"Tatort - Der Fall Holdt"_s, 1995, std::nullopt, cancel)),
              std::nullopt);
    EXPECT_EQ(server.count(u"/w/api.php"_s), 1); // the second search was never sent
}
