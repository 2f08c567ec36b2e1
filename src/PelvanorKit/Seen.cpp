#include "Seen.h"

#include "Library.h"
#include "Text.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace pelvanor::Seen {

namespace {

bool isKept(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// "[imdbid-tt0113189]" and other square-bracketed notes, with the white space before them.
QString withoutSquareNotes(const QString &title)
{
    if (!title.contains(u'['))
        return title;
    static const QRegularExpression note = Text::regex(QStringLiteral(R"(\s*\[[^\]]*\])"));
    return QString(title).remove(note);
}

QString withShow(const QString &show, const QString &reducedTitle)
{
    return show.isEmpty() ? reducedTitle : plain(show) + u'/' + reducedTitle;
}

QString versionKey(const Library::Name &name)
{
    return name.version ? plain(*name.version) : QString();
}

// The version a film file's name ends in, from its name in form C without the extension.
QString versionOfStem(const QString &stem)
{
    const QString reduced = plain(stem);
    if (reduced.endsWith(u"englisch"))
        return QStringLiteral("englisch");
    if (reduced.endsWith(u"original"))
        return QStringLiteral("original");
    return QString();
}

std::optional<QString> rfc3339(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    if (day.year() < 1 || day.year() > 9999)
        return std::nullopt;
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(), day.day(), time.hour(),
                             time.minute(), time.second());
}

// "2024-05-01T18:30:00Z"; a numeric offset such as "+02:00" is read too. Whole seconds only.
std::optional<QDateTime> readDate(const QString &text)
{
    static const QRegularExpression form = Text::regex(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(Z|([+-])([0-9]{2}):([0-9]{2})))")));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto n = [&](int i) { return m.capturedView(i).toInt(); };
    const QDate day(n(1), n(2), n(3));
    const QTime time(n(4), n(5), n(6));
    if (!day.isValid() || !time.isValid() || day.year() < 1)
        return std::nullopt;
    QDateTime date(day, time, Qt::UTC);
    if (m.capturedView(7) != u"Z") {
        if (n(9) > 23 || n(10) > 59)
            return std::nullopt;
        const int offset = (n(9) * 60 + n(10)) * 60;
        date = date.addSecs(m.capturedView(8) == u"+" ? -offset : offset);
    }
    return date;
}

std::optional<Entry> readEntry(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue key = object.value(QLatin1StringView("key"));
    const QJsonValue title = object.value(QLatin1StringView("title"));
    const QJsonValue channel = object.value(QLatin1StringView("channel"));
    const QJsonValue date = object.value(QLatin1StringView("date"));
    if (!key.isString() || !title.isString() || !channel.isString() || !date.isString())
        return std::nullopt;
    const auto when = readDate(date.toString());
    if (!when)
        return std::nullopt;
    return Entry{key.toString(), title.toString(), channel.toString(), *when};
}

} // namespace

const QSet<QString> &filmTypes()
{
    static const QSet<QString> types{
        QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"), QStringLiteral("mkv"),
        QStringLiteral("avi"), QStringLiteral("webm"), QStringLiteral("ts"),
    };
    return types;
}

QString plain(const QString &text)
{
    if (isAscii(text)) {
        QString out;
        out.reserve(text.size());
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
                out.append(c);
            else if (u >= u'A' && u <= u'Z')
                out.append(QChar(char16_t(u + 32)));
        }
        return out;
    }
    const QString folded = Text::fold(text);
    QString out;
    out.reserve(folded.size());
    Text::forEachCodePoint(folded, [&](char32_t c) {
        if (isKept(c))
            Text::append(out, c);
    });
    return out;
}

QString titleKey(const QString &title, const QString &show)
{
    return withShow(show, plain(Library::name(withoutSquareNotes(title)).title));
}

QString versionOfTitle(const QString &title)
{
    return versionKey(Library::name(title));
}

QString key(const QString &title, const QString &show)
{
    const QString clean = withoutSquareNotes(title);
    const Library::Name read = Library::name(clean);
    // The version is read from the title as given; without square notes that is the same reading.
    const QString version = clean.size() == title.size() ? versionKey(read) : versionOfTitle(title);
    return withShow(show, plain(read.title)) + u'|' + version;
}

QString key(const Film &film)
{
    const bool episode = film.hasSeriesTopic() && film.episode().has_value();
    return key(film.title, episode ? film.topic : QString());
}

std::optional<QString> versionOfFile(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || fileName.startsWith(u'.') || !filmTypes().contains(Text::lower(fileName.mid(dot + 1))))
        return std::nullopt;
    const QString name = Text::nfc(fileName);
    return versionOfStem(name.left(name.lastIndexOf(u'.')));
}

QString versionName(const QString &versionKey)
{
    if (versionKey.isEmpty())
        return QStringLiteral("deutsche Fassung");
    if (versionKey == u"englisch")
        return QStringLiteral("englische Fassung");
    if (versionKey == u"original")
        return QStringLiteral("Originalfassung");
    return QStringLiteral("Fassung „") + versionKey + QStringLiteral("“");
}

std::optional<Match> match(const Shelf &shelf, const QString &versionKey)
{
    if (shelf.versions.contains(versionKey))
        return Match::library(shelf.folder);
    if (shelf.versions.isEmpty())
        return std::nullopt;
    QStringList has(shelf.versions.begin(), shelf.versions.end());
    std::sort(has.begin(), has.end(), [](const QString &a, const QString &b) { return Text::compareCodePoints(a, b) < 0; });
    return Match::otherVersion(shelf.folder, has);
}

QHash<QString, Shelf> index(const QHash<QString, QStringList> &folders)
{
    struct Folder {
        QString name; // form C
        QString raw;
        const QStringList *entries;
    };
    QList<Folder> ordered;
    ordered.reserve(folders.size());
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        if (!it.key().startsWith(u'.'))
            ordered.append({Text::nfc(it.key()), it.key(), &it.value()});
    }
    // Names equal in form C but stored apart are ordered by their stored form, so the result
    // does not depend on the map's order.
    std::sort(ordered.begin(), ordered.end(), [](const Folder &a, const Folder &b) {
        const int c = Text::compareCodePoints(a.name, b.name);
        return c != 0 ? c < 0 : Text::compareCodePoints(a.raw, b.raw) < 0;
    });

    QHash<QString, Shelf> shelves;
    shelves.reserve(ordered.size());
    for (const Folder &folder : std::as_const(ordered)) {
        const QString key = titleKey(folder.name);
        if (key.isEmpty())
            continue;
        auto shelf = shelves.find(key);
        if (shelf == shelves.end())
            shelf = shelves.insert(key, Shelf{folder.name, {}});
        for (const QString &entry : *folder.entries) {
            if (const auto version = versionOfFile(entry))
                shelf->versions.insert(*version);
        }
    }
    return shelves;
}

std::optional<QByteArray> encode(const QList<Entry> &entries)
{
    QList<Entry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) { return a.date < b.date; });
    QJsonArray array;
    for (const Entry &entry : std::as_const(sorted)) {
        const auto date = rfc3339(entry.date);
        if (!date)
            return std::nullopt;
        array.append(QJsonObject{
            {QStringLiteral("channel"), entry.channel},
            {QStringLiteral("date"), *date},
            {QStringLiteral("key"), entry.key},
            {QStringLiteral("title"), entry.title},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QList<Entry> decode(const QByteArray &data, bool *complete)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    bool whole = error.error == QJsonParseError::NoError && document.isArray();
    QList<Entry> entries;
    if (whole) {
        const QJsonArray array = document.array();
        entries.reserve(array.size());
        for (const QJsonValue &value : array) {
            if (auto entry = readEntry(value))
                entries.append(std::move(*entry));
            else
                whole = false;
        }
    }
    if (complete)
        *complete = whole;
    return entries;
}

} // namespace pelvanor::Seen
