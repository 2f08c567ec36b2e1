// Kills a process that tags or files a finished download at random moments, and checks after each
// kill that a restart finds the record and the file in agreement: the film lies whole where the
// record says, once, and no work file is left behind. Also a tagging killed half way through its
// work copy, which the engine's start-up clears.
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/media/Tagger.h"
#include "Pelvanor/store/StoreContainer.h"
#include "store/TestContext.h"

#include "Platform/Files.h"
#include "Platform/Media.h"
#include "Platform/Process.h"
#include "Platform/StreamTool.h"

#include "store/TestContext.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"
#include "support/Wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int rounds = 20;

// The child, with no keyring and no desktop to reach, and quiet about that.
ChildRun runChild(const QStringList &arguments, std::optional<qint64> delayNs)
{
    QProcessEnvironment environment = withoutSessionBus();
    environment.insert(u"QT_LOGGING_RULES"_s, u"default.warning=false"_s);
    return test::runChild(QStringLiteral(ENGINE_CHILD), arguments, delayNs, environment);
}

// Every name in the folder and below it that is no film file, hidden ones included.
QStringList debrisIn(const QString &folder)
{
    QStringList debris;
    QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            debris += debrisIn(entry.filePath());
        else if (entry.fileName().startsWith(u'.') || !Sorter::extensions.contains(entry.suffix().toLower()))
            debris.append(entry.filePath());
    }
    return debris;
}

// One finished download on a store of its own, its file in the download folder and a library on the
// same or (where there is one) another file system.
class Scene {
public:
    Scene(const QString &library, SettingList settingsExtra)
        : m_library(library)
    {
        context.settingsPath = m_dir.filePath(u"settings.json"_s);
        context.storeFile = m_dir.filePath(u"Pelvanor.store"_s);
        context.endpoints = Endpoints::allAt(QUrl(u"http://127.0.0.1:9/"_s));
        QJsonObject settings = settingsObject({{Setting::downloadFolder, downloads()}, {Setting::libraryMovies, m_library}});
        const QJsonObject extra = settingsObject(settingsExtra);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            settings.insert(it.key(), it.value());
        writeFile(context.settingsPath, QJsonDocument(settings).toJson());
    }

    QString downloads() const { return m_dir.filePath(u"downloads"_s); }
    QString source() const { return downloads() + u"/Film.mp4"_s; }
    QStringList arguments(const QString &work) const { return {work, context.settingsPath, context.storeFile}; }

    // A fresh store and folders with the record and its file `original`.
    bool reset(const QString &original)
    {
        QFile::remove(context.storeFile);
        QFile::remove(context.storeFile + u"-wal"_s);
        QFile::remove(context.storeFile + u"-shm"_s);
        QFile::remove(context.storeFile + u".ablage.json"_s);
        QDir(downloads()).removeRecursively();
        QDir(m_library).removeRecursively();
        if (!QDir().mkpath(downloads()) || !QDir().mkpath(m_library) || !QFile::copy(original, source()))
            return false;
        auto container = StoreContainer::open(context.storeFile);
        if (!container)
            return false;
        DownloadRecord::Values v;
        v.uuid = QUuid::createUuid();
        v.filmID = u"film"_s;
        v.title = u"Film"_s;
        v.channel = u"ARD"_s;
        v.filePath = source();
        v.stateRaw = rawValue(DownloadState::done);
        v.bytes = QFileInfo(source()).size();
        v.createdAt = QDateTime::currentDateTimeUtc();
        // Filed with year and number, under a name the plain adoption does not look for.
        v.filmYear = 1999;
        v.imdb = u"tt0000001"_s;
        (*container)->mainContext()->insert(std::make_unique<DownloadRecord>(v));
        return (*container)->mainContext()->save().ok();
    }

    // Starts the program again on the store, as after the kill, and lets its start-up work end.
    struct Restarted {
        std::unique_ptr<StoreContainer> store;
        std::unique_ptr<DownloadManager> engine;
        DownloadRecord *record = nullptr;
    };
    Restarted restart() const
    {
        Restarted r;
        auto container = StoreContainer::open(context.storeFile);
        EXPECT_TRUE(container.ok());
        if (!container)
            return r;
        r.store = std::move(*container);
        r.engine = std::make_unique<DownloadManager>(context, r.store->mainContext());
        EXPECT_TRUE(waitUntil([&] { return !Files::exists(context.storeFile + u".ablage.json"_s); }));
        QCoreApplication::processEvents();
        r.engine->resumeAfterLaunch();
        r.record = r.store->mainContext()->fetch().value(0);
        return r;
    }

    AppContext context;

private:
    QTemporaryDir m_dir{u"/tmp/pelvanor-crash-XXXXXX"_s};
    QString m_library;
};

// Runs `work` in the child once to its end, then `rounds` times killed at random moments; after each
// kill, `check` looks at the restarted program.
void killAtRandomMoments(Scene &scene, const QString &original, const QString &work,
                         const std::function<void(Scene::Restarted &)> &check,
                         const std::function<void()> &beforeRestart = {})
{
    ASSERT_TRUE(scene.reset(original));
    const ChildRun calibration = runChild(scene.arguments(work), std::nullopt);
    ASSERT_TRUE(calibration.done);

    QRandomGenerator random = QRandomGenerator::securelySeeded();
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(scene.reset(original));
        const qint64 delay = qint64(random.bounded(double(calibration.workNs) * 1.2));
        const ChildRun run = runChild(scene.arguments(work), delay);
        SCOPED_TRACE(testing::Message() << "round " << round << ", killed after " << delay / 1000 << " µs"
                                        << (run.done ? " (had ended)" : ""));
        if (beforeRestart)
            beforeRestart();
        Scene::Restarted restarted = scene.restart();
        ASSERT_TRUE(restarted.record);
        check(restarted);
    }
}

} // namespace

TEST(AfterDownloadCrash, KilledWhileTaggingTheRecordAndTheFilmAgree)
{
    QTemporaryDir library;
    Scene scene(library.path(), {{Setting::downloadWriteTags, true}});
    TestMedia::FilmOptions options;
    options.width = 640;
    options.height = 360;
    const QString original = TestMedia::film(options);
    const QByteArray whole = readFile(original);
    const std::optional<Media::Asset> before = Media::open(original);
    ASSERT_TRUE(before && before->seconds);

    killAtRandomMoments(scene, original, u"tag"_s, [&](Scene::Restarted &r) {
        // The film where the record says: as it was, or tagged whole.
        EXPECT_EQ(r.record->filePath(), scene.source());
        const std::optional<Media::Asset> now = Media::open(scene.source());
        ASSERT_TRUE(now && now->seconds);
        EXPECT_NEAR(*now->seconds, *before->seconds, 0.05);
        EXPECT_EQ(now->tracks.size(), before->tracks.size());
        if (r.record->tagged()) {
            EXPECT_NE(readFile(scene.source()), whole);
            EXPECT_EQ(r.record->bytes(), QFileInfo(scene.source()).size());
        }
        EXPECT_EQ(debrisIn(scene.downloads()), QStringList());
    });
}

TEST(AfterDownloadCrash, KilledWhileFilingTheRecordAndTheFilmAgree)
{
    TwoVolumes volumes;
    // Across file systems the film is copied, which leaves room for a kill in the middle.
    const QString library = volumes.apart() ? volumes.there.path() : volumes.here.path() + u"/library"_s;
    Scene scene(library, {});
    QByteArray data(16 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(17).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    const QString original = volumes.here.path() + u"/original.mp4"_s;
    ASSERT_TRUE(writeFile(original, data));
    const QString target = library + u"/Film (1999) [imdbid-tt0000001]/Film (1999) [imdbid-tt0000001].mp4"_s;

    killAtRandomMoments(scene, original, u"file"_s, [&](Scene::Restarted &r) {
        // Once, whole, where the record says.
        const QString elsewhere = r.record->filed() ? scene.source() : target;
        EXPECT_EQ(r.record->filePath(), r.record->filed() ? target : scene.source());
        EXPECT_EQ(readFile(r.record->filePath()), data);
        EXPECT_FALSE(Files::exists(elsewhere)) << "the film stands twice";
        EXPECT_EQ(debrisIn(scene.downloads()) + debrisIn(library), QStringList());

        // Filing again ends with the film in the library and nothing else.
        if (!r.record->filed()) {
            r.engine->filing().file(r.engine->filing().filingOffer({r.record}).plans);
            ASSERT_TRUE(waitUntil([&] { return r.record->filed(); }));
            EXPECT_EQ(r.record->filePath(), target);
            EXPECT_EQ(readFile(target), data);
            EXPECT_FALSE(Files::exists(scene.source()));
        }
    });
}

TEST(AfterDownloadCrash, KilledWhileSortingWithARewriteTheNextStartOnAnyStoreLeavesNoWorkFile)
{
    ASSERT_TRUE(StreamTool::path()) << "the rewrite needs ffmpeg";
    QTemporaryDir library;
    Scene scene(library.path(), {});
    TestMedia::FilmOptions options;
    options.seconds = 20;
    const QString original = TestMedia::film(options);
    const QByteArray whole = readFile(original);
    const QString target = library.path() + u"/Film (1999)/Film (1999).mp4"_s;

    // Started again, once the killed run's ffmpeg is gone too, on another store over the same
    // library, which holds no journal of the run.
    const auto anotherStore = [&] {
        EXPECT_TRUE(waitUntil([&] { return Process::holders(Sorter::retagFile(target)).isEmpty(); }));
        QFile::remove(scene.context.storeFile + u".ablage.json"_s);
    };
    killAtRandomMoments(
        scene, original, u"sort"_s,
        [&](Scene::Restarted &) {
            // The film is not lost: at its source as it was, or rewritten whole in the library.
            if (!Files::exists(target))
                EXPECT_EQ(readFile(scene.source()), whole);
            else
                EXPECT_NEAR(Media::open(target).value_or(Media::Asset{}).seconds.value_or(0), 20, 0.5);
            // The start-up clean-up of the library runs off the GUI thread.
            const auto debris = [&] { return debrisIn(scene.downloads()) + debrisIn(library.path()); };
            waitUntil([&] { return debris().isEmpty(); }, 2000);
            EXPECT_EQ(debris().join(u", "_s).toStdString(), "");
        },
        anotherStore);
}

TEST(AfterDownloadCrash, TaggerKilledDuringTheWorkCopyLeavesTheFilmWholeAndStartUpClearsTheRest)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"downloads"_s);
    const QString film = folder + u"/Film.mp4"_s;
    TestMedia::FilmOptions o;
    o.seconds = 4;
    ASSERT_TRUE(TestMedia::copyFilm(film, o));
    const QByteArray whole = readFile(film);

    QProcess probeProcess;
    probeProcess.start(QStringLiteral(TAGGER_PROBE), {film});
    ASSERT_TRUE(probeProcess.waitForStarted());
    QByteArray said;
    for (QDeadlineTimer deadline(60'000); !said.contains("copying") && !deadline.hasExpired();) {
        if (probeProcess.waitForReadyRead(1000))
            said += probeProcess.readAllStandardOutput();
        ASSERT_EQ(probeProcess.state(), QProcess::Running);
    }
    ASSERT_TRUE(said.contains("copying"));
    const QString work = Tagger::workFile(film);
    EXPECT_EQ(QFileInfo(work).size(), 4096); // half way
    probeProcess.kill();
    ASSERT_TRUE(probeProcess.waitForFinished());

    EXPECT_EQ(readFile(film), whole);
    ASSERT_TRUE(QFile::exists(work));

    TestContext app;
    app.use({{Setting::downloadFolder, folder}});
    auto store = StoreContainer::open(dir.filePath(u"Pelvanor.store"_s));
    ASSERT_TRUE(store.ok());
    DownloadManager engine(app.context, (*store)->mainContext());
    engine.resumeAfterLaunch();
    EXPECT_FALSE(QFile::exists(work));
    EXPECT_EQ(readFile(film), whole);
}
