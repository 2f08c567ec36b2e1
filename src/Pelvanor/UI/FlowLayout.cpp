/*
 * Lays items out from left to right and starts a new row when the next one does not fit. arrange()
 * does this for both purposes: heightForWidth() only measures with it, and setGeometry() also
 * moves the items. The layout owns its items until takeAt() hands one over.
 */
#include "Pelvanor/UI/FlowLayout.h"

namespace pelvanor {

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

// Wide enough for the widest single item, as rows can break between any two.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The preferred size is one unbroken row: two items of 40 with spacing 6 ask for 86.
QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width ? m_spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // Items of one row share its height and are centred in it.
    QList<std::pair<QLayoutItem *, QRect>> row;
    const auto place = [&] {
        for (auto &[item, r] : row) {
            r.moveTop(y + (lineHeight - r.height()) / 2);
            if (apply)
                item->setGeometry(r);
        }
        row.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // right() is the last pixel inside, hence the + 1. At width 100 and spacing 6, a third
        // item of 40 would end at 132 and wraps. An item too wide for any row stays at the row's
        // start.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            // Has to run before y and lineHeight change, as it reads both.
            place();
            y += lineHeight + m_spacing;
            x = area.x();
            lineHeight = 0;
        }
        row.append({item, QRect(QPoint(x, y), hint)});
        x += hint.width() + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    place();
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace pelvanor
