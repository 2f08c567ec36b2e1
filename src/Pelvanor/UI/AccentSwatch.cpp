/*
 * Draws a small round button for one theme and hands a click on to a callback. The click leaves
 * the checked state alone, as nextCheckState does nothing; the owner sets it through setSelected,
 * and paintEvent then shows the dot. The brush comes from fill, and hitButton limits clicks to the
 * disc.
 */
#include "Pelvanor/UI/AccentSwatch.h"

#include <QConicalGradient>
#include <QPainter>

namespace pelvanor {

AccentSwatch::AccentSwatch(Theme theme, std::function<void()> choose, QWidget *parent)
    : QAbstractButton(parent), m_theme(std::move(theme))
{
    setCheckable(true);
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(m_theme.name);
    setAccessibleName(m_theme.name);
    connect(this, &QAbstractButton::clicked, this, [choose = std::move(choose)] {
        if (choose)
            choose();
    });
}

QBrush AccentSwatch::fill(const QRectF &circle) const
{
    if (m_theme.shades)
        return rgb(m_theme.shades->base);
    // The colour wheel runs clockwise from the trailing edge; Qt's conical gradient turns the
    // other way, so the stops are laid out backwards.
    static const QColor wheel[] = {QColor(255, 59, 48),  QColor(255, 149, 0), QColor(255, 204, 0),
                                   QColor(52, 199, 89),  QColor(0, 122, 255), QColor(175, 82, 222),
                                   QColor(255, 45, 85),  QColor(255, 59, 48)};
    constexpr int count = int(std::size(wheel));
    QConicalGradient gradient(circle.center(), 0);
    // With eight stops, i = 0 lands at 1.0 and i = 7 at 0.0. Both are the same red, so the wheel
    // closes without a seam.
    for (int i = 0; i < count; ++i)
        gradient.setColorAt(1.0 - qreal(i) / (count - 1), wheel[i]);
    return gradient;
}

void AccentSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(0, 0, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(fill(circle));
    p.drawEllipse(circle);
    if (isChecked()) {
        p.setBrush(m_theme.inkOnAccent());
        p.drawEllipse(QRectF(circle.center() - QPointF(3, 3), QSizeF(6, 6)));
    }
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.15f);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(border, 1));
    // Inset by half a unit so that the border's one-unit line stays inside the widget.
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
}

bool AccentSwatch::hitButton(const QPoint &pos) const
{
    // Measures from the pixel's centre: (0, 0) gives 112.5, above the limit of 64, and misses; (8,
    // 0) gives 56.5 and hits.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - QPointF(side / 2.0, side / 2.0);
    return d.x() * d.x() + d.y() * d.y() <= (side / 2.0) * (side / 2.0);
}

} // namespace pelvanor
