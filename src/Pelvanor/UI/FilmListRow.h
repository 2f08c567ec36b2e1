#pragma once

#include <vector>

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace pelvanor {

class FilmListModel;

// Paints the film list's rows, one FilmRow per film, without a widget per row:
// - the title on at most two lines, elided at the end of the second;
// - the series topic on a line of its own in the accent's text colour, when the title lacks it;
// - channel, length and day in the quieter caption style;
// - at the right, the check mark of a film loaded before, with its tooltip;
// and the paging row: a small spinner in the middle, turned by the view's frame counter.
//
// Row heights depend only on the width and on how many lines the title takes, which comes from
// its measured width (kept per row), so laying out ten thousand rows costs no text layout.
class FilmRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    FilmRow(QAbstractItemView *view, FilmListModel *rows);

    static constexpr int hPad = 12;      // left and right of the text
    static constexpr int vPad = 7;       // above and below: the row's 4 and the list's own inset
    static constexpr int lineGap = 4;    // between title, topic and meta
    static constexpr int checkSize = 16;
    static constexpr int minGap = 8;     // at least between the text and the check mark
    static constexpr int pagingHeight = 32;
    static constexpr int spinnerSize = 16;

    struct Geometry {
        QRectF title;
        int titleLines = 1;
        QRectF topic; // empty without a topic line
        QRectF meta;
        QRectF check;
    };
    Geometry geometry(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The spinner's frame in the paging row.
    void setSpinnerFrame(int frame) { m_frame = frame; }

    static const QString &loadedTip();

private:
    // The fonts of a row and their line heights, for the view's font.
    struct Metrics {
        QFont title;
        QFont caption;
        qreal titleLine = 0;
        qreal titleAscent = 0;
        qreal captionLine = 0;
        qreal captionAscent = 0;
    };
    const Metrics &metrics(const QFont &font) const;
    Geometry geometry(const QRect &rect, int row) const;
    qreal titleWidth(int row) const;
    QPixmap checkPixmap(const QColor &colour, qreal dpr) const;

    QPointer<QAbstractItemView> m_view;
    FilmListModel *m_rows;
    int m_frame = 0;
    mutable std::optional<Metrics> m_metrics;
    mutable std::vector<float> m_titleWidths; // by row, < 0 until measured
    mutable QHash<QString, QPixmap> m_checks; // by colour and scale
};

} // namespace pelvanor
