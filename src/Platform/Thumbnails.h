#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A file's picture in the freedesktop thumbnail cache, which file managers show as the file's icon:
// PNG files named by the MD5 of the file's URI in "$XDG_CACHE_HOME/thumbnails/normal" (128 pixels)
// and "…/large" (256 pixels), carrying "Thumb::URI" and "Thumb::MTime". Safe from any thread.
namespace pelvanor::Thumbnails {

// The file's URI as the desktop's file managers spell it ("file:///…" with GLib's escaping), whose
// MD5 names its thumbnail.
QByteArray uri(const QString &path);

// Where the thumbnail of `path` lies in the folder of one size ("normal" or "large").
QString location(const QString &path, const QString &size);

// Writes `picture`, scaled down to each size (never up), as the thumbnails of the existing file at
// `path`. Each is written aside and renamed into place, so a reader never sees half a picture;
// false when one could not be written.
bool write(const QString &path, const QImage &picture);

// After the file at `from` was moved, renamed or rewritten to `to` (the same path for a file
// rewritten in place): its thumbnails are made anew for `to`, with its URI and time, and those of
// `from` are removed once nothing lies at `from` any more. Nothing to do when `from` has none;
// false when one could not be written.
bool follow(const QString &from, const QString &to);

} // namespace pelvanor::Thumbnails
