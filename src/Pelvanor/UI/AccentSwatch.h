#pragma once

#include "Pelvanor/UI/Theme.h"

#include <functional>

#include <QAbstractButton>

namespace pelvanor {

// One accent palette as a 16-point circle: the palette's accent fill (a colour wheel for "system"),
// a dot in the palette's ink while it is the chosen one, and a faint border. A click runs `choose`;
// the circle alone takes the click. Its name is the help text and the accessible name, and it
// reads as checked while chosen.
class AccentSwatch : public QAbstractButton {
    Q_OBJECT
public:
    AccentSwatch(Theme theme, std::function<void()> choose, QWidget *parent = nullptr);

    const Theme &theme() const { return m_theme; }
    bool selected() const { return isChecked(); }
    void setSelected(bool selected) { setChecked(selected); }

    QSize sizeHint() const override { return {side, side}; }

    static constexpr int side = 16;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    // Only the palette choice decides what is selected, never the click itself.
    void nextCheckState() override {}

private:
    // The swatch's fill.
    QBrush fill(const QRectF &circle) const;

    Theme m_theme;
};

} // namespace pelvanor
