#pragma once

#include "Enum.h"
#include "Film.h"
#include "Http.h"
#include "Mediathek.h"
#include "Result.h"

#include <optional>

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace pelvanor {

// The two film sources.
enum class Archive { mediathek, internetArchive };

constexpr auto rawTexts(Archive)
{
    return std::to_array<RawText<Archive>>({{Archive::mediathek, u"mediathek"}, {Archive::internetArchive, u"internetArchive"}});
}
inline constexpr auto allArchives = allValues<Archive>();
// "Mediatheken", "Internet Archive".
QString title(Archive archive);
// The source's one-line explanation (the name "detail" is taken by a namespace).
QString detailText(Archive archive);
inline size_t qHash(Archive a, size_t seed = 0) { return ::qHash(rawValue(a), seed); }

// One Internet Archive collection as a sidebar page. Its title is also the topic of its films.
struct Shelf {
    QString id;
    QString title;
    QString symbol;
    QString collection; // the collection's name at the Internet Archive
    QString hint;

    bool operator==(const Shelf &) const = default;

    static const QList<Shelf> &all();
    static std::optional<Shelf> named(const QString &id);
};

size_t qHash(const Shelf &shelf, size_t seed = 0);

namespace ArchiveError {
enum class Kind { status = 1, noFile };
// "Das Internet Archive antwortet mit Fehler <code>."
Error status(int code);
// "Zu diesem Film liegt im Internet Archive keine MP4-Datei."
Error noFile();
} // namespace ArchiveError

namespace InternetArchive {

// The channel of every archive film; other parts recognise archive films by it.
inline const QString channel = QStringLiteral("Internet Archive");

// The MP4 chosen for an item.
struct File {
    QUrl url;
    qint64 bytes = 0;   // 0 when the file list gives no whole number
    qint64 seconds = 0; // 0 when not given

    bool operator==(const File &) const = default;
};

// The search address of one page (counting from 1), most downloaded first.
QUrl url(const Endpoints &endpoints, const Shelf &shelf, const QString &search, int page, int rows);
// The search expression: the shelf's English films, and every search word.
QString query(const Shelf &shelf, const QString &search);
// The search words: runs of letters and digits, nothing else.
QStringList terms(const QString &search);

// The request every call to the archive sends (its agent and time-out).
Http::Request request(const QUrl &url);
// One GET; the body, ArchiveError::status for a status outside 200 to 299, or the transfer's error.
QCoro::Task<Result<QByteArray>> get(QUrl url, CancelToken cancel = {});

// One page of a shelf; fails with ArchiveError::status, a reading error or the transfer's error.
QCoro::Task<Result<FilmPage>> load(Endpoints endpoints, Shelf shelf, QString search, int page, int rows,
                                   CancelToken cancel = {});
// Reads a search answer; fails only when the body is no JSON.
Result<FilmPage> decode(const Endpoints &endpoints, const QByteArray &data, const Shelf &shelf);

// Any field of the archive's answers as text: strings as they are, numbers in decimal, arrays as
// their elements' texts joined by line feeds, anything else empty.
QString text(const QJsonValue &value);
// A running time in whole seconds: "1:25:03", "85:10", "85 min", "1h 30m", "5400", "95.7"; 0 when
// none can be read.
qint64 seconds(const QString &text);
// An HTML description as plain lines.
QString plain(const QString &html);

// The item identifier of a details page on the archive's host.
std::optional<QString> identifier(const Endpoints &endpoints, const QString &link);
// The MP4 to download from an item's metadata: h.264 files first, then the largest (the smallest
// for `low`); nothing when the answer holds none.
std::optional<File> pick(const Endpoints &endpoints, const QByteArray &metadata, const QString &identifier,
                         Quality wanted);
// Fetches an item's metadata and picks its MP4; fails with ArchiveError::noFile when it has none.
QCoro::Task<Result<File>> resolve(Endpoints endpoints, QString identifier, Quality wanted, CancelToken cancel = {});

} // namespace InternetArchive
} // namespace pelvanor
