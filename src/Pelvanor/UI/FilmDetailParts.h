#pragma once

#include <QImage>
#include <QLayout>
#include <QList>
#include <QString>
#include <QWidget>

namespace pelvanor {

// A film's poster: 120 × 180 points, the picture filling the 2:3 frame (cut at the long side, never
// stretched), with corners rounded at a radius of 8.
class PosterView : public QWidget {
    Q_OBJECT
public:
    PosterView(const QImage &image, const QString &title, QWidget *parent = nullptr);

    static constexpr int width = 120;
    static constexpr int height = 180;

    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// Lays its items out in a row and wraps them onto further rows when the width runs out, so a row of
// buttons never clips in a narrow column.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget *parent, int spacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

} // namespace pelvanor
