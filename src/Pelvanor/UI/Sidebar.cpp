/*
 * Supplies the rows of a navigation list, draws them and keeps the list's selection in step with
 * the application model. The row table is a flat list in which a row without a page is a section
 * header; data(), flags(), painting and row heights all branch on that. A click travels from the
 * view's selection model through chosen() to Browsing, while a page set elsewhere comes back
 * through follow(), with a flag stopping the echo. An archive change resets the rows, which makes
 * the view select its page again; a change in the download count repaints one badge only.
 */
#include "Sidebar.h"

#include "Symbols.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

constexpr int rowHeight = 28;
constexpr int headerHeight = 26;
constexpr int firstHeaderHeight = 30;

} // namespace

SidebarModel::SidebarModel(AppModel &model, QObject *parent) : QAbstractListModel(parent), m_model(model)
{
    // The first fill needs no reset signals, since no view can be attached during construction.
    rebuild();
    connect(&model.browsing(), &Browsing::archiveChanged, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    });
    connect(model.downloads(), &DownloadManager::openCountChanged, this, &SidebarModel::badgeChanged);
}

// Callers must wrap this in a model reset once a view is attached, because it replaces the whole
// table. With three archive pages the result is header 0, pages 1 to 3, header 4, downloads 5 and
// library 6. Row 0 must stay a header: the delegate gives it a height of its own.
void SidebarModel::rebuild()
{
    const Archive archive = m_model.browsing().archive();
    m_rows.clear();
    m_rows.append({std::nullopt, title(archive)});
    for (SidebarItem page : pages(archive))
        m_rows.append({page, {}});
    m_rows.append({std::nullopt, u"Meine Filme"_s});
    m_rows.append({SidebarItem::downloads, {}});
    m_rows.append({SidebarItem::library, {}});
}

void SidebarModel::badgeChanged()
{
    // The position is looked up each time because it shifts with the number of archive pages above
    // it.
    if (const auto at = row(SidebarItem::downloads)) {
        const QModelIndex i = index(*at);
        Q_EMIT dataChanged(i, i, {BadgeRole});
    }
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent reports zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return r.page ? title(*r.page) : r.header;
    case Qt::DecorationRole:
        if (r.page)
            return Symbols::icon(symbol(*r.page));
        return {};
    case PageRole:
        if (r.page)
            return rawValue(*r.page);
        return {};
    case HeaderRole:
        return !r.page;
    case BadgeRole:
        // An empty optional never equals a page, so headers fall through to no badge here. A count
        // of zero also yields an invalid variant, which the delegate takes as "draw no pill".
        if (r.page == SidebarItem::downloads) {
            const qint64 count = m_model.downloads()->openCount();
            if (count > 0)
                return count;
        }
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Enabled but not selectable: the header is not greyed out, yet a click cannot choose it.
    if (!m_rows.at(index.row()).page)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

std::optional<SidebarItem> SidebarModel::page(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return std::nullopt;
    return m_rows.at(row).page;
}

std::optional<int> SidebarModel::row(SidebarItem page) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).page == page)
            return i;
    }
    return std::nullopt;
}

// An ordinary row is painted in three layers whose order matters: the rounded selection, then the
// style's icon and title, then the badge.
void SidebarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(SidebarModel::HeaderRole).toBool()) {
        painter->save();
        QFont font = option.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        QColor colour = option.palette.color(QPalette::WindowText);
        colour.setAlphaF(0.55);
        painter->setPen(colour);
        const QRect text = option.rect.adjusted(12, 0, -8, -4);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }

    const QVariant badge = index.data(SidebarModel::BadgeRole);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.rect = option.rect.adjusted(10, 1, -6, -1);
    const QString count = badge.isValid() ? QString::number(badge.toLongLong()) : QString();
    QRect pill;
    if (!count.isEmpty()) {
        QFont font = option.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        const QFontMetrics metrics(font);
        const int height = metrics.height() + 2;
        // The pill is always wider than tall. With a height of 16, a 7 pixel digit gives max(20,
        // 19) = 20, and a 21 pixel number gives max(20, 33) = 33.
        const int width = std::max(height + 4, metrics.horizontalAdvance(count) + 12);
        pill = QRect(opt.rect.right() - 6 - width, opt.rect.center().y() - height / 2 + 1, width, height);
        // The title leaves room for the badge.
        opt.rect.setRight(pill.left() - 4);
    }
    // Rounded selection like a source list: paint it ourselves, the item without the style's own.
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The fill is measured from option.rect, since opt.rect may already have been shortened for
    // the badge and the selection has to reach behind the pill.
    if (selected) {
        const QColor fill = option.palette.color(
            option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option.rect.adjusted(6, 1, -6, -1)), 6, 6);
    }
    painter->restore();
    // With these flags left set, the style would draw its own highlight and focus frame over the
    // rounded one. `selected` was read beforehand and still steers the colours below.
    opt.state &= ~QStyle::State_Selected;
    opt.state &= ~QStyle::State_HasFocus;
    opt.backgroundBrush = Qt::NoBrush;
    if (selected) {
        opt.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        opt.palette.setColor(QPalette::WindowText, option.palette.color(QPalette::HighlightedText));
        // Symbols draw in the highlighted text colour in their "selected" mode.
        opt.icon = QIcon(opt.icon.pixmap(opt.decorationSize, QIcon::Selected));
    }
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    if (!count.isEmpty()) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor fill = selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::WindowText);
        fill.setAlphaF(selected ? 0.25 : 0.12);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(pill), pill.height() / 2.0, pill.height() / 2.0);
        QFont font = option.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : option.palette.color(QPalette::WindowText));
        painter->drawText(pill, Qt::AlignCenter, count);
        painter->restore();
    }
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // Later headers get 26 + 8 = 34 pixels against 30 for the first. As header text is aligned to
    // the bottom, the extra height becomes a gap above the section.
    if (index.data(SidebarModel::HeaderRole).toBool())
        return {base.width(), index.row() == 0 ? firstHeaderHeight : headerHeight + 8};
    return {base.width(), std::max(base.height(), rowHeight)};
}

Sidebar::Sidebar(AppModel &model, QWidget *parent)
    : QListView(parent), m_model(model), m_rows(new SidebarModel(model, this))
{
    setObjectName(u"sidebar"_s);
    setAccessibleName(u"Seitenleiste"_s);
    setModel(m_rows);
    setItemDelegate(new SidebarDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    // Headers and page rows differ in height, so the view must ask for each row's size.
    setUniformItemSizes(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumWidth(minimumColumnWidth);
    // The sidebar's own background, as a source list has: the window colour rather than the base.
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    setAutoFillBackground(false);

    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &Sidebar::chosen);
    connect(&model.browsing(), &Browsing::sidebarChanged, this, &Sidebar::follow);
    // Rows are made anew for the other archive: select the page again.
    connect(m_rows, &QAbstractItemModel::modelReset, this, &Sidebar::follow);
    follow();
}

QSize Sidebar::sizeHint() const
{
    return {idealColumnWidth, QListView::sizeHint().height()};
}

// When archive and page change together, the signals may come in either order: a page not yet
// listed clears the selection, and the later signal selects it once rows and page agree.
void Sidebar::follow()
{
    // Selection changes below call chosen() synchronously; the flag keeps it from writing the page
    // back to the model.
    m_following = true;
    const std::optional<SidebarItem> page = m_model.browsing().sidebar();
    const std::optional<int> at = page ? m_rows->row(*page) : std::nullopt;
    if (at) {
        const QModelIndex i = m_rows->index(*at);
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
        // Clearing the selection leaves the current index in place, so it is dropped separately,
        // without touching the selection.
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    }
    m_following = false;
}

void Sidebar::chosen()
{
    if (m_following)
        return;
    const QModelIndexList picked = selectionModel()->selectedIndexes();
    if (picked.isEmpty())
        return; // the list never leaves the model without a page on its own
    if (const auto page = m_rows->page(picked.constFirst().row()))
        m_model.browsing().setSidebar(*page);
}

} // namespace pelvanor
