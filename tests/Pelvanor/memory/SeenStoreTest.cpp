#include "Pelvanor/memory/SeenStore.h"

#include "store/TestContext.h"
#include "support/FileTrace.h"
#include "support/ScopedEnv.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "support/Wait.h"

#include "PelvanorKit/Format.h"

#include <atomic>
#include <memory>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Creation and finish lie an hour apart, so a test can see from an entry's date which of the two
// was taken.
std::unique_ptr<DownloadRecord> record(const QString &title, DownloadState state = DownloadState::done)
{
    DownloadRecord::Values v;
    v.uuid = QUuid::createUuid();
    v.filmID = title;
    v.title = title;
    v.channel = u"ARD"_s;
    v.createdAt = utc("2024-03-01T10:00:00Z");
    v.finishedAt = utc("2024-03-01T11:00:00Z");
    auto r = std::make_unique<DownloadRecord>(v);
    r->setState(state);
    return r;
}

Film film(const QString &title, const QString &id = {})
{
    Film f;
    f.id = id.isEmpty() ? title : id;
    f.title = title;
    f.channel = u"ARD"_s;
    return f;
}

// Shows whether a file was put in place anew, which a comparison of equal bytes could not. A file
// that cannot be examined gives 0, so a caller must rule out 0 before comparing two results.
ino_t inode(const QString &path)
{
    struct stat s {};
    return ::stat(QFile::encodeName(path).constData(), &s) == 0 ? s.st_ino : 0;
}

// The ASSERT needs a function returning void. When it fails it leaves only this helper, and the
// calling test runs on. The parent folder has to exist already.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Makes the parent folders first, because QFile does not create them when it opens a file for
// writing.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    write(path, {});
}

// A memory file and a films folder of the test's own, outside test mode.
class SeenStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        movies = app.path(u"Filme"_s);
        app.use({{Setting::libraryMovies, movies}});
        app.context.clock.steady = [this] { return now; };
    }

    // Gives a new store on the same memory file, so a second call within a test shows what really
    // reached the disk.
    std::unique_ptr<SeenStore> open() { return std::make_unique<SeenStore>(app.context); }

    static void waitForScans(const SeenStore &store)
    {
        EXPECT_TRUE(waitUntil([&] { return store.pendingScans() == 0; }));
    }

    // Asks for a scan and waits for it; gives the number of scans the call started.
    static int scan(SeenStore &store, bool force)
    {
        store.readLibrary(force);
        // Has to be read before the wait, after which it is 0. It equals the number of scans
        // started only if none was pending on entry.
        const int started = store.pendingScans();
        waitForScans(store);
        return started;
    }

    QStringList asideFiles() const
    {
        return QDir(app.folder()).entryList({u"Pelvanor.store.geladen.json.unlesbar-*"_s}, QDir::Files | QDir::Hidden);
    }

    // Must stay declared before file, whose initialiser already uses it: members are initialised
    // in the order of their declaration.
    TestContext app;
    QString file = app.context.memoryFile();
    QString movies;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

} // namespace

TEST_F(SeenStoreTest, NotesEachFinishedFilmOnceAndSavesWhenSomethingWasAdded)
{
    auto store = open();
    QSignalSpy changed(store.get(), &SeenStore::entriesChanged);

    auto waiting = record(u"Eins"_s, DownloadState::waiting);
    auto loading = record(u"Zwei"_s, DownloadState::loading);
    auto failed = record(u"Drei"_s, DownloadState::failed);
    auto cancelled = record(u"Vier"_s, DownloadState::cancelled);
    // record() gives a finish time to each of them, so it is the state alone that keeps them out.
    store->note({waiting.get(), loading.get(), failed.get(), cancelled.get()});
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(QFile::exists(file)); // nothing added, nothing written

    // Two broadcasts of one film give one entry, made from the first; a record without a finish
    // time is remembered with its creation time.
    auto first = record(u"Tödliche Stille - Spielfilm, Deutschland 2020"_s);
    auto second = record(u"Tödliche Stille"_s);
    second->setChannel(u"ZDF"_s);
    auto unfinished = record(u"Kalte Spur"_s);
    unfinished->setFinishedAt(std::nullopt);
    store->note({first.get(), second.get(), unfinished.get()});
    EXPECT_EQ(changed.count(), 2); // once per entry added
    ASSERT_EQ(store->entries().size(), 2);
    // Both titles shrink to one key: ö becomes o, case and blanks go, and the tail " - Spielfilm,
    // Deutschland 2020" is dropped. The entry itself keeps the full title and the channel of the
    // first record.
    EXPECT_EQ(store->entries().value(u"todlichestille|"_s),
              (Seen::Entry{u"todlichestille|"_s, first->title(), u"ARD"_s, utc("2024-03-01T11:00:00Z")}));
    EXPECT_EQ(store->entries().value(u"kaltespur|"_s).date, utc("2024-03-01T10:00:00Z"));

    // Noting the same records again neither changes the entries nor touches the file.
    const ino_t written = inode(file);
    // inode() gives 0 for a missing file, and two zeros would pass the comparison below as "not
    // written".
    ASSERT_NE(written, ino_t(0));
    // The new title still leads to the key todlichestille|, and the record's channel is ZDF, so an
    // entry that was overwritten would show up in the channel checked below.
    second->setTitle(u"Tödliche Stille (2020)"_s);
    store->note({first.get(), second.get()});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(inode(file), written);
    EXPECT_EQ(store->entries().value(u"todlichestille|"_s).channel, u"ARD"_s);
}

// A note lasts a power cut once it is saved: the new file is on the disk before it takes the old
// one's name, and the folder holds the new name.
TEST_F(SeenStoreTest, ASaveIsOnTheDiskBeforeItTakesTheFilesName)
{
    auto store = open();
    auto first = record(u"Eins"_s);
    store->note({first.get()});
    ASSERT_TRUE(QFile::exists(file));

    auto second = record(u"Zwei"_s);
    FileTrace trace;
    store->note({second.get()});
    EXPECT_TRUE(durablyNamed(trace, file));
}

// The start notes every record at once, sparing the keys of titles remembered before.
TEST_F(SeenStoreTest, ManyRecordsAtOnceAreNotedAsOneByOne)
{
    auto store = open();
    std::vector<std::unique_ptr<DownloadRecord>> made;
    QList<DownloadRecord *> all;
    const auto add = [&](std::unique_ptr<DownloadRecord> r) {
        all.append(r.get());
        made.push_back(std::move(r));
        return all.last();
    };
    for (int i = 0; i < 70; ++i)
        add(record(u"Film %1"_s.arg(i)));
    DownloadRecord *episode = add(record(u"Kalte Spur"_s));
    episode->setEpisode(1);
    episode->setShowName(u"Kommissarin Brandt"_s);
    store->note(all);
    ASSERT_EQ(store->entries().size(), 71);

    // A film of the episode's title is another film, and so is an episode of a film's title.
    add(record(u"Kalte Spur"_s));
    add(record(u"Film 3"_s))->setChannel(u"ZDF"_s);
    DownloadRecord *later = add(record(u"Film 5"_s));
    later->setEpisode(2);
    later->setShowName(u"Serie X"_s);
    store->note(all);
    EXPECT_EQ(store->entries().size(), 73);
    EXPECT_TRUE(store->entries().contains(u"seriex/film5|"_s));
    EXPECT_TRUE(store->entries().contains(u"kaltespur|"_s));
    EXPECT_TRUE(store->entries().contains(u"kommissarinbrandt/kaltespur|"_s));
    EXPECT_EQ(store->entries().value(u"film3|"_s).channel, u"ARD"_s);
}

TEST_F(SeenStoreTest, RecordsOfEpisodesAreKeyedByTheirShow)
{
    // The show goes in front of the title only when the episode number is not 0. It is taken from
    // the group, from the show name if the group is empty, and left out if both are. The last case
    // has both names but episode 0, so its key is plain kaltespur|. The mark (S02/E01) in the
    // title enters no key.
    struct Case {
        qint64 episode;
        QString group, showName, key;
    } cases[] = {
        {1, u"Kommissarin Brandt"_s, u"Andere Serie"_s, u"kommissarinbrandt/kaltespur|"_s},
        {1, u""_s, u"Kommissarin Brandt"_s, u"kommissarinbrandt/kaltespur|"_s},
        {1, u""_s, u""_s, u"kaltespur|"_s},
        {0, u"Kommissarin Brandt"_s, u"Kommissarin Brandt"_s, u"kaltespur|"_s},
    };
    for (const auto &c : cases) {
        auto store = open();
        // All cases share one memory file, which open() reads back, so the entry of the case
        // before has to go first.
        store->forgetAll();
        auto r = record(u"Kalte Spur (S02/E01)"_s);
        r->setEpisode(c.episode);
        r->setGroup(c.group);
        r->setShowName(c.showName);
        store->note({r.get()});
        EXPECT_EQ(store->entries().keys(), QStringList{c.key})
            << c.group.toStdString() << '|' << c.showName.toStdString();
    }
}

TEST_F(SeenStoreTest, EpisodesTitledOnlyByTheirCodeAreRememberedApartAcrossRuns)
{
    const auto episode = [](const QString &title) {
        Film f = film(title);
        f.topic = u"Hafenwache"_s;
        return f;
    };
    // An older run remembered episode 2 under the key every code-only episode of the show shared.
    write(file, R"json([{"channel":"ARD","date":"2024-03-01T11:00:00Z","key":"hafenwache/hafenwache|",
                         "title":"Hafenwache (S01/E02)"}])json");
    auto store = open();
    ASSERT_TRUE(store->duplicate(episode(u"Hafenwache (S01/E02)"_s)));
    EXPECT_EQ(store->match(episode(u"Hafenwache (S01/E03)"_s)), std::nullopt);

    auto third = record(u"Hafenwache (S01/E03)"_s);
    third->setSeason(1);
    third->setEpisode(3);
    third->setShowName(u"Hafenwache"_s);
    store->note({third.get()});
    EXPECT_EQ(store->entries().size(), 2);

    auto next = open();
    EXPECT_TRUE(next->duplicate(episode(u"Hafenwache (S01/E02)"_s)));
    EXPECT_TRUE(next->duplicate(episode(u"Hafenwache (S01/E03)"_s)));
    EXPECT_EQ(next->match(episode(u"Hafenwache (S01/E04)"_s)), std::nullopt);
}

TEST_F(SeenStoreTest, FileIsPrettySortedOldestFirstAndReadBack)
{
    {
        // This store ends with the block, so the second one below can know its entries only from
        // the file.
        auto store = open();
        auto late = record(u"Spät"_s);
        late->setFinishedAt(utc("2024-05-02T08:00:00Z"));
        auto early = record(u"Früh"_s);
        early->setChannel(QString());
        early->setFinishedAt(utc("2023-12-24T18:30:00Z"));
        // The later film is noted first, so the order in the file cannot be that of noting.
        store->note({late.get(), early.get()});
    }
    // Compared byte for byte, so a change of indentation, of the order of the fields or of the
    // final line break fails here. An empty channel is written as "" and not left out.
    EXPECT_EQ(readFile(file), QByteArray(R"([
    {
        "channel": "",
        "date": "2023-12-24T18:30:00Z",
        "key": "fruh|",
        "title": "Früh"
    },
    {
        "channel": "ARD",
        "date": "2024-05-02T08:00:00Z",
        "key": "spat|",
        "title": "Spät"
    }
]
)"));
    auto again = open();
    EXPECT_EQ(again->entries().size(), 2);
    // The "" read from the file equals QString(), because QString's comparison makes no difference
    // between null and empty.
    EXPECT_EQ(again->entries().value(u"fruh|"_s),
              (Seen::Entry{u"fruh|"_s, u"Früh"_s, QString(), utc("2023-12-24T18:30:00Z")}));

    // Of two entries with one key, the later in the file stays.
    write(file, R"([{"channel":"ARD","date":"2020-01-01T00:00:00Z","key":"a|","title":"A alt"},
                    {"channel":"ZDF","date":"2021-01-01T00:00:00Z","key":"a|","title":"A neu"}])");
    EXPECT_EQ(open()->entries().value(u"a|"_s).title, u"A neu"_s);
}

TEST_F(SeenStoreTest, FilmLoadedBeforeIsADuplicateUnderAnotherBroadcastTitle)
{
    auto store = open();
    auto loaded = record(u"Die Uhrmacherin von Graz - Spielfilm, Österreich 2019"_s);
    auto quiet = record(u"Stille Nacht"_s);
    // Without a channel the sentence has to end after the day, with no " von" left hanging.
    quiet->setChannel(QString());
    store->note({loaded.get(), quiet.get()});

    const auto match = store->duplicate(film(u"Die Uhrmacherin von Graz"_s));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->kind, Seen::Match::Kind::loaded);
    // Formatted with the program's own function, so the test pins the wording around the day and
    // not the date format.
    const QString day = Format::day(utc("2024-03-01T11:00:00Z"));
    EXPECT_EQ(SeenStore::text(*match), u"Schon geladen am "_s + day + u" von ARD"_s);
    EXPECT_EQ(SeenStore::text(*store->match(film(u"Stille Nacht"_s))), u"Schon geladen am "_s + day);
    // Another language version is a film of its own: what was loaded is the German one, so the
    // English one is not known.
    EXPECT_EQ(store->match(film(u"Die Uhrmacherin von Graz (Englisch)"_s)), std::nullopt);
}

TEST_F(SeenStoreTest, LibraryAnswersByVersion)
{
    touch(movies + u"/Die Uhrmacherin von Graz (2019)/Die Uhrmacherin von Graz (2019).mp4"_s);
    // The version stands in the file name, not in the folder's: " - Englisch" makes this folder
    // hold the English version only. The [imdbid-…] part does not keep the title from matching.
    touch(movies + u"/GoldenEye (1995) [imdbid-tt0113189]/GoldenEye (1995) - Englisch.mp4"_s);
    touch(movies + u"/Kalte Spur (2001)/Kalte Spur (2001).mkv"_s);
    QDir().mkpath(movies + u"/Leer"_s);
    auto store = open();
    QSignalSpy changed(store.get(), &SeenStore::libraryChanged);
    scan(*store, false);
    EXPECT_EQ(changed.count(), 1);

    const auto german = store->match(film(u"Die Uhrmacherin von Graz"_s));
    ASSERT_TRUE(german);
    EXPECT_EQ(*german, Seen::Match::library(u"Die Uhrmacherin von Graz (2019)"_s));
    EXPECT_TRUE(store->duplicate(film(u"Die Uhrmacherin von Graz"_s)));
    EXPECT_EQ(SeenStore::text(*german), u"Liegt schon in Jellyfin: Die Uhrmacherin von Graz (2019)"_s);

    // A title without a version mark asks for the German version. The folder has only the English
    // one, so match() reports another version while duplicate() gives nothing.
    const auto other = store->match(film(u"GoldenEye"_s));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->kind, Seen::Match::Kind::otherVersion);
    EXPECT_EQ(other->has, QStringList{u"englisch"_s});
    EXPECT_EQ(store->duplicate(film(u"GoldenEye"_s)), std::nullopt);
    EXPECT_EQ(SeenStore::text(*other), u"In Jellyfin liegt bisher nur die englische Fassung"_s);
    // The empty string in the list stands for the German version. Two versions are joined with
    // "und".
    EXPECT_EQ(SeenStore::text(Seen::Match::otherVersion(u"X"_s, {u""_s, u"englisch"_s})),
              u"In Jellyfin liegt bisher nur die deutsche Fassung und englische Fassung"_s);
    EXPECT_EQ(store->match(film(u"GoldenEye (Englisch)"_s))->kind, Seen::Match::Kind::library);
    EXPECT_EQ(store->match(film(u"Leer"_s)), std::nullopt); // a folder without film files

    // Episodes are never looked up in the library, by film or by record.
    EXPECT_EQ(store->match(film(u"Kalte Spur (S01/E02)"_s)), std::nullopt);
    // The title and version fit the file on disk, so the first answer is yes, and setting an
    // episode number alone turns it to no. The German GoldenEye is not held either: unlike
    // match(), libraryHolds() has no answer for another version.
    auto held = record(u"GoldenEye (Englisch)"_s);
    EXPECT_TRUE(store->libraryHolds(*held));
    held->setEpisode(2);
    EXPECT_FALSE(store->libraryHolds(*held));
    EXPECT_FALSE(store->libraryHolds(*record(u"GoldenEye"_s)));
    EXPECT_FALSE(store->libraryHolds(*record(u"Unbekannt"_s)));

    // Loaded before wins over the library.
    auto loaded = record(u"Kalte Spur"_s);
    store->note({loaded.get()});
    // The film also lies in the library as Kalte Spur (2001).mkv, so the kind shows which source
    // is asked first.
    EXPECT_EQ(store->match(film(u"Kalte Spur"_s))->kind, Seen::Match::Kind::loaded);
}

TEST_F(SeenStoreTest, ScansAreHeldBackForFiveMinutesUnlessForced)
{
    std::atomic_int listed = 0;
    auto store = open();
    store->setLister([&listed](const QString &folder) {
        ++listed;
        return SeenStore::names(folder);
    });
    EXPECT_EQ(scan(*store, false), 1);
    EXPECT_EQ(scan(*store, false), 0);
    now += 300s;
    EXPECT_EQ(scan(*store, false), 0);
    now += 1s;
    EXPECT_EQ(scan(*store, false), 1);
    now += 200s;
    EXPECT_EQ(scan(*store, true), 1);
    EXPECT_EQ(scan(*store, true), 1);
    now += 200s; // counted from the forced scan
    EXPECT_EQ(scan(*store, false), 0);
    EXPECT_EQ(listed, 4);

    // No films folder chosen: no scan, and the next call tries again.
    auto fresh = open();
    app.use("{}");
    EXPECT_EQ(scan(*fresh, false), 0);
    app.use({{Setting::libraryMovies, movies}});
    EXPECT_EQ(scan(*fresh, false), 1);
}

TEST_F(SeenStoreTest, EachScanReplacesTheIndexAndOnlyAChangeNotifies)
{
    touch(movies + u"/Solaris (1972)/Solaris (1972).mp4"_s);
    auto store = open();
    QSignalSpy changed(store.get(), &SeenStore::libraryChanged);
    scan(*store, true);
    // The key is the title without the year: "Solaris (1972)" becomes solaris.
    ASSERT_EQ(store->library().keys(), QStringList{u"solaris"_s});
    scan(*store, true);
    EXPECT_EQ(changed.count(), 1); // the same index again redraws nothing

    // A folder that can no longer be listed gives an empty index.
    ASSERT_TRUE(QDir(movies).removeRecursively());
    scan(*store, true);
    EXPECT_TRUE(store->library().isEmpty());
    // The second signal belongs to the change from one film to none.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SeenStoreTest, ListsEveryVisibleEntryOneLevelDown)
{
    touch(movies + u"/A (2000)/A (2000).mp4"_s);
    touch(movies + u"/A (2000)/.A (2000).mp4.kleiner.mp4"_s);
    touch(movies + u"/A (2000)/Extras/B.mp4"_s);
    touch(movies + u"/.versteckt/C.mp4"_s);
    touch(movies + u"/lose.mp4"_s);
    SeenStore::Folders names = SeenStore::names(movies);
    // The order in which a directory gives its names is not fixed, so the inner lists are sorted
    // before comparing.
    for (QStringList &list : names)
        list.sort();
    // A hidden folder drops out at the top level, whereas a hidden file within a visible folder is
    // listed. Extras appears by its name only, without B.mp4, since listing goes one level down. A
    // loose file becomes a key with an empty list.
    EXPECT_EQ(names, (SeenStore::Folders{
                         {u"A (2000)"_s, {u".A (2000).mp4.kleiner.mp4"_s, u"A (2000).mp4"_s, u"Extras"_s}},
                         {u"lose.mp4"_s, {}},
                     }));
    EXPECT_TRUE(SeenStore::names(app.path(u"fehlt"_s)).isEmpty());
}

TEST_F(SeenStoreTest, AnEarlierScanNeverReplacesTheIndexOfALaterOne)
{
    // Both are shared with the lister by value, so a scan still running keeps them alive even if a
    // failed assertion ends the test early.
    auto release = std::make_shared<QSemaphore>();
    auto calls = std::make_shared<std::atomic_int>(0);
    auto store = open();
    store->setLister([release, calls](const QString &) {
        if (++*calls == 1) {
            release->acquire(); // the first scan lists the folder as it was before
            return SeenStore::Folders{{u"Alt (1990)"_s, {u"Alt (1990).mp4"_s}}};
        }
        return SeenStore::Folders{{u"Neu (2020)"_s, {u"Neu (2020).mp4"_s}}};
    });
    store->readLibrary(true);
    // The second scan may start only once the first is inside the lister. Otherwise it could
    // become call number 1 and the two would swap roles.
    ASSERT_TRUE(waitUntil([&] { return *calls == 1; }));
    store->readLibrary(true);
    // The count falls from two to one: the later scan is through while the earlier one still waits
    // at the semaphore.
    ASSERT_TRUE(waitUntil([&] { return store->pendingScans() == 1; }));
    EXPECT_EQ(store->library().keys(), QStringList{u"neu"_s});

    // Lets the older scan finish with Alt (1990). Its result arrives last and has to be dropped.
    release->release();
    waitForScans(*store);
    EXPECT_EQ(store->library().keys(), QStringList{u"neu"_s});
}

TEST_F(SeenStoreTest, ForgettingEmptiesTheMemoryButKeepsTheLibrary)
{
    touch(movies + u"/Solaris (1972)/Solaris (1972).mp4"_s);
    auto store = open();
    scan(*store, false);
    auto r = record(u"Metropolis"_s);
    store->note({r.get()});
    // Set up after note(), so it counts only what forgetAll() signals.
    QSignalSpy changed(store.get(), &SeenStore::entriesChanged);

    store->forgetAll();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store->match(film(u"Metropolis"_s)), std::nullopt);
    EXPECT_EQ(QJsonDocument::fromJson(readFile(file)).array(), QJsonArray());
    EXPECT_EQ(store->match(film(u"Solaris"_s))->kind, Seen::Match::Kind::library);

    store->forgetAll(); // already empty: no change to tell
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SeenStoreTest, AMemoryThatCannotBeReadIsKeptAsideBeforeTheFirstSave)
{
    const QByteArray good = R"({"channel":"ARD","date":"2020-01-01T00:00:00Z","key":"gut|","title":"Gut"})";
    // The keys are what can still be read. In the third case gut| survives and ohne| is dropped
    // for want of a date. That the rest was readable makes no difference to the copy: the whole
    // file is put aside.
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList keys; // read from it
    } cases[] = {
        {"not JSON", "[{\"key\": \"abgeschnit", {}},
        {"no array", R"({"key":"gut|"})", {}},
        {"one entry unreadable", "[" + good + R"(,{"key":"ohne|","title":"Ohne Datum","channel":""}])",
         {u"gut|"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Copies left by the case before would spoil the count of one below.
        for (const QString &name : asideFiles())
            QFile::remove(app.path(name));
        write(file, c.bytes);

        auto store = open();
        EXPECT_EQ(store->entries().keys(), c.keys);
        EXPECT_EQ(readFile(file), c.bytes); // reading changes nothing
        EXPECT_TRUE(asideFiles().isEmpty());

        auto r = record(u"Neu"_s);
        store->note({r.get()});
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        // The copy holds the damaged bytes unchanged, so nothing of the unreadable part is lost
        // when the store writes its own file.
        EXPECT_EQ(readFile(app.path(aside.first())), c.bytes);
        QStringList keys = c.keys + QStringList{u"neu|"_s};
        QStringList written;
        for (const auto &entry : Seen::decode(readFile(file)))
            written.append(entry.key);
        // This compares the order as well: gut| dates from 2020 and neu| from 2024, and the file
        // is sorted oldest first.
        EXPECT_EQ(written, keys);

        // Kept once: the next save writes over the store's own file.
        store->forgetAll();
        EXPECT_EQ(asideFiles().size(), 1);
    }

    // An empty file holds nothing worth keeping.
    for (const QString &name : asideFiles())
        QFile::remove(app.path(name));
    write(file, "");
    auto store = open();
    store->forgetAll();
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST(SeenStoreTestMode, StartsEmptyAndWritesBesideTheTestStore)
{
    TestContext app;
    app.testMode();
    const QString file = app.path(u"test.store.geladen.json"_s);
    EXPECT_EQ(app.context.memoryFile(), file);
    write(file, R"([{"channel":"ARD","date":"2020-01-01T00:00:00Z","key":"alt|","title":"Alt"}])");

    // In test mode opening the store deletes the memory file beside the test store instead of
    // reading it. Only the note() below creates it again.
    SeenStore store(app.context);
    EXPECT_EQ(store.path(), file);
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_FALSE(QFile::exists(file));

    auto r = record(u"Neu"_s);
    store.note({r.get()});
    const auto written = Seen::decode(readFile(file));
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().key, u"neu|"_s);
}

TEST(SeenStoreTestMode, DeletesOnlyBesideTheCheckedTestStore)
{
    // A store outside /tmp in APP_STORE, and a caller that never asked for the refusal: the
    // environment decides nothing, and test mode needs a store that passed its check.
    QTemporaryDir outside(u"/var/tmp/pelvanor-outside-XXXXXX"_s);
    if (!outside.isValid())
        GTEST_SKIP() << "no writable folder outside /tmp";
    ScopedEnv store("APP_STORE", QFile::encodeName(outside.filePath(u"x.store"_s)));
    const QString memory = outside.filePath(u"x.store.geladen.json"_s);
    write(memory, R"([{"channel":"ARD","date":"2020-01-01T00:00:00Z","key":"alt|","title":"Alt"}])");
    AppContext context;
    context.storeFile = outside.filePath(u"x.store"_s);
    EXPECT_FALSE(TestStore::check(context.storeFile).ok());
    SeenStore seen(context);
    EXPECT_TRUE(QFile::exists(memory));
    EXPECT_EQ(seen.entries().keys(), QStringList{u"alt|"_s});
}

TEST_F(SeenStoreTest, LeftoversOfInterruptedSavesAreRemovedAtStart)
{
    // Our saves' work files, and those of earlier versions (six random letters).
    const QStringList leftovers = {file + u".neu-aB3xY9"_s, file + u".neu-000000"_s, file + u".qWeRtZ"_s,
                                   file + u".abcDef"_s};
    // Names someone gave: words, digits, other forms; a link and a folder of that form.
    const QStringList kept = {file + u".backup"_s,     file + u".Backup"_s,      file + u".BACKUP"_s,
                              file + u".000000"_s,     file + u".aB3xY9"_s,      file + u".neu-aB3xY"_s,
                              file + u".unlesbar-20240301-101010"_s, file + u".toolong7"_s, file + u".short"_s,
                              file + u".ab-cd_"_s,     app.path(u"Anderes.json.qWeRtZ"_s)};
    for (const QString &path : leftovers + kept)
        write(path, "[]");
    const QString elsewhere = app.path(u"fremd.json"_s);
    write(elsewhere, "[]");
    ASSERT_TRUE(QFile::link(elsewhere, file + u".LiNkEd"_s));
    ASSERT_TRUE(QDir().mkpath(file + u".OrDnEr/drin"_s));
    auto store = open();
    for (const QString &path : leftovers)
        EXPECT_FALSE(QFile::exists(path)) << qPrintable(path);
    for (const QString &path : kept + QStringList{elsewhere, file + u".OrDnEr/drin"_s})
        EXPECT_TRUE(QFile::exists(path)) << qPrintable(path);
    EXPECT_TRUE(QFileInfo(file + u".LiNkEd"_s).isSymLink());

    // A save leaves nothing beside the file.
    const auto names = [&] {
        QStringList all = QDir(app.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        all.sort();
        return all;
    };
    QStringList expected = names() + QStringList{u"Pelvanor.store.geladen.json"_s};
    expected.sort();
    auto done = record(u"Eins"_s);
    store->note({done.get()});
    EXPECT_EQ(names(), expected);
}

TEST_F(SeenStoreTest, ASaveThatFailsIsToldOnceAndTriedAgainUntilItHolds)
{
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    app.context.storeFile = disk.filePath(u"Pelvanor.store"_s);
    const QString memory = app.context.memoryFile();
    auto store = open();
    store->setRetryPause(20ms);
    QSignalSpy told(store.get(), &SeenStore::saveNoticeChanged);
    const auto keysInFile = [&] {
        QFile f(memory);
        QStringList keys;
        if (f.open(QIODevice::ReadOnly)) {
            for (const Seen::Entry &e : Seen::decode(f.readAll()))
                keys.append(e.key);
        }
        keys.sort();
        return keys;
    };

    ASSERT_TRUE(disk.fill());
    auto first = record(u"Eins"_s);
    store->note({first.get()});
    ASSERT_EQ(told.count(), 1);
    ASSERT_TRUE(store->saveNotice());
    EXPECT_EQ(*store->saveNotice(),
              u"Pelvanor kann die Liste der geladenen Filme nicht schreiben: Auf dem Datenträger ist nicht genug "
              "Platz. Sie bleibt erhalten, solange Pelvanor läuft, und Pelvanor versucht es jede Minute noch einmal."_s);
    EXPECT_TRUE(store->unsaved());
    store->clearSaveNotice(); // the window showed it

    // Failing again, by a new entry or by the retries, tells nothing more.
    auto second = record(u"Zwei"_s);
    store->note({second.get()});
    spinFor(100);
    EXPECT_EQ(told.count(), 2); // the clearing only
    EXPECT_FALSE(store->saveNotice());
    EXPECT_EQ(keysInFile(), QStringList());

    // Room again: the next try writes everything the memory holds.
    disk.makeRoom();
    ASSERT_TRUE(waitUntil([&] { return !store->unsaved(); }));
    EXPECT_EQ(keysInFile(), (QStringList{u"eins|"_s, u"zwei|"_s}));
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"Pelvanor.store.geladen.json"_s});

    // A later failure is a new one, and told again.
    ASSERT_TRUE(disk.fill());
    auto third = record(u"Drei"_s);
    store->note({third.get()});
    EXPECT_EQ(told.count(), 3);
    EXPECT_TRUE(store->saveNotice());
    disk.makeRoom();
    ASSERT_TRUE(waitUntil([&] { return !store->unsaved(); }));
    EXPECT_EQ(keysInFile().size(), 3);
}
