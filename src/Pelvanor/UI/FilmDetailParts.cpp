/*
 * Paints a poster as a rounded picture in a frame of fixed size; the clip is set first, so the
 * image cannot cover the corners, and a null image leaves the frame blank.
 */
#include "FilmDetailParts.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace pelvanor {

PosterView::PosterView(const QImage &image, const QString &title, QWidget *parent)
    : QWidget(parent), m_image(image)
{
    setFixedSize(width, height);
    setAccessibleName(u"Filmplakat von "_s + title);
}

void PosterView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, width, height);
    QPainterPath path;
    path.addRoundedRect(frame, 8, 8);
    p.setClipPath(path);
    if (m_image.isNull())
        return;
    // Fill the frame: scale until both sides cover it, then cut the middle out.
    const QSizeF size = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    // A 300 × 200 image becomes 270 × 180 and lies from -75 to 195, so 75 points are cut on each
    // side.
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(frame.center());
    p.drawImage(target, m_image);
}

} // namespace pelvanor
