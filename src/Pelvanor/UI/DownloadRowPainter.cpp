/*
 * Draws the rows of the download list and measures their heights: section headers with an optional
 * button, and entries with a title, bars and status lines. sizeHint() works from the entry's
 * shape, a title with counts of versions and bars, while paintEntry() draws from full rows. Both
 * must add up the same paddings and font heights, or rows are cut off or gain gaps. Title wrapping
 * goes through one function for both, and the measured line counts are cached for the current
 * width and font.
 */
#include "Pelvanor/UI/DownloadRowPainter.h"

#include "Pelvanor/UI/DownloadEntries.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/UI/ThemedStyle.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

namespace pelvanor {

namespace {

constexpr int iconSize = 14;
constexpr int titleLines = 2;

QColor secondary(const QPalette &palette, bool selected)
{
    // Selected text is kept stronger, at 85 % against 60 %, and takes the colour meant for the
    // highlight behind it.
    QColor c = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    c.setAlphaF(selected ? 0.85f : 0.6f);
    return c;
}

QColor failedColor(const QPalette &palette, bool selected)
{
    if (selected)
        return palette.color(QPalette::HighlightedText);
    // The window's lightness, from 0 to 255, tells a dark palette from a light one: dark gets the
    // brighter red, light the deeper one. On a selected row red gives way to the highlight's text
    // colour.
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xff, 0x6b, 0x60) : QColor(0xc5, 0x22, 0x1f);
}

// The title's lines, at most two, the last one elided.
QStringList titleLinesOf(const QString &title, const QFont &font, int width)
{
    QStringList lines;
    QTextLayout layout(title, font);
    layout.beginLayout();
    int start = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no extent until its width is set, so this comes before its start and length
        // are read.
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text and shortens it to the width. If
        // the first line ends after 20 characters, the second is made from character 20 onwards,
        // and stays whole if it fits.
        if (lines.size() == titleLines - 1) {
            lines.append(QFontMetrics(font).elidedText(title.mid(start), Qt::ElideRight, width));
            break;
        }
        // Trimmed because a wrapped line includes the space it broke at.
        lines.append(title.mid(line.textStart(), line.textLength()).trimmed());
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // At least one line is returned, so an entry without a title still keeps the height of one.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

// A slim rounded bar: the track in a faint text colour, the part done in the accent. A bar that
// cannot know how far it is shows a short piece at its start.
void paintBar(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect, std::optional<double> fraction)
{
    const bool selected = option.state & QStyle::State_Selected;
    QColor track = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    track.setAlphaF(selected ? 0.3f : 0.14f);
    const QColor fill = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight);
    const qreal radius = rect.height() / 2.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(track);
    painter->drawRoundedRect(QRectF(rect), radius, radius);
    QRectF done(rect);
    if (fraction) {
        // At least as wide as the bar is high, so the rounded ends keep their shape: on a bar 200
        // wide and 4 high, 1 % would be 2 pixels and is drawn as 4. A fraction of 0 gets no fill
        // at all.
        done.setWidth(std::max(qreal(rect.height()), rect.width() * *fraction));
        if (*fraction <= 0)
            done.setWidth(0);
    } else {
        // Unknown progress takes 30 % of the width in a paler fill, which sets it apart from a
        // real 30 %.
        done.setWidth(rect.width() * 0.3);
        QColor faint = fill;
        faint.setAlphaF(0.55f);
        painter->setBrush(faint);
    }
    if (done.width() > 0) {
        if (fraction)
            painter->setBrush(fill);
        painter->drawRoundedRect(done, radius, radius);
    }
    painter->restore();
}

} // namespace

QFont DownloadRowPainter::headerFont(const QFont &base)
{
    QFont f = base;
    f.setBold(true);
    f.setPointSizeF(base.pointSizeF() * 0.92);
    return f;
}

QFont DownloadRowPainter::statusFont(const QFont &base)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * 0.92);
    return f;
}

QRect DownloadRowPainter::buttonRect(const QRect &row, const QString &label, const QFont &font)
{
    // Expects the row's own font and reduces it here, as paintHeader() does when it draws the
    // label. The 12 extra pixels leave 6 on each side.
    const int width = QFontMetrics(statusFont(font)).horizontalAdvance(label) + 12;
    const int height = headerHeight - 8;
    // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1: the
    // button then ends exactly sidePadding pixels before the row's last pixel.
    return QRect(row.right() - sidePadding - width + 1, row.top() + (row.height() - height) / 2, width, height);
}

QSize DownloadRowPainter::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(DownloadEntries::HeaderRole).toBool())
        return QSize(option.rect.width(), headerHeight);
    const auto shape = index.data(DownloadEntries::ShapeRole).value<DownloadEntries::Shape>();
    // The view asks without a width of the row: the titles wrap at the viewport's.
    int rowWidth = option.rect.width();
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        rowWidth = view->viewport()->width();
    // Uses 320 when no width is known yet and never goes below 80, so a very narrow view does not
    // ask for wrapping at a zero or negative width.
    const int width = std::max(80, (rowWidth > 0 ? rowWidth : 320) - 2 * sidePadding);
    const QFontMetrics status(statusFont(option.font));
    // Mirrors the steps of paintEntry(): padding and title, then for each version a padding and a
    // status line, for each bar its height and a padding, and a last padding below. A change to
    // the spacing there has to be made here too.
    const int h = padding + titleLineCount(shape.title, option.font, width) * QFontMetrics(option.font).lineSpacing()
        + shape.versions * (padding + status.height()) + shape.bars * (barHeight + padding);
    return QSize(option.rect.width(), h + padding);
}

int DownloadRowPainter::titleLineCount(const QString &title, const QFont &font, int width) const
{
    // The cache is keyed by title alone, so a new width or font makes all its counts stale and
    // empties it. It spares a text layout for each size query with a known title.
    if (width != m_linesWidth || font != m_linesFont) {
        m_lines.clear();
        m_linesWidth = width;
        m_linesFont = font;
    }
    auto known = m_lines.constFind(title);
    if (known == m_lines.cend())
        known = m_lines.insert(title, int(titleLinesOf(title, font, width).size()));
    return *known;
}

void DownloadRowPainter::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(DownloadEntries::HeaderRole).toBool())
        paintHeader(painter, option, index);
    else
        paintEntry(painter, option, index);
}

void DownloadRowPainter::paintHeader(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect r = option.rect;
    // Set before the heading is elided, since painter->fontMetrics() measures with the current
    // font.
    painter->setFont(headerFont(option.font));
    painter->setPen(secondary(option.palette, false));
    const QString label = index.data(DownloadEntries::ButtonRole).toString();
    // Without a button an empty rectangle at the right edge stands in, so the heading can use
    // nearly the whole row.
    const QRect button = label.isEmpty() ? QRect(r.right(), r.top(), 0, r.height()) : buttonRect(r, label, option.font);
    const QRect text(r.left() + sidePadding, r.top(), button.left() - 8 - r.left() - sidePadding, r.height());
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    if (!label.isEmpty()) {
        const bool enabled = index.data(DownloadEntries::ButtonEnabledRole).toBool();
        // State_MouseOver holds for the whole row, so the cursor's position is also checked
        // against the button. A disabled button gets no hover fill.
        const bool hovered = enabled && (option.state & QStyle::State_MouseOver) && option.widget
            && button.contains(option.widget->mapFromGlobal(QCursor::pos()));
        if (hovered) {
            QColor fill = option.palette.color(QPalette::Text);
            fill.setAlphaF(0.08f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(button, 5, 5);
        }
        painter->setFont(statusFont(option.font));
        painter->setPen(enabled ? option.palette.color(QPalette::Link)
                                : option.palette.color(QPalette::Disabled, QPalette::Text));
        painter->drawText(button, Qt::AlignCenter, label);
    }
    painter->restore();
}

void DownloadRowPainter::paintEntry(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Comes first so that the selection lies behind the text and bars.
    paintRowSelection(painter, option);

    const bool selected = option.state & QStyle::State_Selected;
    const auto paint = index.data(DownloadEntries::PaintRole).value<DownloadEntries::Paint>();
    const QRect r = option.rect.adjusted(sidePadding, 0, -sidePadding, 0);
    painter->save();

    int y = r.top() + padding;
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const int lineSpacing = QFontMetrics(option.font).lineSpacing();
    // Wraps at the row's width less both side paddings, the width sizeHint() takes from the
    // viewport; a different width here could give another number of lines than was measured.
    for (const QString &line : titleLinesOf(paint.title, option.font, r.width())) {
        painter->drawText(QRect(r.left(), y, r.width(), lineSpacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineSpacing;
    }

    const QFont status = statusFont(option.font);
    const QFontMetrics fm(status);
    painter->setFont(status);
    for (const DownloadRow &row : paint.rows) {
        y += padding;
        // The outer optional says whether there is a bar; what is passed on may itself be empty,
        // and paintBar() then draws the short piece for unknown progress.
        if (const auto bar = row.transferBar()) {
            paintBar(painter, option, QRect(r.left(), y, r.width(), barHeight), *bar);
            y += barHeight + padding;
        }
        if (const auto bar = row.shrinkBar()) {
            paintBar(painter, option, QRect(r.left(), y, r.width(), barHeight), *bar);
            y += barHeight + padding;
        }
        const QColor colour = row.failed() ? failedColor(option.palette, selected) : secondary(option.palette, selected);
        // Centred on the status line: with a line height of 18, the 14-pixel icon starts 2 pixels
        // down.
        const QRect iconRect(r.left(), y + (fm.height() - iconSize) / 2, iconSize, iconSize);
        Symbols::icon(row.symbol(), colour).paint(painter, iconRect);
        painter->setPen(colour);
        // Starts after the icon and a gap of 6, so 20 pixels come off the width as well, and the
        // text is elided to what is left.
        const QRect text(r.left() + iconSize + 6, y, r.width() - iconSize - 6, fm.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(row.status(), Qt::ElideRight, text.width()));
        y += fm.height();
    }
    painter->restore();
}

} // namespace pelvanor
