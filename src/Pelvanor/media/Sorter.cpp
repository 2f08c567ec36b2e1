#include "Sorter.h"

#include "Pelvanor/media/Tagger.h"
#include "Pelvanor/media/WorkFiles.h"

#include "Platform/Files.h"
#include "Platform/Process.h"
#include "Platform/Thumbnails.h"

#include "PelvanorKit/Executor.h"
#include "PelvanorKit/Text.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QString Shelves::folder(const QString &root, const QStringList &names)
{
    QString path = QDir(root).path();
    for (const QString &name : names) {
        const QString real = listing(path).value(entryKey(name));
        const QString there = path + u'/' + real;
        path = !real.isEmpty() && (m_plannedFolders.contains(there) || QFileInfo(there).isDir()) ? there
                                                                                                : path + u'/' + name;
    }
    return path;
}

std::optional<QString> Shelves::entry(const QString &folder, const QString &name)
{
    const QString real = listing(QDir(folder).path()).value(entryKey(name));
    return real.isEmpty() ? std::nullopt : std::optional(real);
}

QString Shelves::freePath(const QString &folder, const QString &name)
{
    const QHash<QString, QString> &names = listing(QDir(folder).path());
    return QDir(folder).filePath(
        Files::freeName(name, [&](const QString &candidate) { return names.contains(entryKey(candidate)); }));
}

void Shelves::plan(const QString &root, const QString &path)
{
    QString folder = QDir(root).path();
    const QStringList names = QDir(folder).relativeFilePath(path).split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < names.size(); ++i) {
        QHash<QString, QString> &entries = listing(folder);
        const QString key = entryKey(names.at(i));
        if (!entries.contains(key))
            entries.insert(key, names.at(i));
        folder += u'/' + names.at(i);
        if (i + 1 < names.size())
            m_plannedFolders.insert(folder);
    }
}

QHash<QString, QString> &Shelves::listing(const QString &folder)
{
    auto it = m_listings.find(folder);
    if (it == m_listings.end())
        it = m_listings.insert(folder, entries(folder));
    return *it;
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
    return WorkFiles::beside(target, WorkFiles::rewriting);
}

QStringList removeLeftRewrites(const QString &movies)
{
    QStringList stuck;
    const QDir root(movies);
    for (const QString &film : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QDir folder(root.filePath(film));
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
            const QString path = folder.filePath(name);
            if (WorkFiles::is(name, WorkFiles::rewriting) && WorkFiles::leftOver(path) && !Files::remove(path))
                stuck.append(path);
        }
    }
    return stuck;
}

Error wrongSize()
{
    return Error{Error::Domain::File, EIO, QStringLiteral("Die Kopie ist nicht so groß wie das Original.")};
}

Result<void> makeTargetFolder(const QString &root, const QString &target)
{
    const QFileInfo folder(root);
    if (!folder.isDir()) {
        const QString name = QDir(root).dirName();
        return Error{Error::Domain::File, ENOENT,
                     QStringLiteral("Der Jellyfin-Ordner „") + (name.isEmpty() ? root : name)
                         + QStringLiteral("“ ist nicht erreichbar.")};
    }
    return Files::makeFoldersBelow(root, QFileInfo(target).path());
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
        if (moved) {
            // The source's name is gone already; a folder that will not flush changes nothing.
            (void)Files::syncFolder(folder);
            Thumbnails::follow(source, target);
            return Kept{};
        }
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
    const Kept kept = settle(folder, source);
    Thumbnails::follow(source, target);
    return kept;
}

QCoro::Task<int> run(QString program, QStringList arguments)
{
    return Process::run(std::move(program), std::move(arguments));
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

namespace {

// Why the film cannot be placed at `target`, whose folder is made first; none when it can.
std::optional<Placed> refusal(const QString &target, const QString &root)
{
    const QString folder = QFileInfo(target).path();
    if (const auto made = root.isEmpty() ? Files::makeFolders(folder) : makeTargetFolder(root, target); !made)
        return refused(failure(made.error()));
    if (Files::exists(target))
        return refused(QStringLiteral("Am Ziel liegt schon eine Datei mit diesem Namen."));
    return std::nullopt;
}

// After ffmpeg's rewrite (`status`; none when there was none): the rewrite takes the target's name
// when it is whole, or else the film is carried as it is.
Placed finish(const QString &source, const QString &target, std::optional<int> status)
{
    const QString folder = QFileInfo(target).path();
    QString unchanged;
    if (status) {
        const QString work = retagFile(target);
        // A rewrite that falls short, or loses anything the film held, is dropped for the film as it is.
        std::optional<QString> why;
        if (*status != 0)
            why = *status < 0 ? QStringLiteral("sich ffmpeg nicht starten ließ")
                              : QStringLiteral("ffmpeg die Datei nicht umschreiben konnte");
        else
            why = shortfall(source, work);
        if (!why && !Files::syncFile(work))
            why = QStringLiteral("sich die umgeschriebene Datei nicht sichern ließ");
        if (!why) {
            if (const auto moved = Files::move(work, target); !moved) {
                // Most likely a file arrived at the target meanwhile; the hidden copy would stay
                // unseen for good.
                (void)Files::remove(work);
                return refused(failure(moved.error()));
            }
            const Kept kept = settle(folder, source);
            // The rewrite keeps the film's cover, and with it the icon.
            Thumbnails::follow(source, target);
            return Placed{std::nullopt, true, sourceStayed(kept)};
        }
        (void)Files::remove(work);
        unchanged = QStringLiteral("Titel, Jahr und Sprache in der Datei sind unverändert, weil ") + *why + u'.';
    }

    const auto carried = carry(source, target);
    if (!carried)
        return refused(failure(carried.error()));
    QStringList notes{unchanged, sourceStayed(*carried)};
    notes.removeAll(QString());
    return Placed{std::nullopt, false, notes.join(u' ')};
}

} // namespace

Placed failed(const Error &error)
{
    return refused(failure(error));
}

QCoro::Task<Placed> place(QString source, QString target, QString title, std::optional<int> year, bool english,
                          QString ffmpeg, QString root)
{
    const bool rewrite = !ffmpeg.isEmpty() && Tagger::taggable(source);
    auto check = [target, root, rewrite] {
        std::optional<Placed> refused = refusal(target, root);
        if (!refused && rewrite)
            (void)Files::remove(retagFile(target));
        return refused;
    };
    if (std::optional<Placed> refused = co_await Executor::files(std::move(check)))
        co_return *refused;

    std::optional<int> status;
    if (rewrite)
        status = co_await run(ffmpeg, retagArguments(source, retagFile(target), target, title, year, english));

    auto done = [source, target, status] { return finish(source, target, status); };
    co_return co_await Executor::files(std::move(done));
}

} // namespace pelvanor::Sorter
