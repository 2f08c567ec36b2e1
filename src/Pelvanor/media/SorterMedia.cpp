/*
 * Reads a film's running time and finds what a rewritten copy has lost against its source.
 * shortfall runs its checks in a fixed order and returns a German clause for the first that fails,
 * or nothing when the copy passes. sameNow turns that into a yes or no, while seconds and same run
 * the blocking work on the executor's file pool and await the answer.
 */
#include "Sorter.h"

#include "Platform/Media.h"

#include "PelvanorKit/Executor.h"

#include <cmath>

#include <QHash>

namespace pelvanor::Sorter {

namespace {

QHash<QString, int> keyCounts(const QList<Media::Item> &items)
{
    QHash<QString, int> counts;
    for (const Media::Item &item : items)
        ++counts[item.key];
    return counts;
}

// ffmpeg's QuickTime muxer, and its MP4 muxer for items it does not know, drop iTunes items and the
// cover while reporting success: every item of the source must still be there.
bool keepsItems(const QString &source, const QString &copy)
{
    const std::optional<QList<Media::Item>> before = Media::items(source);
    // A source without readable items has nothing to lose here, so the copy passes unopened.
    if (!before || before->isEmpty())
        return true;
    const std::optional<QList<Media::Item>> after = Media::items(copy);
    if (!after)
        return false;
    const QHash<QString, int> had = keyCounts(*before), has = keyCounts(*after);
    for (auto it = had.cbegin(); it != had.cend(); ++it) {
        // A key missing from the copy counts as 0. With two items of one key before and one after,
        // 1 < 2 fails; values are not compared, and extra items pass.
        if (has.value(it.key()) < it.value())
            return false;
    }
    return true;
}

} // namespace

std::optional<qint64> secondsNow(const QString &path)
{
    const std::optional<Media::Asset> asset = Media::open(path);
    if (!asset || !asset->seconds)
        return std::nullopt;
    return qint64(std::floor(*asset->seconds));
}

QCoro::Task<std::optional<qint64>> seconds(QString path)
{
    auto work = [path] { return secondsNow(path); };
    co_return co_await Executor::files(std::move(work));
}

std::optional<QString> shortfall(const QString &source, const QString &copy)
{
    const std::optional<Media::Asset> a = Media::open(source);
    const std::optional<Media::Asset> b = a && a->seconds ? Media::open(copy) : std::nullopt;
    // b is also empty when the source gave no length, so past this check both lengths are there to
    // dereference.
    if (!b || !b->seconds)
        return QStringLiteral("sich die umgeschriebene Datei nicht lesen ließ");
    const qint64 before = std::max<qint64>(size(source), 0), after = std::max<qint64>(size(copy), 0);
    if (std::abs(*a->seconds - *b->seconds) >= 1.0)
        return QStringLiteral("die umgeschriebene Datei nicht so lang wäre wie der Film");
    if (b->tracks.size() < a->tracks.size())
        return QStringLiteral("der umgeschriebenen Datei Spuren des Films fehlten");
    // Whole numbers avoid rounding: for a source of 1000 bytes a copy of 970 passes (97000 < 97000
    // is false), one of 969 does not.
    if (after * 100 < before * 97)
        return QStringLiteral("die umgeschriebene Datei unvollständig wäre");
    if (!a->cover.isEmpty() && b->cover.isEmpty())
        return QStringLiteral("beim Umschreiben das Titelbild verloren ginge");
    if (!keepsItems(source, copy))
        return QStringLiteral("beim Umschreiben Angaben in der Datei verloren gingen");
    return std::nullopt;
}

bool sameNow(const QString &source, const QString &copy)
{
    return !shortfall(source, copy);
}

QCoro::Task<bool> same(QString source, QString copy)
{
    auto work = [source, copy] { return sameNow(source, copy); };
    co_return co_await Executor::files(std::move(work));
}

} // namespace pelvanor::Sorter
