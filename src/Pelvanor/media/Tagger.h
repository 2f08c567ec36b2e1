#pragma once

#include "Pelvanor/store/TagInfo.h"
#include "Platform/Media.h"
#include "PelvanorKit/Http.h"
#include "PelvanorKit/Result.h"

#include <functional>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

// Writes a film's facts and a cover into its MP4, M4V or MOV file as iTunes items, and finds the
// pictures for it.
//
// The asynchronous calls are awaited on the GUI thread (any thread with an event loop will do):
// their requests go out through that thread's network manager, while decoding pictures, searching
// pages and all work on files runs on the executor's file pool, so the caller's event loop keeps turning. They
// never fail: whatever goes wrong gives `untouched` or nothing.
//
// The film file itself is never written. The tags go into the hidden work file
// ".<name>.eintragen.<ext>" beside it, which is checked and then renamed over the film in one step;
// on every other way out the work file is removed and the film stays byte for byte as it was. The
// writer does not keep two runs on one file apart: its callers do.
namespace pelvanor::Tagger {

enum class Outcome {
    tagsOnly,     // written, without a cover
    tagsAndCover, // written, with a cover
    untouched,    // nothing written; the file is exactly as before
};

// The lower-case extensions of the files that may be tagged (and re-encoded): "mp4", "m4v", "mov".
const QSet<QString> &extensions();
// Whether the file's extension, in any case, is one of those.
bool taggable(const QString &film);

// The items for `info` in the order they are written; `cover` holds JPEG bytes.
QList<Media::Item> items(const TagInfo &info, const std::optional<QByteArray> &cover);

// The hidden work file beside `film`: ".Tatort.mp4.eintragen.mp4" for "Tatort.mp4".
QString workFile(const QString &film);

// Writes the items of `info` into `film`, with the TMDb poster (from the image service of
// `endpoints`) as the cover, or else the programme page's picture. With `posterOnly`, no poster
// means nothing is written and the page is not asked.
QCoro::Task<Outcome> tag(Endpoints endpoints, QString film, TagInfo info, bool posterOnly);

// How the work file is made from the film: Media::writeWithItems. Tests put a faulty one in its
// place to see that the checks after it hold.
using Export = std::function<Result<void>(const QString &film, const QString &work, const QList<Media::Item> &items)>;
QCoro::Task<Outcome> tag(Endpoints endpoints, QString film, TagInfo info, bool posterOnly, Export exporter);

// The TMDb poster of `path` ("/abc.jpg"), 780 pixels wide, as JPEG; nothing for an empty path or
// one of another form, without a request.
QCoro::Task<std::optional<QByteArray>> poster(Endpoints endpoints, QString path);

// The picture that the programme page at `website` announces for sharing, as JPEG; nothing for a
// link that is not http or https, without a request.
QCoro::Task<std::optional<QByteArray>> coverFor(QString website);

// The link of the page's og:image (property or content first) or else twitter:image tag, "&amp;"
// read as "&"; nothing when the page has none. Takes time in proportion to the page's length,
// however the page is built.
std::optional<QString> coverLink(const QString &page);

// The cover inside the film file, its longest side at most 1280 pixels; nothing without one.
QCoro::Task<std::optional<QImage>> coverInFile(QString film);

} // namespace pelvanor::Tagger
