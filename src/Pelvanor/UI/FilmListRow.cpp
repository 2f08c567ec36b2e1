/*
 * Measures and paints the film rows, and a spinner for rows past the last film. Both sizeHint and
 * paint take their positions from the private geometry, which rests on two caches: the font
 * metrics and one title width per row. metrics() has to run first in each path, because geometry
 * and titleWidth read m_metrics unchecked. Model signals keep the widths in step with the rows,
 * and a change of font marks them all as unmeasured.
 */
#include "FilmListRow.h"

#include "FilmListModel.h"
#include "FilmListParts.h"
#include "Symbols.h"
#include "Themed.h"
#include "ThemedStyle.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pelvanor {

FilmRow::FilmRow(QAbstractItemView *view, FilmListModel *rows)
    : QStyledItemDelegate(view), m_view(view), m_rows(rows)
{
    // The measured title widths follow the rows.
    connect(rows, &QAbstractItemModel::modelReset, this, [this] { m_titleWidths.clear(); });
    // With five widths kept, inserting rows 2 to 3 puts two unmeasured entries at 2 and moves the
    // old 2 to 4 on to 4 to 6. An insertion past the kept widths needs nothing, as titleWidth()
    // grows the vector when asked.
    connect(rows, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (size_t(first) <= m_titleWidths.size())
            m_titleWidths.insert(m_titleWidths.begin() + first, size_t(last - first + 1), -1.f);
    });
    // The vector may be shorter than the model, so the end is capped: with five widths, removing
    // rows 3 to 9 erases entries 3 and 4.
    connect(rows, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        if (size_t(first) < m_titleWidths.size())
            m_titleWidths.erase(m_titleWidths.begin() + first,
                                m_titleWidths.begin() + std::min(m_titleWidths.size(), size_t(last) + 1));
    });
}

const QString &FilmRow::loadedTip()
{
    static const QString tip = u"Schon geladen oder in Jellyfin"_s;
    return tip;
}

const FilmRow::Metrics &FilmRow::metrics(const QFont &font) const
{
    // The cache holds one font. The returned reference points into it, so a later call with
    // another font changes what it shows.
    if (!m_metrics || m_metrics->title != font) {
        Metrics m;
        m.title = font;
        m.caption = smallerFont(font);
        const QFontMetricsF title(m.title);
        const QFontMetricsF caption(m.caption);
        m.titleLine = title.lineSpacing();
        m.titleAscent = title.ascent();
        m.captionLine = caption.lineSpacing();
        m.captionAscent = caption.ascent();
        m_metrics = m;
        // Widths measured in the old font could give the wrong number of lines.
        m_titleWidths.assign(m_titleWidths.size(), -1.f);
    }
    return *m_metrics;
}

qreal FilmRow::titleWidth(int row) const
{
    // Grows to the model's full row count at once; the row must therefore exist in the model.
    if (size_t(row) >= m_titleWidths.size())
        m_titleWidths.resize(size_t(m_rows->rowCount()), -1.f);
    float &width = m_titleWidths[size_t(row)];
    // A row without a film is stored as 0, which counts as measured and is not looked up again.
    if (width < 0) {
        const Film *film = m_rows->film(row);
        width = film ? float(QFontMetricsF(m_metrics->title).horizontalAdvance(film->title)) : 0.f;
    }
    return width;
}

FilmRow::Geometry FilmRow::geometry(const QRect &rect, int row) const
{
    const Metrics &m = *m_metrics;
    const QRectF r = rect;
    // The check mark's room is kept on every row, so a mark that appears moves no text.
    const qreal textWidth = std::max<qreal>(1, r.width() - 2 * hPad - minGap - checkSize);

    Geometry g;
    // In a row 300 wide the text gets 300 - 24 - 8 - 16 = 252, so a title of 260 takes two lines
    // and one of 252 still takes one.
    g.titleLines = titleWidth(row) > textWidth ? 2 : 1;
    qreal y = r.top() + vPad;
    g.title = QRectF(r.left() + hPad, y, textWidth, g.titleLines * m.titleLine);
    y = g.title.bottom() + lineGap;
    if (!m_rows->texts(row).topicLine.isEmpty()) {
        g.topic = QRectF(g.title.left(), y, textWidth, m.captionLine);
        y = g.topic.bottom() + lineGap;
    }
    g.meta = QRectF(g.title.left(), y, textWidth, m.captionLine);
    g.check = QRectF(r.right() + 1 - hPad - checkSize, r.center().y() - checkSize / 2.0, checkSize, checkSize);
    return g;
}

FilmRow::Geometry FilmRow::geometry(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    metrics(option.font);
    return geometry(option.rect, index.row());
}

QSize FilmRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view may be gone, in which case the option's width has to do. Painting uses the option's
    // rectangle, so both widths must agree, or a title could need two lines in a row measured for
    // one.
    const int width = m_view ? m_view->viewport()->width() : option.rect.width();
    if (index.row() >= m_rows->filmCount())
        return {width, pagingHeight};
    metrics(option.font);
    // A height of 0 will do, since the texts stack from the top and only the check mark depends on
    // the height. With lines of 16 and 14, a two-line title with a topic ends at 7 + 32 + 4 + 14 +
    // 4 + 14 = 75, and the row is 82 high.
    const Geometry g = geometry(QRect(0, 0, width, 0), index.row());
    return {width, int(std::ceil(g.meta.bottom())) + vPad};
}

QPixmap FilmRow::checkPixmap(const QColor &colour, qreal dpr) const
{
    // The key includes the alpha, which differs between selected and other rows.
    const QString key = colour.name(QColor::HexArgb) + u'@' + QString::number(dpr);
    const auto it = m_checks.constFind(key);
    if (it != m_checks.cend())
        return *it;
    const QPixmap pixmap = Symbols::icon(u"checkmark.circle.fill"_s, colour).pixmap(QSize(checkSize, checkSize), dpr);
    // Keeps the cache small as colours change: it can reach 17 entries, and the next miss empties
    // it before adding its own.
    if (m_checks.size() > 16)
        m_checks.clear();
    m_checks.insert(key, pixmap);
    return pixmap;
}

namespace {

// The title's first line and, when it goes on, the rest of it elided to one more line.
QStringList titleLines(const QString &text, const QFont &font, qreal width, int lines)
{
    if (lines < 2)
        return {QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)};
    QTextLayout layout(text, font);
    QTextOption option;
    // A word wider than the line is broken inside, so the first line keeps to the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const int cut = first.textLength();
    const QString rest = text.mid(cut).trimmed();
    QStringList out{text.left(cut).trimmed()};
    // The layout may fit the whole title on one line although two were reserved; the list then has
    // one entry, so callers go by its size.
    if (!rest.isEmpty())
        out << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
    return out;
}

} // namespace

void FilmRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QPalette &pal = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;

    // This comes before any access to a film or its texts, which the paging row does not have.
    if (index.row() >= m_rows->filmCount()) {
        QRectF spin(0, 0, spinnerSize, spinnerSize);
        spin.moveCenter(QRectF(option.rect).center());
        Spinner::paint(*painter, spin, secondaryColor(pal, QPalette::Text), m_frame);
        painter->restore();
        return;
    }

    // Drawn first, so that texts and check mark lie on top of it.
    paintRowSelection(painter, option);

    const QColor text = pal.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor quiet = text;
    quiet.setAlphaF(selected ? 0.8 : 0.62);
    const QColor accent = selected ? text : Themed::accentTextColor(pal);

    const int row = index.row();
    const Metrics &m = metrics(option.font);
    const Geometry g = geometry(option.rect, row);
    const FilmListModel::Texts &texts = m_rows->texts(row);
    const QFontMetricsF captionMetrics(m.caption);

    painter->setFont(m.title);
    painter->setPen(text);
    const QStringList lines = titleLines(m_rows->film(row)->title, m.title, g.title.width(), g.titleLines);
    // drawText takes the baseline, hence the ascent added to the top of each line.
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter->drawText(QPointF(g.title.left(), g.title.top() + i * m.titleLine + m.titleAscent), lines[i]);

    painter->setFont(m.caption);
    if (!g.topic.isEmpty()) {
        painter->setPen(accent);
        painter->drawText(QPointF(g.topic.left(), g.topic.top() + m.captionAscent),
                          captionMetrics.elidedText(texts.topicLine, Qt::ElideRight, g.topic.width()));
    }
    painter->setPen(quiet);
    painter->drawText(QPointF(g.meta.left(), g.meta.top() + m.captionAscent),
                      captionMetrics.elidedText(texts.meta, Qt::ElideRight, g.meta.width()));

    if (m_rows->isLoaded(row)) {
        // The pixmap is rendered at the device's scale to stay sharp; without a device the scale
        // is 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(g.check.topLeft(), checkPixmap(quiet, dpr));
    }
    painter->restore();
}

bool FilmRow::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                        const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The mark's area is widened by 2 on each side, making a target of 20 by 20.
    if (index.row() < m_rows->filmCount() && m_rows->isLoaded(index.row())
        && geometry(option, index).check.adjusted(-2, -2, 2, 2).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), loadedTip(), view);
        return true;
    }
    // Returning true keeps the base delegate from showing a tip of its own elsewhere in the row.
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace pelvanor
