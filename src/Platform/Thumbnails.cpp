#include "Thumbnails.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QStandardPaths>

#include <cstdio>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace pelvanor::Thumbnails {

namespace {

// The characters GLib leaves as they are in a path of a URI; every other byte becomes "%XX".
bool keptInPath(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!$&'()*+,-./:=@_~").contains(c);
}

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
}

// The cache is private to its user: the folders it makes 0700, pictures 0600.
bool makePrivateFolder(const QString &folder)
{
    for (const QString &f : {cacheFolder(), folder}) {
        if (QFileInfo(f).isDir())
            continue;
        if (!QDir().mkpath(f))
            return false;
        ::chmod(QFile::encodeName(f).constData(), 0700);
    }
    return true;
}

} // namespace

QByteArray uri(const QString &path)
{
    const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    QByteArray out = "file://";
    for (const char c : native) {
        if (keptInPath(c)) {
            out += c;
        } else {
            out += '%';
            out += QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
        }
    }
    return out;
}

QString location(const QString &path, const QString &size)
{
    const QByteArray md5 = QCryptographicHash::hash(uri(path), QCryptographicHash::Md5).toHex();
    return cacheFolder() + u'/' + size + u'/' + QString::fromLatin1(md5) + QStringLiteral(".png");
}

namespace {

const std::pair<QString, int> sizes[] = {{QStringLiteral("normal"), 128}, {QStringLiteral("large"), 256}};

// The file's URI and modification time as its thumbnails carry them; none when it is not there.
std::optional<std::pair<QString, QString>> stamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::pair{QString::fromLatin1(uri(path)), QString::number(qint64(st.st_mtime))};
}

// Writes `picture` as the thumbnail of one size, already scaled, for the file the stamp names.
bool writeOne(const QString &path, const QString &size, QImage picture, const std::pair<QString, QString> &stamped)
{
    picture.setText(QStringLiteral("Thumb::URI"), stamped.first);
    picture.setText(QStringLiteral("Thumb::MTime"), stamped.second);
    const QString target = location(path, size);
    if (!makePrivateFolder(QFileInfo(target).absolutePath()))
        return false;
    // Made aside and renamed into place. Not synced to the disk as QSaveFile would: a cache that may
    // be lost, and a sync here would wait for the film's own data as well.
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open() || !picture.save(&file, "PNG")) {
        file.remove();
        return false;
    }
    file.close();
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        file.remove();
        return false;
    }
    return true;
}

} // namespace

bool write(const QString &path, const QImage &picture)
{
    const auto stamped = stamp(path);
    if (picture.isNull() || !stamped)
        return false;
    bool ok = true;
    for (const auto &[size, pixels] : sizes) {
        const QImage scaled = picture.width() > pixels || picture.height() > pixels
            ? picture.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : picture;
        ok = writeOne(path, size, scaled, *stamped) && ok;
    }
    return ok;
}

bool follow(const QString &from, const QString &to)
{
    const auto stamped = stamp(to);
    const bool gone = from != to && !stamp(from);
    bool ok = true;
    for (const auto &[size, pixels] : sizes) {
        const QString old = location(from, size);
        const QImage picture(old);
        if (picture.isNull())
            continue;
        if (stamped)
            ok = writeOne(to, size, picture, *stamped) && ok;
        if (gone)
            QFile::remove(old);
    }
    return ok;
}

} // namespace pelvanor::Thumbnails
