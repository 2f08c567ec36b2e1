/*
 * Builds work file names in beside and tests for the same form in is, so a change to one has to be
 * matched in the other; leftOver looks at what lies at a path, not at its name.
 */
#include "WorkFiles.h"

#include "Pelvanor/media/Tagger.h"

#include "Platform/Process.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

namespace pelvanor::WorkFiles {

QString beside(const QString &film, const QString &step)
{
    const QFileInfo info(film);
    return info.path() + QStringLiteral("/.") + info.fileName() + u'.' + step + u'.' + info.suffix();
}

bool is(const QString &name, const QString &step)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (!name.startsWith(u'.') || dot < 0)
        return false;
    const QString extension = name.mid(dot + 1);
    const QString tail = u'.' + step + u'.' + extension;
    // Only the look-up ignores case: ".Film.MP4.kleiner.MP4" matches, ".Film.MP4.kleiner.mp4" does
    // not.
    if (!Tagger::extensions().contains(extension.toLower()) || !name.endsWith(tail))
        return false;
    const QString film = name.mid(1, name.size() - 1 - tail.size());
    // The film's own extension, as written: ".Film.mp4.kleiner.mp4", never ".Film.kleiner.mp4".
    return film.size() > extension.size() + 1 && film.endsWith(u'.' + extension);
}

bool leftOver(const QString &path)
{
    struct stat st {};
    // lstat does not follow a link, so a link is judged as itself and refused; a failed call gives
    // false too.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
        && Process::holders(path).isEmpty();
}

} // namespace pelvanor::WorkFiles
