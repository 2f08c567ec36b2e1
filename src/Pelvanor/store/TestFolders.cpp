#include "Pelvanor/store/TestFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace pelvanor::TestFolders {

namespace {
QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

std::optional<QString> prepare(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QByteArray path = QFile::encodeName(folder);
        // mkdir never follows a link at the last step, so a planted link stays a link and is refused.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return u"Test mode refused: cannot make the folder %1: %2"_s.arg(folder, reason(errno));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            return u"Test mode refused: cannot read the folder %1: %2"_s.arg(folder, reason(errno));
        if (S_ISLNK(st.st_mode))
            return u"Test mode refused: %1 is a symbolic link; remove it and start again"_s.arg(folder);
        if (!S_ISDIR(st.st_mode))
            return u"Test mode refused: %1 is not a folder; remove it and start again"_s.arg(folder);
        if (st.st_uid != ::geteuid())
            return u"Test mode refused: %1 belongs to another user; remove it and start again"_s.arg(folder);
    }
    return std::nullopt;
}

void prepareOrExit()
{
    if (const auto refusal = prepare()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*refusal));
        std::fflush(stderr);
        std::exit(EXIT_FAILURE);
    }
}

} // namespace pelvanor::TestFolders
