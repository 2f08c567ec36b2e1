/*
 * Covers the way from a shelf of the Internet Archive to a file that can be loaded. A search
 * expression is built and sent, the JSON answer is decoded into films that know only their details
 * page, the identifier is read back from that page's address, and an MP4 is picked from the item's
 * metadata. The first tests call the single steps with text or fixtures. Those based on
 * ArchiveService run the whole requests against a local fake server, which must have its replies
 * registered before the call, and check what the server received.
 */
#include "PelvanorKit/InternetArchive.h"
#include "PelvanorKit/Json.h"

#include "support/FakeHttpServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ServiceTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;

namespace {

// The call inside must be qualified: in this namespace the plain name finds this one-argument
// function first and hides the one that takes a folder.
QByteArray fixture(const char *name)
{
    return test::fixture("archive", name);
}

// Dereferences the lookup unchecked, so it relies on the id "iaNoir" being known.
// SourcesAndShelves checks that it is in the list.
Shelf noir()
{
    return *Shelf::named(u"iaNoir"_s);
}

class ArchiveService : public ServiceTest {
protected:
    // Gives an address on the fake server, for redirect targets and for expected download
    // addresses.
    QString at(const QString &path) const { return server.url(path).toString(); }
};

} // namespace

// Raw names and shelf ids are matched exactly, case included: "mediathek" is found and "Mediathek"
// is not, "iaTV" is found and "iatv" is not.
TEST(InternetArchive, SourcesAndShelves)
{
    EXPECT_EQ(rawValue(Archive::internetArchive), u"internetArchive"_s);
    EXPECT_EQ(fromRaw<Archive>(u"mediathek"), Archive::mediathek);
    EXPECT_FALSE(fromRaw<Archive>(u"Mediathek"));
    EXPECT_EQ(title(Archive::mediathek), u"Mediatheken"_s);
    EXPECT_EQ(detailText(Archive::internetArchive), u"Englischsprachige Filmklassiker, frei zum Laden"_s);

    QStringList ids;
    QStringList collections;
    for (const auto &shelf : Shelf::all()) {
        ids.append(shelf.id);
        collections.append(shelf.collection);
    }
    // Comparing lists checks the order of the shelves too, so moving one fails here just as
    // renaming it does.
    EXPECT_EQ(ids, (QStringList{u"iaFilme"_s, u"iaNoir"_s, u"iaScifi"_s, u"iaComedy"_s, u"iaTV"_s}));
    EXPECT_EQ(collections,
              (QStringList{u"feature_films"_s, u"Film_Noir"_s, u"SciFi_Horror"_s, u"Comedy_Films"_s, u"classic_tv"_s}));
    EXPECT_EQ(Shelf::named(u"iaTV"_s)->title, u"Fernsehklassiker"_s);
    EXPECT_FALSE(Shelf::named(u"iatv"_s));
    EXPECT_FALSE(Shelf::named(QString()));
}

// What was typed is split at everything that is neither letter nor digit, and the words are joined
// with AND in brackets. "Double-Indemnity!" gives (Double AND Indemnity). Quotes, colons, brackets
// and stars therefore can't reach the expression as syntax, while a typed OR is kept like any
// other word.
TEST(InternetArchive, SearchExpression)
{
    const QString base = u"collection:(Film_Noir) AND mediatype:(movies) AND language:(English OR eng)"_s;
    struct Case {
        const char *name;
        QString search;
        // The part after the fixed conditions. It is empty when no word is left, since an AND
        // followed by empty brackets would not be a complete expression.
        QString tail;
    } cases[] = {
        {"nothing typed", QString(), QString()},
        {"punctuation only", u" ?! - „“ "_s, QString()},
        {"words must all occur", u"Double-Indemnity!"_s, u" AND (Double AND Indemnity)"_s},
        {"operators are no words", u"noir OR (detour) AND \"x\" title:y*"_s,
         u" AND (noir AND OR AND detour AND AND AND x AND title AND y)"_s},
        {"umlauts and digits stay", u"Über 1945"_s, u" AND (Über AND 1945)"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InternetArchive::query(noir(), c.search), base + c.tail) << c.name;
}

// Text with colons is read in base 60, so "1:07:32.45" is 3600 + 420 + 32 = 4052 with the fraction
// dropped, and more than three parts give 0. Text with units adds them up: "1 hr 20 mins" is 3600
// + 1200 = 4800. A bare number means seconds. Whatever can't be read gives 0.
TEST(InternetArchive, RunningTimes)
{
    // "nan", "inf" and "1e300:1" can be read as floating-point numbers but have no value in
    // qint64. Converting them would be undefined behaviour, so they must be caught first and give
    // 0.
    struct Case {
        const char *text;
        qint64 seconds;
    } cases[] = {
        {"1:30:00", 5400}, {"01:25", 85}, {"95:20", 5720}, {" 1 : 30 ", 90}, {"1:2:3:4", 0}, {"1:07:32.45", 4052},
        {"85 min", 5100}, {"1H 30M", 5400}, {"1h 30m", 5400}, {"1.5 h", 5400}, {"45s", 45}, {"1 hr 20 mins", 4800},
        {"95.7", 95}, {"5400", 5400}, {"", 0}, {"approx.", 0}, {"nan", 0}, {"inf", 0}, {"1e300:1", 0},
        {"-5", -5}, {"1:30:", 90}, {":5:", 0}, {"a:b", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InternetArchive::seconds(QString::fromUtf8(c.text)), c.seconds) << c.text;
}

// Line tags such as br and a closing p end a line, in either case and with blanks inside the tag.
// Other tags vanish, and blank lines and blanks at the edges of a line are removed. Only some
// entities are decoded: &uuml; stays as it is.
TEST(InternetArchive, HtmlToPlainLines)
{
    EXPECT_EQ(InternetArchive::plain(u"Eins<br/>Zwei<BR>Drei</p>  <b>Vier</b> &amp; F&uuml;nf"_s),
              u"Eins\nZwei\nDrei\nVier & F&uuml;nf"_s);
    // A tag may contain a line feed. Tags have to go before entities are decoded, or the "<c>"
    // that comes from &lt;c&gt; would be removed as if it were a tag.
    EXPECT_EQ(InternetArchive::plain(u"<a\nhref=\"x\">Link</a><br >\r\n \t<DIV>&quot;A&quot;&nbsp;&#39;b&#39; &lt;c&gt;</Div>"_s),
              u"Link\n\"A\" 'b' <c>"_s);
    // Entities are decoded once only. If &amp; were replaced before &lt;, this text would end up
    // as "<".
    EXPECT_EQ(InternetArchive::plain(u"&amp;lt;"_s), u"&lt;"_s);
    EXPECT_EQ(InternetArchive::plain(u"<p> </p>\n\n"_s), QString());
}

// The same field may be a string, a number or a list from one item to the next, and all become one
// string. Lists are joined with line feeds, nested ones included, so ["a",2,["b"]] gives three
// lines. Objects, null and absent fields give an empty string.
TEST(InternetArchive, FieldsOfAnyType)
{
    const QJsonObject doc = QJsonDocument::fromJson(
        R"({"s":"x","n":1950,"f":1.5,"big":1e20,"a":["a",2,["b"]],"o":{"k":1},"z":null,"t":true})").object();
    EXPECT_EQ(InternetArchive::text(doc.value(u"s"_s)), u"x"_s);
    // JSON numbers are doubles, yet a whole one must appear without a decimal part, because years
    // are shown this way.
    EXPECT_EQ(InternetArchive::text(doc.value(u"n"_s)), u"1950"_s);
    EXPECT_EQ(InternetArchive::text(doc.value(u"f"_s)), u"1.5"_s);
    // 1e20 exceeds the range of qint64, about 9.2e18, so it can't take the path of whole numbers
    // and keeps its exponent.
    EXPECT_EQ(InternetArchive::text(doc.value(u"big"_s)), u"1e+20"_s);
    EXPECT_EQ(InternetArchive::text(doc.value(u"a"_s)), u"a\n2\nb"_s);
    EXPECT_EQ(InternetArchive::text(doc.value(u"o"_s)), QString());
    EXPECT_EQ(InternetArchive::text(doc.value(u"z"_s)), QString());
    EXPECT_EQ(InternetArchive::text(doc.value(u"missing"_s)), QString());
}

TEST(InternetArchive, DecodesQuirkySearchAnswers)
{
    const auto page = InternetArchive::decode(Endpoints::defaults(), fixture("search-noir.json"), noir());
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->total, 412);
    // Counts the documents in the answer, not the films made from them: 7 arrive and 5 are usable.
    // total is a third number, the hits of the whole search.
    EXPECT_EQ(page->received, 7);
    QStringList titles;
    for (const auto &f : page->films)
        titles.append(f.title);
    // An array title gives its first string, a title starting with empty lines its first line, a
    // year is added once, "1946-05-25" gives 1946, "45" adds nothing.
    EXPECT_EQ(titles, (QStringList{u"Detour (1945)"_s, u"D.O.A. (1950)"_s, u"The Stranger (1946)"_s,
                                   u"Scarlet Street (1945)"_s, u"Short"_s}));

    const Film &detour = page->films.at(0);
    // The search answer names no files, so website and video both hold the details page. The MP4
    // behind it is found later from the item's metadata.
    const QString details = u"https://archive.org/details/Detour_1945"_s;
    EXPECT_EQ(detour.id, u"ia-Detour_1945"_s);
    EXPECT_EQ(detour.channel, u"Internet Archive"_s);
    EXPECT_EQ(detour.channel, InternetArchive::channel);
    EXPECT_EQ(detour.topic, u"Film Noir"_s);
    EXPECT_EQ(detour.description, u"A hitchhiker\nis framed & cornered.Directed by Edgar G. Ulmer"_s);
    // 1:07:32 in seconds, 3600 + 420 + 32.
    EXPECT_EQ(detour.duration, 4052);
    EXPECT_EQ(detour.website, details);
    EXPECT_EQ(detour.video, details);
    EXPECT_TRUE(detour.videoLow.isEmpty() && detour.videoHD.isEmpty() && detour.subtitle.isEmpty());
    // The timestamp and the size stay 0, as the fields asked for in the search include neither.
    EXPECT_EQ(detour.timestamp, 0);
    EXPECT_EQ(detour.size, 0);
    // Only the sd address is filled, so sd is the one quality offered.
    EXPECT_EQ(detour.qualities(Streams::NotLoadable), QList<Quality>{Quality::sd});

    EXPECT_EQ(page->films.at(1).description, u"Edmond O'Brien stars.\nRestored print"_s);
    EXPECT_EQ(page->films.at(1).duration, 4980);
    EXPECT_EQ(page->films.at(2).duration, 5700); // a number
    EXPECT_EQ(page->films.at(3).duration, 6120);
    EXPECT_EQ(page->films.at(4).duration, 95);
}

// Answers that parse but have an unexpected shape give a page, if need be an empty one, and no
// error. When numFound is absent or not a number, total falls back to the number of films, not of
// documents: in the first row b has no title, so there are 1 film, 2 received and a total of 1.
TEST(InternetArchive, AnswerShapes)
{
    // One entry that is not an object voids the whole docs list: films and received are 0 there,
    // while total still comes from numFound.
    struct Case {
        const char *name;
        QByteArray body;
        qsizetype films;
        qint64 received;
        qint64 total;
    } cases[] = {
        {"no numFound", R"({"response":{"docs":[{"identifier":"a","title":"A"},{"identifier":"b"}]}})", 1, 2, 1},
        {"numFound as text", R"({"response":{"numFound":"9","docs":[{"identifier":"a","title":"A"}]}})", 1, 1, 1},
        {"docs not objects", R"({"response":{"numFound":9,"docs":[{"identifier":"a","title":"A"},1]}})", 0, 0, 9},
        {"no response", R"({"error":"Invalid query"})", 0, 0, 0},
        {"top-level array", "[1,2]", 0, 0, 0},
        {"title of blank lines", R"({"response":{"docs":[{"identifier":"a","title":"\n\r\n"}]}})", 0, 1, 0},
        {"identifier as number", R"({"response":{"docs":[{"identifier":42,"title":"A"}]}})", 1, 1, 1},
    };
    for (const auto &c : cases) {
        const auto page = InternetArchive::decode(Endpoints::defaults(), c.body, noir());
        ASSERT_TRUE(page.ok()) << c.name;
        EXPECT_EQ(page->films.size(), c.films) << c.name;
        EXPECT_EQ(page->received, c.received) << c.name;
        EXPECT_EQ(page->total, c.total) << c.name;
    }
    // An error is left for bodies that are no JSON document. QJsonDocument takes only an object or
    // an array at the top, so a bare 5 belongs here, whereas [1,2] above does not.
    for (const QByteArray &body : {QByteArray(), QByteArray("<html>Service Unavailable</html>"), QByteArray("5")}) {
        const auto page = InternetArchive::decode(Endpoints::defaults(), body, noir());
        ASSERT_FALSE(page.ok()) << body.constData();
        EXPECT_EQ(page.error(), Json::error());
    }
}

// The host must match exactly, so a subdomain or a longer name that starts alike is refused.
// Scheme http, query and fragment do no harm. One path segment must follow /details/, and it is
// split off before decoding: "a%2Fb" is one segment and gives "a/b", while "Detour_1945/film.mp4"
// is two and gives nothing.
TEST(InternetArchive, IdentifierOfADetailsPage)
{
    struct Case {
        const char *link;
        std::optional<QString> identifier;
    } cases[] = {
        {"https://archive.org/details/Detour_1945", u"Detour_1945"_s},
        {"http://archive.org/details/Detour_1945?start=10#t", u"Detour_1945"_s},
        {"https://archive.org/details/a%2Fb", u"a/b"_s},
        {"https://www.archive.org/details/Detour_1945", std::nullopt},
        {"https://archive.org.evil.example/details/Detour_1945", std::nullopt},
        {"https://archive.org/details/Detour_1945/film.mp4", std::nullopt},
        {"https://archive.org/download/Detour_1945", std::nullopt},
        {"https://archive.org/details", std::nullopt},
        {"/details/Detour_1945", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InternetArchive::identifier(Endpoints::defaults(), QString::fromUtf8(c.link)), c.identifier)
            << c.link;
}

// MP4 files are found by the ending of their name in any case, and trailers are left out. If some
// are h.264, only those compete. Then low takes the smallest file and the other qualities the
// largest, with the earlier one winning a tie.
TEST(InternetArchive, PicksTheMp4)
{
    // Joins name and size, so one string in the table checks both which file was picked and how
    // its size was read.
    const auto file = [](const QByteArray &metadata, Quality wanted) {
        const auto f = InternetArchive::pick(Endpoints::defaults(), metadata, u"item"_s, wanted);
        return f ? f->url.fileName() + u' ' + QString::number(f->bytes) : u"none"_s;
    };
    // The h.264 file is the smaller one, 300 against 900, and is still expected for hd: the format
    // decides before the size.
    const QByteArray mixed = R"({"files":[
        {"name":"film.mp4","format":"MPEG4","size":"900"},
        {"name":"film_512kb.mp4","format":"h.264","size":"300"},
        {"name":"film.ogv","format":"Ogg Video","size":"100"}]})";
    // Two files share the size 900, so the result for hd and sd depends on their order in the
    // list.
    const QByteArray noH264 = R"({"files":[
        {"name":"film.mp4","format":"MPEG4","size":"900"},
        {"name":"small.mp4","format":"512Kb MPEG4","size":"300"},
        {"name":"big.mp4","format":"MPEG4","size":"900"}]})";
    // Sizes must be plain digits. " 600" counts as 0, otherwise it would beat the 500 of Film.MP4
    // for hd. For low the files of size 0 tie, and half.mp4 is the first of them.
    const QByteArray odd = R"({"files":[
        {"name":"Trailer.MP4","size":"1"},{"name":"film-trailer.mp4","size":"1"},
        {"name":"Film.MP4","size":"500"},{"name":"half.mp4","size":"12.5"},{"name":"none.mp4","size":""},
        {"name":"spaced.mp4","size":" 600"},{"name":"signed.mp4","size":"+400"}]})";
    struct Case {
        const char *name;
        QByteArray metadata;
        Quality wanted;
        QString chosen;
    } cases[] = {
        {"the only h.264 file, hd", mixed, Quality::hd, u"film_512kb.mp4 300"_s},
        {"the only h.264 file, low", mixed, Quality::low, u"film_512kb.mp4 300"_s},
        {"largest for hd, earlier on a tie", noH264, Quality::hd, u"film.mp4 900"_s},
        {"largest for sd", noH264, Quality::sd, u"film.mp4 900"_s},
        {"smallest for low", noH264, Quality::low, u"small.mp4 300"_s},
        {"no trailers, case blind", odd, Quality::hd, u"Film.MP4 500"_s},
        {"unreadable sizes are 0 and win for low", odd, Quality::low, u"half.mp4 0"_s},
        {"no files", R"({"files":[]})", Quality::hd, u"none"_s},
        {"files not a list", R"({"files":{"name":"a.mp4"}})", Quality::hd, u"none"_s},
        {"an unknown item", "{}", Quality::hd, u"none"_s},
        {"no JSON", "<html>", Quality::hd, u"none"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(file(c.metadata, c.wanted), c.chosen) << c.name;

    const auto detour =
        InternetArchive::pick(Endpoints::defaults(), fixture("metadata-detour.json"), u"Detour_1945"_s, Quality::hd);
    ASSERT_TRUE(detour);
    EXPECT_EQ(detour->url.path(), u"/download/Detour_1945/Detour_1945_hq.mp4"_s);
    EXPECT_EQ(detour->bytes, 600);
    // The metadata carries the running time too, so the picked file brings its own duration along
    // with its size.
    EXPECT_EQ(detour->seconds, 4052);
}

// File names go into the path of the address. The slash stays a separator, but #, ? and % must be
// encoded, as they would otherwise start a fragment, a query or an escape and the rest of the name
// would be lost or changed.
TEST(InternetArchive, FileAddressesKeepNamesIntact)
{
    const auto file =
        InternetArchive::pick(Endpoints::defaults(),
                              R"({"files":[{"name":"Disc 1/Film #1 + 50% ?.mp4","format":"h.264","size":"1"}]})",
                              u"my item"_s, Quality::hd);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->url.toString(QUrl::FullyEncoded),
              u"https://archive.org/download/my%20item/Disc%201/Film%20%231%20+%2050%25%20%3F.mp4"_s);
    // What a path may hold stays as it is.
    const auto city = InternetArchive::pick(
        Endpoints::defaults(), R"({"files":[{"name":"The City Awakes (1950).mp4","format":"h.264","size":"1"}]})",
        u"city_awakes"_s, Quality::hd);
    ASSERT_TRUE(city);
    EXPECT_EQ(city->url.toString(QUrl::FullyEncoded),
              u"https://archive.org/download/city_awakes/The%20City%20Awakes%20(1950).mp4"_s);
    // Marks that a path segment may contain are left alone, and ä becomes the two bytes of its
    // UTF-8 form, %C3%A4.
    const auto marks = InternetArchive::pick(
        Endpoints::defaults(), R"({"files":[{"name":"a!$&'*,;=:@b~ä.mp4","format":"h.264","size":"1"}]})", u"i"_s,
        Quality::hd);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->url.toString(QUrl::FullyEncoded), u"https://archive.org/download/i/a!$&'*,;=:@b~%C3%A4.mp4"_s);

    // No link names a file below a "." or ".." segment: such a path is read as another one. The
    // item's other MP4 is taken instead.
    const auto climbing = InternetArchive::pick(
        Endpoints::defaults(),
        R"({"files":[{"name":"sub/../../../metadata/x.mp4","format":"h.264","size":"9"},
                     {"name":"./film.mp4","format":"h.264","size":"8"},
                     {"name":"sub/film..mp4","format":"h.264","size":"2"}]})",
        u"i"_s, Quality::hd);
    ASSERT_TRUE(climbing);
    EXPECT_EQ(climbing->url.toString(QUrl::FullyEncoded), u"https://archive.org/download/i/sub/film..mp4"_s);
    // With its only file excluded, the item has nothing to offer.
    EXPECT_FALSE(InternetArchive::pick(Endpoints::defaults(),
                                       R"({"files":[{"name":"../film.mp4","format":"h.264","size":"1"}]})", u"i"_s,
                                       Quality::hd));
    // The rule covers the item's identifier as well, since it is a segment of the same path.
    EXPECT_FALSE(InternetArchive::pick(Endpoints::defaults(),
                                       R"({"files":[{"name":"film.mp4","format":"h.264","size":"1"}]})", u".."_s,
                                       Quality::hd));
}

TEST_F(ArchiveService, LoadsAShelfPage)
{
    // The reply has to be registered before the request runs.
    server.on(u"/advancedsearch.php"_s, Reply::json(fixture("search-noir.json")));
    // The typed text ends up as two words, because & and + are no word characters. The last two
    // arguments are the page and the number of rows.
    const auto page = runTask(InternetArchive::load(endpoints, noir(), u"Scarlet & Street+"_s, 2, 150));
    ASSERT_TRUE(page.ok()) << page.error().message.toStdString();
    EXPECT_EQ(page->films.size(), 5);
    EXPECT_EQ(page->total, 412);

    ASSERT_EQ(server.requests().size(), 1);
    const auto r = server.last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, u"/advancedsearch.php"_s);
    EXPECT_EQ(r.header("user-agent"), "Pelvanor/1.0");
    // A list of pairs and not a map, because fl[] occurs five times and the order of the
    // parameters is compared as well.
    const QList<QPair<QString, QString>> expected = {
        {u"q"_s, u"collection:(Film_Noir) AND mediatype:(movies) AND language:(English OR eng) AND (Scarlet AND Street)"_s},
        {u"fl[]"_s, u"identifier"_s}, {u"fl[]"_s, u"title"_s}, {u"fl[]"_s, u"year"_s},
        {u"fl[]"_s, u"description"_s}, {u"fl[]"_s, u"runtime"_s},
        {u"sort[]"_s, u"downloads desc"_s}, {u"rows"_s, u"150"_s}, {u"page"_s, u"2"_s}, {u"output"_s, u"json"_s},
    };
    EXPECT_EQ(r.query, expected);
    EXPECT_FALSE(r.rawQuery.contains('+')) << r.rawQuery.constData(); // a "+" would read as a blank

    // Builds a request without sending it, which is how the time limit and the exact set of
    // headers can be seen. Page 1 and an empty search are enough for that.
    const Http::Request request = InternetArchive::request(InternetArchive::url(endpoints, noir(), {}, 1, 150));
    EXPECT_EQ(request.timeoutMs, 40'000);
    ASSERT_EQ(request.headers.size(), 1);
    EXPECT_EQ(request.headers.at(0).name, "User-Agent");
}

// Four ways to fail must stay distinguishable: an HTTP status, a body that is no JSON, a broken
// connection and a cancellation. Registering the path again replaces the previous reply, so each
// block sets up its own.
TEST_F(ArchiveService, SearchFailures)
{
    server.on(u"/advancedsearch.php"_s, Reply::text("<html>Service Temporarily Unavailable</html>", 503, "text/html"));
    const auto unavailable = runTask(InternetArchive::load(endpoints, noir(), {}, 1, 150));
    ASSERT_FALSE(unavailable.ok());
    EXPECT_EQ(unavailable.error().domain, Error::Domain::Archive);
    EXPECT_EQ(unavailable.error().status, 503);
    EXPECT_EQ(unavailable.error().message, u"Das Internet Archive antwortet mit Fehler 503."_s);

    // Status 200 alone does not make an answer usable. The HTML body fails in decoding and gives
    // the JSON error, not one with a status.
    server.on(u"/advancedsearch.php"_s, Reply::text("<html>maintenance</html>", 200, "text/html"));
    const auto unreadable = runTask(InternetArchive::load(endpoints, noir(), {}, 1, 150));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(), Json::error());

    // The connection ends after 200 bytes of the body. This must be reported as a network error,
    // although what arrived is also incomplete JSON.
    Reply cut = Reply::json(fixture("search-noir.json"));
    cut.mode = Reply::Mode::Cut;
    cut.cutAfter = 200;
    server.on(u"/advancedsearch.php"_s, cut);
    const auto lost = runTask(InternetArchive::load(endpoints, noir(), {}, 1, 150));
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().message, u"Die Netzwerkverbindung wurde unterbrochen."_s);

    Reply slow = Reply::json(fixture("search-noir.json"));
    slow.delayMs = 5000;
    // Copies of the token share their state: the handler cancels its own copy, and the load
    // holding another one stops.
    CancelToken cancel;
    server.on(u"/advancedsearch.php"_s, [cancel, slow](const FakeHttpServer::Request &) {
        cancel.cancel(); // while the request is with the server
        return slow;
    });
    const auto cancelled = runTask(InternetArchive::load(endpoints, noir(), {}, 1, 150, cancel));
    ASSERT_FALSE(cancelled.ok());
    // The reply is held back for 5000 ms, so the cancellation arrives first and must not be
    // reported as a network error.
    EXPECT_TRUE(isCancellation(cancelled.error()));
}

TEST_F(ArchiveService, ResolvesAnItemThroughRedirects)
{
    // The item's metadata moved; the client follows like the download later does.
    server.on(u"/metadata/Detour_1945"_s, Reply::redirect(at(u"/mirror/metadata/Detour_1945"_s), 301));
    server.on(u"/mirror/metadata/Detour_1945"_s, Reply::json(fixture("metadata-detour.json")));
    const auto file = runTask(InternetArchive::resolve(endpoints, u"Detour_1945"_s, Quality::low));
    ASSERT_TRUE(file.ok()) << file.error().message.toStdString();
    // The download address is built from the configured endpoint and the identifier, not from the
    // place the redirect led to. Low takes the file of 300 bytes, where hd takes the one of 600
    // from the same metadata.
    EXPECT_EQ(file->url.toString(), at(u"/download/Detour_1945/Detour_1945_512kb.mp4"_s));
    EXPECT_EQ(file->bytes, 300);
    EXPECT_EQ(file->seconds, 4052);
    // Looks at the original path only, so the request to the mirror is not counted.
    const auto r = server.requests(u"/metadata/Detour_1945"_s);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.at(0).header("user-agent"), "Pelvanor/1.0");
    EXPECT_TRUE(r.at(0).rawQuery.isEmpty());

    // The identifier is one path component, whatever it holds.
    server.onPrefix(u"/metadata/"_s, [](const FakeHttpServer::Request &) { return Reply::json("{}"); });
    (void)runTask(InternetArchive::resolve(endpoints, u"../advancedsearch.php?q=x"_s, Quality::hd));
    // The slash and the question mark are encoded, so the path still has one segment after
    // /metadata/ and no query begins. With a bare slash the ".." would climb to another path. The
    // result of the call is dropped, because only the request matters.
    EXPECT_EQ(server.last().rawPath, "/metadata/..%2Fadvancedsearch.php%3Fq=x");
}

// Both an item without an MP4 and an unknown item, which the server still answers successfully,
// end in the same noFile error. Failing statuses keep their number in the message instead.
TEST_F(ArchiveService, ItemsWithoutMp4)
{
    const QString noFile = u"Zu diesem Film liegt im Internet Archive keine MP4-Datei."_s;
    for (const char *name : {"metadata-no-mp4.json", "metadata-unknown.json"}) {
        server.on(u"/metadata/film"_s, Reply::json(fixture(name)));
        const auto file = runTask(InternetArchive::resolve(endpoints, u"film"_s, Quality::hd));
        ASSERT_FALSE(file.ok()) << name;
        EXPECT_EQ(file.error().domain, Error::Domain::Archive) << name;
        EXPECT_EQ(file.error().code, int(ArchiveError::Kind::noFile)) << name;
        EXPECT_EQ(file.error().message, noFile) << name;
    }
    server.on(u"/metadata/film"_s, Reply::text("Forbidden", 403));
    const auto forbidden = runTask(InternetArchive::resolve(endpoints, u"film"_s, Quality::hd));
    ASSERT_FALSE(forbidden.ok());
    EXPECT_EQ(forbidden.error().message, u"Das Internet Archive antwortet mit Fehler 403."_s);
    // There is nowhere to follow to, so the 302 itself is reported like any other failing status.
    server.on(u"/metadata/film"_s, Reply::text("", 302)); // a redirect without a target
    const auto moved = runTask(InternetArchive::resolve(endpoints, u"film"_s, Quality::hd));
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().message, u"Das Internet Archive antwortet mit Fehler 302."_s);
}
