#include "Pelvanor/UI/FilmDataSettings.h"

#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/store/TestContext.h"

#include "Platform/Keyring.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateSessionBus.h"
#include "support/Wait.h"

#include <condition_variable>
#include <mutex>

#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

const QString token = u"eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiIxMjM0NTY3ODkwYWJjIn0.Sfl-Kx_wR4nQ8"_s;
const QString checkPath = u"/3/authentication"_s;

// Holds the server's answer back until the test lets it go.
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class FilmDataSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrivateSessionBus::instance();
        ASSERT_TRUE(Keyring::remove(Secrets::service, Secrets::account).ok());
        app.context.endpoints = Endpoints::allAt(server.url());
    }
    void TearDown() override
    {
        gate.open();
        (void)Keyring::remove(Secrets::service, Secrets::account);
    }

    void make()
    {
        facts = std::make_unique<FilmFacts>(app.context);
        page = std::make_unique<FilmDataSettings>(app.context, facts.get());
        page->setOpenURL([this](const QUrl &url) { opened.append(url); });
        page->show();
    }

    static std::optional<QByteArray> keyring()
    {
        const auto item = Keyring::read(Secrets::service, Secrets::account);
        return item ? *item : std::nullopt;
    }

    QLineEdit *field() const { return page->findChild<QLineEdit *>(); }
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    bool entering() const { return field()->isVisibleTo(page.get()) && !button(u"Entfernen"_s)->isVisibleTo(page.get()); }
    bool storedForm() const { return !field()->isVisibleTo(page.get()) && button(u"Entfernen"_s)->isVisibleTo(page.get()); }

    // Types the text and presses Return; gives whether a check ran to its end.
    bool submit(const QString &text)
    {
        field()->setText(text);
        QSignalSpy checked(page.get(), &FilmDataSettings::checked);
        Q_EMIT field()->returnPressed();
        if (!page->checking())
            return false;
        return checked.wait(10'000);
    }

    FakeHttpServer server;
    TestContext app;
    Gate gate;
    std::unique_ptr<FilmFacts> facts;
    std::unique_ptr<FilmDataSettings> page;
    QList<QUrl> opened;
};

} // namespace

TEST_F(FilmDataSettingsTest, BlankOrMalformedTokensAreRefusedBeforeAnyRequest)
{
    make();
    EXPECT_TRUE(entering());
    EXPECT_FALSE(button(u"Sichern"_s)->isEnabled());
    field()->setText(u" \n\t"_s);
    EXPECT_FALSE(button(u"Sichern"_s)->isEnabled());
    EXPECT_EQ(field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field()->placeholderText(), u"API Read Access Token"_s);

    const QString malformed =
        u"Das sieht nicht nach dem langen „API Read Access Token“ aus. Der kurze „API Key“ passt hier nicht."_s;
    for (const QString &text : {u""_s, u"   "_s,
                                u"0123456789abcdef0123456789abcdef"_s,              // the short API key
                                u"eyJhbGciOiJIUzI1NiJ9.kurz.Sfl-Kx_wR4nQ8abc"_s,     // one run under 10
                                u"eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiIxMjM0NTY3.Sfl+Kx/wR4nQ8"_s, // other characters
                                u"eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiIxMjM0NTY3"_s}) {   // two runs
        EXPECT_FALSE(submit(text)) << text.toStdString();
        EXPECT_EQ(page->note(), malformed) << text.toStdString();
        EXPECT_EQ(page->typed(), text); // kept for mending
    }
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_EQ(keyring(), std::nullopt);
    EXPECT_FALSE(facts->hasToken());
}

TEST_F(FilmDataSettingsTest, AnAcceptedTokenIsStoredTrimmedAndLeavesThePage)
{
    server.on(checkPath, FakeHttpServer::Reply::json(R"({"success":true,"status_code":1})"));
    make();
    QSignalSpy flag(facts.get(), &FilmFacts::hasTokenChanged);
    ASSERT_TRUE(submit(u"  "_s + token + u" \n"_s));
    EXPECT_EQ(server.last().header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(keyring(), token.toUtf8());
    EXPECT_TRUE(facts->hasToken());
    EXPECT_EQ(flag.count(), 1);
    EXPECT_EQ(page->typed(), QString());
    EXPECT_EQ(page->note(), u"TMDb nimmt das Token an."_s);
    EXPECT_TRUE(storedForm());
    EXPECT_FALSE(page->findChild<QProgressBar *>()->isVisibleTo(page.get()));
}

TEST_F(FilmDataSettingsTest, TheAnswerDecidesWhatIsStored)
{
    struct Case {
        const char *name;
        std::optional<FakeHttpServer::Reply> reply; // none: nobody listens
        bool stored;
        QString note;
    } cases[] = {
        {"refused", FakeHttpServer::Reply::json(R"({"status_code":7,"success":false})", 401), false,
         u"TMDb lehnt dieses Token ab. Bitte noch einmal von der API-Seite kopieren."_s},
        {"forbidden", FakeHttpServer::Reply::json(R"({"status_code":3,"success":false})", 403), false,
         u"TMDb lehnt dieses Token ab. Bitte noch einmal von der API-Seite kopieren."_s},
        {"server error", FakeHttpServer::Reply::text("Internal error", 500), true,
         u"Gesichert. TMDb ist gerade nicht erreichbar, die Prüfung steht noch aus."_s},
        {"unreachable", std::nullopt, true,
         u"Gesichert. TMDb ist gerade nicht erreichbar, die Prüfung steht noch aus."_s},
    };
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    for (const Case &c : cases) {
        ASSERT_TRUE(Keyring::remove(Secrets::service, Secrets::account).ok());
        if (c.reply)
            server.on(checkPath, *c.reply);
        app.context.endpoints =
            c.reply ? Endpoints::allAt(server.url()) : Endpoints::allAt(QUrl(u"http://127.0.0.1:%1"_s.arg(closedPort)));
        make();
        ASSERT_TRUE(submit(token)) << c.name;
        EXPECT_EQ(page->note(), c.note) << c.name;
        EXPECT_EQ(keyring(), c.stored ? std::optional(token.toUtf8()) : std::nullopt) << c.name;
        EXPECT_EQ(facts->hasToken(), c.stored) << c.name;
        EXPECT_EQ(storedForm(), c.stored) << c.name;
        EXPECT_EQ(page->typed(), c.stored ? QString() : token) << c.name;
    }
}

TEST_F(FilmDataSettingsTest, NothingStartsAnotherCheckWhileOneRuns)
{
    server.on(checkPath, [this](const FakeHttpServer::Request &) {
        gate.wait();
        return FakeHttpServer::Reply::json(R"({"status_code":7,"success":false})", 401);
    });
    make();
    field()->setText(token);
    button(u"Sichern"_s)->click();
    ASSERT_TRUE(page->checking());
    EXPECT_TRUE(page->findChild<QProgressBar *>()->isVisibleTo(page.get()));
    EXPECT_FALSE(button(u"Sichern"_s)->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return server.count(checkPath) == 1; }));

    // Return with a text that save() would refuse at once: nothing happens at all.
    field()->setText(u"kurz"_s);
    Q_EMIT field()->returnPressed();
    EXPECT_EQ(page->note(), QString());
    EXPECT_TRUE(page->checking());
    EXPECT_FALSE(button(u"Sichern"_s)->isEnabled());

    QSignalSpy checked(page.get(), &FilmDataSettings::checked);
    gate.open();
    ASSERT_TRUE(checked.wait(10'000));
    EXPECT_FALSE(page->checking());
    EXPECT_EQ(server.count(checkPath), 1);
    EXPECT_EQ(page->note(), u"TMDb lehnt dieses Token ab. Bitte noch einmal von der API-Seite kopieren."_s);
}

TEST_F(FilmDataSettingsTest, TheCheckStoresTheTokenEvenWhenThePageClosedMeanwhile)
{
    server.on(checkPath, [this](const FakeHttpServer::Request &) {
        gate.wait();
        return FakeHttpServer::Reply::json(R"({"success":true})");
    });
    make();
    field()->setText(token);
    button(u"Sichern"_s)->click();
    ASSERT_TRUE(waitUntil([this] { return server.count(checkPath) == 1; }));
    page.reset();
    gate.open();
    ASSERT_TRUE(waitUntil([this] { return facts->hasToken(); }));
    EXPECT_EQ(keyring(), token.toUtf8());
}

TEST_F(FilmDataSettingsTest, InTestModeTheKeyringTakesNothingAndKeepsTheUsersToken)
{
    ASSERT_TRUE(Keyring::store(Secrets::service, Secrets::account, "users.own.token", u"t"_s).ok());
    server.on(checkPath, FakeHttpServer::Reply::json(R"({"success":true})"));
    app.testMode();
    make();
    ASSERT_TRUE(submit(token));
    EXPECT_EQ(page->note(), u"Der Schlüsselbund hat das Token nicht angenommen."_s);
    EXPECT_FALSE(facts->hasToken());
    EXPECT_EQ(page->typed(), token);

    // Removal leaves the keyring alone in test mode, yet forgets the token on the page.
    facts->setHasToken(true);
    ASSERT_TRUE(storedForm());
    button(u"Entfernen"_s)->click();
    EXPECT_FALSE(facts->hasToken());
    EXPECT_TRUE(entering());
    EXPECT_EQ(page->note(), QString());
    EXPECT_EQ(keyring(), QByteArray("users.own.token"));
}

TEST_F(FilmDataSettingsTest, RemovingDeletesTheItemAndShowsTheEntryFormAgain)
{
    ASSERT_TRUE(Secrets::setTMDBToken(app.context, token));
    make();
    ASSERT_TRUE(facts->hasToken()); // noted at start from the keyring
    ASSERT_TRUE(storedForm());
    button(u"Entfernen"_s)->click();
    EXPECT_EQ(keyring(), std::nullopt);
    EXPECT_EQ(Secrets::tmdbToken(app.context), std::nullopt);
    EXPECT_FALSE(facts->hasToken());
    EXPECT_TRUE(entering());
    EXPECT_EQ(page->note(), QString());
}

TEST_F(FilmDataSettingsTest, ClosingTheWindowForgetsWhatWasTyped)
{
    make();
    EXPECT_FALSE(submit(u"kurz"_s));
    ASSERT_FALSE(page->note().isEmpty());
    page->close();
    EXPECT_EQ(page->typed(), QString());
    EXPECT_EQ(page->note(), QString());
}

TEST_F(FilmDataSettingsTest, TheTokenPageOfTmdbOpensInTheBrowser)
{
    make();
    button(u"Token bei TMDb holen …"_s)->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0), QUrl(u"https://www.themoviedb.org/settings/api"_s));
}

// A keyring that cannot delete leaves the token stored, and the page says so.
TEST(FilmDataSettingsProbe, AFailedRemovalKeepsTheStoredForm)
{
    QProcess probe;
    QProcessEnvironment env = withoutSessionBus();
    env.remove(u"APP_STORE"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(FILM_DATA_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(20000));
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
    ASSERT_GE(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], u"hasToken true"_s);
    EXPECT_EQ(lines[1], u"stored form true"_s);
    EXPECT_TRUE(lines[2].startsWith(u"note Der Schlüsselbund hat das Token nicht entfernt. Es bleibt gesichert. "
                                    "Auf diesem Rechner ist kein Schlüsselbund erreichbar"_s))
        << lines[2].toStdString();
}
