/*
 * Finds the ffmpeg program by handing fixed places to find() in order of preference.
 */
#include "StreamTool.h"

#include <QFileInfo>

namespace pelvanor::StreamTool {

std::optional<QString> find(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        // A folder can carry the execute bit too, so that bit alone would not do.
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> path()
{
    // A search that found nothing is kept as well.
    static const std::optional<QString> found = find({QStringLiteral("/opt/homebrew/bin/ffmpeg"),
                                                      QStringLiteral("/usr/local/bin/ffmpeg"),
                                                      QStringLiteral("/usr/bin/ffmpeg")});
    return found;
}

} // namespace pelvanor::StreamTool
