#include "model/ModelFixture.h"

#include "support/RunTask.h"

#include <QSignalSpy>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

class SeriesTest : public ModelTest {
protected:
    Film episode(int number, qint64 seconds = 2700, qint64 size = 0)
    {
        Film f;
        f.id = u"e%1"_s.arg(number);
        f.channel = u"ZDF"_s;
        f.topic = u"Kommissarin Brandt"_s;
        static const QStringList names = {u"Kalte Spur"_s, u"Der zweite Mann"_s, u"Am Ende der Nacht"_s, u"Hochwasser"_s};
        f.title = names.at(number - 1) + u" (S02/E0%1)"_s.arg(number);
        f.duration = seconds;
        f.size = size;
        f.video = u"https://media.example.org/"_s + f.id + u".mp4"_s;
        return f;
    }
};

} // namespace

TEST_F(SeriesTest, TheSourceIsOneSelectedEpisodeOfASeries)
{
    AppModel &m = build();
    Film feature = someFilms(u"f"_s, 1).first(); // topic "Spielfilm": a kind of programme
    listFilms({episode(1), episode(2), feature});
    m.selection().setSelectedFilms({u"e1"_s});
    ASSERT_TRUE(m.selection().seriesSource());
    EXPECT_EQ(m.selection().seriesSource()->id, u"e1"_s);
    m.selection().setSelectedFilms({u"e1"_s, u"e2"_s});
    EXPECT_FALSE(m.selection().seriesSource());
    m.selection().setSelectedFilms({feature.id});
    EXPECT_FALSE(m.selection().seriesSource());
    m.selection().setSelectedFilms({});
    EXPECT_FALSE(m.selection().seriesSource());
}

TEST_F(SeriesTest, OneSearchAtATimeEndsInAnOffer)
{
    AppModel &m = build();
    QSignalSpy searching(&m.requests(), &Requests::seriesSearchChanged);
    m.findSeries(episode(1));
    m.findSeries(episode(1));
    ASSERT_EQ(fake.series.size(), 1);
    EXPECT_EQ(m.requests().seriesSearch(), u"Kommissarin Brandt"_s);
    EXPECT_EQ(fake.series.first()->like.id, u"e1"_s);
    EXPECT_TRUE(fake.series.first()->hideAccessVersions); // the setting's default

    fake.series.first()->respond(QList<Film>{episode(1), episode(2)});
    EXPECT_FALSE(m.requests().seriesSearch());
    EXPECT_EQ(searching.count(), 2);
    ASSERT_TRUE(m.offers().seriesOffer());
    EXPECT_EQ(m.offers().seriesOffer()->topic, u"Kommissarin Brandt"_s);
    EXPECT_EQ(m.offers().seriesOffer()->channel, u"ZDF"_s);
    EXPECT_EQ(m.offers().seriesOffer()->films.size(), 2);
    EXPECT_FALSE(m.offers().seriesError());

    // Now another search may start.
    m.findSeries(episode(3));
    EXPECT_EQ(fake.series.size(), 2);
}

TEST_F(SeriesTest, NothingFoundOrAFailureIsTheSeriesError)
{
    writeSettings({{Setting::hideAccessVersions, false}});
    AppModel &m = build();
    fake.answerSeries = [](const FakeCatalogue::SeriesCall &) -> std::optional<Result<QList<Film>>> {
        return QList<Film>();
    };
    runTask(m.findSeries(episode(1)));
    EXPECT_EQ(m.offers().seriesError(), u"Unter „Kommissarin Brandt“ steht nichts zum Laden."_s);
    EXPECT_FALSE(m.offers().seriesOffer());
    EXPECT_FALSE(fake.series.first()->hideAccessVersions);

    fake.answerSeries = [](const FakeCatalogue::SeriesCall &) -> std::optional<Result<QList<Film>>> {
        return MediathekError::status(500);
    };
    runTask(m.findSeries(episode(1)));
    EXPECT_EQ(m.offers().seriesError(), MediathekError::status(500).message);
    EXPECT_FALSE(m.requests().seriesSearch());
}

TEST_F(SeriesTest, ACancelledSearchEndsQuietly)
{
    AppModel &m = build();
    CancelToken cancel;
    QSignalSpy errors(&m.offers(), &Offers::seriesErrorChanged);
    QSignalSpy offers(&m.offers(), &Offers::seriesOfferChanged);
    m.findSeries(episode(1), cancel);
    ASSERT_EQ(fake.series.size(), 1);
    cancel.cancel();
    EXPECT_TRUE(fake.series.first()->cancelled);
    EXPECT_FALSE(m.requests().seriesSearch());
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(offers.count(), 0);
}

TEST_F(SeriesTest, AcceptingQueuesTheEpisodesAsOneGroupOrAsks)
{
    AppModel &m = build();
    SeriesOffer offer{QUuid::createUuid(), u"Kommissarin Brandt"_s, u"ZDF"_s, {episode(1), episode(2)}};
    m.accept(offer);
    ASSERT_EQ(enqueued.size(), 2);
    EXPECT_EQ(enqueued.at(0).group, u"Kommissarin Brandt"_s);
    EXPECT_EQ(enqueued.at(1).film.id, u"e2"_s);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::downloads);
    EXPECT_FALSE(m.offers().repeatOffer());

    // An episode loaded before: the question comes and the page stays.
    m.browsing().setSidebar(SidebarItem::serien);
    auto made = std::make_unique<DownloadRecord>(u"old"_s, episode(3).title, u"ZDF"_s, u"Kommissarin Brandt"_s,
                                                 QString(), u"hd"_s, downloadFolder() + u"/old.mp4"_s);
    made->setState(DownloadState::done);
    made->setGroup(u"Kommissarin Brandt"_s);
    made->setEpisode(3);
    model->seen()->note({store().insert(std::move(made))});
    enqueued.clear();
    offer.films.append(episode(3));
    m.accept(offer);
    EXPECT_TRUE(enqueued.isEmpty());
    ASSERT_TRUE(m.offers().repeatOffer());
    EXPECT_EQ(m.offers().repeatOffer()->group, u"Kommissarin Brandt"_s);
    EXPECT_EQ(m.offers().repeatOffer()->title(), u"1 von 3 Sendungen hast du schon"_s);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::serien);
}
