/*
 * Defines the accent palettes, works out their colours for an appearance, and keeps the user's
 * choice. The choice is held as an id and looked up in the palette table on demand, so an unknown
 * id can be stored and still yields a usable palette. A palette without shades defers to the
 * accent colour that the caller passes to resolve().
 */
#include "Theme.h"

#include "Pelvanor/store/Settings.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {
constexpr quint32 darkInk = 0x16161C;
} // namespace

QColor rgb(quint32 value)
{
    // 0x0A84FF gives red 10, green 132 and blue 255. The masks drop anything above the low 24
    // bits.
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

ThemeColor ThemeColor::system()
{
    return ThemeColor();
}

ThemeColor ThemeColor::fixed(quint32 value)
{
    // With equal light and dark values and no high-contrast ones, every appearance resolves to the
    // same colour.
    return dynamic(value, value);
}

ThemeColor ThemeColor::dynamic(quint32 light, quint32 dark, std::optional<quint32> highContrastLight,
                               std::optional<quint32> highContrastDark)
{
    ThemeColor c;
    c.m_system = false;
    c.m_light = light;
    c.m_dark = dark;
    c.m_highContrastLight = highContrastLight;
    c.m_highContrastDark = highContrastDark;
    return c;
}

// The system case returns first because its stored values are just zeros. For the blue palette's
// accentText(), light gives 0x0064D2 and dark 0x7CC0FF; highContrastDark has no value of its own
// there and gives 0x7CC0FF too.
QColor ThemeColor::resolve(Appearance appearance, const QColor &systemAccent) const
{
    if (m_system)
        return systemAccent;
    switch (appearance) {
    case Appearance::dark: return rgb(m_dark);
    case Appearance::highContrastLight: return rgb(m_highContrastLight.value_or(m_light));
    case Appearance::highContrastDark: return rgb(m_highContrastDark.value_or(m_dark));
    case Appearance::light: break;
    }
    return rgb(m_light);
}

const QList<Theme> &Theme::all()
{
    // Built once at the first call and never changed, so the references that system() and
    // resolve() return stay valid. The entry without shades must stay first, since system() takes
    // the front.
    static const QList<Theme> themes{
        {u"system"_s, u"System"_s, std::nullopt, false},
        {u"blue"_s, u"Blue"_s, Shades{0x7CC0FF, 0x0A84FF, 0x0064D2}, false},
        {u"indigo"_s, u"Indigo"_s, Shades{0xA5ADFF, 0x5E6AD2, 0x4650B8}, false},
        {u"violet"_s, u"Violet"_s, Shades{0xB9A6FF, 0x7B5CFF, 0x6342E6}, false},
        {u"pink"_s, u"Pink"_s, Shades{0xFF9CCB, 0xE84A93, 0xC0306F}, false},
        {u"red"_s, u"Red"_s, Shades{0xFF8A9A, 0xE11D48, 0xBE123C}, false},
        {u"orange"_s, u"Orange"_s, Shades{0xFFB87A, 0xF97316, 0xC2410C}, false},
        {u"yellow"_s, u"Yellow"_s, Shades{0xFFE17A, 0xF5B800, 0x946800}, true},
        {u"mint"_s, u"Mint"_s, Shades{0x8EEBC4, 0x2BC48A, 0x0F7A55}, true},
        {u"teal"_s, u"Teal"_s, Shades{0x8BE9F5, 0x06B6D4, 0x0E7490}, true},
        {u"graphite"_s, u"Graphite"_s, Shades{0xC7C7CC, 0x7C7C84, 0x55555C}, false},
    };
    return themes;
}

const Theme &Theme::system()
{
    return all().front();
}

const Theme &Theme::resolve(const QString &id)
{
    for (const Theme &theme : all()) {
        if (theme.id == id)
            return theme;
    }
    return system();
}

std::optional<QColor> Theme::tint() const
{
    if (!shades)
        return std::nullopt;
    return rgb(shades->base);
}

ThemeColor Theme::accent() const
{
    return shades ? ThemeColor::fixed(shades->base) : ThemeColor::system();
}

ThemeColor Theme::accentText() const
{
    return shades ? ThemeColor::dynamic(shades->deep, shades->light) : ThemeColor::system();
}

QColor Theme::inkOnAccent() const
{
    return darkText ? rgb(darkInk) : QColor(Qt::white);
}

size_t qHash(const Theme::Shades &shades, size_t seed)
{
    return qHashMulti(seed, shades.light, shades.base, shades.deep);
}

size_t qHash(const Theme &theme, size_t seed)
{
    // Hashes the same fields that the defaulted comparison looks at, so equal themes get equal
    // hashes. The has_value() flag keeps absent shades apart from shades whose hash happens to be
    // 0.
    return qHashMulti(seed, theme.id, theme.name, theme.shades.has_value(),
                      theme.shades ? qHash(*theme.shades) : 0, theme.darkText);
}

// The starting id may be read from m_settings, so m_settings has to stay declared before
// m_themeID: members are initialised in declaration order.
ThemeStore::ThemeStore(const AppContext &context, QObject *parent)
    : QObject(parent),
      m_settings(context.settings()),
      m_themeID(context.accent ? *context.accent : m_settings.value<Setting::accent>())
{
}

void ThemeStore::setThemeID(const QString &id)
{
    // Compared before the member is overwritten. The signal goes out last, so a slot that calls
    // theme() or reads the settings finds the new choice.
    const bool changed = id != m_themeID;
    m_themeID = id;
    m_settings.setValue<Setting::accent>(id);
    if (changed)
        Q_EMIT themeIDChanged();
}

} // namespace pelvanor
