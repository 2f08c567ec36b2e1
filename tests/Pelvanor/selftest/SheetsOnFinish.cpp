// The end of a run closes the sheets open on the application's windows before the program ends.
#include "Pelvanor/selftest/Script.h"
#include "Pelvanor/selftest/SelfTest.h"

#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/Store.h"

#include "store/TestContext.h"

#include <QDialog>
#include <QMainWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

TEST(SelfTestEnd, ClosesOpenSheetsBeforeTheProgramEnds)
{
    SelfTest::Testing::reset();
    QStringList lines;
    SelfTest::Testing::setOutput([&](const QByteArray &l) { lines.append(QString::fromUtf8(l)); });

    QMainWindow window;
    window.show();
    auto *sheet = new QDialog(&window);
    sheet->setWindowModality(Qt::WindowModal);
    QSignalSpy rejected(sheet, &QDialog::rejected);
    sheet->open();
    auto *lone = new QDialog; // a window of its own, no sheet
    lone->setAttribute(Qt::WA_DeleteOnClose);
    lone->show();
    ASSERT_TRUE(sheet->isVisible());

    // The refusal is the quickest way to a run's end.
    test::TestContext made;
    DeveloperSwitches switches;
    switches.selfTest = true;
    switches.arguments = {u"pelvanor"_s, u"--selftest"_s};
    AppModel model(AppCore::open(made.context));
    std::optional<bool> sheetOpenAtEnd;
    SelfTest::runIfRequested(model, switches, [&](int) { sheetOpenAtEnd = sheet->isVisible(); });

    EXPECT_EQ(sheetOpenAtEnd, false);
    EXPECT_EQ(rejected.size(), 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(lone->isVisible());
    delete lone;
    SelfTest::Testing::setOutput({});
    SelfTest::Testing::reset();
}
