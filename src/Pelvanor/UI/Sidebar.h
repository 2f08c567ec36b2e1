#pragma once

#include "Pelvanor/model/SidebarItem.h"

#include <optional>

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QStyledItemDelegate>

namespace pelvanor {

class AppModel;

// The sidebar's rows: a section of the current archive's pages under its title ("Mediatheken" or
// "Internet Archive"), then the section "Meine Filme" with "Downloads" and "In Jellyfin". Section
// headers are rows that cannot be selected. The rows follow the archive; the "Downloads" row carries
// the number of waiting and loading downloads as its badge.
class SidebarModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PageRole = Qt::UserRole + 1, // the row's page id (rawValue), none on a header
        HeaderRole,                  // true on a section header
        BadgeRole,                   // the badge count, none when there is no badge
    };

    explicit SidebarModel(AppModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The page of a row; none for a header.
    std::optional<SidebarItem> page(int row) const;
    // The row of a page; none when the sidebar does not list it (a page of the other archive).
    std::optional<int> row(SidebarItem page) const;

private:
    struct Row {
        std::optional<SidebarItem> page; // none: a header
        QString header;
    };
    void rebuild();
    void badgeChanged();

    AppModel &m_model;
    QList<Row> m_rows;
};

// Draws headers as small bold section titles and the badge as a pill at the row's end.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The sidebar list, its selection bound to Browsing::sidebar both ways: choosing a row sets the
// page, and a page set elsewhere (menu, model) selects its row, or none when it is not listed.
class Sidebar : public QListView {
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 180;
    static constexpr int idealColumnWidth = 212;

    explicit Sidebar(AppModel &model, QWidget *parent = nullptr);

    SidebarModel *rows() const { return m_rows; }
    QSize sizeHint() const override;

private:
    void follow();
    void chosen();

    AppModel &m_model;
    SidebarModel *m_rows;
    bool m_following = false;
};

} // namespace pelvanor
