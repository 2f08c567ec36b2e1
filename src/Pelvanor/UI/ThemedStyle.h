#pragma once

#include <QPointer>
#include <QProxyStyle>

class QStyleOptionViewItem;

namespace pelvanor {

class Themed;

// Fusion with what our windows ask beyond it, and an eye on the palette the platform hands to the
// style (Qt passes the desktop's palette to polish() whenever it rebuilds the application palette,
// also after a theme change):
// - the edges of check boxes, text fields, buttons and drop-downs in the palette's control edge
//   colour (Themed::controlEdgeColor), which stands out at 3:1;
// - a symbol and its title on a button `iconGap` apart, where Fusion leaves 4 pixels;
// - a tool button that opens its menu at once ("Archiv: …", "Mehr") draws its arrow after its title,
//   centred on it, where Fusion puts a small one in the bottom corner over the title.
class ThemedStyle : public QProxyStyle {
public:
    explicit ThemedStyle(Themed *owner);

    static constexpr int iconGap = 6;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;

    void polish(QPalette &palette) override;
    using QProxyStyle::polish;

private:
    QRect pressed(QRect label, const QStyleOption *option, const QWidget *widget) const;

    QPointer<Themed> m_owner;
};

// The look of a chosen row in our lists (films, downloads): a pill in the highlight colour, inset
// from the row's sides and a point from its top and bottom, so chosen rows stand apart.
void paintRowSelection(QPainter *painter, const QStyleOptionViewItem &option);

} // namespace pelvanor
