#pragma once

#include "Theme.h"

#include <optional>

#include <QObject>
#include <QPalette>
#include <QPointer>

class QApplication;

namespace pelvanor {

// Puts the chosen accent palette in force on the whole application: the Fusion style with our own
// light or dark palette, the accent as highlight, its text colour as link colour. Every window,
// dialog, menu and tooltip shares it. Light or dark follows the desktop's palette (its window
// colour's lightness), looked at again whenever the desktop changes it; the snapshot run can force
// one. The "system" palette keeps the desktop's own highlight colour.
//
// Make one after the QApplication; views that paint accent surfaces themselves read the colours
// from their palette through the accessors and repaint on QEvent::PaletteChange (or `changed`).
class Themed : public QObject {
    Q_OBJECT
public:
    explicit Themed(ThemeStore &store, QObject *parent = nullptr);
    ~Themed() override;

    Appearance appearance() const;
    // Forces light or dark (nothing: follow the desktop again).
    void setForcedAppearance(std::optional<Appearance> appearance);
    std::optional<Appearance> forcedAppearance() const { return m_forced; }

    // The desktop's own palette, as the platform gives it.
    QPalette desktopPalette() const { return m_desktop; }
    // Takes a changed desktop palette and applies ours over it (queued: this may be called from
    // inside Qt's own palette update).
    void setDesktopPalette(const QPalette &palette);
    // The style hands over every palette Qt derives from the platform; a new one becomes the
    // desktop palette, repeats of the last one change nothing.
    void notePlatformPalette(const QPalette &palette);

    const Theme &theme() const { return m_store->theme(); }

    // The accent colours of a palette ours made (a widget's, once a Themed is in force), resolved
    // for the appearance in force: its active highlight, link and highlighted-text colours.
    static QColor accentColor(const QPalette &palette);
    static QColor accentTextColor(const QPalette &palette);
    static QColor inkOnAccentColor(const QPalette &palette);

    // The edge of a control that has no fill of its own to stand out by (check box, text field,
    // button, drop-down): at least 3:1 against the window and the settings' cards of a palette
    // ours made. The style draws every such edge in it.
    static QColor controlEdgeColor(const QPalette &palette);

    // Our palette for a theme and appearance over the desktop's (whose highlight "system" keeps).
    static QPalette palette(const Theme &theme, Appearance appearance, const QPalette &desktop);
    // Dark when the window colour is darker than middle grey.
    static Appearance appearanceOf(const QPalette &desktop);

Q_SIGNALS:
    // The palette or the appearance in force changed.
    void changed();

private:
    void apply();

    QPointer<ThemeStore> m_store;
    QPalette m_desktop;
    QPalette m_platform;
    std::optional<Appearance> m_forced;
    bool m_applyQueued = false;
};

} // namespace pelvanor
