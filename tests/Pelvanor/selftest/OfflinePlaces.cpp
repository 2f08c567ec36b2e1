// The offline script in this process, on a program whose test mode puts its files elsewhere than the
// folders the user is told: the checks of those places fail, each by its name.
#include "Pelvanor/selftest/Script.h"
#include "Pelvanor/selftest/SelfTest.h"

#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/seed/SeedData.h"
#include "Pelvanor/store/Store.h"
#include "Pelvanor/store/TestFolders.h"

#include "selftest/ProgramSandbox.h"
#include "support/QtPrinters.h"
#include "support/Wait.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// The names of the failed checks, without their details, and the summary.
QStringList failedChecks(const QStringList &lines)
{
    QStringList failed;
    for (const QString &line : lines) {
        if (line.startsWith(u"SELFTEST "_s)) {
            failed.append(line.trimmed());
            continue;
        }
        if (!line.startsWith(u"FAIL "_s))
            continue;
        const qsizetype colon = line.indexOf(u": "_s);
        failed.append((colon < 0 ? line : line.left(colon)).trimmed());
    }
    return failed;
}

} // namespace

TEST(OfflinePlaces, AProgramThatPutsItsFilesElsewhereFailsTheChecksOfThosePlaces)
{
    // The script clears and reads the fixed folders, which every test run holds for itself.
    const LockFile testFolders = TestFolders::lock();
    ASSERT_TRUE(testFolders.taken()) << TestFolders::refusal(testFolders, TestFolders::lockWait).toStdString();
    QTemporaryDir folder(u"/tmp/pelvanor-elsewhere-XXXXXX"_s);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"APP_STORE"_s, folder.filePath(u"t.store"_s));
    Result<StartUp> made = StartUp::fromProcess({u"pelvanor"_s, u"--selftest"_s}, environment);
    ASSERT_TRUE(made.ok()) << made.error().message.toStdString();
    StartUp start = std::move(made).value();
    start.context.fixedFolders = FixedFolders{folder.filePath(u"downloads"_s), folder.filePath(u"library"_s)};
    // Its own library folder and test mode's fixed folders are there, as a start in test mode makes
    // them (filing never makes a library folder); only where the files go is wrong.
    ASSERT_TRUE(QDir().mkpath(start.context.fixedFolders->library));
    ASSERT_EQ(TestFolders::prepare(), std::nullopt);
    const DeveloperSwitches &switches = start.switches;

    SelfTest::Testing::reset();
    QStringList lines;
    SelfTest::Testing::setOutput([&](const QByteArray &line) { lines.append(QString::fromUtf8(line)); });
    {
        AppModel model(AppCore::open(start.context, SeedData::engineIfRequested(switches)),
                       SeedData::servicesIfRequested(switches, start.context));
        std::optional<int> ended;
        SelfTest::runIfRequested(model, switches, [&](int status) { ended = status; });
        EXPECT_TRUE(waitUntil([&] { return ended.has_value(); }, 60'000)) << lines.join(QString()).toStdString();
        EXPECT_EQ(ended, 1);
    }
    SelfTest::Testing::setOutput({});
    SelfTest::Testing::reset();

    EXPECT_EQ(failedChecks(lines), QStringList({
                                       u"FAIL Ablegen moves the files and remembers the new place"_s,
                                       u"FAIL with the switch it goes to the library by itself"_s,
                                       u"FAIL a film that already lies in the library counts as filed"_s,
                                       u"FAIL a film joins the folder the library already has"_s,
                                       u"FAIL Einsortieren moves the film under the edited name and lists it"_s,
                                       u"FAIL the file goes to the test folder"_s,
                                       u"FAIL its files go into a folder of its own"_s,
                                       u"FAIL a taken file name gets a number"_s,
                                       u"SELFTEST FAIL 8 of 62 checks"_s,
                                   }))
        << lines.join(QString()).toStdString();
}
