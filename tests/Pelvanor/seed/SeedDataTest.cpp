#include "Pelvanor/seed/SeedData.h"

#include "PelvanorKit/Mediathek.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

TEST(SeedDataTest, SampleBroadcastsFollowTheirTable)
{
    const QList<Film> &films = SeedData::films();
    ASSERT_EQ(films.size(), 13);
    EXPECT_EQ(&films, &SeedData::films()); // built once

    const Film &doku = films.at(7);
    EXPECT_EQ(doku.id, u"seed-7"_s);
    EXPECT_EQ(doku.channel, u"ZDF"_s);
    EXPECT_EQ(doku.topic, u"Dokus"_s);
    EXPECT_EQ(doku.title, u"Wälder im Wandel"_s);
    EXPECT_EQ(doku.duration, 2640);
    EXPECT_EQ(doku.size, 924'000'000);
    EXPECT_EQ(doku.timestamp, 1796395200);
    EXPECT_TRUE(doku.description.startsWith(u"Eine Tierärztin kehrt"_s));

    for (int n = 0; n < films.size(); ++n) {
        const Film &f = films.at(n);
        EXPECT_EQ(f.id, u"seed-%1"_s.arg(n));
        EXPECT_TRUE(f.website.startsWith(u"https://"_s) && f.website.endsWith(u"/film/%1"_s.arg(n))) << n;
        EXPECT_TRUE(f.video.endsWith(u"/film%1_sd.mp4"_s.arg(n))) << n;
        EXPECT_TRUE(f.videoLow.endsWith(u"/film%1_low.mp4"_s.arg(n))) << n;
        EXPECT_EQ(f.videoHD.isEmpty(), n % 3 == 0) << n;
        EXPECT_TRUE(f.subtitle.isEmpty());
    }
    EXPECT_TRUE(films.at(1).videoHD.endsWith(u"/film1_hd.mp4"_s));
    EXPECT_EQ(films.at(12).title, u"Hochwasser (S02/E04)"_s);
}

TEST(SeedDataTest, EveryCategoryKeepsASampleUnderBothSenderGroups)
{
    for (const Category &category : Category::all()) {
        FilmQuery query;
        query.category = category;
        query.senders = SenderGroup::both;
        int kept = 0;
        for (const Film &f : SeedData::films())
            kept += query.matchesLikeServer(f) && query.keep(f, true, Streams::NotLoadable);
        EXPECT_GT(kept, 0) << category.id.toStdString();
    }
}

TEST(SeedDataTest, ArchiveSamplesDifferByShelfButShareTheirLinks)
{
    const QList<Shelf> &shelves = Shelf::all();
    ASSERT_GE(shelves.size(), 2);
    const QList<Film> first = SeedData::archiveFilms(shelves.at(0));
    const QList<Film> second = SeedData::archiveFilms(shelves.at(1));
    ASSERT_EQ(first.size(), 5);
    ASSERT_EQ(second.size(), 5);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(first.at(n).id, u"ia-seed-"_s + shelves.at(0).id + u"-%1"_s.arg(n));
        EXPECT_NE(first.at(n).id, second.at(n).id);
        EXPECT_EQ(first.at(n).video, second.at(n).video);
        EXPECT_EQ(first.at(n).website, first.at(n).video);
        EXPECT_EQ(first.at(n).video, u"https://archive.org/details/seed%1"_s.arg(n));
        EXPECT_EQ(first.at(n).channel, InternetArchive::channel);
        EXPECT_EQ(first.at(n).topic, shelves.at(0).title);
        EXPECT_EQ(first.at(n).size, 0);
        EXPECT_EQ(first.at(n).timestamp, 0);
        EXPECT_TRUE(first.at(n).videoHD.isEmpty() && first.at(n).videoLow.isEmpty());
    }
    EXPECT_EQ(first.at(1).title, u"Midnight on Harbor Street (1951)"_s);
    EXPECT_EQ(first.at(3).duration, 101 * 60);
}
