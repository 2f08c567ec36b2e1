/*
 * Builds the accent colour page over a theme store with its own test settings, then drives it with
 * real mouse clicks or by setting the store. Results are read in three places that must agree: the
 * store's theme id, the text kept in the settings, and what the swatches and caption show. Colours
 * are checked on grabbed pixels. Tests that need an earlier stored choice put it into the context
 * before make(), which creates store, theming and page in that order.
 */
#include "Pelvanor/UI/AccentSwatch.h"
#include "Pelvanor/UI/AppearanceSettings.h"
#include "Pelvanor/UI/Themed.h"

#include "Pelvanor/store/TestContext.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Leaves the alpha byte out so a colour can be compared with an 0xRRGGBB literal: opaque white,
// 0xFFFFFFFF, becomes 0xFFFFFF.
quint32 hex(const QColor &c)
{
    return c.rgb() & 0xFFFFFF;
}

class AppearanceSettingsTest : public ::testing::Test {
protected:
    // Called by each test rather than from SetUp, so that a test can first plant a stored choice
    // for the store to start with.
    void make()
    {
        store = std::make_unique<ThemeStore>(app.context);
        themed = std::make_unique<Themed>(*store);
        // Pins the light appearance; otherwise the expected pixel values would depend on the
        // desktop's own setting.
        themed->setForcedAppearance(Appearance::light);
        page = std::make_unique<AppearanceSettings>(*store);
        page->resize(520, 300);
        page->show();
    }

    // Collects the ids of all selected swatches in page order. A list, not one id, so that no
    // selection and a double selection both show up in a comparison.
    QStringList selected() const
    {
        QStringList ids;
        for (AccentSwatch *s : page->swatches())
            if (s->selected())
                ids.append(s->theme().id);
        return ids;
    }
    // Null when no swatch carries the id. The callers use the result directly, so they must name
    // an id the page has.
    AccentSwatch *swatch(const QString &id) const
    {
        for (AccentSwatch *s : page->swatches())
            if (s->theme().id == id)
                return s;
        return nullptr;
    }
    // Samples the middle of a 16 by 16 swatch: the dot when it is selected, the fill when it is
    // not. The point counts in device pixels, so it is the middle only at a scale factor of one.
    static quint32 centre(AccentSwatch *s) { return hex(s->grab().toImage().pixelColor(8, 8)); }
    // Asks the context, not the store, so that a test sees what was really written.
    std::optional<QString> storedChoice() const { return app.storedText(Setting::accent); }

    // Members are destroyed from the bottom up: page and theming go before the store they refer
    // to, and the store before its context.
    TestContext app;
    std::unique_ptr<ThemeStore> store;
    std::unique_ptr<Themed> themed;
    std::unique_ptr<AppearanceSettings> page;
};

} // namespace

TEST_F(AppearanceSettingsTest, ElevenSwatchesWithSystemChosenAtFirst)
{
    make();
    QStringList names;
    for (AccentSwatch *s : page->swatches()) {
        names.append(s->toolTip());
        EXPECT_EQ(s->accessibleName(), s->theme().name);
        EXPECT_EQ(s->size(), QSize(16, 16));
    }
    EXPECT_EQ(names, (QStringList{u"System"_s, u"Blue"_s, u"Indigo"_s, u"Violet"_s, u"Pink"_s, u"Red"_s, u"Orange"_s,
                                  u"Yellow"_s, u"Mint"_s, u"Teal"_s, u"Graphite"_s}));
    EXPECT_EQ(selected(), QStringList{u"system"_s});
    EXPECT_EQ(page->caption(), u"System"_s);
    EXPECT_EQ(centre(swatch(u"system"_s)), 0xFFFFFFu); // the white dot on the colour wheel
}

TEST_F(AppearanceSettingsTest, AChoiceNamingNoPaletteSelectsNoSwatchButReadsAsSystem)
{
    // "Teal" is the caption of a palette whose id is "teal", so this also shows that ids are
    // matched by case.
    app.use({{Setting::accent, u"Teal"_s}});
    make();
    EXPECT_EQ(selected(), QStringList());
    EXPECT_EQ(page->caption(), u"System"_s);
    EXPECT_EQ(storedChoice(), u"Teal"_s); // nothing written back

    QTest::mouseClick(swatch(u"mint"_s), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(store->themeID(), u"mint"_s);
    EXPECT_EQ(storedChoice(), u"mint"_s);
    EXPECT_EQ(selected(), QStringList{u"mint"_s});
    EXPECT_EQ(page->caption(), u"Mint"_s);
}

TEST_F(AppearanceSettingsTest, ClickingStoresTheChoiceAndChoosingItAgainWritesWithoutTelling)
{
    make();
    QSignalSpy told(store.get(), &ThemeStore::themeIDChanged);
    QTest::mouseClick(swatch(u"teal"_s), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(storedChoice(), u"teal"_s);
    EXPECT_EQ(selected(), QStringList{u"teal"_s});
    EXPECT_EQ(page->caption(), u"Teal"_s);
    EXPECT_EQ(hex(Themed::accentColor(QApplication::palette())), 0x06B6D4u);

    app.use({{Setting::accent, u"red"_s}}); // changed behind the page's back
    // The store already holds teal, so no second signal is sent, yet the write still happens and
    // replaces the "red" put in behind it.
    QTest::mouseClick(swatch(u"teal"_s), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(storedChoice(), u"teal"_s);
    EXPECT_TRUE(swatch(u"teal"_s)->selected()); // the click itself toggles nothing

    // The corner of the square is outside the circle.
    QTest::mouseClick(swatch(u"blue"_s), Qt::LeftButton, {}, QPoint(1, 1));
    // (1, 1) is about 9.9 pixels from the centre (8, 8), more than the radius of 8 that fits in
    // the square, so teal stays chosen.
    EXPECT_EQ(store->themeID(), u"teal"_s);
}

TEST_F(AppearanceSettingsTest, TheDotIsDarkOnTheLightPalettes)
{
    make();
    struct Case {
        QString id;
        quint32 fill;
        quint32 dot;
    } cases[] = {{u"yellow"_s, 0xF5B800, 0x16161C}, {u"mint"_s, 0x2BC48A, 0x16161C}, {u"teal"_s, 0x06B6D4, 0x16161C},
                 {u"blue"_s, 0x0A84FF, 0xFFFFFF}, {u"graphite"_s, 0x7C7C84, 0xFFFFFF}};
    for (const Case &c : cases) {
        // The same pixel is read twice: first the fill, while another swatch is chosen, then the
        // dot once this one is. No case may therefore be the palette already chosen when its turn
        // comes.
        EXPECT_EQ(centre(swatch(c.id)), c.fill) << c.id.toStdString();
        store->setThemeID(c.id);
        EXPECT_EQ(centre(swatch(c.id)), c.dot) << c.id.toStdString();
    }
}

TEST_F(AppearanceSettingsTest, ThePreviewIsOnePictureInTheChosenAccent)
{
    make();
    AccentPreview *preview = page->preview();
    EXPECT_EQ(preview->height(), 152);
    EXPECT_TRUE(preview->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(preview->findChildren<QWidget *>().isEmpty());
    EXPECT_EQ(preview->accessibleName(), u"Vorschau der Akzentfarbe"_s);

    // Counts exact matches only. Blended pixels at rounded edges are left out, which is why the
    // tests ask for a lower bound, 2400 pixels, and not an exact area.
    auto pixelsOf = [preview](quint32 colour) {
        const QImage image = preview->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += hex(image.pixelColor(x, y)) == colour;
        return count;
    };
    store->setThemeID(u"orange"_s);
    // The selected row, the button and the switch are filled with the accent.
    EXPECT_GT(pixelsOf(0xF97316), 24 * 100);
    store->setThemeID(u"violet"_s);
    // Not one pixel of the old accent may remain, so a part that kept its colour after the change
    // would fail here.
    EXPECT_EQ(pixelsOf(0xF97316), 0);
    EXPECT_GT(pixelsOf(0x7B5CFF), 24 * 100);
}
