#pragma once

#include "Pelvanor/store/AppContext.h"

#include <optional>

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

// The accent palettes and the one shared choice of palette. Nothing here touches widgets: Themed.h
// puts the palette in force on the application.
namespace pelvanor {

// The appearances a colour can be resolved for. The desktop tells only light from dark; the
// high-contrast forms exist for colours that name them.
enum class Appearance { light, dark, highContrastLight, highContrastDark };

// The sRGB colour of a 0xRRGGBB value, alpha 1.
QColor rgb(quint32 value);

// A colour of a palette: fixed, chosen anew for each appearance, or the desktop's accent colour.
class ThemeColor {
public:
    static ThemeColor system();
    static ThemeColor fixed(quint32 value);
    // Light and dark values; a missing high-contrast value falls back to its plain one.
    static ThemeColor dynamic(quint32 light, quint32 dark, std::optional<quint32> highContrastLight = {},
                              std::optional<quint32> highContrastDark = {});

    bool followsSystem() const { return m_system; }
    QColor resolve(Appearance appearance, const QColor &systemAccent) const;

    bool operator==(const ThemeColor &) const = default;

private:
    bool m_system = true;
    quint32 m_light = 0;
    quint32 m_dark = 0;
    std::optional<quint32> m_highContrastLight;
    std::optional<quint32> m_highContrastDark;
};

// One accent palette.
struct Theme {
    struct Shades {
        quint32 light = 0;
        quint32 base = 0;
        quint32 deep = 0;
        bool operator==(const Shades &) const = default;
    };

    QString id;   // the value stored under "appearance.accent" and accepted in APP_ACCENT
    QString name; // English display name of the swatch
    std::optional<Shades> shades; // absent only for "system"
    bool darkText = false;        // marks on an accent fill are dark rather than white

    bool operator==(const Theme &) const = default;

    // The eleven palettes in swatch order, "system" first.
    static const QList<Theme> &all();
    static const Theme &system();
    // The palette of that id, "system" for any other text (exact comparison).
    static const Theme &resolve(const QString &id);

    // The control tint: the base shade; nothing for "system".
    std::optional<QColor> tint() const;
    // Fills in the accent colour: the base shade in every appearance.
    ThemeColor accent() const;
    // Text in the accent colour on an ordinary background: the deep shade in light appearances, the
    // light shade in dark ones.
    ThemeColor accentText() const;
    // Marks and labels drawn on an accent fill: 0x16161C for dark-text palettes, white otherwise.
    QColor inkOnAccent() const;
};

size_t qHash(const Theme::Shades &shades, size_t seed = 0);
size_t qHash(const Theme &theme, size_t seed = 0);

// The user's choice of palette; the program makes one at start-up. The choice starts from the
// context's accent (APP_ACCENT when that is set, whatever its value, also empty or unknown), else
// from "appearance.accent" in the context's settings, else "system", and is not written back at start.
class ThemeStore : public QObject {
    Q_OBJECT
public:
    // Reads the starting choice now.
    explicit ThemeStore(const AppContext &context, QObject *parent = nullptr);

    // May name no palette; then `theme()` is "system" and no swatch counts as chosen.
    QString themeID() const { return m_themeID; }
    // Writes "appearance.accent" at every call (also unchanged, also in a test store); tells observers
    // only of a real change.
    void setThemeID(const QString &id);

    const Theme &theme() const { return Theme::resolve(m_themeID); }

Q_SIGNALS:
    void themeIDChanged();

private:
    Settings m_settings;
    QString m_themeID;
};

} // namespace pelvanor
