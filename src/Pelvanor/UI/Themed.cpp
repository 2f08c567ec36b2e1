/*
 * Builds the application's palette from the chosen theme, the appearance and three colours of the
 * desktop's palette, and sets it on QApplication. A new theme or a forced appearance is applied at
 * once, while a changed desktop palette is stored and applied later from the event loop. Every
 * route ends in apply(), which announces the result through changed().
 */
#include "Themed.h"

#include "ThemedStyle.h"

#include <QApplication>

namespace pelvanor {

namespace {

struct Neutrals {
    // The neutral colours, which do not depend on the accent. Both tables below are filled by
    // position, so a new or moved member must be matched in each of them.
    quint32 window, base, alternateBase, text, button, light, midlight, mid, dark, shadow, placeholder,
        disabledText, toolTip, controlEdge;
};

constexpr Neutrals lightNeutrals{0xECECEE, 0xFFFFFF, 0xF4F4F6, 0x1D1D1F, 0xF7F7F8, 0xFFFFFF, 0xE4E4E7,
                                 0xC5C5CA, 0x9E9EA4, 0x6E6E73, 0x8A8A8F, 0xA3A3A8, 0xFFFFFF, 0x808086};
constexpr Neutrals darkNeutrals{0x28282B, 0x1C1C1E, 0x232326, 0xE8E8EC, 0x3A3A3E, 0x4B4B50, 0x3F3F44,
                                0x2C2C30, 0x141416, 0x000000, 0x8C8C92, 0x6B6B70, 0x3A3A3E, 0x8A8A90};

bool isDark(Appearance appearance)
{
    return appearance == Appearance::dark || appearance == Appearance::highContrastDark;
}

} // namespace

Themed::Themed(ThemeStore &store, QObject *parent) : QObject(parent), m_store(&store)
{
    // Read before our own palette is set; afterwards the application would return ours instead of
    // the desktop's. m_platform starts equal, so a first report with the same colours counts as a
    // repeat.
    m_desktop = QGuiApplication::palette();
    m_platform = m_desktop;
    // The style's polish() reports the desktop palette at once, before our own is set.
    QApplication::setStyle(new ThemedStyle(this));
    connect(m_store, &ThemeStore::themeIDChanged, this, &Themed::apply);
    apply();
}

Themed::~Themed() = default;

Appearance Themed::appearance() const
{
    // A forced appearance wins over the desktop's, and is the only way to a high-contrast one, as
    // appearanceOf() gives just dark or light.
    return m_forced.value_or(appearanceOf(m_desktop));
}

void Themed::setForcedAppearance(std::optional<Appearance> appearance)
{
    if (m_forced == appearance)
        return;
    m_forced = appearance;
    apply();
}

namespace {
// The colours of a desktop palette that ours takes over.
bool sameDesktop(const QPalette &a, const QPalette &b)
{
    // Window decides between light and dark, while the two highlight colours serve the palette
    // without shades. A difference in any other colour would not alter our result, so it is
    // ignored.
    return a.color(QPalette::Active, QPalette::Window) == b.color(QPalette::Active, QPalette::Window)
        && a.color(QPalette::Active, QPalette::Highlight) == b.color(QPalette::Active, QPalette::Highlight)
        && a.color(QPalette::Active, QPalette::HighlightedText) == b.color(QPalette::Active, QPalette::HighlightedText);
}
} // namespace

void Themed::notePlatformPalette(const QPalette &palette)
{
    // Compared with the last platform report, not with m_desktop, which setDesktopPalette() can
    // also set directly. A repeated report therefore does not undo such a change.
    if (sameDesktop(palette, m_platform))
        return;
    m_platform = palette;
    setDesktopPalette(palette);
}

void Themed::setDesktopPalette(const QPalette &palette)
{
    // Compared before the old palette is replaced. The new one is stored even when an apply is
    // already waiting, so two changes in quick succession lead to one apply that uses the later
    // palette.
    const bool differs = !sameDesktop(palette, m_desktop);
    m_desktop = palette;
    if (!differs || m_applyQueued)
        return;
    // Called from inside Qt's palette update: apply ours once it has finished.
    m_applyQueued = true;
    // Queued with this object as context, so the call is dropped if the object is destroyed first.
    // The flag is cleared before apply(), so a change reported during it can queue another round.
    QMetaObject::invokeMethod(this, [this] {
        m_applyQueued = false;
        apply();
    }, Qt::QueuedConnection);
}

QColor Themed::controlEdgeColor(const QPalette &palette)
{
    // Only a palette is at hand here, so light or dark is read back from its window colour. Our
    // own windows lie well to either side of the limit: 0xECECEE has a lightness of about 237,
    // 0x28282B about 41.
    const bool dark = palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
    return rgb(dark ? darkNeutrals.controlEdge : lightNeutrals.controlEdge);
}

QColor Themed::accentColor(const QPalette &palette)
{
    // Reads the active group even for a disabled widget, since palette() replaces the highlight by
    // a grey in the disabled group. The two accessors below do the same.
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor Themed::accentTextColor(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Link);
}

QColor Themed::inkOnAccentColor(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::HighlightedText);
}

QPalette Themed::palette(const Theme &theme, Appearance appearance, const QPalette &desktop)
{
    const Neutrals &n = isDark(appearance) ? darkNeutrals : lightNeutrals;
    const QColor systemAccent = desktop.color(QPalette::Active, QPalette::Highlight);
    const QColor accent = theme.accent().resolve(appearance, systemAccent);
    const QColor accentText = theme.accentText().resolve(appearance, systemAccent);
    // A theme without shades keeps the desktop's highlight, so the text on it must come from the
    // desktop too; inkOnAccent() would give white whatever that highlight is.
    const QColor ink = theme.shades ? theme.inkOnAccent() : desktop.color(QPalette::Active, QPalette::HighlightedText);

    QPalette p;
    // Inactive gets the same colours as active, so a selection keeps its accent when the window
    // loses focus. Disabled loses it: with the blue theme in light, the highlight is 0x0A84FF in
    // the first two groups and 0xC5C5CA in the third, and links take the disabled text colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = rgb(disabled ? n.disabledText : n.text);
        p.setColor(group, QPalette::Window, rgb(n.window));
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, rgb(n.base));
        p.setColor(group, QPalette::AlternateBase, rgb(n.alternateBase));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, rgb(n.button));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Light, rgb(n.light));
        p.setColor(group, QPalette::Midlight, rgb(n.midlight));
        p.setColor(group, QPalette::Mid, rgb(n.mid));
        p.setColor(group, QPalette::Dark, rgb(n.dark));
        p.setColor(group, QPalette::Shadow, rgb(n.shadow));
        p.setColor(group, QPalette::PlaceholderText, rgb(n.placeholder));
        p.setColor(group, QPalette::ToolTipBase, rgb(n.toolTip));
        p.setColor(group, QPalette::ToolTipText, rgb(n.text));
        p.setColor(group, QPalette::Highlight, disabled ? rgb(n.mid) : accent);
        p.setColor(group, QPalette::HighlightedText, disabled ? text : ink);
        p.setColor(group, QPalette::Link, disabled ? text : accentText);
        p.setColor(group, QPalette::LinkVisited, disabled ? text : accentText);
    }
    return p;
}

Appearance Themed::appearanceOf(const QPalette &desktop)
{
    // The limit itself counts as light: 127 is dark, 128 is light.
    return desktop.color(QPalette::Active, QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

void Themed::apply()
{
    // The store is not owned here and may be destroyed first; the palette last set then stays in
    // force.
    if (!m_store)
        return;
    QApplication::setPalette(palette(m_store->theme(), appearance(), m_desktop));
    // Sent after the palette is set, so slots already read the new colours. It is sent on every
    // apply, even if the resulting palette is the same as before.
    Q_EMIT changed();
}

} // namespace pelvanor
