// The built program started with a self-test flag, as a developer or CI starts it: what it prints on
// standard output and the status it ends with.
#include "ProgramSandbox.h"

#include "store/TestContext.h"
#include "support/TestFiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Every check of the offline script.
constexpr int offlineChecks = 62;

const QString refusal = u"SELFTEST refused: set APP_STORE to a file in /tmp"_s;

} // namespace

TEST(SelfTestProgram, WithoutATestStoreInTmpEveryFlagIsRefused)
{
    struct Case {
        const char *name;
        std::optional<QString> store;
        QStringList arguments;
    } cases[] = {
        {"no APP_STORE", std::nullopt, {u"--selftest"_s}},
        {"an empty APP_STORE", QString(), {u"--selftest"_s}},
        {"a store outside /tmp", u"/var/tmp/pelvanor-selftest.store"_s, {u"--selftest"_s}},
        {"a probe without APP_STORE", QString(), {u"--probe-cover"_s, u"film.mp4"_s}},
    };
    for (const Case &c : cases) {
        Sandbox box;
        if (c.store)
            box.env.insert(u"APP_STORE"_s, *c.store);
        const Outcome run = box.run(QStringLiteral(PELVANOR_PROGRAM), c.arguments);
        EXPECT_EQ(run.lines, QStringList(refusal)) << c.name;
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_FALSE(QFileInfo::exists(u"/var/tmp/pelvanor-selftest.store"_s)) << c.name;
    }
}

// The whole offline script passes with the program's defaults, whatever the user chose, and leaves
// the user's settings file as it was.
TEST(SelfTestProgram, TheOfflineScriptPassesAndLeavesTheUsersSettingsAlone)
{
    Sandbox box;
    const QByteArray chosen = settingsFile({{Setting::senders, u"arte"_s},
                                            {Setting::hideAccessVersions, false},
                                            {Setting::downloadQuality, u"low"_s},
                                            {Setting::libraryAuto, true}});
    ASSERT_TRUE(writeFile(box.settings(), chosen));
    const QDateTime written = QFileInfo(box.settings()).lastModified();
    // An earlier run's settings beside the store count for nothing either.
    ASSERT_TRUE(writeFile(box.store() + u".einstellungen.json"_s, settingsFile({{Setting::senders, u"arte"_s}})));
    box.env.insert(u"APP_STORE"_s, box.store());

    const Outcome run = box.run(QStringLiteral(PELVANOR_PROGRAM), {u"--selftest"_s});

    EXPECT_EQ(failures(run), QStringList()) << run.errors.toStdString();
    ASSERT_FALSE(run.lines.isEmpty()) << run.errors.toStdString();
    EXPECT_EQ(run.lines.first(), u"PASS Spielfilme shows films"_s);
    EXPECT_EQ(run.lines.last(), u"SELFTEST PASS %1 checks"_s.arg(offlineChecks));
    EXPECT_EQ(run.lines.size(), offlineChecks + 1);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(box.settings()), chosen);
    EXPECT_EQ(QFileInfo(box.settings()).lastModified(), written);
}

TEST(SelfTestProgram, OneFailedCheckFailsTheRun)
{
    Sandbox box;
    box.env.insert(u"APP_STORE"_s, box.store());
    box.env.insert(u"PELVANOR_FAIL_CHECK"_s, u"a filed film is not offered again"_s);

    const Outcome run = box.run(QStringLiteral(SELFTEST_FAILING), {u"--selftest"_s});

    EXPECT_EQ(failures(run), QStringList({u"FAIL a filed film is not offered again: forced"_s,
                                          u"SELFTEST FAIL 1 of %1 checks"_s.arg(offlineChecks)}))
        << run.errors.toStdString();
    ASSERT_FALSE(run.lines.isEmpty());
    EXPECT_EQ(run.lines.last(), u"SELFTEST FAIL 1 of %1 checks"_s.arg(offlineChecks));
    EXPECT_EQ(run.status, 1);
}
