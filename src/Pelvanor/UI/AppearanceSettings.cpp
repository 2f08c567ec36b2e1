/*
 * Paints a miniature window in the current accent and builds the settings page around it. A click
 * on a swatch only writes the palette's id to the ThemeStore; the store's themeIDChanged signal
 * then runs refresh(), which marks the matching swatch, renames the caption and repaints the
 * picture. paintEvent() gathers colours and fonts afresh into one Colours value and hands it down
 * to sidebar() and content(), and these to sidebarRow() and task(). Pen, brush and font stay
 * changed after a step, so the next one sets what it needs.
 */
#include "Pelvanor/UI/AppearanceSettings.h"

#include "Pelvanor/UI/AccentSwatch.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/UI/Themed.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

constexpr qreal iconSide = 14;

// Lightness runs from 0 to 255 and is split in the middle: a window colour of (32, 32, 32) has
// lightness 32 and counts as dark, white with 255 as light.
bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

void drawSymbol(QPainter &p, const QString &symbol, const QColor &colour, const QPointF &topLeft)
{
    const QIcon icon = Symbols::icon(symbol, colour);
    const qreal ratio = p.device()->devicePixelRatioF();
    // Asked for at the device's pixel ratio to stay sharp: at ratio 2 the 14-point square is
    // filled from 28 by 28 pixels. The source rectangle below is in pixels, the target in points.
    QPixmap pixmap = icon.pixmap(QSize(int(iconSide), int(iconSide)), ratio);
    p.drawPixmap(QRectF(topLeft, QSizeF(iconSide, iconSide)), pixmap, QRectF(pixmap.rect()));
}

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

} // namespace

// The colours the preview paints with: the palette in force, as the windows show it.
struct AccentPreview::Colours {
    QColor accent;
    QColor accentText;
    // For symbols and text that lie on a fill of `accent`; `accentText` is for text on the window
    // background or the pale tag.
    QColor ink;
    QColor tint;
    QColor background;
    QColor sidebar;
    QColor primary;
    QColor secondary;
    QColor tertiary;
    QColor quaternary;
    QColor separator;
    QFont callout;
    QFont headline;
    QFont caption;
};

AccentPreview::AccentPreview(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(pictureHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(u"Vorschau der Akzentfarbe"_s);
}

void AccentPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void AccentPreview::paintEvent(QPaintEvent *)
{
    const QPalette &pal = palette();
    Colours c;
    // The accent as the application has it now: a new one may not have reached this widget yet.
    const QPalette current = QApplication::palette(this);
    c.accent = Themed::accentColor(current);
    c.accentText = Themed::accentTextColor(current);
    c.ink = Themed::inkOnAccentColor(current);
    // Controls follow the tint; "system" sets none, and they keep the desktop's accent.
    c.tint = c.accent;
    c.background = pal.color(QPalette::Window);
    // The sidebar has to stand out from the window either way: lighter(125) raises a dark value of
    // 32 to 40, darker(104) lowers a white 255 to about 245.
    c.sidebar = isDark(pal) ? c.background.lighter(125) : c.background.darker(104);
    c.primary = toneColor(pal, Tone::primary);
    c.secondary = toneColor(pal, Tone::secondary);
    c.tertiary = toneColor(pal, Tone::tertiary);
    c.quaternary = toneColor(pal, Tone::quaternary);
    c.separator = separatorColor(pal);
    c.callout = textFont(font(), TextSize::callout);
    c.headline = textFont(font(), TextSize::headline);
    c.caption = textFont(font(), TextSize::caption);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(whole, cornerRadius, cornerRadius);
    p.fillPath(shape, c.background);
    // The sidebar and the content fill plain rectangles, so the clip cuts their corners to the
    // rounded shape. It has to be gone before the border is drawn, hence the save and restore.
    p.save();
    p.setClipPath(shape);
    sidebar(p, QRectF(0, 0, sidebarWidth, whole.height()), c);
    p.fillRect(QRectF(sidebarWidth, 0, 1, whole.height()), c.separator);
    content(p, QRectF(sidebarWidth + 1, 0, whole.width() - sidebarWidth - 1, whole.height()), c);
    p.restore();
    QPainterPath border;
    // A pen 1 wide covers half a point on each side of its path, so the path moves in by 0.5 to
    // keep the line inside the widget. The radius shrinks by the same 0.5, and the curve stays
    // parallel to the edge.
    border.addRoundedRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    p.setPen(QPen(c.separator, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
}

void AccentPreview::sidebar(QPainter &p, const QRectF &area, const Colours &c) const
{
    p.fillRect(area, c.sidebar);
    const qreal inner = area.width() - 16;
    qreal y = area.top() + 8;
    // The window's three dots.
    p.setPen(Qt::NoPen);
    p.setBrush(c.quaternary);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QRectF(area.left() + 8 + 4 + i * 12, y, 8, 8));
    // Past the dots, from 8 to 28. The rows then start at 28, 56 and 84, and the last ends at 108
    // of the 152 available.
    y += 8 + 8 + 4;
    const struct {
        QString title;
        QString symbol;
        bool selected;
    } rows[] = {{u"Spielfilme"_s, u"tray"_s, true},
                {u"Krimis"_s, u"star"_s, false},
                {u"Downloads"_s, u"checkmark.circle"_s, false}};
    for (const auto &row : rows) {
        sidebarRow(p, QRectF(area.left() + 8, y, inner, 24), row.title, row.symbol, row.selected, c);
        y += 24 + 4;
    }
}

void AccentPreview::sidebarRow(QPainter &p, const QRectF &row, const QString &title, const QString &symbol,
                               bool selected, const Colours &c) const
{
    if (selected) {
        QPainterPath pill;
        pill.addRoundedRect(row, 8, 8);
        p.fillPath(pill, c.accent);
    }
    const QColor colour = selected ? c.ink : c.primary;
    drawSymbol(p, symbol, colour, QPointF(row.left() + 8, row.center().y() - iconSide / 2));
    p.setFont(c.callout);
    p.setPen(colour);
    // The title starts after margin, symbol and gap, 8 + 14 + 6 = 28, and stops 8 before the end,
    // which leaves it 76 of a row 112 wide.
    p.drawText(row.adjusted(8 + iconSide + 6, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

void AccentPreview::task(QPainter &p, const QRectF &row, const QString &title, bool done, const QString &tag,
                         const Colours &c) const
{
    drawSymbol(p, done ? u"checkmark.circle.fill"_s : u"circle"_s, done ? c.tint : c.tertiary,
               QPointF(row.left(), row.center().y() - iconSide / 2));
    QFont font = c.callout;
    font.setStrikeOut(done);
    p.setFont(font);
    p.setPen(done ? c.secondary : c.primary);
    p.drawText(row.adjusted(iconSide + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (tag.isEmpty())
        return;
    const QFont tagFont = weighted(c.caption, QFont::Medium);
    const QFontMetricsF fm(tagFont);
    const QSizeF size(fm.horizontalAdvance(tag) + 16, fm.height() + 4);
    // The text gets 8 on either side and 2 above and below: a tag 40 wide and 14 high gives a
    // capsule of 56 by 18, rounded by 9 into half-circle ends.
    const QRectF capsule(row.right() - size.width(), row.center().y() - size.height() / 2, size.width(), size.height());
    // A copy, so that only the capsule's fill goes down to 15 percent and the accent in `c` keeps
    // its strength.
    QColor fill = c.accent;
    fill.setAlphaF(0.15f);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.fillPath(path, fill);
    p.setFont(tagFont);
    p.setPen(c.accentText);
    p.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, tag);
}

void AccentPreview::content(QPainter &p, const QRectF &area, const Colours &c) const
{
    const QRectF inner = area.adjusted(12, 12, -12, -12);
    const QFontMetricsF headline(c.headline);
    const QFontMetricsF caption(c.caption);
    const QFontMetricsF callout(c.callout);
    const qreal headerHeight = headline.height();
    const qreal taskHeight = std::max(callout.height(), iconSide + 2);
    const qreal stack = headerHeight + 8 + taskHeight + 8 + taskHeight + 8 + 24;
    // Centres the stack in the free height. With a header of 20 and tasks of 16 it is 100 high,
    // the inner area is 152 - 24 = 128, and the gap above becomes 14. Larger fonts can make the
    // stack taller than the area; it then starts at the top edge and the clip set in paintEvent()
    // cuts what runs over.
    qreal y = inner.top() + std::max<qreal>(0, (inner.height() - stack) / 2);

    // Header, on the first baseline.
    const qreal baseline = y + headline.ascent();
    p.setFont(c.headline);
    p.setPen(c.primary);
    p.drawText(QPointF(inner.left(), baseline), u"Spielfilme"_s);
    const QString left = u"1 left"_s;
    p.setFont(c.caption);
    p.setPen(c.accentText);
    // Text drawn from a point has its baseline there, so the two font sizes line up. Starting one
    // text width before the right edge makes it end there.
    p.drawText(QPointF(inner.right() - caption.horizontalAdvance(left), baseline), left);
    y += headerHeight + 8;

    task(p, QRectF(inner.left(), y, inner.width(), taskHeight), u"Farbe wählen"_s, true, {}, c);
    y += taskHeight + 8;
    task(p, QRectF(inner.left(), y, inner.width(), taskHeight), u"Ersten Film laden"_s, false, u"Krimis"_s, c);
    y += taskHeight + 8;

    // Bottom row: the button, "Auswahl" and the switch.
    const QRectF bottom(inner.left(), y, inner.width(), 24);
    const QFont buttonFont = weighted(c.callout, QFont::Medium);
    const QString label = u"Laden"_s;
    const qreal buttonWidth = 12 + iconSide + 4 + QFontMetricsF(buttonFont).horizontalAdvance(label) + 12;
    const QRectF button(bottom.left(), bottom.top(), buttonWidth, 24);
    QPainterPath pill;
    pill.addRoundedRect(button, 12, 12);
    p.fillPath(pill, c.accent);
    drawSymbol(p, u"plus"_s, c.ink, QPointF(button.left() + 12, button.center().y() - iconSide / 2));
    p.setFont(buttonFont);
    p.setPen(c.ink);
    p.drawText(button.adjusted(12 + iconSide + 4, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, label);

    const QRectF track(bottom.right() - 28, bottom.center().y() - 8, 28, 16);
    QPainterPath capsule;
    capsule.addRoundedRect(track, 8, 8);
    p.fillPath(capsule, c.accent);
    const QRectF knob(track.right() - 2 - 12, track.top() + 2, 12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 51));
    // The knob's shadow, drawn first so that the knob covers its middle: a circle 13 wide, 1
    // lower, in black at 51 of 255, a fifth.
    p.drawEllipse(knob.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);

    const QString choice = u"Auswahl"_s;
    p.setFont(c.caption);
    p.setPen(c.secondary);
    const qreal choiceWidth = caption.horizontalAdvance(choice);
    // Placed from the switch leftwards with a gap of 8. The rectangle is 1 wider than the text
    // measures, which leaves room for rounding.
    p.drawText(QRectF(track.left() - 8 - choiceWidth, bottom.top(), choiceWidth + 1, 24),
               Qt::AlignLeft | Qt::AlignVCenter, choice);
}

// ---- AppearanceSettings ----

AppearanceSettings::AppearanceSettings(ThemeStore &store, QWidget *parent) : SettingsForm(parent), m_store(&store)
{
    SettingsSection *section = addSection();

    auto *previewBox = new QWidget;
    auto *previewLayout = new QVBoxLayout(previewBox);
    previewLayout->setContentsMargins(0, 4, 0, 4);
    m_preview = new AccentPreview;
    previewLayout->addWidget(m_preview);
    section->addWidget(previewBox);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    for (const Theme &theme : Theme::all()) {
        const QString id = theme.id;
        // The handler keeps its own copy of the id and does nothing once the store is gone. It
        // leaves the swatch unmarked; that is refresh()'s work.
        auto *swatch = new AccentSwatch(theme, [this, id] {
            if (m_store)
                m_store->setThemeID(id);
        });
        m_swatches.append(swatch);
        row->addWidget(swatch);
    }
    column->addLayout(row);
    m_caption = new ToneLabel(QString(), Tone::secondary, TextSize::caption);
    m_caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(m_caption, 0, Qt::AlignRight);
    section->addRow(u"Akzentfarbe"_s, column);

    // The direct call below shows the palette already in the store without waiting for a signal.
    connect(m_store, &ThemeStore::themeIDChanged, this, &AppearanceSettings::refresh);
    refresh();
}

QString AppearanceSettings::caption() const
{
    return m_caption->text();
}

void AppearanceSettings::refresh()
{
    if (!m_store)
        return;
    const QString id = m_store->themeID();
    // Every swatch is set, so the former choice loses its mark in the same pass. An id that
    // matches no swatch leaves them all unchecked.
    for (AccentSwatch *swatch : m_swatches)
        swatch->setSelected(swatch->theme().id == id);
    m_caption->setText(m_store->theme().name);
    m_preview->update();
}

} // namespace pelvanor
