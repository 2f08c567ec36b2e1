#pragma once

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QString>

// Cover pictures: decoding with a bound on their size, JPEG encoding, and the cover inside a film
// file. Every call blocks and may run on any thread.
namespace pelvanor::Covers {

// Pictures that would decode to more pixels than this are refused before they are decoded: a
// small compressed file can declare a huge picture.
inline constexpr qint64 maxPixels = 100'000'000;
// The longest side of a cover read from a film file.
inline constexpr int fileCoverSide = 1280;

// The picture in `bytes`, its orientation applied; when `longest` is above 0, a picture with a
// longer side is scaled down to it (never up). Nothing for bytes that are no picture.
std::optional<QImage> decode(const QByteArray &bytes, int longest = 0);

// JPEG at quality 90; transparent parts over white.
std::optional<QByteArray> jpeg(const QImage &picture);

// A fetched picture as the program writes it into films: decoded, then JPEG at its own size.
std::optional<QByteArray> prepare(const QByteArray &bytes);

// The cover embedded in the film file at `path`, longest side at most fileCoverSide; nothing when
// the file is missing, unreadable or has no cover that decodes.
std::optional<QImage> fromFile(const QString &path);

} // namespace pelvanor::Covers
