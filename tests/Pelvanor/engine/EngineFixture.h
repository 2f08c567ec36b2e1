#pragma once

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/store/StoreContainer.h"
#include "Platform/Files.h"
#include "Platform/Keyring.h"
#include "Platform/Media.h"
#include "store/TestContext.h"

#include "support/FakeHttpServer.h"
#include "support/PrivateSessionBus.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelvanor::test {

// The engine outside test mode on a store of its own, with the download folder and both library
// folders in a fresh temporary folder, every web service at a fake server, and a private keyring
// without a TMDb token.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrivateSessionBus::instance();
        ASSERT_TRUE(Keyring::remove(Secrets::service, Secrets::account).ok());
        app.context.endpoints = Endpoints::allAt(server.url());
        configure({});
        // The library's folders are there, as a mounted drive's are: filing makes only what lies below.
        ASSERT_TRUE(QDir().mkpath(movies()) && QDir().mkpath(series()));
        auto container = StoreContainer::open(app.context.storeFile);
        ASSERT_TRUE(container.ok());
        store = std::move(*container);
        makeEngine();
    }
    void TearDown() override
    {
        engine.reset();
        (void)Keyring::remove(Secrets::service, Secrets::account);
    }

    // A new engine on the same store, as after a restart; its start-up adoption has run when this
    // returns (unless a killed run left moves to settle, which takes longer).
    void makeEngine()
    {
        engine.reset();
        engine = std::make_unique<DownloadManager>(app.context, store->mainContext(), collaborators);
        QCoreApplication::processEvents();
    }

    // The settings: the test's folders, with `more` added or put in their place.
    void configure(SettingList more)
    {
        QJsonObject settings = settingsObject(
            {{Setting::downloadFolder, downloads()}, {Setting::libraryMovies, movies()}, {Setting::librarySeries, series()}});
        const QJsonObject extra = settingsObject(more);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            settings.insert(it.key(), it.value());
        app.use(QJsonDocument(settings).toJson(QJsonDocument::Compact));
    }

    void storeToken(const QString &token = QStringLiteral("aaaaaaaaaa.bbbbbbbbbb.cccccccccc"))
    {
        ASSERT_TRUE(Secrets::setTMDBToken(app.context, token));
    }

    QString downloads() const { return dir.filePath(QStringLiteral("downloads")); }
    QString movies() const { return dir.filePath(QStringLiteral("Filme")); }
    QString series() const { return dir.filePath(QStringLiteral("Serien")); }

    // A finished download of `title` whose file `name` in the download folder holds `data`.
    DownloadRecord *finished(const QString &title, const QString &name, const QByteArray &data = "film")
    {
        EXPECT_TRUE(writeFile(downloads() + u'/' + name, data));
        return insert(title, downloads() + u'/' + name, data.size());
    }
    // The same with a short real film (copied from the shared fixture).
    DownloadRecord *finishedFilm(const QString &title, const QString &name, const TestMedia::FilmOptions &options = {})
    {
        const QString path = downloads() + u'/' + name;
        EXPECT_TRUE(TestMedia::copyFilm(path, options));
        return insert(title, path, QFileInfo(path).size());
    }
    DownloadRecord *insert(const QString &title, const QString &path, qint64 bytes)
    {
        DownloadRecord::Values v;
        v.uuid = QUuid::createUuid();
        v.filmID = v.uuid.toString();
        v.title = title;
        v.channel = QStringLiteral("ARD");
        v.topic = QStringLiteral("Spielfilm");
        v.filePath = path;
        v.stateRaw = rawValue(DownloadState::done);
        v.bytes = bytes;
        // Apart by a millisecond each, so the queue order is the order of insertion.
        v.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + ++m_inserted, Qt::UTC);
        v.finishedAt = v.createdAt;
        DownloadRecord *r = store->mainContext()->insert(std::make_unique<DownloadRecord>(v));
        EXPECT_TRUE(store->mainContext()->save().ok());
        return r;
    }

    // The film's title item, empty when it has none.
    static QString titleIn(const QString &path)
    {
        const auto items = Media::items(path);
        if (!items)
            return QString();
        for (const Media::Item &item : *items) {
            if (item.key == QStringLiteral("\u00A9nam"))
                return item.text;
        }
        return QString();
    }

    TestContext app;
    FakeHttpServer server;
    QTemporaryDir dir;
    std::unique_ptr<StoreContainer> store;
    DownloadManager::Collaborators collaborators; // what makeEngine() gives the engine
    std::unique_ptr<DownloadManager> engine;

private:
    int m_inserted = 0;
};

} // namespace pelvanor::test
