#include "Pelvanor/UI/DownloadRowPainter.h"

#include "Pelvanor/UI/DownloadEntries.h"
#include "Pelvanor/UI/Symbols.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QTextLayout>

namespace pelvanor {

namespace {

constexpr int iconSize = 14;
constexpr int titleLines = 2;

QColor secondary(const QPalette &palette, bool selected)
{
    QColor c = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    c.setAlphaF(selected ? 0.85f : 0.6f);
    return c;
}

QColor failedColor(const QPalette &palette, bool selected)
{
    if (selected)
        return palette.color(QPalette::HighlightedText);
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
        line.setLineWidth(width);
        if (lines.size() == titleLines - 1) {
            lines.append(QFontMetrics(font).elidedText(title.mid(start), Qt::ElideRight, width));
            break;
        }
        lines.append(title.mid(line.textStart(), line.textLength()).trimmed());
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

int versionHeight(const DownloadRow &row, const QFontMetrics &status)
{
    int h = status.height();
    if (row.transferBar())
        h += DownloadRowPainter::barHeight + DownloadRowPainter::padding;
    if (row.shrinkBar())
        h += DownloadRowPainter::barHeight + DownloadRowPainter::padding;
    return h;
}

void paintBar(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect, std::optional<double> fraction)
{
    QStyleOptionProgressBar bar;
    bar.initFrom(option.widget);
    bar.rect = rect;
    bar.palette = option.palette;
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.minimum = 0;
    bar.maximum = fraction ? 1000 : 0; // 0..0: a bar that cannot know how far it is
    bar.progress = fraction ? int(*fraction * 1000) : 0;
    bar.textVisible = false;
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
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
    const int width = QFontMetrics(statusFont(font)).horizontalAdvance(label) + 12;
    const int height = headerHeight - 8;
    return QRect(row.right() - sidePadding - width + 1, row.top() + (row.height() - height) / 2, width, height);
}

QSize DownloadRowPainter::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(DownloadEntries::HeaderRole).toBool())
        return QSize(option.rect.width(), headerHeight);
    const auto paint = index.data(DownloadEntries::PaintRole).value<DownloadEntries::Paint>();
    const int width = std::max(80, (option.rect.width() > 0 ? option.rect.width() : 320) - 2 * sidePadding);
    const QFontMetrics status(statusFont(option.font));
    int h = padding + int(titleLinesOf(paint.title, option.font, width).size()) * QFontMetrics(option.font).lineSpacing();
    for (const DownloadRow &row : paint.rows)
        h += padding + versionHeight(row, status);
    return QSize(option.rect.width(), h + padding);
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
    painter->setFont(headerFont(option.font));
    painter->setPen(secondary(option.palette, false));
    const QString label = index.data(DownloadEntries::ButtonRole).toString();
    const QRect button = label.isEmpty() ? QRect(r.right(), r.top(), 0, r.height()) : buttonRect(r, label, option.font);
    const QRect text(r.left() + sidePadding, r.top(), button.left() - 8 - r.left() - sidePadding, r.height());
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    if (!label.isEmpty()) {
        const bool enabled = index.data(DownloadEntries::ButtonEnabledRole).toBool();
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
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const auto paint = index.data(DownloadEntries::PaintRole).value<DownloadEntries::Paint>();
    const QRect r = option.rect.adjusted(sidePadding, 0, -sidePadding, 0);
    painter->save();

    int y = r.top() + padding;
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const int lineSpacing = QFontMetrics(option.font).lineSpacing();
    for (const QString &line : titleLinesOf(paint.title, option.font, r.width())) {
        painter->drawText(QRect(r.left(), y, r.width(), lineSpacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineSpacing;
    }

    const QFont status = statusFont(option.font);
    const QFontMetrics fm(status);
    painter->setFont(status);
    for (const DownloadRow &row : paint.rows) {
        y += padding;
        if (const auto bar = row.transferBar()) {
            paintBar(painter, option, QRect(r.left(), y, r.width(), barHeight), *bar);
            y += barHeight + padding;
        }
        if (const auto bar = row.shrinkBar()) {
            paintBar(painter, option, QRect(r.left(), y, r.width(), barHeight), *bar);
            y += barHeight + padding;
        }
        const QColor colour = row.failed() ? failedColor(option.palette, selected) : secondary(option.palette, selected);
        const QRect iconRect(r.left(), y + (fm.height() - iconSize) / 2, iconSize, iconSize);
        Symbols::icon(row.symbol(), colour).paint(painter, iconRect);
        painter->setPen(colour);
        const QRect text(r.left() + iconSize + 6, y, r.width() - iconSize - 6, fm.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(row.status(), Qt::ElideRight, text.width()));
        y += fm.height();
    }
    painter->restore();
}

} // namespace pelvanor
