/*
 * Checks how a request for films is answered. AppModel::request compares the films with what the
 * model's memory and library hold: if it finds nothing to ask about, the films start and land in
 * the fixture's `enqueued`; otherwise a RepeatOffer is set in offers() and nothing starts until
 * films are handed to start(). Earlier films are noted after build(), because the memory is
 * reached through the model, while library files and settings are written before it so that the
 * new model finds them. Later tests check the group and quality that started films carry, and the
 * last one lets the engine do the queueing itself.
 */
#include "model/ModelFixture.h"

#include <QSignalSpy>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Supplies films and a loading history. loadedBefore() goes through `model`, so a test has to call
// build() first.
class RequestsTest : public ModelTest {
protected:
    // Two films with the same title but different ids stand for two broadcasts of one film; the
    // tests rely on this to separate "this film has a record" from "this title was loaded before".
    Film film(const QString &id, const QString &title, const QString &topic = u"Spielfilm"_s)
    {
        Film f;
        f.id = id;
        f.channel = u"ZDF"_s;
        f.topic = topic;
        f.title = title;
        f.duration = 5400;
        f.video = u"https://media.example.org/"_s + id + u".mp4"_s;
        return f;
    }

    // A record of the film in the store, in `state`.
    DownloadRecord *recordOf(const Film &f, DownloadState state)
    {
        auto made = std::make_unique<DownloadRecord>(f.id, f.title, f.channel, f.topic, f.video, u"hd"_s,
                                                     downloadFolder() + u'/' + f.id + u".mp4"_s);
        made->setState(state);
        // Ownership moves into the store here, so the returned pointer is borrowed and must not be
        // used once store().remove() has been called on it.
        DownloadRecord *r = store().insert(std::move(made));
        EXPECT_TRUE(store().save().ok());
        return r;
    }

    // The film loaded before: a finished record noted in the memory.
    void loadedBefore(const Film &f)
    {
        DownloadRecord *r = recordOf(f, DownloadState::done);
        // The record alone raises no question; the note does.
        // AForgottenFilmStartsAgainWithoutAQuestion shows this by emptying the memory while the
        // record stays in the store.
        model->seen()->note({r});
    }

    // Keeps the order of enqueueing, so comparing with a list checks the order as well as the ids.
    QStringList enqueuedIds() const
    {
        QStringList ids;
        for (const auto &e : enqueued)
            ids.append(e.film.id);
        return ids;
    }
};

} // namespace

TEST_F(RequestsTest, FreshFilmsStartWithoutAQuestion)
{
    AppModel &m = build();
    const QList<Film> films = {film(u"a"_s, u"Der Fall"_s), film(u"b"_s, u"Die Spur"_s)};
    m.request(films, u"Gruppe"_s);
    EXPECT_FALSE(m.offers().repeatOffer());
    ASSERT_EQ(enqueued.size(), 2);
    EXPECT_EQ(enqueuedIds(), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(enqueued.first().group, u"Gruppe"_s);

    m.request({}, QString()); // nothing to start, nothing to ask
    EXPECT_EQ(enqueued.size(), 2);
    EXPECT_FALSE(m.offers().repeatOffer());
}

TEST_F(RequestsTest, OneFilmLoadedBeforeIsAskedAbout)
{
    AppModel &m = build();
    const Film old = film(u"old"_s, u"Die Uhrmacherin von Graz - Spielfilm, Österreich 2019"_s);
    loadedBefore(old);
    // Another broadcast of it (no record of its own) is offered later under the plain title.
    const Film again = film(u"again"_s, u"Die Uhrmacherin von Graz"_s);
    // Created after the history is set up and before the request, so the count covers the requests
    // alone.
    QSignalSpy offered(&m.offers(), &Offers::repeatOfferChanged);
    m.request({again}, QString());

    ASSERT_TRUE(m.offers().repeatOffer());
    EXPECT_EQ(offered.count(), 1);
    EXPECT_TRUE(enqueued.isEmpty());
    // A reference into the offer held by offers(). The next request replaces that offer, which is
    // why the id is copied out before it.
    const RepeatOffer &o = *m.offers().repeatOffer();
    EXPECT_FALSE(o.id.isNull());
    EXPECT_EQ(o.title(), u"„Die Uhrmacherin von Graz“ noch einmal laden?"_s);
    EXPECT_FALSE(o.freshLabel());
    EXPECT_EQ(o.allLabel(), u"Noch einmal laden"_s);
    // The text between these two ends depends on when the test runs, so it is not compared.
    EXPECT_TRUE(o.note.startsWith(u"Schon geladen am "_s));
    EXPECT_TRUE(o.note.endsWith(u" von ZDF"_s));
    EXPECT_EQ(o.message(), o.note + u'.');

    // A second request makes a new question with a new id.
    const QUuid first = o.id;
    m.request({again}, QString());
    EXPECT_NE(m.offers().repeatOffer()->id, first);
    EXPECT_EQ(offered.count(), 2);
}

TEST_F(RequestsTest, SeveralFilmsAskWithCountsAndStartWhatTheAnswerSays)
{
    AppModel &m = build();
    const Film a = film(u"a"_s, u"Der Fall"_s);
    const Film b = film(u"b"_s, u"Die Spur"_s);
    const Film c = film(u"c"_s, u"Das Ende"_s);
    // Makes `a` known by its title, under another id. `b` stays fresh, hence "1 von 2" below and a
    // separate label for loading just the new one.
    loadedBefore(film(u"a-old"_s, u"Der Fall"_s));

    m.request({a, b}, QString());
    ASSERT_TRUE(m.offers().repeatOffer());
    // A copy, unlike a reference, keeps its films and group while later calls change the offer in
    // the model.
    RepeatOffer o = *m.offers().repeatOffer();
    EXPECT_EQ(o.title(), u"1 von 2 Sendungen hast du schon"_s);
    EXPECT_EQ(o.freshLabel(), u"Nur die neue laden"_s);
    EXPECT_EQ(o.allLabel(), u"Alle 2 laden"_s);
    EXPECT_EQ(o.message(), u"Darunter „Der Fall“: "_s + o.note + u'.');
    // The window's first answer starts the fresh films of the offer.
    m.start(o.fresh(), o.group);
    EXPECT_EQ(enqueuedIds(), QStringList{u"b"_s});

    // With `b` and `c` noted too, no fresh film is left among the three, so the offer has no label
    // for the fresh ones.
    loadedBefore(film(u"b-old"_s, u"Die Spur"_s));
    loadedBefore(film(u"c-old"_s, u"Das Ende"_s));
    // Drops `b`, started by the first answer, so that the final emptiness check speaks for the
    // second request alone.
    enqueued.clear();
    m.request({a, b, c}, u"Reihe"_s);
    o = *m.offers().repeatOffer();
    EXPECT_EQ(o.title(), u"Alle 3 Sendungen hast du schon"_s);
    EXPECT_FALSE(o.freshLabel());
    EXPECT_EQ(o.allLabel(), u"Alle 3 laden"_s);
    EXPECT_EQ(o.group, u"Reihe"_s);
    EXPECT_TRUE(enqueued.isEmpty());
}

TEST_F(RequestsTest, ActiveRecordsAreNeverAskedAbout)
{
    AppModel &m = build();
    const Film f = film(u"f"_s, u"Der Fall"_s);
    // Makes the title known, so a question would be due in every round below. What decides is the
    // state of the record that `f` has under its own id.
    loadedBefore(film(u"f-old"_s, u"Der Fall"_s));
    for (DownloadState state : {DownloadState::waiting, DownloadState::loading, DownloadState::done}) {
        DownloadRecord *r = recordOf(f, state);
        enqueued.clear();
        m.request({f}, QString());
        EXPECT_FALSE(m.offers().repeatOffer()) << rawValue(state).toStdString();
        // Passed on to the engine, which refuses it itself.
        EXPECT_EQ(enqueuedIds(), QStringList{u"f"_s});
        // Each round has to see one record of `f`; one left over in another state could decide the
        // result instead.
        store().remove(r);
    }
    for (DownloadState state : {DownloadState::failed, DownloadState::cancelled}) {
        DownloadRecord *r = recordOf(f, state);
        enqueued.clear();
        // Clears the offer of the round before, which would otherwise satisfy the check even if
        // this request asked nothing.
        m.offers().setRepeatOffer(std::nullopt);
        m.request({f}, QString());
        EXPECT_TRUE(m.offers().repeatOffer()) << rawValue(state).toStdString();
        EXPECT_TRUE(enqueued.isEmpty());
        // The question counts a film with an active record too, as the engine will refuse it.
        store().remove(r);
    }
    // `f` now has a waiting record and `g` has none, though both share the known title. The offer
    // therefore carries two films but lists just `g` as known.
    recordOf(f, DownloadState::waiting);
    const Film g = film(u"g"_s, u"Der Fall"_s);
    m.offers().setRepeatOffer(std::nullopt);
    m.request({f, g}, QString());
    ASSERT_TRUE(m.offers().repeatOffer());
    EXPECT_EQ(m.offers().repeatOffer()->films.size(), 2);
    EXPECT_EQ(m.offers().repeatOffer()->known.size(), 1);
    EXPECT_EQ(m.offers().repeatOffer()->known.first().id, u"g"_s);
}

TEST_F(RequestsTest, TheLibraryCountsOnlyInTheSameVersion)
{
    // Both files must exist before build(), since the scan made at the start is what puts them
    // into the library.
    ASSERT_TRUE(writeFile(filmsFolder() + u"/GoldenEye (1995)/GoldenEye (1995) - Englisch.mp4"_s));
    ASSERT_TRUE(writeFile(filmsFolder() + u"/Sturm über Amrum (2018)/Sturm über Amrum (2018).mp4"_s));
    AppModel &m = build();
    // Without this wait the first request could go through simply because the library was still
    // empty, and the check on the version would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return m.seen()->library().size() == 2; })); // the scan of the start

    // The library has this film in English only, which does not count as the plain version asked
    // for, so it starts. The next film has a file without a language suffix and is asked about.
    m.request({film(u"g"_s, u"GoldenEye"_s)}, QString());
    EXPECT_FALSE(m.offers().repeatOffer());
    EXPECT_EQ(enqueuedIds(), QStringList{u"g"_s});

    m.request({film(u"s"_s, u"Sturm über Amrum"_s)}, QString());
    ASSERT_TRUE(m.offers().repeatOffer());
    EXPECT_EQ(m.offers().repeatOffer()->note, u"Liegt schon in Jellyfin: Sturm über Amrum (2018)"_s);
}

TEST_F(RequestsTest, AForgottenFilmStartsAgainWithoutAQuestion)
{
    AppModel &m = build();
    loadedBefore(film(u"old"_s, u"Der Fall"_s));
    m.seen()->forgetAll();
    m.request({film(u"new"_s, u"Der Fall"_s)}, QString());
    EXPECT_FALSE(m.offers().repeatOffer());
    EXPECT_EQ(enqueuedIds(), QStringList{u"new"_s});
}

TEST_F(RequestsTest, AnEpisodeNumberedZeroIsKnownOnceLoaded)
{
    AppModel &m = build();
    const Film pilot = film(u"p"_s, u"Vorgeschichte (S02/E00)"_s, u"Kommissarin Brandt"_s);
    // Made by hand because recordOf() sets neither season, episode nor show name. The ids differ
    // ("p-old" and "p"), so the film has to be recognised by other means than its id, and episode
    // 0 must count as a real number.
    auto made = std::make_unique<DownloadRecord>(u"p-old"_s, pilot.title, pilot.channel, pilot.topic, pilot.video,
                                                 u"hd"_s, downloadFolder() + u"/p.mp4"_s);
    made->setState(DownloadState::done);
    made->setSeason(2);
    made->setEpisode(0);
    made->setShowName(pilot.topic); // as the engine fills an episode without a group
    DownloadRecord *r = store().insert(std::move(made));
    m.seen()->note({r});

    m.request({pilot}, QString());
    EXPECT_TRUE(m.offers().repeatOffer());
    EXPECT_TRUE(enqueued.isEmpty());
}

TEST_F(RequestsTest, SeveralEpisodesOfOneSeriesTopicGoAsOneGroup)
{
    AppModel &m = build();
    const Film e1 = film(u"1"_s, u"Kalte Spur (S02/E01)"_s, u"Kommissarin Brandt"_s);
    const Film e2 = film(u"2"_s, u"Der zweite Mann (S02/E02)"_s, u"Kommissarin Brandt"_s);
    const Film other = film(u"3"_s, u"Hafenstraße 9 (S01/E01)"_s, u"Serien im Ersten"_s);
    const Film feature1 = film(u"4"_s, u"Der Fall"_s, u"Spielfilm"_s);
    const Film feature2 = film(u"5"_s, u"Die Spur"_s, u"Spielfilm"_s);
    struct Case {
        const char *name;
        QList<Film> films;
        QString group;
    };
    // A group results when several films share a topic and their titles carry episode numbers. The
    // last two cases each lack one of these: `e1` and `other` differ in topic, and the two
    // features have no episode numbers.
    const Case cases[] = {
        {"two episodes of one series", {e1, e2}, u"Kommissarin Brandt"_s},
        {"one episode", {e1}, QString()},
        {"episodes of two series", {e1, other}, QString()},
        {"two films of a kind of programme", {feature1, feature2}, QString()},
    };
    for (const Case &c : cases) {
        enqueued.clear();
        m.download(c.films);
        ASSERT_EQ(enqueued.size(), c.films.size()) << c.name;
        for (const auto &e : enqueued)
            EXPECT_EQ(e.group, c.group) << c.name;
    }
}

TEST_F(RequestsTest, TheQualitySettingIsReadExactly)
{
    // Only the exact strings "sd" and "low" lead away from hd. Different case, an unknown word, a
    // number in place of a string and a missing key all give hd.
    const std::tuple<const char *, QJsonObject, Quality> cases[] = {
        {"sd", settingsObject({{Setting::downloadQuality, u"sd"_s}}), Quality::sd},
        {"low", settingsObject({{Setting::downloadQuality, u"low"_s}}), Quality::low},
        {"hd", settingsObject({{Setting::downloadQuality, u"hd"_s}}), Quality::hd},
        {"SD", settingsObject({{Setting::downloadQuality, u"SD"_s}}), Quality::hd},
        {"Klein", settingsObject({{Setting::downloadQuality, u"Klein"_s}}), Quality::hd},
        {"a number", settingsObject({{Setting::downloadQuality, 3}}), Quality::hd},
        {"missing", {}, Quality::hd},
    };
    for (const auto &[name, setting, quality] : cases) {
        // Written before build() so that the model of this round starts with the setting; the
        // reset at the end of the loop removes that model before the next settings are written.
        writeSettings(setting);
        build();
        model->start({film(u"a"_s, u"Der Fall"_s)}, QString());
        ASSERT_EQ(enqueued.size(), 1) << name;
        EXPECT_EQ(enqueued.first().wanted, quality) << name;
        enqueued.clear();
        model.reset();
    }
}

TEST_F(RequestsTest, TheEngineQueuesWhatTheModelStarts)
{
    writeSettings({{Setting::downloadQuality, u"sd"_s}});
    // Has to be set before build(), so that started films reach the engine rather than the
    // `enqueued` list.
    recordEnqueue = false;
    AppModel &m = build(true); // a test store: the engine queues without downloading
    Film f = film(u"q"_s, u"Der Fall"_s);
    // The film offers an HD address as well, so the "sd" found in the record must come from the
    // setting and not from a lack of choice.
    f.videoHD = u"https://media.example.org/q_hd.mp4"_s;
    m.download({f});
    ASSERT_EQ(m.downloads()->records().size(), 1);
    EXPECT_EQ(m.downloads()->records().first()->quality(), u"sd"_s);
    EXPECT_EQ(m.downloads()->records().first()->state(), DownloadState::waiting);
}
