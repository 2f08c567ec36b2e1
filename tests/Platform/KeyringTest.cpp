/*
 * Stores, reads and removes items through Keyring on the bus that PrivateSessionBus provides.
 * Results have two layers: ok() says whether the call worked, the value whether there was an item,
 * so a missing item is no error. The last test starts a separate program, because it needs an
 * environment without a session bus.
 */
#include "Platform/Keyring.h"

#include "support/PrivateSessionBus.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

class KeyringTest : public ::testing::Test {
protected:
    // The bus has to be there before the first Keyring call, which is already the remove. That
    // call clears what an earlier test left under `account`; an item under another account stays.
    void SetUp() override
    {
        PrivateSessionBus::instance();
        ASSERT_TRUE(Keyring::remove(service, account).ok());
    }

    const QString service = u"de.vorlathe.pelvanor.test"_s;
    const QString account = u"token"_s;
};

} // namespace

TEST_F(KeyringTest, StoresReplacesAndDeletes)
{
    const auto empty = Keyring::read(service, account);
    ASSERT_TRUE(empty.ok()) << empty.error().message.toStdString();
    EXPECT_FALSE(empty->has_value());

    const auto stored = Keyring::store(service, account, " geheim ", u"Test"_s);
    ASSERT_TRUE(stored.ok()) << stored.error().message.toStdString();
    EXPECT_EQ(Keyring::read(service, account)->value(), " geheim "); // blanks are kept

    ASSERT_TRUE(Keyring::store(service, account, "neu", u"Test"_s).ok());
    EXPECT_EQ(Keyring::read(service, account)->value(), "neu");

    // Another account of the same service is another item.
    ASSERT_TRUE(Keyring::store(service, u"other"_s, "x", u"Test"_s).ok());
    EXPECT_EQ(Keyring::read(service, account)->value(), "neu");

    const auto removed = Keyring::remove(service, account);
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(Keyring::read(service, account)->has_value());
    const auto again = Keyring::remove(service, account);
    ASSERT_TRUE(again.ok());
    // Removing what is not there succeeds and returns false, which is also why SetUp can call
    // remove blindly.
    EXPECT_FALSE(*again);
    EXPECT_EQ(Keyring::read(service, u"other"_s)->value(), "x");
}

TEST_F(KeyringTest, KeepsBytesThatAreNoText)
{
    // The length is given because the bytes hold a null, where a plain C string would end.
    const QByteArray bytes("\xff\xfe\x00\x01", 4);
    ASSERT_TRUE(Keyring::store(service, account, bytes, u"Test"_s).ok());
    EXPECT_EQ(Keyring::read(service, account)->value(), bytes);
}

TEST(KeyringWithoutService, SaysSoInGerman)
{
    QProcess probe;
    probe.setProcessEnvironment(withoutSessionBus());
    probe.start(QStringLiteral(KEYRING_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(20000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitCode(), 1) << out.toStdString();
    // This 1 is the code of the keyring's error as the program prints it, not the exit code
    // checked above.
    EXPECT_TRUE(out.startsWith(u"error 1 Auf diesem Rechner ist kein Schlüsselbund erreichbar"_s)) << out.toStdString();
}
