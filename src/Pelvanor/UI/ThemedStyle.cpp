/*
 * Fusion does the drawing, given altered copies of the style options; only a symbol with its title
 * and a menu arrow are painted here. drawComplexControl splits a menu tool button into an empty
 * face, a label and an arrow, and the label comes back through drawControl. sizeFromContents
 * reserves the widths these paths use, so both sides must change together, through iconGap and
 * arrowRoom. Apart from drawing, polish() reports each palette to the owning Themed.
 */
#include "ThemedStyle.h"

#include "Themed.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <optional>

namespace pelvanor {

namespace {

// Fusion draws a control's edge in its window colour made darker by 140 % (and a check box's then
// lighter by 110 %): an option whose window colour is this makes the edge come out as `edge`.
QColor windowForEdge(const QColor &edge, QStyle::PrimitiveElement element)
{
    // lighter(140) undoes Fusion's darkening: an edge of HSV value 100 becomes 140, which comes
    // out as 100 again. A check box's edge is darkened by 110 first, to make up for the later
    // lightening. This holds for values up to about 182; above that 1.4 times the value passes 255
    // and lighter() clamps it.
    return (element == QStyle::PE_IndicatorCheckBox ? edge.darker(110) : edge).lighter(140);
}

// The same option with the window colour that gives our control edge.
template <typename Option>
std::optional<Option> withEdge(const QStyleOption *option, QStyle::PrimitiveElement element)
{
    const auto *typed = qstyleoption_cast<const Option *>(option);
    // The cast gives null for an option of another type; drawPrimitive then tries the next type.
    if (!typed)
        return std::nullopt;
    Option copy(*typed);
    const QColor window = windowForEdge(Themed::controlEdgeColor(typed->palette), element);
    // The disabled group stays as it is, since drawPrimitive asks for an edge only on an enabled
    // control.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        copy.palette.setColor(group, QPalette::Window, window);
    return copy;
}

// Fusion's own room between a symbol and its title.
constexpr int fusionGap = 4;

bool titledSymbol(const QStyleOptionButton &b)
{
    return !b.icon.isNull() && !b.text.isEmpty();
}

bool titledSymbol(const QStyleOptionToolButton &t)
{
    return t.toolButtonStyle == Qt::ToolButtonTextBesideIcon && !t.icon.isNull() && !t.text.isEmpty();
}

// A tool button whose menu opens at once, which shows its arrow after its title.
bool opensMenu(const QStyleOptionToolButton &t)
{
    // A button with a separate menu part keeps its arrow there, and without a visible title there
    // is nothing for the arrow to follow.
    return t.features.testFlag(QStyleOptionToolButton::HasMenu)
        && !t.features.testFlag(QStyleOptionToolButton::MenuButtonPopup)
        && t.toolButtonStyle != Qt::ToolButtonIconOnly && !t.text.isEmpty();
}

// The arrow's width, after a gap as wide as the symbol's.
int arrowWidth(const QFontMetrics &metrics)
{
    // Grows with the font but is at least 7: a font height of 17 gives 8, one of 12 gives 7
    // instead of 6.
    return std::max(7, metrics.height() / 2);
}

int arrowRoom(const QFontMetrics &metrics)
{
    return ThemedStyle::iconGap + arrowWidth(metrics);
}

QIcon::Mode iconMode(const QStyleOption &option)
{
    // Disabled wins over hovering. The active picture is for a flat (auto-raise) button under the
    // mouse; a framed one keeps the normal picture.
    if (!option.state.testFlag(QStyle::State_Enabled))
        return QIcon::Disabled;
    return option.state.testFlag(QStyle::State_MouseOver) && option.state.testFlag(QStyle::State_AutoRaise)
        ? QIcon::Active
        : QIcon::Normal;
}

// The symbol, then the title `iconGap` after it, in `area`: centred in it, or from its left edge.
void drawSymbolAndTitle(const QStyle *style, QPainter *painter, const QRect &area, const QIcon &icon, QSize iconSize,
                        const QString &text, const QStyleOption &option, QPalette::ColorRole role, bool centred)
{
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QIcon::State state = option.state.testFlag(QStyle::State_On) ? QIcon::On : QIcon::Off;
    const QPixmap pixmap = icon.pixmap(iconSize, dpr, iconMode(option), state);
    // An icon may give a smaller picture than asked for, so the layout uses the real size, in
    // logical pixels.
    const QSize drawn = pixmap.deviceIndependentSize().toSize();
    const int textWidth = option.fontMetrics.horizontalAdvance(text);
    const int total = drawn.width() + ThemedStyle::iconGap + textWidth;
    // A symbol 16 wide and a title 60 wide take 16 + 6 + 60 = 82, so in an area of 100 they start
    // 9 from its left. In an area narrower than that the start stays at the left edge, and the
    // title loses room rather than the symbol.
    const int left = centred ? std::max(area.left(), area.left() + (area.width() - total) / 2) : area.left();
    const QRect iconRect(left, area.top() + (area.height() - drawn.height()) / 2, drawn.width(), drawn.height());
    painter->drawPixmap(iconRect, pixmap);
    // QRect::right() is the last pixel inside, hence the + 1. With the symbol on pixels 9 to 24 of
    // an area from 0 to 99, the title starts at 31 and is 99 - 24 - 6 = 69 wide, ending at 99.
    const QRect textRect(iconRect.right() + 1 + ThemedStyle::iconGap, area.top(),
                         std::max(0, area.right() - iconRect.right() - ThemedStyle::iconGap), area.height());
    style->drawItemText(painter, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option.palette,
                        option.state.testFlag(QStyle::State_Enabled), text, role);
}

// A downward chevron, centred on `area`'s middle line.
void drawArrow(QPainter *painter, const QRect &area, const QStyleOption &option)
{
    const int width = arrowWidth(option.fontMetrics);
    // The box ends at the area's right edge and is half as high as it is wide. center() gives a
    // whole pixel: for rows 0 to 24 it is 12 where the true middle is 12.5, hence the 0.5.
    const QRectF box(area.right() + 1 - width, area.center().y() + 0.5 - width / 4.0, width, width / 2.0);
    QPainterPath chevron;
    chevron.moveTo(box.topLeft());
    chevron.lineTo(box.center().x(), box.bottom());
    chevron.lineTo(box.topRight());
    // The pen and the antialiasing must not carry over into what the caller paints next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette::ColorGroup group =
        option.state.testFlag(QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
    painter->setPen(
        QPen(option.palette.color(group, QPalette::ButtonText), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(chevron);
    painter->restore();
}

} // namespace

// QProxyStyle takes ownership of the Fusion style made here; the owner is only watched through a
// QPointer.
ThemedStyle::ThemedStyle(Themed *owner)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_owner(owner)
{
}

void ThemedStyle::polish(QPalette &palette)
{
    // The base goes first, so the owner gets the palette as Fusion leaves it. m_owner turns null
    // once the Themed is destroyed.
    QProxyStyle::polish(palette);
    if (m_owner)
        m_owner->notePlatformPalette(palette);
}

void ThemedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    // The disabled look keeps its faint edge.
    const bool edged = option->state.testFlag(State_Enabled)
        && (element == PE_IndicatorCheckBox || element == PE_FrameLineEdit || element == PE_PanelButtonCommand);
    // The element does not settle the option's type, so the types are tried in turn. Each copy
    // lives as long as its if statement and so outlasts the base call that reads it. An option of
    // another type is drawn unchanged below.
    if (edged) {
        if (auto button = withEdge<QStyleOptionButton>(option, element))
            return QProxyStyle::drawPrimitive(element, &*button, painter, widget);
        if (auto frame = withEdge<QStyleOptionFrame>(option, element))
            return QProxyStyle::drawPrimitive(element, &*frame, painter, widget);
        if (auto tool = withEdge<QStyleOptionToolButton>(option, element))
            return QProxyStyle::drawPrimitive(element, &*tool, painter, widget);
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QRect ThemedStyle::pressed(QRect label, const QStyleOption *option, const QWidget *widget) const
{
    // A pressed or checked button's label moves by the style's shift.
    if (option->state & (State_On | State_Sunken))
        label.translate(proxy()->pixelMetric(PM_ButtonShiftHorizontal, option, widget),
                        proxy()->pixelMetric(PM_ButtonShiftVertical, option, widget));
    return label;
}

void ThemedStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    if (element == CE_PushButtonLabel) {
        // drawSymbolAndTitle has no place for a menu arrow, so a push button with a menu keeps
        // Fusion's label.
        if (const auto *b = qstyleoption_cast<const QStyleOptionButton *>(option);
            b && titledSymbol(*b) && !b->features.testFlag(QStyleOptionButton::HasMenu)) {
            drawSymbolAndTitle(this, painter, pressed(b->rect, option, widget), b->icon, b->iconSize, b->text, *b,
                               QPalette::ButtonText, true);
            return;
        }
    }
    if (element == CE_ToolButtonLabel) {
        if (const auto *t = qstyleoption_cast<const QStyleOptionToolButton *>(option); t && titledSymbol(*t)) {
            // Not centred: for a menu button drawComplexControl has already put the rectangle
            // where the group begins.
            drawSymbolAndTitle(this, painter, pressed(t->rect, option, widget), t->icon, t->iconSize, t->text, *t,
                               QPalette::ButtonText, false);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemedStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                     const QWidget *widget) const
{
    if (control == CC_ToolButton) {
        if (const auto *t = qstyleoption_cast<const QStyleOptionToolButton *>(option); t && opensMenu(*t)) {
            // The face over the whole button without Fusion's corner arrow, then the label in the room
            // the arrow leaves, then the arrow after it.
            QStyleOptionToolButton face(*t);
            // The copy keeps its state flags, so the face still shows hovering and pressing, while
            // the base finds no title or symbol to draw.
            face.features &= ~QStyleOptionToolButton::HasMenu;
            face.text.clear();
            face.icon = QIcon();
            QProxyStyle::drawComplexControl(control, &face, painter, widget);

            QStyleOptionToolButton label(*t);
            label.features &= ~QStyleOptionToolButton::HasMenu;
            const int frame = proxy()->pixelMetric(PM_DefaultFrameWidth, option, widget);
            const QRect inner =
                proxy()->subControlRect(control, t, SC_ToolButton, widget).adjusted(frame, frame, -frame, -frame);
            // Symbol, title and arrow side by side, as one group in the middle of a wider button.
            const int symbol = titledSymbol(*t) ? t->icon.actualSize(t->iconSize).width() + iconGap : 0;
            const int title = symbol + t->fontMetrics.horizontalAdvance(t->text);
            const int group = title + arrowRoom(t->fontMetrics);
            const int left = inner.left() + std::max(0, (inner.width() - group) / 2);
            label.rect = QRect(left, inner.top(), std::min(title, inner.width()), inner.height());
            // This reaches drawControl above, which draws a titled symbol with our gap and leaves
            // a title alone to Fusion, in the same rectangle.
            proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
            // drawArrow works back from its area's right edge, so the whole group's rectangle puts
            // the arrow one gap after the title.
            drawArrow(painter, QRect(left, inner.top(), std::min(group, inner.width()), inner.height()), *t);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QSize ThemedStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                    const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_PushButton) {
        // The base size already counts Fusion's 4 pixels, so only the difference of 2 is added.
        if (const auto *b = qstyleoption_cast<const QStyleOptionButton *>(option); b && titledSymbol(*b))
            s.rwidth() += iconGap - fusionGap;
    }
    if (type == CT_ToolButton) {
        if (const auto *t = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            if (titledSymbol(*t))
                s.rwidth() += iconGap - fusionGap;
            // Must match the arrow's share of the group in drawComplexControl, or the label there
            // may be cut.
            if (opensMenu(*t))
                s.rwidth() += arrowRoom(t->fontMetrics);
        }
    }
    return s;
}

// The pill is filled, so the row's text and pictures must be painted after it. A row of 300 by 30
// gets a pill of 292 by 28.
void paintRowSelection(QPainter *painter, const QStyleOptionViewItem &option)
{
    if (!option.state.testFlag(QStyle::State_Selected))
        return;
    const QPalette::ColorGroup group =
        option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
    painter->fillPath(path, option.palette.color(group, QPalette::Highlight));
    painter->restore();
}

} // namespace pelvanor
