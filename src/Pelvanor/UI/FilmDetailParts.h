#pragma once

#include <QImage>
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

} // namespace pelvanor
