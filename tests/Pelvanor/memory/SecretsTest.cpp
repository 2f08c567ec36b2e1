#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/store/AppContext.h"

#include "Platform/Keyring.h"
#include "support/PrivateSessionBus.h"
#include "support/QtPrinters.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Every test starts outside test mode with no token in the private keyring.
class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the first keyring call, so that the removal below reaches the private
        // keyring and not the one of the person running the tests.
        PrivateSessionBus::instance();
        ASSERT_TRUE(Keyring::remove(Secrets::service, Secrets::account).ok());
    }
    void TearDown() override { (void)Keyring::remove(Secrets::service, Secrets::account); }

    // Reads the item past Secrets, so that a test can compare the raw bytes. A failed read and a
    // missing item both come back as nullopt and cannot be told apart here.
    static std::optional<QByteArray> stored()
    {
        const auto item = Keyring::read(Secrets::service, Secrets::account);
        return item ? *item : std::nullopt;
    }

    // A run outside test mode.
    const AppContext m_plainRun;
};

} // namespace

TEST_F(SecretsTest, StoresReplacesAndDeletesTheOneItem)
{
    EXPECT_EQ(Secrets::tmdbToken(m_plainRun), std::nullopt);
    EXPECT_TRUE(Secrets::setTMDBToken(m_plainRun, std::nullopt)); // nothing to delete is no failure
    EXPECT_EQ(Secrets::problem(m_plainRun), std::nullopt);

    const QString token = u" eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiIxMjM0NTY3ODkwIn0.Sfl-Kx_wR \n"_s;
    ASSERT_TRUE(Secrets::setTMDBToken(m_plainRun, token));
    EXPECT_EQ(Secrets::tmdbToken(m_plainRun), token); // blanks are the caller's business
    EXPECT_EQ(stored(), token.toUtf8());               // the token's UTF-8 text under service and account

    ASSERT_TRUE(Secrets::setTMDBToken(m_plainRun, u"neu.neu.neu"_s));
    EXPECT_EQ(Secrets::tmdbToken(m_plainRun), u"neu.neu.neu"_s);

    // The empty text is a token like any other, not a delete.
    ASSERT_TRUE(Secrets::setTMDBToken(m_plainRun, QString()));
    EXPECT_EQ(Secrets::tmdbToken(m_plainRun), QString());

    EXPECT_TRUE(Secrets::setTMDBToken(m_plainRun, std::nullopt));
    EXPECT_EQ(Secrets::tmdbToken(m_plainRun), std::nullopt);
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(SecretsTest, DataThatIsNoUtf8ReadsAsNoToken)
{
    // The bytes FF and FE occur nowhere in valid UTF-8. The store has to succeed, so the missing
    // token below is down to the decoding and not to an empty keyring.
    ASSERT_TRUE(Keyring::store(Secrets::service, Secrets::account, QByteArray("ab\xff\xfe", 4), u"Test"_s).ok());
    EXPECT_EQ(Secrets::tmdbToken(m_plainRun), std::nullopt);
    // The literal is split because a hex escape takes in every hex digit after it, and the e would
    // become part of \x9f. C3 9F is ß in UTF-8.
    ASSERT_TRUE(Keyring::store(Secrets::service, Secrets::account, "Stra\xc3\x9f" "e", u"Test"_s).ok());
    EXPECT_EQ(Secrets::tmdbToken(m_plainRun), u"Straße"_s);
}

TEST_F(SecretsTest, ATestStoreReadsOnlyWhenAskedAndNeverWrites)
{
    ASSERT_TRUE(Secrets::setTMDBToken(m_plainRun, u"users.own.token"_s));
    const TestStore store = TestStore::check(u"/tmp/pelvanor-secrets-test.store"_s).value();
    for (const bool reads : {false, true}) { // the film probe reads
        AppContext test;
        store.use(test, {.readsKeyring = reads});
        EXPECT_EQ(Secrets::tmdbToken(test), reads ? std::optional(u"users.own.token"_s) : std::nullopt) << reads;
        EXPECT_FALSE(Secrets::mayWrite(test)) << reads;
        EXPECT_FALSE(Secrets::setTMDBToken(test, u"other.test.token"_s)) << reads;
        EXPECT_FALSE(Secrets::setTMDBToken(test, std::nullopt)) << reads;
        EXPECT_EQ(Secrets::problem(test), std::nullopt) << reads;
    }
    EXPECT_TRUE(Secrets::mayWrite(m_plainRun));
    EXPECT_EQ(Secrets::tmdbToken(m_plainRun), u"users.own.token"_s);
}

TEST(SecretsWithoutKeyring, FailsEveryChangeAndSaysWhyInGerman)
{
    QProcess probe;
    QProcessEnvironment env = withoutSessionBus();
    env.remove(u"APP_STORE"_s);
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(SECRETS_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(20000));
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
    // Guards the indexes below, which would run past the end if the probe had stopped early.
    ASSERT_GE(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], u"read none"_s);
    EXPECT_EQ(lines[1], u"delete false"_s); // a delete that could not be done is not reported as done
    EXPECT_EQ(lines[2], u"store false"_s);
    EXPECT_TRUE(lines[3].startsWith(u"problem Auf diesem Rechner ist kein Schlüsselbund erreichbar"_s))
        << lines[3].toStdString();
    // Said on the terminal too, once.
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    // The probe reads, deletes and stores, so it meets the missing keyring several times, yet the
    // message may appear only once.
    EXPECT_EQ(errors.count(u"kein Schlüsselbund erreichbar"_s), 1) << errors.toStdString();
}
