/*
 * Turns encoded picture bytes into images of bounded size and images into JPEG bytes. prepare()
 * chains decode() and jpeg(), while fromFile() takes the cover bytes out of a film and passes them
 * to decode() with a side limit. No state is shared, and a failing step ends the chain with an
 * empty optional.
 */
#include "Covers.h"

#include "Platform/Media.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace pelvanor::Covers {

std::optional<QImage> decode(const QByteArray &bytes, int longest)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The declared size, read from the header alone.
    const QSize size = reader.size();
    // Widened before multiplying: 50,000 × 50,000 would overflow an int.
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return std::nullopt;
    // Has to be set before read(). A 4000 × 3000 picture with a limit of 1280 becomes 1280 × 960;
    // a quarter turn applied later swaps the sides but keeps the longest.
    if (longest > 0 && size.isValid() && std::max(size.width(), size.height()) > longest)
        reader.setScaledSize(size.scaled(longest, longest, Qt::KeepAspectRatio));
    QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    // Formats that cannot scale while decoding come back whole.
    if (longest > 0 && std::max(picture.width(), picture.height()) > longest)
        picture = picture.scaled(longest, longest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

std::optional<QByteArray> jpeg(const QImage &picture)
{
    if (picture.isNull())
        return std::nullopt;
    QImage opaque = picture;
    // JPEG has no alpha channel, so the picture is painted onto a white ground first. The painter
    // ends with this block, before the image is saved.
    if (picture.hasAlphaChannel()) {
        opaque = QImage(picture.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
    }
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly) || !opaque.save(&buffer, "JPEG", 90) || out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QByteArray> prepare(const QByteArray &bytes)
{
    const auto picture = decode(bytes);
    return picture ? jpeg(*picture) : std::nullopt;
}

std::optional<QImage> fromFile(const QString &path)
{
    const auto asset = Media::open(path);
    if (!asset || asset->cover.isEmpty())
        return std::nullopt;
    return decode(asset->cover, fileCoverSide);
}

} // namespace pelvanor::Covers
