// Tags and posters written on the user's request.
#include "engine/EngineFixture.h"

#include "support/ServiceTest.h"

#include <QCryptographicHash>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using Reply = FakeHttpServer::Reply;

namespace {

// Only the start of a note: the test compares it with startsWith and then checks that more text,
// the reason, comes after it.
const QString noAnswer = u"Die Mediathek antwortet nicht: "_s;
const QString notListed =
    u"Die Sendung steht nicht mehr in der Mediathek. Ohne sie gibt es keine Beschreibung und kein Titelbild."_s;
const QString notWritten = u"Die Angaben ließen sich nicht in die Datei schreiben. Die Datei ist unverändert."_s;
const QString posterNotWritten = u"Das Plakat ließ sich nicht in die Datei schreiben. Die Datei ist unverändert."_s;

// Serves one programme page, its picture and one poster from a fake HTTP server, so that a test
// can also count the requests or show that there were none. Paths not registered here or in a test
// are the ones meant to fail.
class TagsOnDemand : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        const QByteArray picture = readFile(TestMedia::picture(200, 120));
        server.on(u"/bild.jpg"_s, Reply::text(picture, 200, "image/jpeg"));
        // The page names its picture by a path without a host, so the picture is found only when
        // that path is resolved against the page's own address.
        server.on(u"/sendung"_s, Reply::text(R"(<meta property="og:image" content="/bild.jpg">)", 200, "text/html"));
        // A record holds just "/plakat.jpg"; the request goes to that path behind the size prefix,
        // here "/t/p/w780/plakat.jpg".
        server.on(u"/t/p/w780/plakat.jpg"_s, Reply::text(picture, 200, "image/jpeg"));
    }
    // The broadcast of `r` as the media library lists it, with its programme page.
    Film broadcastOf(const DownloadRecord *r)
    {
        // Id, channel, topic and title repeat the record's, so the answer describes the same
        // broadcast. Description and website are what the record does not have yet.
        Film film;
        film.id = r->filmID();
        film.channel = r->channel();
        film.topic = r->topic();
        film.title = r->title();
        film.description = u"Ein Fall im Moor."_s;
        film.website = server.url(u"/sendung"_s).toString();
        return film;
    }
    // What the last tagging or poster job left to tell the user. No value means that it ended
    // without a complaint.
    std::optional<QString> note(const DownloadRecord *r) const { return engine->job(r->uuid(), Job::Kind::tags).note; }
    static QByteArray digest(const QString &path)
    {
        // A hash over the whole content notices a single changed byte and keeps a failure message
        // short, which comparing the films themselves would not.
        return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
    }
};

} // namespace

TEST_F(TagsOnDemand, AddsTheBroadcastsFactsAndPictureToAFilm)
{
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    server.on(u"/api/query"_s, Reply::json(mediathekAnswer({broadcastOf(r)})));
    ASSERT_TRUE(engine->afterDownload().canAddTags(r));
    runTask(engine->afterDownload().addTags(r));
    EXPECT_EQ(note(r), std::nullopt);
    EXPECT_FALSE(engine->afterDownload().isTagging(r->uuid()));
    EXPECT_TRUE(r->tagged());
    EXPECT_TRUE(r->hasCover());
    EXPECT_FALSE(r->posterInFile()); // the programme page's picture, no poster
    EXPECT_EQ(r->summary(), u"Ein Fall im Moor."_s);
    // Writing tags and a picture changes the file's length, so the record must take its size from
    // the disk again.
    EXPECT_EQ(r->bytes(), QFileInfo(r->filePath()).size());
    EXPECT_EQ(titleIn(r->filePath()), u"Der Fall"_s);
    EXPECT_FALSE(engine->afterDownload().canAddTags(r));
}

TEST_F(TagsOnDemand, AFiledFilmCanGetTagsButNoPoster)
{
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    r->setPoster(u"/plakat.jpg"_s);
    EXPECT_TRUE(engine->afterDownload().canWritePoster(r));
    // Filing closes only the way for posters. The same record, still untagged, goes on accepting
    // tags.
    r->setFiled(true);
    EXPECT_TRUE(engine->afterDownload().canAddTags(r));
    EXPECT_FALSE(engine->afterDownload().canWritePoster(r));
}

TEST_F(TagsOnDemand, AFileMovedAwayGetsItsNoteAndNoCatalogueRequest)
{
    DownloadRecord *r = insert(u"Der Fall"_s, downloads() + u"/weg.mp4"_s, 100);
    ASSERT_TRUE(engine->afterDownload().canAddTags(r)); // the test does not look at the disk
    runTask(engine->afterDownload().addTags(r));
    EXPECT_EQ(note(r), u"Die Datei liegt nicht mehr an ihrem Ort."_s);
    // An empty request list shows that the disk is looked at before the network: a missing file
    // costs the catalogue nothing.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(engine->afterDownload().isTagging(r->uuid()));
}

// Goes through the outcomes in turn on one engine: no usable answer, an answer without the
// broadcast, a file that cannot be written, and success. The first record stays untagged until the
// end, so each failure must leave it open for another attempt.
TEST_F(TagsOnDemand, TheCataloguesAnswerDecidesTheNote)
{
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    const QByteArray before = digest(r->filePath());

    server.on(u"/api/query"_s, Reply::json(R"({"result":null,"err":["Index wird neu aufgebaut"]})", 503));
    runTask(engine->afterDownload().addTags(r));
    ASSERT_TRUE(note(r));
    EXPECT_TRUE(note(r)->startsWith(noAnswer)) << note(r)->toStdString();
    EXPECT_GT(note(r)->size(), noAnswer.size());
    EXPECT_FALSE(r->tagged());
    EXPECT_TRUE(engine->afterDownload().canAddTags(r)); // a new attempt at once

    // An empty list is a valid answer, unlike the 503 above, so the note says that the broadcast
    // is not listed instead of blaming the service.
    server.on(u"/api/query"_s, Reply::json(mediathekAnswer({})));
    runTask(engine->afterDownload().addTags(r));
    EXPECT_EQ(note(r), notListed);

    // Found, but the file cannot take tags: it is no MP4 inside.
    DownloadRecord *broken = finished(u"Kaputt"_s, u"Kaputt.mp4"_s, "kein Film");
    // The catalogue still answers with an empty list. With the page's address on the record the
    // attempt gets as far as writing all the same, and so ends in notWritten and not in notListed.
    broken->setWebsite(server.url(u"/sendung"_s).toString());
    runTask(engine->afterDownload().addTags(broken));
    EXPECT_EQ(note(broken), notWritten);
    EXPECT_FALSE(broken->tagged());
    EXPECT_EQ(readFile(broken->filePath()), "kein Film");

    // A later success clears the note.
    server.on(u"/api/query"_s, Reply::json(mediathekAnswer({broadcastOf(r)})));
    runTask(engine->afterDownload().addTags(r));
    EXPECT_EQ(note(r), std::nullopt);
    EXPECT_TRUE(r->tagged());
    // The hash was taken before the first attempt; a difference proves that the file itself was
    // written and not just the record's flag set.
    EXPECT_NE(digest(r->filePath()), before);
}

TEST_F(TagsOnDemand, ARecordWaitingForReencodingOrBeingMovedIsRefused)
{
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    r->setPoster(u"/plakat.jpg"_s);
    engine->shrinkQueue().shrink({r});
    ASSERT_TRUE(engine->shrinkQueue().isShrinking(r));
    EXPECT_FALSE(engine->afterDownload().canAddTags(r));
    EXPECT_FALSE(engine->afterDownload().canWritePoster(r));
    engine->shrinkQueue().cancelShrink(r);
    // Cancelling takes effect later, from the event loop, so the refusals may be checked as lifted
    // only after this wait.
    ASSERT_TRUE(waitUntil([&] { return !engine->shrinkQueue().isShrinking(r); }));
    EXPECT_TRUE(engine->afterDownload().canAddTags(r));
    EXPECT_TRUE(engine->afterDownload().canWritePoster(r));

    // A file on its way into the library is not written at its old place.
    const FilingOffer offer = engine->filing().filingOffer({r});
    ASSERT_EQ(offer.plans.size(), 1);
    engine->filing().file(offer.plans);
    // Checked straight after file() returns, before any waiting: the refusal must hold from the
    // moment the move is ordered, not from when it begins on the disk.
    EXPECT_FALSE(engine->afterDownload().canAddTags(r));
    EXPECT_FALSE(engine->afterDownload().canWritePoster(r));
    ASSERT_TRUE(waitUntil([&] { return r->filed(); }));
}

TEST_F(TagsOnDemand, WritesThePosterOnceAndLeavesAFileWithoutOneAsItWas)
{
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    r->setPoster(u"/plakat.jpg"_s);
    runTask(engine->afterDownload().writePoster(r));
    EXPECT_EQ(note(r), std::nullopt);
    EXPECT_TRUE(r->tagged());
    EXPECT_TRUE(r->hasCover());
    EXPECT_TRUE(r->posterInFile());
    EXPECT_FALSE(engine->afterDownload().canWritePoster(r));
    // One request for one poster. The refusal above keeps a second writing from fetching it again.
    EXPECT_EQ(server.count(u"/t/p/w780/plakat.jpg"_s), 1);

    DownloadRecord *missing = finishedFilm(u"Die Spur"_s, u"Die Spur.mp4"_s);
    // No reply is registered for this path, so no picture arrives and the file must keep every
    // byte.
    missing->setPoster(u"/fehlt.jpg"_s);
    const QByteArray before = digest(missing->filePath());
    runTask(engine->afterDownload().writePoster(missing));
    EXPECT_EQ(note(missing), posterNotWritten);
    EXPECT_FALSE(missing->posterInFile());
    EXPECT_FALSE(missing->tagged());
    EXPECT_EQ(digest(missing->filePath()), before);
    EXPECT_FALSE(engine->afterDownload().isTagging(missing->uuid()));
}

TEST_F(TagsOnDemand, WithoutATokenOnlyKnownPosterPathsAreWritten)
{
    DownloadRecord *known = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    known->setPoster(u"/plakat.jpg"_s);
    DownloadRecord *unknown = finishedFilm(u"Die Spur"_s, u"Die Spur.mp4"_s);
    DownloadRecord *filed = finishedFilm(u"Das Ende"_s, u"Das Ende.mp4"_s);
    filed->setPoster(u"/plakat.jpg"_s);
    filed->setFiled(true);
    // Takes no record: it chooses among all of them. Only the first qualifies, since the second
    // has no poster path and the third is filed.
    runTask(engine->afterDownload().writePosters());
    EXPECT_TRUE(known->posterInFile());
    EXPECT_FALSE(unknown->posterInFile());
    EXPECT_FALSE(filed->posterInFile());
    // The filed film names the same poster, so a count of 2 would betray a request made for it.
    EXPECT_EQ(server.count(u"/t/p/w780/plakat.jpg"_s), 1);
    // Both unfiled films were looked up (at Wikidata, which knows neither).
    EXPECT_TRUE(engine->afterDownload().lookedUp(known->uuid()));
    EXPECT_TRUE(engine->afterDownload().lookedUp(unknown->uuid()));
}

TEST_F(TagsOnDemand, UntaggedListsFinishedFilesOfTaggableTypesInQueueOrder)
{
    DownloadRecord *mp4 = finished(u"A"_s, u"A.mp4"_s);
    finished(u"B"_s, u"B.mkv"_s);
    // The extension in capitals must count like "m4v". Left out of the expected list are B for its
    // type, D for its tags and E for its state.
    DownloadRecord *m4v = finished(u"C"_s, u"C.M4V"_s);
    DownloadRecord *tagged = finished(u"D"_s, u"D.mp4"_s);
    tagged->setTagged(true);
    DownloadRecord *waiting = finished(u"E"_s, u"E.mp4"_s);
    waiting->setState(DownloadState::waiting);
    DownloadRecord *mov = finished(u"F"_s, u"F.mov"_s);
    EXPECT_EQ(engine->afterDownload().untagged(), (QList<DownloadRecord *>{mp4, m4v, mov}));
}

TEST_F(TagsOnDemand, ARecordRemovedWhileItsFileIsTaggedIsLeftAlone)
{
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    r->setWebsite(server.url(u"/sendung"_s).toString());
    // Both values are copied now because the record must not be used once the engine has removed
    // it.
    const QUuid uuid = r->uuid();
    const QString path = r->filePath();
    // The task runs up to its first suspension within this call, so the record already counts as
    // being tagged when it returns. Removing it next therefore hits a job under way.
    QCoro::Task<void> tagging = engine->afterDownload().addTags(r);
    ASSERT_TRUE(engine->afterDownload().isTagging(uuid));
    engine->remove(r);
    runTask(std::move(tagging));
    EXPECT_FALSE(engine->knows(uuid));
    EXPECT_EQ(titleIn(path), u"Der Fall"_s); // the file was tagged all the same
}

TEST_F(TagsOnDemand, InATestStoreNoFileIsWritten)
{
    // The engine made in SetUp() dates from before the switch, so a new one is made after it.
    // Website and poster path are set below so that nothing but the test store can hold the
    // writing back.
    app.testMode();
    makeEngine();
    DownloadRecord *r = finishedFilm(u"Der Fall"_s, u"Der Fall.mp4"_s);
    r->setWebsite(server.url(u"/sendung"_s).toString());
    r->setPoster(u"/plakat.jpg"_s);
    const QByteArray before = digest(r->filePath());
    runTask(engine->afterDownload().addTags(r));
    runTask(engine->afterDownload().writePoster(r));
    EXPECT_EQ(digest(r->filePath()), before);
    EXPECT_FALSE(r->tagged());
    EXPECT_FALSE(engine->knows(r->uuid()));
    EXPECT_TRUE(server.requests().isEmpty());
}
