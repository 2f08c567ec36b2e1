// The filing sheet: the duplicates switch, the current offer, and its two buttons.
#include "Pelvanor/UI/FilingSheet.h"

#include "support/QtPrinters.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelvanor {
namespace {

// Opens the real sheet on made-up offers, works it by click and key, and checks its labels and the
// plans it hands back. The fixture stands in for the model: the sheet asks it for the current
// offer through one callback and delivers the confirmed plans through the other. Plans made here
// carry no record, since the tests compare only the path shown. That path repeats the name as
// folder and file, so "Neu" becomes "Filme/Neu/Neu.mp4".
FilingPlan plan(const QString &name, bool duplicate = false, const QString &note = {})
{
    return FilingPlan{QUuid::createUuid(), nullptr, u"/tmp/x"_s, u"Filme/"_s + name + u"/"_s + name + u".mp4"_s,
                      duplicate, note, {}};
}

class FilingSheetTest : public ::testing::Test {
protected:
    // Both callbacks hold `this`, so the sheet must not outlive the test. `current` is read anew
    // at each call, which lets a test change the offer while the sheet is open.
    std::unique_ptr<FilingSheet> open(FilingOffer offer)
    {
        auto sheet = std::make_unique<FilingSheet>(
            std::move(offer), [this] { return current; }, [this](const QList<FilingPlan> &plans) { filed.append(plans); });
        sheet->show();
        // Waits for the window to be on screen, because the tests go on to check visibility and
        // send keys.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }
    static QStringList shown(const QList<FilingPlan> &plans)
    {
        QStringList out;
        for (const auto &p : plans)
            out.append(p.shown);
        return out;
    }

    // Empty unless a test sets it; the sheet then works with the offer it was opened with.
    std::optional<FilingOffer> current;
    // One list per confirmation, so a size of 1 also proves that the plans were delivered only
    // once.
    QList<QList<FilingPlan>> filed;
};

TEST_F(FilingSheetTest, DuplicatesStayUnlessTheSwitchTakesThem)
{
    const FilingOffer offer{QUuid::createUuid(),
                                   {plan(u"Neu"_s), plan(u"Alt"_s, true, u"Die Deutsch liegt schon in Jellyfin."_s)}, 0};
    current = offer;
    auto sheet = open(offer);
    // The title counts both plans, while the button counts the one that would be filed without the
    // duplicate.
    EXPECT_EQ(sheet->titleLabel()->text(), u"2 Filme in Jellyfin ablegen?"_s);
    ASSERT_TRUE(sheet->duplicatesSwitch()->isVisible());
    EXPECT_EQ(sheet->duplicatesSwitch()->text(), u"Auch den Film ablegen, der schon in Jellyfin liegt"_s);
    EXPECT_EQ(sheet->confirmButton()->text(), u"1 ablegen"_s);
    EXPECT_EQ(sheet->planList()->height(), FilingSheet::listHeight(2, 1));

    sheet->duplicatesSwitch()->click();
    EXPECT_EQ(sheet->confirmButton()->text(), u"Ablegen"_s);
    // Switched off again, so Return must file "Neu" alone: turning the switch on leaves nothing
    // behind.
    sheet->duplicatesSwitch()->click();
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(shown(filed[0]), QStringList{u"Filme/Neu/Neu.mp4"_s});
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(FilingSheetTest, OnlyDuplicatesNeedTheSwitchToBeFiled)
{
    const FilingOffer offer{QUuid::createUuid(), {plan(u"A"_s, true), plan(u"B"_s, true)}, 0};
    auto sheet = open(offer);
    EXPECT_EQ(sheet->duplicatesSwitch()->text(), u"Auch die 2 Filme ablegen, die schon in Jellyfin liegen"_s);
    EXPECT_EQ(sheet->confirmButton()->text(), u"0 ablegen"_s);
    // With 0 of 2 plans chosen the button is off, and Return must not get round that.
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    QTest::keyClick(sheet.get(), Qt::Key_Return); // nothing to confirm
    EXPECT_TRUE(filed.isEmpty());
    // Set from code, the choice must show in the check box as well.
    sheet->setWithDuplicates(true);
    EXPECT_TRUE(sheet->duplicatesSwitch()->isChecked());
    EXPECT_EQ(sheet->confirmButton()->text(), u"Ablegen"_s);
    sheet->confirmButton()->click();
    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(filed[0].size(), 2);
}

TEST_F(FilingSheetTest, EpisodesLeftBehindAndNothingToFile)
{
    auto sheet = open(FilingOffer{QUuid::createUuid(), {}, 3});
    EXPECT_EQ(sheet->titleLabel()->text(), u"0 Filme in Jellyfin ablegen?"_s);
    EXPECT_EQ(sheet->planList()->height(), 84);
    EXPECT_TRUE(sheet->skippedLabel()->isVisible());
    EXPECT_EQ(sheet->skippedLabel()->text(), FilingSheet::skippedText(3));
    EXPECT_FALSE(sheet->duplicatesSwitch()->isVisible());
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    // Escape closes the sheet as rejected and must not deliver any plans.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_TRUE(filed.isEmpty());
}

TEST_F(FilingSheetTest, ShowsTheModelsNewPlansForTheSameOffer)
{
    const QUuid id = QUuid::createUuid();
    const FilingOffer opened{id, {plan(u"Film"_s)}, 0};
    current = opened;
    auto sheet = open(opened);
    EXPECT_EQ(sheet->titleLabel()->text(), u"Diesen Film in Jellyfin ablegen?"_s);
    EXPECT_EQ(sheet->confirmButton()->text(), u"Ablegen"_s);

    // The look-up found the year and the IMDb number: the plan names another folder now.
    current = FilingOffer{id, {plan(u"Film (1995) [imdbid-tt0113189]"_s)}, 0};
    // The id is the same, so the new plans replace the old ones in the open sheet.
    sheet->refresh();
    EXPECT_EQ(shown(sheet->offer().plans), QStringList{u"Filme/Film (1995) [imdbid-tt0113189]/Film (1995) [imdbid-tt0113189].mp4"_s});
    // Another offer, or none: the sheet keeps the one it opened with.
    current = FilingOffer{QUuid::createUuid(), {plan(u"Anderer"_s)}, 0};
    // The id differs, so the sheet falls back to the plans it opened with, not to the refreshed
    // ones with the year. This shows without another refresh().
    EXPECT_EQ(shown(sheet->offer().plans), QStringList{u"Filme/Film/Film.mp4"_s});
    current.reset();
    sheet->confirmButton()->click();
    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(shown(filed[0]), QStringList{u"Filme/Film/Film.mp4"_s});
}

} // namespace
} // namespace pelvanor
