#include "Shrinker.h"

#include "Pelvanor/media/WorkFiles.h"
#include "PelvanorKit/Executor.h"
#include "Platform/Files.h"
#include "Platform/HevcEncoder.h"
#include "Platform/Media.h"
#include "Platform/Thumbnails.h"
#include "Tagger.h"

#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QFile>
#include <QImage>
#include <QFileInfo>

namespace pelvanor {

using namespace Qt::StringLiterals;

const QString Shrinker::alreadyHevc = u"Der Film ist schon in HEVC."_s;

namespace {

const QString unchanged = u". Die Datei ist unverändert."_s;
const QString noPicture = u"In der Datei steckt kein Bild, das sich umrechnen lässt."_s;

std::optional<qint64> sizeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

// "Das Umrechnen ist gescheitert: <why>. Die Datei ist unverändert.", without doubling a full stop.
Shrinker::Outcome broken(QString why)
{
    if (why.isEmpty())
        why = u"unbekannter Fehler"_s;
    if (why.endsWith(u'.'))
        why.chop(1);
    return Shrinker::Outcome::failed(u"Das Umrechnen ist gescheitert: "_s + why + unchanged);
}

// Removes the work file on every way out but the one that made it the film.
class WorkFile {
public:
    explicit WorkFile(QString path) : m_path(std::move(path)) { QFile::remove(m_path); }
    ~WorkFile()
    {
        if (!m_kept)
            QFile::remove(m_path);
    }
    WorkFile(const WorkFile &) = delete;
    WorkFile &operator=(const WorkFile &) = delete;

    const QString &path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

// The items that can be carried over: all but those of unknown form, which cannot be written.
QList<Media::Item> carried(QList<Media::Item> items)
{
    items.removeIf([](const Media::Item &i) { return i.type == Media::Item::Type::other; });
    return items;
}

// Reports whole percentages of the film's length, each once.
class Percent {
public:
    Percent(Shrinker::Progress progress, double seconds)
        : m_progress(std::move(progress)), m_seconds(std::isfinite(seconds) ? std::max(seconds, 1.0) : 1.0)
    {
    }

    void operator()(double at)
    {
        if (!m_progress || !std::isfinite(at))
            return;
        const double fraction = at / m_seconds;
        const int percent = fraction <= 0 ? 0 : int(std::min(fraction, 1.0) * 100);
        if (percent == m_percent)
            return;
        m_percent = percent;
        m_progress(percent / 100.0);
    }

private:
    Shrinker::Progress m_progress;
    double m_seconds;
    int m_percent = -1;
};

} // namespace

QString Shrinker::temp(const QString &film)
{
    return WorkFiles::beside(film, WorkFiles::shrinking);
}

QStringList Shrinker::works(const QString &film)
{
    const QString work = temp(film);
    return {work, temp(work)};
}

qint64 Shrinker::targetRate(double source, int width, int height)
{
    if (!std::isfinite(source))
        return 0;
    const double pixels = double(width) * double(height);
    const double rate = std::max(std::min(0.6 * pixels, source), 0.5 * source);
    if (!std::isfinite(rate) || rate <= 0)
        return 0;
    return rate >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(rate);
}

qint64 Shrinker::pictureRate(double streamRate, qint64 fileSize, double seconds, int width, int height)
{
    double source = streamRate;
    // Files remuxed from streams often tell no rate of their own.
    if (!(source > 0) || !std::isfinite(source))
        source = seconds > 0 && std::isfinite(seconds) ? double(fileSize) * 8 / seconds : 0;
    if (const qint64 rate = targetRate(source, width, height); rate > 0)
        return rate;
    return targetRate(0.6 * double(width) * double(height), width, height);
}

bool Shrinker::lengthsMatch(double oldSeconds, double newSeconds)
{
    return std::fabs(oldSeconds - newSeconds) < 1.0;
}

bool Shrinker::smallEnough(qint64 oldSize, qint64 newSize)
{
    // 0.9 × old > new, in whole numbers.
    return newSize * 10 < oldSize * 9;
}

std::optional<qint64> Shrinker::freeSpace(const QString &folder)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return std::nullopt;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

Shrinker::Outcome Shrinker::run(const QString &film, const Progress &progress, const CancelToken &cancel,
                                const FreeSpace &freeSpaceReader)
{
    const std::optional<qint64> oldSize = Tagger::taggable(film) ? sizeOf(film) : std::nullopt;
    if (!oldSize)
        return Outcome::failed(u"Die Datei liegt nicht mehr an ihrem Ort."_s);
    const QString folder = QFileInfo(film).absolutePath();
    const std::optional<qint64> free = freeSpaceReader ? freeSpaceReader(folder) : freeSpace(folder);
    if (free && *oldSize >= *free)
        return Outcome::kept(u"Auf dem Laufwerk ist zu wenig Platz für die neue Datei."_s);

    WorkFile work(temp(film));
    const std::optional<Media::Asset> asset = Media::open(film);
    if (!asset)
        return broken(u"Die Datei lässt sich nicht lesen."_s);
    const std::optional<Media::Track> picture = asset->first(Media::Kind::video);
    if (!picture)
        return Outcome::kept(noPicture);
    // Only these tags count: a film tagged "hev1" is HEVC too, but players of Apple's devices take
    // it only as "hvc1", so it is encoded anew.
    if (picture->codecTag == u"hvc1"_s || picture->codecTag == u"dvh1"_s)
        return Outcome::kept(alreadyHevc);

    const double oldSeconds = asset->seconds.value_or(std::nan(""));
    HevcEncoder::Settings settings;
    settings.bitRate = pictureRate(double(picture->bitRate), *oldSize, oldSeconds, picture->width, picture->height);
    settings.frameRate = picture->frameRate > 0 ? picture->frameRate : 25;
    settings.keyFrameSeconds = 4;
    settings.quickTime = QFileInfo(film).suffix().toLower() == u"mov"_s;
    settings.spill = temp(work.path());

    Percent percent(progress, oldSeconds);
    const auto failure = HevcEncoder::encode(film, work.path(), settings, cancel, [&](double at) { percent(at); });
    if (failure) {
        switch (failure->fault) {
        case HevcEncoder::Fault::Cancelled:
            return Outcome::kept(u"Abgebrochen"_s + unchanged);
        case HevcEncoder::Fault::NoPicture:
            return Outcome::kept(noPicture);
        case HevcEncoder::Fault::CannotEncode:
            return Outcome::failed(u"Dieser Rechner kann das Bild nicht in HEVC umrechnen."_s);
        case HevcEncoder::Fault::CannotRead:
            return Outcome::failed(failure->text.isEmpty() ? u"Die Datei lässt sich nicht lesen."_s : failure->text);
        case HevcEncoder::Fault::CannotWrite:
            return Outcome::failed(failure->text.isEmpty() ? u"Die neue Datei lässt sich nicht anlegen."_s
                                                           : failure->text);
        case HevcEncoder::Fault::Broken:
            return broken(failure->text);
        }
    }

    // The muxer keeps numbers up to 255 only and writes no items into a QuickTime movie: where the new
    // file's items differ from the film's, the film's are written into a copy of it.
    if (const auto items = Media::items(film)) {
        const QList<Media::Item> wanted = carried(*items);
        const auto got = Media::items(work.path());
        if (!got || carried(*got) != wanted) {
            WorkFile tagged(temp(work.path()));
            if (const Result<void> written = Media::writeWithItems(work.path(), tagged.path(), wanted); !written)
                return broken(written.error().message);
            if (const Result<void> replaced = Files::replace(tagged.path(), work.path()); !replaced)
                return broken(replaced.error().message);
            tagged.keep();
        }
    }

    const std::optional<Media::Asset> made = Media::open(work.path());
    if (!made || !lengthsMatch(oldSeconds, made->seconds.value_or(std::nan(""))))
        return Outcome::failed(u"Die neue Datei ist nicht so lang wie der Film"_s + unchanged);
    const qint64 newSize = sizeOf(work.path()).value_or(*oldSize);
    if (!smallEnough(*oldSize, newSize))
        return Outcome::kept(u"Die Datei wäre kaum kleiner geworden und bleibt, wie sie ist."_s);

    // The new file takes the film's place with the film's permissions, and only once it is on the
    // disk: a power cut right after must not leave an empty film behind.
    QFile::setPermissions(work.path(), QFile::permissions(film));
    if (const Result<void> synced = Files::syncFile(work.path()); !synced)
        return broken(synced.error().message);
    if (const Result<void> replaced = Files::replace(work.path(), film); !replaced)
        return broken(replaced.error().message);
    work.keep();
    // The rename is done; a folder that will not sync changes nothing about the outcome.
    (void)Files::syncFolder(folder);
    // The new file has a new time, so its icon is made again from its cover, or else made anew
    // from the one it had.
    if (made->cover.isEmpty() || !Thumbnails::write(film, QImage::fromData(made->cover)))
        Thumbnails::follow(film, film);
    return Outcome::shrunk(*oldSize, newSize);
}

QCoro::Task<Shrinker::Outcome> Shrinker::shrink(QString film, Progress progress, CancelToken cancel,
                                                FreeSpace freeSpace)
{
    auto work = [film = std::move(film), progress = std::move(progress), cancel = std::move(cancel),
                 freeSpace = std::move(freeSpace)] { return run(film, progress, cancel, freeSpace); };
    co_return co_await Executor::encoding(std::move(work));
}

} // namespace pelvanor
