#include "Sorter.h"

#include "Pelvanor/media/OffThread.h"
#include "Pelvanor/media/Tagger.h"

#include "Platform/Files.h"
#include "Platform/Process.h"

#include "PelvanorKit/Text.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace pelvanor::Sorter {

namespace {

bool isFilm(const QFileInfo &info)
{
    return info.isFile() && extensions.contains(Text::lower(info.suffix()));
}

// After the film got its name at the target: the source goes once that name is on the disk as well
// as the data, so that no power loss can take both.
Kept settle(const QString &folder, const QString &source)
{
    // Some file systems cannot flush a folder; their renames are as durable as they get.
    if (const auto synced = Files::syncFolder(folder); !synced && synced.error().code != EINVAL)
        return Kept{synced.error()};
    if (const auto removed = Files::remove(source); !removed)
        return Kept{removed.error()};
    return Kept{};
}

QString failure(const Error &error)
{
    return QStringLiteral("Einsortieren fehlgeschlagen: ") + error.message;
}

Placed refused(const QString &message)
{
    return Placed{message, false, QString()};
}

} // namespace

QString sourceStayed(const Kept &kept)
{
    if (!kept.source)
        return QString();
    return QStringLiteral("Der Film liegt am Ziel, aber die alte Datei ließ sich nicht löschen: ")
        + kept.source->message;
}

QStringList films(const QStringList &paths)
{
    QStringList found;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            // Hidden entries and sub-folders stay out; an unreadable folder lists nothing.
            const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
            for (const QFileInfo &entry : entries) {
                if (isFilm(entry))
                    found.append(entry.filePath());
            }
        } else if (isFilm(info)) {
            found.append(info.filePath());
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const QString &a, const QString &b) {
        return Text::lessThan(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    });
    return found;
}

QString entryKey(const QString &name)
{
    return Text::lower(Text::nfc(name));
}

QHash<QString, QString> entries(const QString &folder)
{
    QHash<QString, QString> names;
    QHash<QString, bool> isFolder;
    const QFileInfoList listed =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : listed) {
        const QString name = entry.fileName();
        const QString key = entryKey(name);
        const bool folderEntry = entry.isDir();
        const auto known = names.constFind(key);
        if (known != names.cend()) {
            const bool knownFolder = isFolder.value(key);
            if (knownFolder != folderEntry ? knownFolder : Text::compareCodePoints(*known, name) <= 0)
                continue;
        }
        names.insert(key, name);
        isFolder.insert(key, folderEntry);
    }
    return names;
}

QSet<QString> folders(const QString &folder)
{
    const QHash<QString, QString> names = entries(folder);
    return QSet<QString>(names.keyBegin(), names.keyEnd());
}

qint64 size(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_size);
}

QString partFile(const QString &target)
{
    return target + QStringLiteral(".ablegen");
}

QString retagFile(const QString &target)
{
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".schreiben.") + info.suffix();
}

Error wrongSize()
{
    return Error{Error::Domain::File, EIO, QStringLiteral("Die Kopie ist nicht so groß wie das Original.")};
}

Result<Kept> carry(const QString &source, const QString &target)
{
    const qint64 expected = size(source);
    const QString part = partFile(target);
    const QString folder = QFileInfo(target).path();

    // Unknown volumes on both sides count as one file system; the rename then says otherwise.
    const std::optional<quint64> from = Files::volume(source), to = Files::volume(folder);
    if (from == to) {
        const auto moved = Files::move(source, target);
        if (moved)
            return Kept{};
        // One file system reached through two mount points refuses a rename: copy as if apart.
        if (moved.error().code != EXDEV)
            return moved.error();
    }

    (void)Files::remove(part);
    // A copy that reported an error is a failure, whatever size it reached.
    if (const auto copied = Files::copyDurably(source, part); !copied) {
        (void)Files::remove(part);
        return copied.error();
    }
    if (expected < 0 || size(part) != expected) {
        (void)Files::remove(part);
        return wrongSize();
    }
    if (const auto moved = Files::move(part, target); !moved)
        return moved.error();
    return settle(folder, source);
}

int runNow(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The child ends with the thread that waits for it, also when the program is killed.
    Process::dieWithParent(process);
    process.start(QIODevice::NotOpen);
    if (!process.waitForStarted(-1))
        return -1;
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return 128;
    return process.exitCode();
}

QCoro::Task<int> run(QString program, QStringList arguments)
{
    auto work = [program, arguments] { return runNow(program, arguments); };
    co_return co_await offThread(std::move(work));
}

QStringList retagArguments(const QString &source, const QString &work, const QString &target, const QString &title,
                           std::optional<int> year, bool english)
{
    // The source came from elsewhere: ffmpeg picks a demuxer by content, so it is held to the one
    // that reads MP4 and QuickTime, and to local files, whatever the file really holds.
    QStringList arguments = {QStringLiteral("-nostdin"),
                             QStringLiteral("-y"),
                             QStringLiteral("-loglevel"),
                             QStringLiteral("error"),
                             QStringLiteral("-protocol_whitelist"),
                             QStringLiteral("file"),
                             QStringLiteral("-f"),
                             QStringLiteral("mov"),
                             QStringLiteral("-i"),
                             QFileInfo(source).absoluteFilePath(),
                             QStringLiteral("-map"),
                             QStringLiteral("0"),
                             QStringLiteral("-c"),
                             QStringLiteral("copy"),
                             QStringLiteral("-metadata"),
                             QStringLiteral("title=") + title};
    if (year)
        arguments += {QStringLiteral("-metadata"), QStringLiteral("date=") + QString::number(*year)};
    if (english)
        arguments += {QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng")};
    const bool mov = Text::lower(QFileInfo(target).suffix()) == QStringLiteral("mov");
    arguments += {QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-f"),
                  mov ? QStringLiteral("mov") : QStringLiteral("mp4"), QFileInfo(work).absoluteFilePath()};
    return arguments;
}

Placed placeNow(const QString &source, const QString &target, const QString &title, std::optional<int> year,
                bool english, const QString &ffmpeg)
{
    const QString folder = QFileInfo(target).path();
    if (const auto made = Files::makeFolders(folder); !made)
        return refused(failure(made.error()));
    if (Files::exists(target))
        return refused(QStringLiteral("Am Ziel liegt schon eine Datei mit diesem Namen."));

    if (!ffmpeg.isEmpty() && Tagger::taggable(source)) {
        const QString work = retagFile(target);
        (void)Files::remove(work);
        const int status = runNow(ffmpeg, retagArguments(source, work, target, title, year, english));
        // A rewrite that falls short, or loses anything the film held, is dropped for the film as it is.
        if (status == 0 && sameNow(source, work) && Files::syncFile(work)) {
            if (const auto moved = Files::move(work, target); !moved) {
                // Most likely a file arrived at the target meanwhile; the hidden copy would stay
                // unseen for good.
                (void)Files::remove(work);
                return refused(failure(moved.error()));
            }
            return Placed{std::nullopt, true, sourceStayed(settle(folder, source))};
        }
        (void)Files::remove(work);
    }

    const auto carried = carry(source, target);
    if (!carried)
        return refused(failure(carried.error()));
    return Placed{std::nullopt, false, sourceStayed(*carried)};
}

QCoro::Task<Placed> place(QString source, QString target, QString title, std::optional<int> year, bool english,
                          QString ffmpeg)
{
    auto work = [=] { return placeNow(source, target, title, year, english, ffmpeg); };
    co_return co_await offThread(std::move(work));
}

} // namespace pelvanor::Sorter
