#pragma once

#include <QFont>
#include <QHash>
#include <QRect>
#include <QStyledItemDelegate>

namespace pelvanor {

// Paints the download list: the stage headers with their one button, and each entry with its
// title and, per version, the transfer bar, the re-encoding bar and the status line. No widget per
// row: the header's button is drawn here and the list finds it again with buttonRect().
class DownloadRowPainter : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int padding = 4;     // above and below an entry, and between its parts
    static constexpr int sidePadding = 12;
    static constexpr int barHeight = 6;
    static constexpr int headerHeight = 30;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a header row of `row` draws its button labelled `label`.
    static QRect buttonRect(const QRect &row, const QString &label, const QFont &font);
    // The fonts: the header's, the status lines' (a step smaller than the list's).
    static QFont headerFont(const QFont &base);
    static QFont statusFont(const QFont &base);

private:
    // Titles wrap to at most two lines; measured once per title, width and font.
    int titleLineCount(const QString &title, const QFont &font, int width) const;
    void paintHeader(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintEntry(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    mutable QHash<QString, int> m_lines;
    mutable int m_linesWidth = -1;
    mutable QFont m_linesFont;
};

} // namespace pelvanor
