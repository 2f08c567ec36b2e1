/*
 * Checks the tables of sender groups and categories and what a query makes of them: a JSON request
 * body, a filter for single films, and an imitation of the service's matching. The helpers build a
 * query from a category id, parse its body and pull out the clauses of one field, so the tests
 * compare short lists instead of whole documents. The tests share no state and need no network.
 * Many expected counts follow from the tables, so a changed channel or topic list shows up in
 * several tests at once.
 */
#include "PelvanorKit/Catalog.h"
#include "PelvanorKit/Mediathek.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// The category id must be a known one, because the lookup is dereferenced unchecked. The trailing
// 0 and 150 come back as "offset" and "size" in the body.
FilmQuery query(const QString &category, SenderGroup senders, const QString &search = {})
{
    return FilmQuery{search, *Category::named(category), senders, 0, 150};
}

// Bytes that are not valid JSON parse to an empty object, so a malformed body shows up as missing
// values in the checks.
QJsonObject body(const FilmQuery &q)
{
    return QJsonDocument::fromJson(q.body()).object();
}

// Collects, in order, the words of those clauses that search exactly one field. The clause for
// search words names both title and topic and is therefore skipped, so an empty topic list does
// not mean that nothing searches topics.
QStringList clauseQueries(const QJsonObject &body, const QString &field)
{
    QStringList out;
    for (const auto &c : body.value(u"queries"_s).toArray()) {
        const auto fields = c.toObject().value(u"fields"_s).toArray();
        if (fields.size() == 1 && fields.at(0).toString() == field)
            out.append(c.toObject().value(u"query"_s).toString());
    }
    return out;
}

// The duration is not set here. Tests of `keep` pass without one, while tests of
// `matchesLikeServer` set it where a minimum applies.
Film film(const QString &channel, const QString &topic, const QString &title = u"Ein Film"_s)
{
    Film f;
    f.id = u"id"_s;
    f.channel = channel;
    f.topic = topic;
    f.title = title;
    f.video = u"https://media.example/f.mp4"_s;
    return f;
}

} // namespace

TEST(SenderGroup, Table)
{
    const QStringList &both = channels(SenderGroup::both);
    EXPECT_EQ(both.size(), 22);
    EXPECT_EQ(both.first(), u"ARD"_s);
    // The combined list is laid out as 14 ARD channels, then 5 ZDF channels, then these three,
    // which makes 22. The order matters because the request lists its channel clauses in the same
    // order.
    EXPECT_EQ(both.mid(19), (QStringList{u"ARTE.DE"_s, u"KiKA"_s, u"Funk.net"_s}));
    EXPECT_EQ(both.mid(0, 14), channels(SenderGroup::ard));
    EXPECT_EQ(both.mid(14, 5), channels(SenderGroup::zdf));
    // An empty list stands for no restriction, not for no channel: the request then carries no
    // channel clause and the filter lets any channel pass.
    EXPECT_TRUE(channels(SenderGroup::all).isEmpty());
    EXPECT_EQ(channels(SenderGroup::arteEnglish), QStringList{u"ARTE.EN"_s});
    EXPECT_EQ(fromRaw<SenderGroup>(u"arteEnglish"), SenderGroup::arteEnglish);
    EXPECT_FALSE(fromRaw<SenderGroup>(u"ARTE"));
    EXPECT_EQ(title(SenderGroup::alpine), u"ORF und SRF"_s);
    // The round trip fails if two groups share a raw value, since reading it back can give only
    // one of them.
    for (SenderGroup g : allSenderGroups)
        EXPECT_EQ(fromRaw<SenderGroup>(rawValue(g)), g);
}

// Fixes the order of the categories and the exact spelling of their ids. Lookup respects case, so
// "Krimi" finds nothing although "krimi" exists, and an unknown or null id gives an empty result
// instead of a fallback.
TEST(Category, Table)
{
    ASSERT_EQ(Category::all().size(), 7);
    QStringList ids;
    for (const auto &c : Category::all())
        ids.append(c.id);
    EXPECT_EQ(ids, (QStringList{u"spielfilme"_s, u"filmlaenge"_s, u"krimi"_s, u"serien"_s, u"dokus"_s,
                                u"kinder"_s, u"alle"_s}));
    EXPECT_EQ(Category::named(u"krimi"_s)->title, u"Krimis"_s);
    EXPECT_FALSE(Category::named(u"Krimi"_s));
    EXPECT_FALSE(Category::named(QString()));
    EXPECT_FALSE(Category::named(u"iaFilme"_s));
    EXPECT_EQ(Category::named(u"filmlaenge"_s)->excluded.size(), 36);
    EXPECT_EQ(Category::named(u"kinder"_s)->channels, (QStringList{u"KiKA"_s, u"ZDF-tivi"_s}));
    const Category alle = *Category::named(u"alle"_s);
    EXPECT_TRUE(alle.topics.isEmpty());
    // A minimum of 0 means that the request leaves out "duration_min" altogether.
    EXPECT_EQ(alle.minMinutes, 0);
    EXPECT_TRUE(alle.excluded.isEmpty());
    EXPECT_TRUE(Category::named(u"spielfilme"_s)->searchIgnoresTopics);
}

TEST(FilmQuery, FeatureFilmBody)
{
    const QJsonObject b = body(query(u"spielfilme"_s, SenderGroup::both));
    const QStringList channelClauses = clauseQueries(b, u"channel"_s);
    ASSERT_EQ(channelClauses.size(), 22);
    EXPECT_EQ(channelClauses.first(), u"ard"_s);
    EXPECT_EQ(channelClauses.at(1), u"ard-alpha"_s);
    EXPECT_EQ(channelClauses.mid(19), (QStringList{u"arte.de"_s, u"kika"_s, u"funk.net"_s}));
    const QStringList topics = clauseQueries(b, u"topic"_s);
    ASSERT_EQ(topics.size(), 10);
    EXPECT_EQ(topics.first(), u"film"_s);
    EXPECT_EQ(topics.last(), u"películas"_s);
    // 22 channel clauses and 10 topic clauses add up to 32, so there is no further clause that
    // `clauseQueries` would have passed over.
    EXPECT_EQ(b.value(u"queries"_s).toArray().size(), 32);
    EXPECT_EQ(b.value(u"duration_min"_s).toInteger(), 3600);
    EXPECT_EQ(b.value(u"offset"_s).toInteger(), 0);
    EXPECT_EQ(b.value(u"size"_s).toInteger(), 150);
    EXPECT_EQ(b.value(u"sortBy"_s).toString(), u"timestamp"_s);
    EXPECT_EQ(b.value(u"sortOrder"_s).toString(), u"desc"_s);
    EXPECT_EQ(b.value(u"future"_s), QJsonValue(true));
    // Channel clauses first, then topics; channel names go in lower case.
    EXPECT_TRUE(query(u"spielfilme"_s, SenderGroup::both).body().startsWith(
        R"({"duration_min":3600,"future":true,"offset":0,"queries":[{"fields":["channel"],"query":"ard"},)"));
}

TEST(FilmQuery, SearchWordsReplaceTheTopicsOfFeatureFilms)
{
    const FilmQuery q = query(u"spielfilme"_s, SenderGroup::both, u"  der   Bär "_s);
    // Runs of blanks shrink to one and the ends are trimmed, but capitals stay, unlike in the
    // channel clauses.
    EXPECT_EQ(q.words(), u"der Bär"_s);
    const QJsonObject b = body(q);
    EXPECT_EQ(clauseQueries(b, u"channel"_s).size(), 22);
    EXPECT_TRUE(clauseQueries(b, u"topic"_s).isEmpty());
    const QJsonArray queries = b.value(u"queries"_s).toArray();
    // The 22 channel clauses stay, and a single clause over title and topic takes the place of the
    // ten topic clauses.
    ASSERT_EQ(queries.size(), 23);
    EXPECT_EQ(queries.last().toObject(),
              (QJsonObject{{u"fields"_s, QJsonArray{u"title"_s, u"topic"_s}}, {u"query"_s, u"der Bär"_s}}));

    // Without topic clauses the search reaches far more than films, so further topics are excluded
    // once there are search words. The same film passes when the search is empty.
    const Film sport = film(u"MDR"_s, u"Sport im Osten"_s);
    EXPECT_FALSE(q.keep(sport, true, Streams::NotLoadable));
    EXPECT_TRUE(query(u"spielfilme"_s, SenderGroup::both).keep(sport, true, Streams::NotLoadable));
}

TEST(FilmQuery, ChildrensFilmsSearchTheirOwnChannels)
{
    // The category brings its own channels, and these win over the chosen sender group: ARTE.DE is
    // refused below although the group is arte.
    const FilmQuery q = query(u"kinder"_s, SenderGroup::arte);
    const QJsonObject b = body(q);
    EXPECT_EQ(clauseQueries(b, u"channel"_s), (QStringList{u"kika"_s, u"zdf-tivi"_s}));
    EXPECT_EQ(b.value(u"queries"_s).toArray().size(), 2);
    // 50 minutes in seconds; feature films ask for 3600.
    EXPECT_EQ(b.value(u"duration_min"_s).toInteger(), 3000);
    EXPECT_TRUE(q.keep(film(u"KiKA"_s, u"Filme"_s), true, Streams::NotLoadable));
    EXPECT_TRUE(q.keep(film(u"kika"_s, u"Filme"_s), true, Streams::NotLoadable)); // old data spells it "KiKa"
    EXPECT_FALSE(q.keep(film(u"ARTE.DE"_s, u"Filme"_s), true, Streams::NotLoadable));
}

TEST(FilmQuery, EverythingForAllSendersIsAnEmptyQuery)
{
    const QByteArray b = query(u"alle"_s, SenderGroup::all).body();
    // Compares the exact bytes: keys in alphabetical order, an empty array of queries rather than
    // a missing key, and no "duration_min".
    EXPECT_EQ(b, R"({"future":true,"offset":0,"queries":[],"size":150,"sortBy":"timestamp","sortOrder":"desc"})");
    EXPECT_EQ(clauseQueries(body(query(u"alle"_s, SenderGroup::all, u" \t "_s)), u"title"_s).size(), 0);
    // A search of nothing but white space counts as no search. Counting all clauses also covers
    // the one over title and topic, which the line above cannot see.
    EXPECT_EQ(body(query(u"alle"_s, SenderGroup::all, u" \t "_s)).value(u"queries"_s).toArray().size(), 0);
    // Without a channel list every channel passes.
    EXPECT_TRUE(query(u"alle"_s, SenderGroup::all).keep(film(u"Irgendwer"_s, u"Thema"_s), true, Streams::NotLoadable));
}

TEST(FilmQuery, ClientFilter)
{
    const FilmQuery q = query(u"spielfilme"_s, SenderGroup::both);
    struct Case {
        const char *name;
        Film film;
        // Passed to `keep` as its second argument: whether access versions are to be hidden.
        // Trailers and films without a usable link are dropped even when it is false.
        bool hide;
        bool kept;
    };
    Film trailer = film(u"ARD"_s, u"Film"_s, u"Der Trailer zum Film"_s);
    Film preview = film(u"ARD"_s, u"Film"_s, u"Vorschau: Der Fall"_s);
    Film described = film(u"ARD"_s, u"Film"_s, u"Der Fall (Audiodeskription)"_s);
    Film noLink = film(u"ARD"_s, u"Film"_s);
    noLink.video.clear();
    // The stream is the film's only link, so whether the film is kept depends on streams being
    // loadable.
    Film streamOnly = film(u"ARD"_s, u"Film"_s);
    streamOnly.video = u"https://a.de/master.m3u8"_s;
    // The filter has to catch what the topic words let in: "Filmszene am Abend" begins with "film"
    // and would match on the service's side. Exclusions also apply inside a word, as in
    // "Kurzfilme", and channel names compare without regard to case.
    const Case cases[] = {
        {"plain film", film(u"ARD"_s, u"Film"_s), true, true},
        {"channel in other case", film(u"zdfNEO"_s, u"Film"_s), true, true},
        {"channel outside group", film(u"ORF"_s, u"Film"_s), true, false},
        {"excluded topic", film(u"ARD"_s, u"Filmszene am Abend"_s), true, false},
        {"excluded as part of a topic", film(u"ARD"_s, u"Kurzfilme"_s), true, false},
        {"long-film exclusions only with search", film(u"ARD"_s, u"Sport im Osten"_s), true, true},
        {"trailer", trailer, false, false},
        {"preview", preview, false, false},
        {"access version hidden", described, true, false},
        {"access version shown", described, false, true},
        {"no usable link", noLink, false, false},
        {"stream without ffmpeg", streamOnly, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(q.keep(c.film, c.hide, Streams::NotLoadable), c.kept) << c.name;
    EXPECT_TRUE(q.keep(streamOnly, false, Streams::Loadable));

    // This category applies its exclusions without any search words. "WM" is caught both at the
    // start of a topic and after a hyphen.
    const FilmQuery longFilms = query(u"filmlaenge"_s, SenderGroup::both);
    EXPECT_FALSE(longFilms.keep(film(u"ARD"_s, u"Talkshow am Abend"_s), true, Streams::NotLoadable));
    EXPECT_FALSE(longFilms.keep(film(u"ARD"_s, u"Fußball-WM 2026"_s), true, Streams::NotLoadable));
    EXPECT_FALSE(longFilms.keep(film(u"ARD"_s, u"WM 2026"_s), true, Streams::NotLoadable));
}

// A topic word matches the beginning of a word in the topic, so "film" finds "Filmtipps". The
// minimum duration is inclusive: 3600 seconds pass and 3599 do not.
TEST(FilmQuery, ImitatesTheService)
{
    const FilmQuery features = query(u"spielfilme"_s, SenderGroup::both);
    auto f = film(u"ARD"_s, u"Kinofilme am Sonntag"_s);
    f.duration = 3600;
    EXPECT_TRUE(features.matchesLikeServer(f));
    f.topic = u"Filmtipps"_s;
    EXPECT_TRUE(features.matchesLikeServer(f));
    f.topic = u"Der Spielfilm-Tipp"_s;
    EXPECT_TRUE(features.matchesLikeServer(f));
    // The title is still "Ein Film" here, so the refusal also shows that topic words are not
    // looked for in the title.
    f.topic = u"Auf dem Kinderkanal"_s; // "kinderkanal" does not begin with "kino"
    EXPECT_FALSE(features.matchesLikeServer(f));
    f.topic = u"Film"_s;
    f.duration = 3599;
    EXPECT_FALSE(features.matchesLikeServer(f));
    // A duration of 0 fails the minimum like any other short one.
    f.duration = 0;
    EXPECT_FALSE(features.matchesLikeServer(f));

    // Each search word must be found, but one may be in the title and another in the topic, in any
    // case: "bär" matches "Der BÄR" and "wald" matches "Im Wald". With the topic changed to
    // "Berge", "wald" is found nowhere and the film drops out.
    const FilmQuery everything = query(u"alle"_s, SenderGroup::all, u"Bär  wald"_s);
    auto g = film(u"ORF"_s, u"Im Wald"_s, u"Der BÄR"_s);
    EXPECT_TRUE(everything.matchesLikeServer(g));
    g.topic = u"Berge"_s;
    EXPECT_FALSE(everything.matchesLikeServer(g));
    EXPECT_TRUE(query(u"alle"_s, SenderGroup::all).matchesLikeServer(g)); // no words, no topics, no minimum

    // With search words, a feature-film query no longer asks for topic words.
    const FilmQuery searched = query(u"spielfilme"_s, SenderGroup::both, u"bär"_s);
    auto h = film(u"ARD"_s, u"Natur"_s, u"Der Bär"_s);
    // Above the minimum of 3600, so that only the missing topic word is in question.
    h.duration = 4000;
    EXPECT_TRUE(searched.matchesLikeServer(h));
}
