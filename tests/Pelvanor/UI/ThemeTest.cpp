/*
 * Checks the accent palettes, the store that picks one, and the drawing that results, down to
 * single pixels. A choice runs from the context's accent variable or the settings file through
 * ThemeStore to Themed, which combines it with the desktop's palette and sets style and palette
 * for the whole application. The first tests compare exact colours along that path. The later ones
 * paint real controls into images and measure contrast and gaps there, with contrast() deciding
 * what counts as an edge or as ink.
 */
#include "Pelvanor/UI/Theme.h"
#include "Pelvanor/UI/Themed.h"
#include "Pelvanor/UI/ThemedStyle.h"

#include "Pelvanor/store/TestContext.h"

#include "Pelvanor/UI/FilmListParts.h"
#include "Pelvanor/UI/SettingsForm.h"
#include "Pelvanor/UI/Symbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QProxyStyle>

#include <cmath>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Masks out the alpha byte, which QColor::rgb() sets to 0xFF, so colours compare as plain
// 0xRRGGBB.
quint32 hex(const QColor &c)
{
    return c.rgb() & 0xFFFFFF;
}

// A palette as the desktop would report it. The window colour is what tells light from dark:
// 0x202020 is taken as dark further down.
QPalette desktop(quint32 window, quint32 highlight)
{
    QPalette p;
    p.setColor(QPalette::Window, rgb(window));
    p.setColor(QPalette::Highlight, rgb(highlight));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

class ThemeStoreTest : public testing::Test {
protected:
    // The raw bytes, so a test can show that the file was not rewritten at all, not merely that
    // the accent reads the same. This member hides the free function of the same name, which is
    // why tests of this fixture write test::settingsFile.
    QByteArray settingsFile() const
    {
        QFile file(app.context.settingsPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::optional<QString> stored() const { return app.storedText(Setting::accent); }

    TestContext app;
};

} // namespace

TEST(ThemeTest, ElevenPalettesInSwatchOrder)
{
    QStringList ids;
    for (const Theme &t : Theme::all())
        ids.append(t.id);
    EXPECT_EQ(ids, (QStringList{u"system"_s, u"blue"_s, u"indigo"_s, u"violet"_s, u"pink"_s, u"red"_s, u"orange"_s,
                                u"yellow"_s, u"mint"_s, u"teal"_s, u"graphite"_s}));
    EXPECT_FALSE(Theme::system().shades);
    const Theme &yellow = Theme::resolve(u"yellow"_s);
    EXPECT_EQ(yellow.name, u"Yellow"_s);
    EXPECT_EQ(yellow.shades, (Theme::Shades{0xFFE17A, 0xF5B800, 0x946800}));
    for (const Theme &t : Theme::all()) {
        // These three carry dark text on the accent; the others, "system" among them, carry white.
        const bool dark = t.id == u"yellow"_s || t.id == u"mint"_s || t.id == u"teal"_s;
        EXPECT_EQ(t.darkText, dark) << t.id.toStdString();
        EXPECT_EQ(hex(t.inkOnAccent()), dark ? 0x16161Cu : 0xFFFFFFu) << t.id.toStdString();
    }
    EXPECT_EQ(Theme::resolve(u"Teal"_s).id, u"system"_s); // exact comparison
    // Equal themes must hash alike, or a theme could not be found again as a key.
    EXPECT_EQ(qHash(Theme::resolve(u"teal"_s)), qHash(Theme::resolve(u"teal"_s)));
}

TEST(ThemeTest, AccentTextIsTheDeepShadeInLightAndTheLightShadeInDark)
{
    const Theme &yellow = Theme::resolve(u"yellow"_s);
    // Passed in as the desktop's accent. Yellow has to ignore it and "system" has to return it
    // unchanged.
    const QColor system = rgb(0x123456);
    EXPECT_EQ(hex(yellow.accentText().resolve(Appearance::light, system)), 0x946800u);
    EXPECT_EQ(hex(yellow.accentText().resolve(Appearance::highContrastLight, system)), 0x946800u);
    EXPECT_EQ(hex(yellow.accentText().resolve(Appearance::dark, system)), 0xFFE17Au);
    EXPECT_EQ(hex(yellow.accentText().resolve(Appearance::highContrastDark, system)), 0xFFE17Au);
    // Unlike the accent text, the accent itself is the middle shade in all four appearances.
    for (Appearance a : {Appearance::light, Appearance::dark, Appearance::highContrastLight, Appearance::highContrastDark})
        EXPECT_EQ(hex(yellow.accent().resolve(a, system)), 0xF5B800u);
    EXPECT_EQ(hex(*yellow.tint()), 0xF5B800u);

    // "system" follows the desktop's accent everywhere and sets no tint.
    EXPECT_FALSE(Theme::system().tint());
    EXPECT_EQ(Theme::system().accent().resolve(Appearance::dark, system), system);
    EXPECT_EQ(Theme::system().accentText().resolve(Appearance::light, system), system);

    // The values are for light, dark, high contrast light and high contrast dark. The last is
    // missing here, so high contrast dark falls back to the dark value, 0x222222.
    const ThemeColor contrast = ThemeColor::dynamic(0x111111, 0x222222, 0x333333, std::nullopt);
    EXPECT_EQ(hex(contrast.resolve(Appearance::highContrastLight, system)), 0x333333u);
    EXPECT_EQ(hex(contrast.resolve(Appearance::highContrastDark, system)), 0x222222u);
}

TEST_F(ThemeStoreTest, AccentVariableWinsAndNothingIsStored)
{
    app.use({{Setting::accent, u"red"_s}});
    const QByteArray before = settingsFile();
    // The variable is set beside a stored "red", so the two disagree and the winner can be seen.
    app.context.accent = u"teal"_s;
    ThemeStore store(app.context);
    EXPECT_EQ(store.themeID(), u"teal"_s);
    EXPECT_EQ(hex(*store.theme().tint()), 0x06B6D4u);
    // Compared byte by byte after the store was built and read: the override lives in memory and
    // does not touch the file.
    EXPECT_EQ(settingsFile(), before);
    EXPECT_EQ(stored(), u"red"_s);
}

TEST_F(ThemeStoreTest, UnknownOrEmptyChoicesResolveToSystemAndKeepTheirText)
{
    // Each case pairs the accent variable with a settings file. Where the variable is set, the
    // file holds a valid "red" that must not show through. Where it is unset, the file itself has
    // an unknown name, a number or no entry.
    const std::pair<std::optional<QByteArray>, QByteArray> cases[] = {
        {QByteArray(""), test::settingsFile({{Setting::accent, u"red"_s}})},
        {QByteArray("sepia"), test::settingsFile({{Setting::accent, u"red"_s}})},
        {std::nullopt, test::settingsFile({{Setting::accent, u"sepia"_s}})},
        {std::nullopt, test::settingsFile({{Setting::accent, 7}})},
        {std::nullopt, "{}"},
    };
    for (const auto &[env, json] : cases) {
        SCOPED_TRACE(json.toStdString() + " / " + env.value_or("(unset)").toStdString());
        app.use(json);
        const QByteArray before = settingsFile();
        // nullopt means the variable is not set, which lets the stored choice count.
        app.context.accent = env ? std::optional(QString::fromUtf8(*env)) : std::nullopt;
        ThemeStore store(app.context);
        EXPECT_EQ(store.theme().id, u"system"_s);
        // The text survives although the palette falls back: with "sepia" in the variable
        // themeID() stays "sepia" while theme().id is "system".
        if (env) {
            EXPECT_EQ(store.themeID(), QString::fromUtf8(*env));
        }
        // Falling back must not repair the file either.
        EXPECT_EQ(settingsFile(), before);
    }
}

TEST_F(ThemeStoreTest, EveryPickIsStoredButOnlyChangesAreTold)
{
    app.context.accent = u"teal"_s;
    ThemeStore store(app.context);
    QSignalSpy told(&store, &ThemeStore::themeIDChanged);
    // The variable already makes teal the current choice, so nothing changes and no signal is
    // sent. The pick is still written, as the file did not have it.
    store.setThemeID(u"teal"_s);
    EXPECT_EQ(stored(), u"teal"_s);
    EXPECT_EQ(told.count(), 0);
    store.setThemeID(u"mint"_s);
    EXPECT_EQ(stored(), u"mint"_s);
    // The spy counts over both picks, so this one signal belongs to the change to mint.
    EXPECT_EQ(told.count(), 1);
}

TEST(ThemedTest, PaletteCarriesTheAccentInLightAndDark)
{
    // A light desktop serves as the base for both results, so the dark one shows that the
    // appearance asked for decides, not the base.
    const QPalette light = desktop(0xEFEFEF, 0x308CC6);
    const Theme &yellow = Theme::resolve(u"yellow"_s);
    const QPalette inLight = Themed::palette(yellow, Appearance::light, light);
    const QPalette inDark = Themed::palette(yellow, Appearance::dark, light);
    EXPECT_EQ(hex(inLight.color(QPalette::Highlight)), 0xF5B800u);
    EXPECT_EQ(hex(inLight.color(QPalette::HighlightedText)), 0x16161Cu);
    // Links are text, so they take the accent text shade: the deep one on light, the light one on
    // dark.
    EXPECT_EQ(hex(inLight.color(QPalette::Link)), 0x946800u);
    EXPECT_EQ(hex(inDark.color(QPalette::Link)), 0xFFE17Au);
    // The appearance can be read back from a finished palette, which has to give the one it was
    // built for.
    EXPECT_EQ(Themed::appearanceOf(inLight), Appearance::light);
    EXPECT_EQ(Themed::appearanceOf(inDark), Appearance::dark);
    // Bounds on the lightness scale of 0 to 255 instead of exact greys: dark is below 64, light
    // above 192.
    EXPECT_LT(inLight.color(QPalette::Text).lightness(), 64);
    EXPECT_LT(inDark.color(QPalette::Window).lightness(), 64);
    EXPECT_GT(inDark.color(QPalette::Text).lightness(), 192);

    // "system" has no shades to choose from, so highlight and link both keep the desktop's
    // highlight, even in dark.
    const QPalette system = Themed::palette(Theme::system(), Appearance::dark, light);
    EXPECT_EQ(hex(system.color(QPalette::Highlight)), 0x308CC6u);
    EXPECT_EQ(hex(system.color(QPalette::Link)), 0x308CC6u);
}

TEST_F(ThemeStoreTest, ThemedFollowsTheStoreAndTheDesktop)
{
    app.context.accent = u"teal"_s;
    ThemeStore store(app.context);
    // Takes effect on construction: the application's style and palette are checked below without
    // any further call.
    Themed themed(store);
    // The theme's style is reached as a proxy around Fusion, so a null cast means that another
    // style is in place.
    auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->baseStyle()->name(), u"fusion"_s);
    EXPECT_EQ(hex(QApplication::palette().color(QPalette::Highlight)), 0x06B6D4u);
    EXPECT_EQ(hex(Themed::accentColor(QApplication::palette())), 0x06B6D4u);
    EXPECT_EQ(hex(Themed::inkOnAccentColor(QApplication::palette())), 0x16161Cu);

    // Connected after construction, so it counts just the change made by the next pick.
    QSignalSpy changed(&themed, &Themed::changed);
    store.setThemeID(u"yellow"_s);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(hex(QApplication::palette().color(QPalette::Highlight)), 0xF5B800u);

    // The desktop turns dark: the palette follows once Qt's own update is done.
    const QPalette light = themed.desktopPalette();
    themed.setDesktopPalette(desktop(0x202020, 0xAA3366));
    QCoreApplication::processEvents();
    EXPECT_EQ(themed.appearance(), Appearance::dark);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 64);
    // The choice is still yellow. The dark desktop alone moves its accent text from 0x946800 to
    // 0xFFE17A.
    EXPECT_EQ(hex(Themed::accentTextColor(QApplication::palette())), 0xFFE17Au);

    // "system" takes the desktop's highlight.
    store.setThemeID(u"system"_s);
    EXPECT_EQ(hex(QApplication::palette().color(QPalette::Highlight)), 0xAA3366u);

    // A forced appearance beats the desktop's.
    themed.setForcedAppearance(Appearance::light);
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 192);
    // Lifting the force goes back to the desktop's dark palette, which was kept while light was
    // forced.
    themed.setForcedAppearance(std::nullopt);
    EXPECT_EQ(themed.appearance(), Appearance::dark);
    // Puts back the desktop palette saved above, and with it the light appearance.
    themed.setDesktopPalette(light);
    QCoreApplication::processEvents();
    EXPECT_EQ(themed.appearance(), Appearance::light);
}

namespace {

// The contrast of two colours as the guidelines for the web's accessibility measure it, 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each channel is turned from its sRGB value into linear light, then
    // weighted, with green counting most and blue least.
    const auto luminance = [](const QColor &c) {
        // The sRGB curve is a straight line up to 0.04045 and a power curve above it.
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the divisor above zero: black and white give 1.05 / 0.05 = 21, two equal colours give
    // 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A surface of one colour that its children do not inherit, as a settings card is.
class Surface : public QWidget {
public:
    // To be set before the surface is painted, as a default QColor is invalid.
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

} // namespace

// Tests the edge twice for each look: first as a colour worked out from the palette, then as the
// pixels that the style really draws. The second part catches a control that does not use the edge
// colour.
TEST_F(ThemeStoreTest, ControlEdgesStandOutAtThreeToOneInLightAndDark)
{
    ThemeStore store(app.context);
    Themed themed(store);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        themed.setForcedAppearance(appearance);
        const QPalette palette = QApplication::palette();
        const QColor edge = Themed::controlEdgeColor(palette);
        // The three grounds a control can border on here: the window, a panel and the fill of an
        // input field.
        for (const QColor &ground : {palette.color(QPalette::Window), panelColor(palette), palette.color(QPalette::Base)})
            EXPECT_GE(contrast(edge, ground), 3.0) << int(appearance) << " " << ground.name().toStdString();

        // As drawn: the first pixel off the surface, going in from the left, is each control's edge.
        for (const QColor &ground : {palette.color(QPalette::Window), panelColor(palette)}) {
            Surface surface;
            surface.colour = ground;
            surface.resize(200, 40);
            // The surface owns the controls as their parent; the list just borrows them and pairs
            // each with a name for the failure message.
            std::vector<std::pair<const char *, QWidget *>> controls = {
                {"check box", new QCheckBox(&surface)}, {"text field", new QLineEdit(&surface)},
                {"button", new QPushButton(&surface)}, {"drop-down", new QComboBox(&surface)}};
            for (auto &[name, control] : controls) {
                control->move(8, 8);
                // At least 24 pixels each way, more where the control asks for it.
                control->resize(control->sizeHint().expandedTo(QSize(24, 24)));
                // All four sit at the same place, so the others are hidden, or the one on top
                // would be measured instead.
                for (auto &[other, hidden] : controls)
                    hidden->setVisible(hidden == control);
                // grab() paints the surface and its children into an image without the surface
                // being shown.
                const QImage picture = surface.grab().toImage();
                // The middle row keeps clear of rounded corners.
                const int y = control->geometry().center().y();
                std::optional<QColor> first;
                for (int x = 0; x < picture.width() && !first; ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    // The ground itself has a contrast of 1. The low threshold picks up even a
                    // faint edge, which then fails the check for 3.0; a higher one would skip it
                    // and measure a stronger pixel further in.
                    if (contrast(pixel, ground) > 1.05)
                        first = pixel;
                }
                // The scan may reach the right side without a hit, and the empty optional must not
                // be followed below.
                ASSERT_TRUE(first) << name;
                EXPECT_GE(contrast(*first, ground), 3.0)
                    << name << " in " << (appearance == Appearance::dark ? "dark" : "light") << " on "
                    << ground.name().toStdString() << ": " << first->name().toStdString();
            }
        }
    }
}

namespace {

// The runs of columns of a picture that hold ink (pixels far from the ground), left to right.
QList<std::pair<int, int>> inkedColumns(const QImage &picture, const QColor &ground, QRect within)
{
    // Both ends of a pair are included. Ink in columns 5, 6, 7 and 10 gives the runs (5, 7) and
    // (10, 10).
    QList<std::pair<int, int>> runs;
    for (int x = within.left(); x <= within.right(); ++x) {
        bool ink = false;
        // One inked pixel is enough for the column, so the search stops there.
        for (int y = within.top(); y <= within.bottom() && !ink; ++y)
            ink = contrast(picture.pixelColor(x, y), ground) > 2.0;
        // Only a column directly after the last run extends it; a gap of a single column starts a
        // new run.
        if (ink && !runs.isEmpty() && runs.last().second == x - 1)
            runs.last().second = x;
        else if (ink)
            runs.append({x, x});
    }
    return runs;
}

} // namespace

// Measures gaps in pictures of real buttons, by the runs of inked columns. The first run is the
// symbol, later ones are the letters of the title, and on the menu button the last one is the
// arrow.
TEST_F(ThemeStoreTest, SymbolsStandApartFromTheirTitlesAndMenuArrowsSitOnTheTitleLine)
{
    ThemeStore store(app.context);
    Themed themed(store);
    themed.setForcedAppearance(Appearance::light);
    Symbols::install();

    // A button's symbol and title: a clear gap between them (Fusion leaves four pixels, and so does
    // the style sheet of the prominent button).
    QImage picture;
    QRect inner;
    for (const bool prominent : {false, true}) {
        QPushButton play(Symbols::icon(u"play"_s), u"Abspielen"_s);
        play.setProperty("symbol", u"play"_s);
        if (prominent)
            makeProminent(&play);
        play.resize(play.sizeHint());
        picture = play.grab().toImage();
        // Leaves out the frame, whose pixels would otherwise count as ink.
        inner = play.rect().adjusted(3, 4, -3, -4);
        // The ground is sampled from the button's own face, because the prominent button has a
        // different one.
        const auto runs = inkedColumns(picture, picture.pixelColor(inner.left() + 1, inner.center().y()), inner);
        ASSERT_GE(runs.size(), 2) << prominent;
        // The minus one counts just the empty columns: a symbol ending at 20 and a title starting
        // at 27 leave 27 - 20 - 1 = 6.
        EXPECT_GE(runs[1].first - runs[0].second - 1, 6) << prominent;
        EXPECT_GE(runs.first().first - inner.left(), 2) << prominent; // the label stands clear of the edges
        EXPECT_GE(inner.right() - runs.last().second, 2) << prominent;
    }

    // A button that opens its menu: the arrow after the title, centred on the button's middle.
    QToolButton more;
    more.setText(u"Mehr"_s);
    more.setIcon(Symbols::icon(u"ellipsis.circle"_s));
    more.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // An empty menu will do, since it is not opened and just brings the arrow. setMenu() does not
    // take ownership.
    QMenu menu;
    more.setMenu(&menu);
    more.setPopupMode(QToolButton::InstantPopup);
    more.resize(more.sizeHint());
    picture = more.grab().toImage();
    inner = more.rect().adjusted(3, 3, -3, -3);
    const QColor face = picture.pixelColor(inner.left() + 1, inner.top() + 1);
    const auto parts = inkedColumns(picture, face, inner);
    ASSERT_GE(parts.size(), 3); // symbol, title, arrow
    const auto [arrowLeft, arrowRight] = parts.last();
    // The last run but one is the end of the title, its last letter.
    EXPECT_GE(arrowLeft - parts[parts.size() - 2].second - 1, 4); // clear of the title
    // Start at the opposite ends, so the first inked pixel sets both and later ones widen the
    // range.
    int top = inner.bottom(), bottom = inner.top();
    for (int x = arrowLeft; x <= arrowRight; ++x) {
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            if (contrast(picture.pixelColor(x, y), face) > 2.0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Rows run from 0 to height - 1, so a button 30 high has its middle at 14.5. An arrow in rows
    // 13 to 17 has its middle at 15, which is 0.5 off and passes.
    EXPECT_LE(std::abs((top + bottom) / 2.0 - (more.height() - 1) / 2.0), 1.5) << top << " " << bottom;

    // Made wider than it asks, it keeps the arrow beside its title rather than at the far edge.
    for (const int extra : {0, 40}) {
        // The size hint does not depend on the current size, so the rounds test the natural width
        // and then 40 pixels more.
        more.resize(more.sizeHint() + QSize(extra, 0));
        picture = more.grab().toImage();
        inner = more.rect().adjusted(3, 3, -3, -3);
        const auto wide = inkedColumns(picture, picture.pixelColor(inner.left() + 1, inner.top() + 1), inner);
        ASSERT_GE(wide.size(), 3) << extra;
        EXPECT_LE(wide.last().first - wide[wide.size() - 2].second - 1, ThemedStyle::iconGap + 2) << extra;
        // The free space left and right may differ by 3 at most, so symbol, title and arrow stay
        // centred as one group: of 40 extra pixels about 20 go to each side.
        EXPECT_LE(std::abs((wide.first().first - inner.left()) - (inner.right() - wide.last().second)), 3) << extra;
    }
}
