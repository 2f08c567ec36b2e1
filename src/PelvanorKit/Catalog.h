#pragma once

#include "Enum.h"
#include "Film.h"
#include "Http.h"
#include "Result.h"

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace pelvanor {

// The broadcaster groups of the sender picker.
enum class SenderGroup { both, ard, zdf, alpine, arte, arteEnglish, all };

inline constexpr SenderGroup allSenderGroups[] = {
    SenderGroup::both, SenderGroup::ard, SenderGroup::zdf, SenderGroup::alpine,
    SenderGroup::arte, SenderGroup::arteEnglish, SenderGroup::all,
};
QString rawValue(SenderGroup group);
template <>
std::optional<SenderGroup> fromRaw<SenderGroup>(QStringView raw);
QString title(SenderGroup group);
// Channel names as the media-library service spells them; empty for `all` (no restriction).
const QStringList &channels(SenderGroup group);
inline size_t qHash(SenderGroup g, size_t seed = 0) { return ::qHash(rawValue(g), seed); }

// One page kind of the media-library section of the sidebar.
struct Category {
    QString id;
    QString title;
    QString symbol;
    QStringList topics;   // lower case; one topic clause each
    int minMinutes = 0;   // 0 = no minimum
    QStringList channels; // searched instead of the sender group's; empty = the group decides
    QStringList excluded; // lower case; a topic containing one is dropped
    bool searchIgnoresTopics = false;
    QString hint;

    bool operator==(const Category &) const = default;

    static const QList<Category> &all();
    static std::optional<Category> named(const QString &id);
};

size_t qHash(const Category &category, size_t seed = 0);

// One page request to the media-library search.
struct FilmQuery {
    QString search;
    Category category;
    SenderGroup senders = SenderGroup::both;
    int offset = 0;
    int size = 150;

    bool operator==(const FilmQuery &) const = default;

    // The search text's words joined by single blanks.
    QString words() const;
    // No topic words when the category lets a search ignore them and words were typed.
    QStringList topics() const;
    // The category's channels, else the sender group's.
    const QStringList &channelList() const;

    // The JSON request body: compact, keys sorted.
    QByteArray body() const;
    // The client filter: right channel, no excluded topic, no access version when hidden, no
    // trailer, at least one usable link.
    bool keep(const Film &film, bool hideAccessVersions) const;
    // Whether the service would have sent `film` for this query (topic words, length, search words).
    bool matchesLikeServer(const Film &film) const;
};

// One page of results.
struct FilmPage {
    QList<Film> films; // after the client filter, in the service's order
    qint64 total = 0;  // the service's total; rows received when it names none
    qint64 received = 0;

    bool operator==(const FilmPage &) const = default;
};

namespace MediathekError {
enum class Kind { server = 1, status };
// "Die Mediathek-Suche meldet: " and the service's messages.
Error server(const QString &text);
// "Die Mediathek-Suche antwortet mit Fehler <code>."
Error status(int code);
} // namespace MediathekError

// The error of an answer that cannot be read.
Error jsonError();

namespace Mediathek {

// POST target of every media-library query.
QUrl endpoint();

// Sends the query and reads its page; fails with a MediathekError, a reading error or the
// transfer's own error (a cancel through `cancel` included).
QCoro::Task<Result<FilmPage>> load(FilmQuery query, bool hideAccessVersions, CancelToken cancel = {});

// Reads an answer and filters it for the query.
Result<FilmPage> decode(const QByteArray &data, const FilmQuery &query, bool hideAccessVersions);

// All films of an answer, unfiltered, in the service's order.
Result<QList<Film>> films(const QByteArray &data);

} // namespace Mediathek
} // namespace pelvanor
