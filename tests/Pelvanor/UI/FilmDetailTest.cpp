#include "Pelvanor/UI/FilmDetail.h"
#include "Pelvanor/UI/FilmDetailParts.h"
#include "Pelvanor/UI/FilmListParts.h"
#include "Pelvanor/UI/GridMarks.h"
#include "Pelvanor/UI/MainWindow.h"
#include "Pelvanor/UI/Sidebar.h"
#include "Pelvanor/UI/ViewTask.h"

#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/memory/SeenStore.h"
#include "PelvanorKit/InternetArchive.h"
#include "Platform/Keyring.h"

#include "PelvanorKit/Format.h"

#include "model/ModelFixture.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateSessionBus.h"
#include "support/ServiceTest.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

QByteArray png(QSize size = {34, 51})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// White text on black, the rest as given.
QPalette darkened(QPalette palette)
{
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        palette.setColor(role, Qt::white);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        palette.setColor(role, Qt::black);
    return palette;
}

Film film(const QString &id, const QString &title = u"Das Haus am Deich"_s)
{
    Film f;
    f.id = id;
    f.channel = u"ZDF"_s;
    f.topic = u"Filme"_s;
    f.title = title;
    f.duration = 5520;
    f.website = u"https://www.zdf.de/filme/"_s + id;
    f.video = u"https://media.example.org/"_s + id + u"_sd.mp4"_s;
    f.videoHD = u"https://media.example.org/"_s + id + u"_hd.mp4"_s;
    return f;
}

class FilmDetailTest : public ModelTest {
protected:
    void TearDown() override
    {
        detail.reset();
        ModelTest::TearDown();
    }

    AppModel &make(bool testMode = false)
    {
        ctx.context.endpoints = Endpoints::allAt(server.url());
        ctx.context.desktop.reveal = [this](const QString &path) { revealed << path; };
        AppModel &m = build(testMode);
        detail = std::make_unique<FilmDetail>(m);
        detail->setOpenUrl([this](const QUrl &url) { opened << url; });
        detail->resize(560, 700);
        detail->show();
        return m;
    }

    void showOne(AppModel &m, const Film &f)
    {
        listFilms({f});
        m.selection().setSelectedFilms({f.id});
    }

    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        QWidget *page = detail->filmPage();
        return page ? page->findChild<T *>(name) : nullptr;
    }
    QPushButton *button(const QString &name) const { return find<QPushButton>(name); }
    // The value of a row of the facts grid; nothing when the row is left out.
    std::optional<QString> fact(const QString &label) const
    {
        const QLabel *value = find<QLabel>(u"fact:"_s + label);
        return value ? std::optional(value->text()) : std::nullopt;
    }

    DownloadRecord *addRecord(const Film &f, const QString &state)
    {
        auto record = std::make_unique<DownloadRecord>(f.id, f.title, f.channel, f.topic, f.video, u"sd"_s,
                                                       downloadFolder() + u"/"_s + f.id + u".mp4"_s);
        record->setStateRaw(state);
        return store().insert(std::move(record));
    }

    FakeHttpServer server;
    std::unique_ptr<FilmDetail> detail;
    QStringList revealed;
    QList<QUrl> opened;
};

TEST_F(FilmDetailTest, PlaceholderCarriesThePagesHint)
{
    AppModel &m = make();
    EXPECT_EQ(detail->page(), FilmDetail::Page::none);
    EXPECT_EQ(detail->placeholder()->content().label, u"Keine Sendung ausgewählt"_s);
    EXPECT_EQ(detail->placeholder()->content().symbol, u"film"_s);
    EXPECT_EQ(detail->placeholder()->content().description, hint(SidebarItem::spielfilme));
    EXPECT_FALSE(hint(SidebarItem::spielfilme).isEmpty());
    m.browsing().setSidebar(std::nullopt);
    EXPECT_EQ(detail->placeholder()->content().description, QString());
}

TEST_F(FilmDetailTest, SeveralFilmsSumTheirRoundedMinutesAndLoadTogether)
{
    AppModel &m = make();
    QList<Film> films{film(u"a"_s), film(u"b"_s), film(u"c"_s), film(u"d"_s)};
    films[0].duration = 44 * 60 + 40;
    films[1].duration = 45 * 60 + 29;
    films[2].duration = 30;
    listFilms(films);
    m.selection().setSelectedFilms({u"c"_s, u"a"_s, u"b"_s});
    ASSERT_EQ(detail->page(), FilmDetail::Page::several);
    const EmptyContent::Content &c = detail->placeholder()->content();
    EXPECT_EQ(c.label, u"3 Sendungen ausgewählt"_s);
    EXPECT_EQ(c.symbol, u"square.stack"_s);
    // 45 + 45 + 1 minutes; the length's own full stop ends the sentence.
    EXPECT_EQ(c.description, u"Zusammen 1 Std. 31 Min. Sie laden der Reihe nach."_s);
    EXPECT_EQ(c.button, u"3 laden"_s);

    detail->placeholder()->button()->click();
    ASSERT_EQ(enqueued.size(), 3);
    EXPECT_EQ(enqueued[0].film.id, u"a"_s);
    EXPECT_EQ(enqueued[2].film.id, u"c"_s);
}

TEST_F(FilmDetailTest, PrimaryButtonFollowsTheDownloadRecord)
{
    writeSettings();
    AppModel &m = make();
    struct Case {
        const char *name;
        QStringList states; // records of the film, oldest first
        QString label;
        bool memoryNote;    // the memory knows the film in every case
    };
    const Case cases[] = {
        {"no record", {}, u"Laden (HD)"_s, true},
        {"finished", {u"done"_s}, u"Im Dateimanager zeigen"_s, false},
        {"loading", {u"loading"_s}, u"Lädt gerade"_s, false},
        {"waiting", {u"waiting"_s}, u"In der Warteschlange"_s, false},
        {"failed", {u"failed"_s}, u"Laden (HD)"_s, false},
        {"unknown state reads as failed", {u"paused"_s}, u"Laden (HD)"_s, false},
        {"cancelled only is no record", {u"cancelled"_s}, u"Laden (HD)"_s, true},
        {"newest that is not cancelled", {u"done"_s, u"cancelled"_s}, u"Im Dateimanager zeigen"_s, false},
        {"newest wins", {u"failed"_s, u"waiting"_s}, u"In der Warteschlange"_s, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const Film f = film(u"p"_s + QString::number(n), u"Film Nummer %1"_s.arg(n));
        // The memory knows a film of this title, loaded before under another id.
        Film twin = f;
        twin.id = f.id + u"-twin"_s;
        DownloadRecord *old = addRecord(twin, u"done"_s);
        old->setFinishedAt(QDateTime::currentDateTimeUtc());
        m.seen()->note({old});
        for (const QString &state : c.states)
            addRecord(f, state);
        showOne(m, f);
        ASSERT_TRUE(waitUntil([&] { return button(u"primary"_s) && button(u"primary"_s)->text() == c.label; }))
            << (button(u"primary"_s) ? button(u"primary"_s)->text().toStdString() : "no button");
        EXPECT_TRUE(button(u"primary"_s)->isEnabled());
        const QWidget *note = find(u"memory"_s);
        EXPECT_EQ(note != nullptr, c.memoryNote);
        if (note) {
            EXPECT_TRUE(note->findChildren<QLabel *>().last()->text().startsWith(u"Schon geladen am "_s));
        }
    }

    // What the buttons do.
    const Film done = film(u"x-done"_s);
    DownloadRecord *record = addRecord(done, u"done"_s);
    QDir().mkpath(downloadFolder());
    QFile file(record->filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    showOne(m, done);
    ASSERT_TRUE(waitUntil([&] { return button(u"primary"_s)->text() == u"Im Dateimanager zeigen"; }));
    button(u"primary"_s)->click();
    EXPECT_EQ(revealed, QStringList{record->filePath()});

    const Film queued = film(u"x-queued"_s);
    addRecord(queued, u"waiting"_s);
    showOne(m, queued);
    ASSERT_TRUE(waitUntil([&] { return button(u"primary"_s)->text() == u"In der Warteschlange"; }));
    button(u"primary"_s)->click();
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::downloads);

    const Film fresh = film(u"x-fresh"_s, u"Ganz neu"_s);
    m.browsing().setSidebar(SidebarItem::spielfilme); // films are listed on a category page
    showOne(m, fresh);
    button(u"primary"_s)->click();
    ASSERT_EQ(enqueued.size(), 1);
    EXPECT_EQ(enqueued[0].film.id, u"x-fresh"_s);
}

TEST_F(FilmDetailTest, QualityFollowsTheSettingAndPlaysThatLink)
{
    writeSettings({{Setting::downloadQuality, u"sd"_s}});
    AppModel &m = make();
    Film onlyHD = film(u"hd"_s);
    onlyHD.video.clear();
    showOne(m, onlyHD);
    EXPECT_EQ(button(u"primary"_s)->text(), u"Laden (HD)"_s);
    button(u"play"_s)->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(onlyHD.videoHD));
    EXPECT_EQ(button(u"play"_s)->toolTip(), u"Spielt den Film im Browser ab"_s);

    // Changed while shown; a value that names no quality wants HD.
    const Film both = film(u"both"_s);
    showOne(m, both);
    EXPECT_EQ(button(u"primary"_s)->text(), u"Laden (Standard)"_s);
    writeSettings({{Setting::downloadQuality, u"beste"_s}});
    ASSERT_TRUE(waitUntil([&] { return button(u"primary"_s)->text() == u"Laden (HD)"; }));

    Film none = film(u"none"_s);
    none.video.clear();
    none.videoHD.clear();
    showOne(m, none);
    EXPECT_EQ(button(u"primary"_s)->text(), u"Laden"_s);
    EXPECT_FALSE(button(u"primary"_s)->isEnabled());
    EXPECT_EQ(button(u"play"_s), nullptr);
    EXPECT_EQ(fact(u"Qualität"_s), QString());
}

TEST_F(FilmDetailTest, FactsGridShowsWhatIsKnown)
{
    AppModel &m = make();
    Film f = film(u"g"_s, u"Die Uhrmacherin von Graz - Spielfilm, Österreich 2019"_s);
    f.timestamp = 1'700'000'000;
    f.size = 1'500'000'000;
    f.subtitle = u"https://media.example.org/g.vtt"_s;
    f.duration = 29;
    showOne(m, f);
    EXPECT_EQ(fact(u"Thema"_s), u"Filme"_s);
    EXPECT_EQ(fact(u"Sender"_s), u"ZDF"_s);
    EXPECT_EQ(fact(u"Jahr"_s), u"2019"_s);
    EXPECT_EQ(fact(u"Gesendet"_s), Format::dayAndTime(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)));
    EXPECT_EQ(fact(u"Länge"_s), std::nullopt); // 29 s round to no minute
    EXPECT_EQ(fact(u"Qualität"_s), u"HD, Standard"_s);
    EXPECT_EQ(fact(u"Größe"_s), u"etwa "_s + Format::bytes(1'500'000'000));
    EXPECT_EQ(fact(u"Untertitel"_s), u"vorhanden"_s);
    EXPECT_EQ(fact(u"Originaltitel"_s), std::nullopt);
    EXPECT_EQ(fact(u"IMDb"_s), std::nullopt);
    EXPECT_EQ(fact(u"Filmdaten"_s), std::nullopt);
    EXPECT_EQ(find(u"description"_s), nullptr);

    // TMDb's facts arrive while the film is shown: its year wins, an original title like the
    // broadcast title is left out, its overview stands in for a missing description.
    TMDB::Info info;
    info.id = 3;
    info.title = u"Die Uhrmacherin von Graz"_s;
    info.original = f.title;
    info.year = 2018;
    info.imdb = u"tt7654321"_s;
    info.overview = u"Eine Uhrmacherin erbt eine Werkstatt."_s;
    m.facts()->set(info, f.id, std::nullopt);
    EXPECT_EQ(fact(u"Jahr"_s), u"2018"_s);
    EXPECT_EQ(fact(u"Originaltitel"_s), std::nullopt);
    EXPECT_EQ(fact(u"IMDb"_s), u"tt7654321"_s);
    EXPECT_EQ(fact(u"Filmdaten"_s), u"Plakat, Jahr und Nummer von TMDb"_s);
    ASSERT_NE(find<QLabel>(u"description"_s), nullptr);
    EXPECT_EQ(find<QLabel>(u"description"_s)->text(), info.overview);

    info.original = u"The Watchmaker"_s;
    m.facts()->set(info, f.id, std::nullopt);
    EXPECT_EQ(fact(u"Originaltitel"_s), u"The Watchmaker"_s);

    Film thirty = film(u"h"_s);
    thirty.duration = 30;
    // The media library's line of dots after a cut description ends its last line instead.
    thirty.description = u"Eigene Beschreibung, die der Dienst\n....."_s;
    showOne(m, thirty);
    EXPECT_EQ(fact(u"Länge"_s), u"1 Min."_s);
    EXPECT_EQ(fact(u"Größe"_s), std::nullopt);
    EXPECT_EQ(fact(u"Gesendet"_s), std::nullopt);
    EXPECT_EQ(find<QLabel>(u"description"_s)->text(), u"Eigene Beschreibung, die der Dienst …"_s);
}

TEST_F(FilmDetailTest, ArchiveFilmsCarryTheirPageAndTheRightsNote)
{
    AppModel &m = make();
    showOne(m, film(u"m"_s));
    EXPECT_EQ(button(u"website"_s)->text(), u"Mediathek-Seite"_s);
    EXPECT_EQ(find(u"rights"_s), nullptr);

    Film archive = film(u"ia"_s, u"Midnight on Harbor Street"_s);
    archive.channel = InternetArchive::channel;
    archive.website = u"https://archive.org/details/harbor"_s;
    showOne(m, archive);
    EXPECT_EQ(button(u"website"_s)->text(), u"Seite im Archiv"_s);
    ASSERT_NE(find(u"rights"_s), nullptr);
    EXPECT_TRUE(find(u"rights"_s)->findChildren<QLabel *>().last()->text().startsWith(
        u"Im Internet Archive laden Nutzer die Filme selbst hoch."_s));
    button(u"website"_s)->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(archive.website)});
}

TEST_F(FilmDetailTest, OnlyWebPagesAreOpened)
{
    AppModel &m = make();
    struct Case {
        QString website;
        bool offered;
    };
    const Case cases[] = {
        {u"https://www.ardmediathek.de/video/abc"_s, true},
        {u"HTTP://www.zdf.de/a"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"smb://nas/filme"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"ftp://example.org/film"_s, false},
        {u"mailto:redaktion@example.org"_s, false},
        {u"https://"_s, false},
        {u"keine Adresse"_s, false},
        {QString(), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.website.toStdString());
        Film f = film(u"w"_s + QString::number(++n));
        f.website = c.website;
        showOne(m, f);
        EXPECT_EQ(button(u"website"_s) != nullptr, c.offered);
        EXPECT_EQ(FilmDetail::webPage(c.website).has_value(), c.offered);
    }
}

TEST_F(FilmDetailTest, SeriesButtonWaitsWhileASeriesSearchRuns)
{
    AppModel &m = make();
    Film episode = film(u"s"_s, u"Kalte Spur (S02/E01)"_s);
    episode.topic = u"Kommissarin Brandt"_s;
    ASSERT_TRUE(episode.hasSeriesTopic());
    showOne(m, episode);
    QPushButton *series = button(u"series"_s);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->text(), u"Ganze Reihe laden …"_s);
    EXPECT_EQ(series->toolTip(), u"Alles laden, was ZDF unter „Kommissarin Brandt“ führt"_s);
    EXPECT_TRUE(series->isEnabled());

    series->click();
    ASSERT_TRUE(waitUntil([&] { return fake.series.size() == 1; }));
    ASSERT_TRUE(m.requests().seriesSearch().has_value());
    EXPECT_FALSE(button(u"series"_s)->isEnabled());
    fake.series[0]->respond(QList<Film>{});
    ASSERT_TRUE(waitUntil([&] { return !m.requests().seriesSearch(); }));
    EXPECT_TRUE(button(u"series"_s)->isEnabled());

    showOne(m, film(u"no-series"_s));
    EXPECT_EQ(button(u"series"_s), nullptr);
}

TEST_F(FilmDetailTest, TheActionsStayOnOneRowWhileTheyFitAndWrapOnlyWhenTheyMust)
{
    AppModel &m = make();
    Film episode = film(u"s"_s, u"Kalte Spur (S02/E01)"_s);
    episode.topic = u"Kommissarin Brandt"_s;
    episode.description = u"Eine Tierärztin kehrt nach Jahren in ihr Heimatdorf zurück."_s;
    showOne(m, episode);
    auto *actions = find<QWidget>(u"actions"_s);
    ASSERT_TRUE(actions);
    const QList<QPushButton *> buttons = actions->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 4); // load, whole series, the broadcaster's page, watch
    int row = 0;
    for (QPushButton *b : buttons)
        row += b->sizeHint().width();
    row += 8 * int(buttons.size() - 1);
    const auto rows = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        // A button below the bottom of the row so far starts a new one.
        int count = 0;
        int bottom = -1;
        for (QPushButton *b : buttons) {
            EXPECT_LE(b->geometry().right(), actions->width() - 1) << b->text().toStdString();
            if (b->geometry().top() > bottom)
                ++count;
            bottom = std::max(bottom, b->geometry().bottom());
        }
        return count;
    };
    const auto widen = [&](int actionsWidth) {
        detail->resize(detail->width() + actionsWidth - actions->width(), 700);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    };

    // The detail column of a window at its default size holds the row.
    detail->resize(MainWindow::defaultWidth - Sidebar::idealColumnWidth - MainWindow::contentIdealWidth, 700);
    ASSERT_LE(row, actions->width());
    EXPECT_EQ(rows(), 1);
    // Exactly as wide as the row: still one; a pixel less: the last button goes down.
    widen(row);
    EXPECT_EQ(rows(), 1);
    widen(row - 1);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(buttons.last()->geometry().left(), 0);
    // At the narrowest the page gets, the rows never run into the description.
    widen(0);
    EXPECT_GE(rows(), 2);
    EXPECT_GE(find<QWidget>(u"description"_s)->geometry().top(), actions->geometry().bottom());
}

TEST_F(FilmDetailTest, WithoutATokenACachedPosterIsFetchedWithoutWaiting)
{
    server.on(u"/t/p/w342/haus.png"_s, Reply::text(png(), 200, "image/png"));
    AppModel &m = make();
    m.facts()->setHasToken(false);
    detail->setFactsPause(1h);
    TMDB::Info info;
    info.title = u"Das Haus am Deich"_s;
    info.poster = u"/haus.png"_s;
    m.facts()->set(info, u"p"_s, std::nullopt);
    showOne(m, film(u"p"_s));
    EXPECT_EQ(find(u"poster"_s), nullptr); // no placeholder while it comes
    ASSERT_TRUE(waitUntil([&] { return find(u"poster"_s) != nullptr; }));
    EXPECT_EQ(find(u"poster"_s)->accessibleName(), u"Filmplakat von Das Haus am Deich"_s);
    EXPECT_EQ(find(u"poster"_s)->size(), QSize(120, 180));
    EXPECT_EQ(server.count(u"/3/search/movie"_s), 0);
}

TEST_F(FilmDetailTest, LatePosterOfAFilmNoLongerShownIsDropped)
{
    server.on(u"/t/p/w342/a.png"_s, Reply::text(png(), 200, "image/png"));
    AppModel &m = make();
    m.facts()->setHasToken(false);
    TMDB::Info info;
    info.title = u"A"_s;
    info.poster = u"/a.png"_s;
    m.facts()->set(info, u"a"_s, std::nullopt);
    listFilms({film(u"a"_s), film(u"b"_s)});
    m.selection().setSelectedFilms({u"a"_s});
    m.selection().setSelectedFilms({u"b"_s}); // before A's poster has come
    ASSERT_TRUE(waitUntil([&] { return m.facts()->image(u"/a.png"_s).has_value(); }));
    EXPECT_EQ(find<QLabel>(u"filmTitle"_s)->text(), film(u"b"_s).title);
    EXPECT_EQ(find(u"poster"_s), nullptr);

    // Shown again, the film finds its poster in the cache.
    m.selection().setSelectedFilms({u"a"_s});
    EXPECT_NE(find(u"poster"_s), nullptr);
    EXPECT_EQ(server.count(u"/t/p/w342/a.png"_s), 1);
}

TEST_F(FilmDetailTest, WithATokenTheLookUpWaitsAndMovingOnCancelsIt)
{
    PrivateSessionBus::instance();
    ASSERT_TRUE(Secrets::setTMDBToken(makeContext(), u"eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiIxMjM0NTY3ODkwIn0.sig"_s));
    server.on(u"/3/search/movie"_s, Reply::json(fixture("tmdb", "search-goldeneye.json")));
    server.on(u"/3/movie/710"_s, Reply::json(fixture("tmdb", "movie-710.json")));
    server.on(u"/t/p/w342/z0ljRnNxIO7CRBhLEO0DvLgAFPR.jpg"_s, Reply::text(png(), 200, "image/png"));
    AppModel &m = make();
    ASSERT_TRUE(m.facts()->hasToken());

    Film first = film(u"first"_s, u"Nachtzug nach Norden"_s);
    Film bond = film(u"bond"_s, u"GoldenEye"_s);
    bond.duration = 130 * 60;
    listFilms({first, bond});
    detail->setFactsPause(1h);
    m.selection().setSelectedFilms({first.id});
    const CancelToken waiting = detail->factsTask()->token();
    ASSERT_TRUE(detail->factsTask()->isRunning());

    detail->setFactsPause(1ms);
    m.selection().setSelectedFilms({bond.id});
    EXPECT_TRUE(waiting.isCancelled());
    ASSERT_TRUE(waitUntil([&] { return find(u"poster"_s) != nullptr; }));
    EXPECT_EQ(fact(u"IMDb"_s), u"tt0113189"_s);
    const QList<FakeHttpServer::Request> searches = server.requests(u"/3/search/movie"_s);
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches[0].queryValue(u"query"_s), u"GoldenEye"_s);
    EXPECT_FALSE(m.facts()->asked(first));

    (void)Keyring::remove(Secrets::service, Secrets::account);
}

TEST_F(FilmDetailTest, ThePageTakesANewPalette)
{
    AppModel &m = make();
    showOne(m, film(u"dark"_s));
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkened(before));
    const auto metaLightness = [&] {
        const QLabel *meta = find<QLabel>(u"meta"_s);
        return meta ? meta->palette().color(meta->foregroundRole()).lightness() : 0;
    };
    const bool followed = waitUntil([&] { return metaLightness() > 200; });
    QApplication::setPalette(before);
    EXPECT_TRUE(followed) << metaLightness();
}

TEST(PosterViewTest, FillsTheFrameWithoutStretching)
{
    // Three bands across a wide picture: filling 2:3 shows the middle one only.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::green);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            wide.setPixel(x, y, qRgb(255, 0, 0));
            wide.setPixel(x + 200, y, qRgb(0, 0, 255));
        }
    }
    PosterView poster(wide, u"Breit"_s);
    const QImage shot = poster.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(120, 180));
    EXPECT_EQ(QColor(shot.pixel(8, 90)), QColor(Qt::green));
    EXPECT_EQ(QColor(shot.pixel(112, 90)), QColor(Qt::green));
    EXPECT_EQ(QColor(shot.pixel(60, 90)), QColor(Qt::green));
    // The corners are rounded off.
    EXPECT_NE(QColor(shot.pixel(0, 0)), QColor(Qt::green));
}

} // namespace
namespace {

TEST_F(FilmDetailTest, TheFilmPageMarksItsLayoutProbes)
{
    AppModel &m = make();
    TMDB::Info info;
    info.title = u"Midnight"_s;
    info.poster = u"/m.png"_s;
    QImage picture(20, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    Film archive = film(u"ia"_s, u"Midnight on Harbor Street"_s);
    archive.channel = InternetArchive::channel;
    archive.description = u"A night clerk finds a suitcase."_s;
    m.facts()->set(info, archive.id, picture);
    showOne(m, archive);
    const auto marked = [this](GridMark::Kind kind, const QString &name) -> QWidget * {
        for (QWidget *w : detail->findChildren<QWidget *>()) {
            const auto mark = GridMark::of(w);
            if (mark && mark->kind == kind && mark->name == name && mark->area == u"film"_s && w->isVisible())
                return w;
        }
        return nullptr;
    };
    QWidget *area = marked(GridMark::Kind::area, u"film"_s);
    ASSERT_TRUE(area);
    EXPECT_EQ(GridMark::of(area)->inset, 20);
    for (const char *name : {"poster", "title", "actions", "description", "facts", "rights"}) {
        QWidget *probe = marked(GridMark::Kind::probe, QString::fromLatin1(name));
        ASSERT_TRUE(probe) << name;
        EXPECT_EQ(GridMark::of(probe)->edge, u"lead"_s);
        EXPECT_EQ(probe->mapTo(area, QPoint(0, 0)).x(), 20) << name; // every block starts at the column's padding
    }
    detail.reset();
}

TEST(EmptyContentTest, TextsTakeTheHeightTheyNeedAtTheirWidth)
{
    EmptyContent empty;
    empty.resize(586, 700);
    empty.show();
    const QString longer = u"Alles, was die Sender unter Film, Spielfilm, Fernsehfilm oder Kino führen, ab 60 "
                           u"Minuten. Die Suche findet auch Filme unter eigenem Thema."_s;
    empty.setContent({u"film"_s, false, u"Keine Sendung ausgewählt"_s, longer, {}, false});
    const int lines = QFontMetrics(empty.descriptionWidget()->font()).lineSpacing();
    EXPECT_GE(empty.descriptionWidget()->height(), 2 * lines);
    // A shorter text after a longer one takes one line again, with nothing left below it.
    empty.setContent({u"square.stack"_s, false, u"3 Sendungen ausgewählt"_s, u"Zusammen 1 Std."_s, u"3 laden"_s, true});
    EXPECT_LT(empty.descriptionWidget()->height(), 2 * lines);
    EXPECT_FALSE(empty.button()->isHidden());
}

TEST(EmptyContentTest, QuietTextsFollowAPaletteChange)
{
    const QPalette before = QApplication::palette();
    QWidget column; // the list's column stands on the base colour
    column.setBackgroundRole(QPalette::Base);
    auto *empty = new EmptyContent(&column);
    column.resize(500, 600);
    empty->resize(500, 600);
    column.show();
    empty->setContent({u"film"_s, false, u"Keine Sendung ausgewählt"_s, u"Die ganze Liste"_s, {}, false});

    QApplication::setPalette(darkened(before));
    QCoreApplication::processEvents();
    const QLabel *description = empty->descriptionWidget();
    const QColor text = description->palette().color(description->foregroundRole());
    QApplication::setPalette(before);
    EXPECT_GT(text.lightness(), 200) << text.name(QColor::HexArgb).toStdString();
    EXPECT_LT(text.alphaF(), 1.0);
}

} // namespace
