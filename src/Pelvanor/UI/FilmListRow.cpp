#include "FilmListRow.h"

#include "FilmListModel.h"
#include "FilmListParts.h"
#include "Symbols.h"
#include "Themed.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pelvanor {

FilmRow::FilmRow(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

const QString &FilmRow::loadedTip()
{
    static const QString tip = u"Schon geladen oder in Jellyfin"_s;
    return tip;
}

QFont FilmRow::captionFont(const QFont &base) const
{
    return smallerFont(base);
}

qreal FilmRow::titleWidth(const QModelIndex &index, const QFont &font) const
{
    const QString key = font.key();
    if (key != m_titleFont) {
        m_titleWidths.clear();
        m_titleFont = key;
    }
    const QString id = index.data(FilmListModel::FilmIdRole).toString();
    const auto it = m_titleWidths.constFind(id);
    if (it != m_titleWidths.cend())
        return *it;
    const qreal width = QFontMetricsF(font).horizontalAdvance(index.data(Qt::DisplayRole).toString());
    m_titleWidths.insert(id, width);
    return width;
}

FilmRow::Geometry FilmRow::geometry(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRectF r = option.rect;
    const QFontMetricsF title(option.font);
    const QFontMetricsF caption(captionFont(option.font));
    // The check mark's room is kept on every row, so a mark that appears moves no text.
    const qreal textWidth = std::max<qreal>(1, r.width() - 2 * hPad - minGap - checkSize);

    Geometry g;
    g.titleLines = titleWidth(index, option.font) > textWidth ? 2 : 1;
    qreal y = r.top() + vPad;
    g.title = QRectF(r.left() + hPad, y, textWidth, g.titleLines * title.lineSpacing());
    y = g.title.bottom() + lineGap;
    if (!index.data(FilmListModel::TopicLineRole).toString().isEmpty()) {
        g.topic = QRectF(g.title.left(), y, textWidth, caption.lineSpacing());
        y = g.topic.bottom() + lineGap;
    }
    g.meta = QRectF(g.title.left(), y, textWidth, caption.lineSpacing());
    g.check = QRectF(r.right() + 1 - hPad - checkSize, r.center().y() - checkSize / 2.0, checkSize, checkSize);
    return g;
}

QSize FilmRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = m_view ? m_view->viewport()->width() : option.rect.width();
    if (index.data(FilmListModel::PagingRole).toBool())
        return {width, pagingHeight};
    QStyleOptionViewItem o = option;
    o.rect = QRect(0, 0, width, 0);
    const Geometry g = geometry(o, index);
    return {width, int(std::ceil(g.meta.bottom())) + vPad};
}

QPixmap FilmRow::checkPixmap(const QColor &colour, qreal dpr) const
{
    const QString key = colour.name(QColor::HexArgb) + u'@' + QString::number(dpr);
    const auto it = m_checks.constFind(key);
    if (it != m_checks.cend())
        return *it;
    const QPixmap pixmap = Symbols::icon(u"checkmark.circle.fill"_s, colour).pixmap(QSize(checkSize, checkSize), dpr);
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
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const int cut = first.textLength();
    const QString rest = text.mid(cut).trimmed();
    QStringList out{text.left(cut).trimmed()};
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

    if (index.data(FilmListModel::PagingRole).toBool()) {
        QRectF spin(0, 0, spinnerSize, spinnerSize);
        spin.moveCenter(QRectF(option.rect).center());
        Spinner::paint(*painter, spin, secondaryColor(pal, QPalette::Text), m_frame);
        painter->restore();
        return;
    }

    if (selected) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
        painter->fillPath(path, pal.color(group, QPalette::Highlight));
    }

    const QColor text = pal.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor quiet = text;
    quiet.setAlphaF(selected ? 0.8 : 0.62);
    const QColor accent = selected ? text : Themed::accentTextColor();

    const Geometry g = geometry(option, index);
    const QFont caption = captionFont(option.font);
    const QFontMetricsF titleMetrics(option.font);
    const QFontMetricsF captionMetrics(caption);

    painter->setFont(option.font);
    painter->setPen(text);
    const QStringList lines = titleLines(index.data(Qt::DisplayRole).toString(), option.font, g.title.width(),
                                         g.titleLines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qreal baseline = g.title.top() + i * titleMetrics.lineSpacing() + titleMetrics.ascent();
        painter->drawText(QPointF(g.title.left(), baseline), lines[i]);
    }

    painter->setFont(caption);
    if (!g.topic.isEmpty()) {
        painter->setPen(accent);
        const QString topic = index.data(FilmListModel::TopicLineRole).toString();
        painter->drawText(QPointF(g.topic.left(), g.topic.top() + captionMetrics.ascent()),
                          captionMetrics.elidedText(topic, Qt::ElideRight, g.topic.width()));
    }
    painter->setPen(quiet);
    painter->drawText(QPointF(g.meta.left(), g.meta.top() + captionMetrics.ascent()),
                      captionMetrics.elidedText(index.data(FilmListModel::MetaRole).toString(), Qt::ElideRight,
                                                g.meta.width()));

    if (index.data(FilmListModel::LoadedRole).toBool()) {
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
    if (index.data(FilmListModel::LoadedRole).toBool()
        && geometry(option, index).check.adjusted(-2, -2, 2, 2).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), loadedTip(), view);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace pelvanor
