#include "Thumbnails.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QStandardPaths>

#include <cstdio>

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

bool write(const QString &path, const QImage &picture)
{
    struct stat st {};
    if (picture.isNull() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const QString uriText = QString::fromLatin1(uri(path));
    const QString mtime = QString::number(qint64(st.st_mtime));
    bool ok = true;
    for (const auto &[size, pixels] : {std::pair{QStringLiteral("normal"), 128}, std::pair{QStringLiteral("large"), 256}}) {
        QImage scaled = picture.width() > pixels || picture.height() > pixels
            ? picture.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : picture;
        scaled.setText(QStringLiteral("Thumb::URI"), uriText);
        scaled.setText(QStringLiteral("Thumb::MTime"), mtime);
        const QString target = location(path, size);
        if (!makePrivateFolder(QFileInfo(target).absolutePath())) {
            ok = false;
            continue;
        }
        // Made aside and renamed into place. Not synced to the disk as QSaveFile would: a cache
        // that may be lost, and a sync here would wait for the film's own data as well.
        QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
        file.setAutoRemove(false);
        if (!file.open() || !scaled.save(&file, "PNG")) {
            file.remove();
            ok = false;
            continue;
        }
        file.close();
        if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
            file.remove();
            ok = false;
        }
    }
    return ok;
}

} // namespace pelvanor::Thumbnails
