#include "Tagger.h"

#include "Pelvanor/media/Covers.h"
#include "Pelvanor/media/WorkFiles.h"
#include "PelvanorKit/Executor.h"
#include "PelvanorKit/Http.h"
#include "PelvanorKit/TMDB.h"
#include "PelvanorKit/Text.h"
#include "Platform/Files.h"
#include "Platform/Thumbnails.h"

#include <limits>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace pelvanor::Tagger {

namespace {

// Bodies from outside are held whole, so they are bounded.
constexpr qint64 pageLimit = 4'999'999;
constexpr qint64 pictureLimit = 19'999'999;
// The time-out a picture request would have by default elsewhere: without one, a stalled image
// host would hold the tagging up for good.
constexpr int pictureTimeoutMs = 60'000;

bool isWeb(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Season and episode arrive as 64-bit numbers but are stored as 32-bit items: 3000000000 becomes
// 2147483647 instead of wrapping to a negative number.
qint32 clamped(qint64 number)
{
    return qint32(std::clamp<qint64>(number, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// A picture answer: status exactly 200, then decoded and encoded as JPEG off this thread.
QCoro::Task<std::optional<QByteArray>> fetchPicture(QUrl url)
{
    Http::Request request = Http::prepare(Http::Service::Image, url);
    request.timeoutMs = pictureTimeoutMs;
    request.maxBytes = pictureLimit;
    const auto answer = co_await Http::send(std::move(request));
    if (!answer.ok() || answer->status != 200 || answer->tooLarge || answer->body.size() > pictureLimit)
        co_return std::nullopt;
    auto prepare = [body = answer->body] { return Covers::prepare(body); };
    co_return co_await Executor::files(std::move(prepare));
}

qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// The file work, on a worker thread: the work file, its checks, the rename, the icon.
Outcome writeInto(const QString &film, const QList<Media::Item> &items, const std::optional<QByteArray> &cover,
                  const Export &exporter)
{
    const QString work = workFile(film);
    QFile::remove(work); // a leftover of an earlier run
    const auto old = Media::open(film);
    if (!old)
        return Outcome::untouched;
    const auto abandon = [&work] {
        QFile::remove(work);
        return Outcome::untouched;
    };
    if (!exporter(film, work, items))
        return abandon();
    const auto made = Media::open(work);
    if (!made)
        return abandon();
    for (const Media::Kind kind : {Media::Kind::video, Media::Kind::audio, Media::Kind::subtitle}) {
        if (made->count(kind) < old->count(kind))
            return abandon();
    }
    if (sizeOf(work) * 100 < sizeOf(film) * 97)
        return abandon();
    if (!Files::replace(work, film))
        return abandon();
    // The new name is to last as the store will say: the film is tagged. A folder that will not
    // flush changes nothing about the outcome.
    (void)Files::syncFolder(QFileInfo(film).path());
    if (cover) {
        if (const auto picture = Covers::decode(*cover, 256))
            Thumbnails::write(film, *picture);
    }
    QFile::remove(work);
    return cover ? Outcome::tagsAndCover : Outcome::tagsOnly;
}

} // namespace

// The set is built on the first call, which C++ guards against concurrent callers; placeNow
// reaches it through taggable on worker threads.
const QSet<QString> &extensions()
{
    static const QSet<QString> set = {u"mp4"_s, u"m4v"_s, u"mov"_s};
    return set;
}

bool taggable(const QString &film)
{
    return extensions().contains(QFileInfo(film).suffix().toLower());
}

QList<Media::Item> items(const TagInfo &info, const std::optional<QByteArray> &cover)
{
    using Media::Item;
    QList<Item> out;
    out.append(Item::ofText(u"©nam"_s, info.title));
    if (!info.summary.isEmpty()) {
        // A long summary is cut to 250 for this item, while the next one carries it whole.
        out.append(Item::ofText(u"desc"_s, Text::left(info.summary, 250)));
        out.append(Item::ofText(u"ldes"_s, info.summary));
    }
    if (!info.channel.isEmpty())
        out.append(Item::ofText(u"©ART"_s, info.channel));
    // Dates still to come are left out. The day is taken in UTC, so half past midnight at UTC+1 is
    // written as the day before.
    if (info.date && info.date->isValid() && *info.date < QDateTime::currentDateTimeUtc())
        out.append(Item::ofText(u"©day"_s, info.date->toUTC().date().toString(u"yyyy-MM-dd"_s)));
    if (!info.show.isEmpty()) {
        out.append(Item::ofText(u"©alb"_s, info.show));
        out.append(Item::ofText(u"tvsh"_s, info.show));
    }
    // Season 0 and negative seasons are dropped, whereas an episode is written whatever its
    // number.
    if (info.season && *info.season >= 1)
        out.append(Item::ofInt32(u"tvsn"_s, clamped(*info.season)));
    if (info.episode)
        out.append(Item::ofInt32(u"tves"_s, clamped(*info.episode)));
    // The test is whether an episode is present, not its value: episode 0 still gives 10, and only
    // a missing episode gives 9.
    out.append(Item::ofInt8(u"stik"_s, info.episode ? 10 : 9));
    if (cover)
        out.append(Item::ofJpeg(u"covr"_s, *cover));
    return out;
}

QString workFile(const QString &film)
{
    return WorkFiles::beside(film, WorkFiles::tagging);
}

QCoro::Task<Outcome> tag(Endpoints endpoints, QString film, TagInfo info, bool posterOnly)
{
    return tag(std::move(endpoints), std::move(film), std::move(info), posterOnly, &Media::writeWithItems);
}

QCoro::Task<Outcome> tag(Endpoints endpoints, QString film, TagInfo info, bool posterOnly, Export exporter)
{
    if (!taggable(film))
        co_return Outcome::untouched;
    std::optional<QByteArray> cover = co_await poster(endpoints, info.poster);
    if (!cover) {
        if (posterOnly)
            co_return Outcome::untouched;
        cover = co_await coverFor(info.website);
    }
    const QList<Media::Item> list = items(info, cover);
    auto write = [film, list, cover, exporter] { return writeInto(film, list, cover, exporter); };
    co_return co_await Executor::files(std::move(write));
}

QCoro::Task<std::optional<QByteArray>> poster(Endpoints endpoints, QString path)
{
    const auto url = TMDB::posterURL(endpoints, path, 780);
    if (!url)
        co_return std::nullopt;
    co_return co_await fetchPicture(*url);
}

QCoro::Task<std::optional<QByteArray>> coverFor(QString website)
{
    const QUrl page(website);
    if (website.isEmpty() || !page.isValid() || !isWeb(page))
        co_return std::nullopt;
    Http::Request request = Http::prepare(Http::Service::ProgrammePage, page);
    request.maxBytes = pageLimit;
    const auto answer = co_await Http::send(std::move(request));
    // The page's status does not matter: an error page may still announce its picture.
    if (!answer.ok() || answer->tooLarge || answer->body.size() > pageLimit)
        co_return std::nullopt;
    // A page of some megabytes takes a moment to decode and search: not on the caller's thread.
    auto find = [body = answer->body] { return coverLink(QString::fromUtf8(body)); };
    const std::optional<QString> link = co_await Executor::files(std::move(find));
    if (!link)
        co_return std::nullopt;
    const QUrl picture = page.resolved(QUrl(*link));
    // Qt would serve file:, data: and qrc: links itself: only web pictures are fetched.
    if (!picture.isValid() || !isWeb(picture) || picture.host().isEmpty())
        co_return std::nullopt;
    co_return co_await fetchPicture(picture);
}

QCoro::Task<std::optional<QImage>> coverInFile(QString film)
{
    if (!QFileInfo::exists(film))
        co_return std::nullopt;
    auto read = [film] { return Covers::fromFile(film); };
    co_return co_await Executor::files(std::move(read));
}

} // namespace pelvanor::Tagger
