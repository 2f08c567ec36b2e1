#include "Seen.h"

#include "Library.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace pelvanor::Seen {

namespace {

// Marks count too, because in scripts such as Devanagari they carry vowels and dropping them would
// merge different words.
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

// The episode codes in parentheses ("(S01/E03)"), which Library::name cuts from a title, reduced.
QString cutCodes(const QString &title)
{
    if (!title.contains(u'('))
        return QString();
    static const QRegularExpression code = Text::regex(QStringLiteral(R"(\((s\d+\s*\/?\s*e\d+)\))"), true);
    QString codes;
    for (auto it = code.globalMatch(title); it.hasNext();)
        codes += plain(it.next().captured(1));
    return codes;
}

// `title` is the broadcast title without square notes, `reducedTitle` what is left of it as a key.
// An episode whose title says nothing beyond its show's name, but for the code that was cut, keeps
// its code: else every such episode of the show would share one key. Other keys keep the form
// that stored memory files hold.
QString withShow(const QString &show, const QString &reducedTitle, const QString &title, bool codes = true)
{
    if (show.isEmpty())
        return reducedTitle;
    const QString reducedShow = plain(show);
    if (codes && (reducedTitle.isEmpty() || reducedTitle == reducedShow))
        return reducedShow + u'/' + reducedTitle + cutCodes(title);
    return reducedShow + u'/' + reducedTitle;
}

// The German version has no name in Library::Name and becomes the empty string here, the same
// value versionOfStem() gives for a file without a version ending.
QString versionKey(const Library::Name &name)
{
    return name.version ? plain(*name.version) : QString();
}

// The version a film file's name ends in, from its name in form C without the extension.
QString versionOfStem(const QString &stem)
{
    // Reducing first makes the spelling irrelevant: "Titel (2019) - Englisch" and "Titel
    // (Englisch)" both end in "englisch".
    const QString reduced = plain(stem);
    if (reduced.endsWith(u"englisch"))
        return QStringLiteral("englisch");
    if (reduced.endsWith(u"original"))
        return QStringLiteral("original");
    return QString();
}

// The form encode() writes, "2024-05-01T18:30:00Z", read digit by digit: a memory of 100,000
// films holds as many dates. None for any other text.
std::optional<QDateTime> readUtcDate(QStringView text)
{
    if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':' || text[19] != u'Z')
        return std::nullopt;
    bool digits = true;
    const auto n = [&](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            digits = digits && c >= u'0' && c <= u'9';
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const QDate day(n(0, 4), n(5, 2), n(8, 2));
    const QTime time(n(11, 2), n(14, 2), n(17, 2));
    if (!digits || !day.isValid() || !time.isValid() || day.year() < 1)
        return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}

// "2024-05-01T18:30:00Z"; a numeric offset such as "+02:00" is read too. Whole seconds only.
std::optional<QDateTime> readDate(const QString &text)
{
    if (auto utc = readUtcDate(text))
        return utc;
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

// `channels` holds one copy of each channel's name, which thousands of entries share.
std::optional<Entry> readEntry(const QJsonValue &value, QSet<QString> &channels)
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
    return Entry{key.toString(), title.toString(), *channels.insert(channel.toString()), *when};
}

} // namespace

// Lower case and without the dot, the form versionOfFile() looks them up in.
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
    // A shortcut for plain ASCII that skips the folding: "Dr. No (2)" becomes "drno2". It must
    // agree with the general path below, or equal titles would get different keys.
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
    // Goes by code point, not by QChar, so that a letter stored as a surrogate pair is judged as a
    // whole.
    Text::forEachCodePoint(folded, [&](char32_t c) {
        if (isKept(c))
            Text::append(out, c);
    });
    return out;
}

QString titleKey(const QString &title, const QString &show)
{
    const QString clean = withoutSquareNotes(title);
    return withShow(show, plain(Library::name(clean).title), clean);
}

QString versionOfTitle(const QString &title)
{
    return versionKey(Library::name(title));
}

namespace {

QString memoryKey(const QString &title, const QString &show, bool codes)
{
    const QString clean = withoutSquareNotes(title);
    const Library::Name read = Library::name(clean);
    // The version is read from the title as given; without square notes that is the same reading.
    const QString version = clean.size() == title.size() ? versionKey(read) : versionOfTitle(title);
    return withShow(show, plain(read.title), clean, codes) + u'|' + version;
}

} // namespace

QString key(const QString &title, const QString &show)
{
    return memoryKey(title, show, true);
}

QString currentKey(const Entry &entry)
{
    // The show is kept reduced before the key's first "/"; only episodes have one.
    const qsizetype slash = entry.key.indexOf(u'/');
    if (slash < 1)
        return entry.key;
    const QString show = entry.key.left(slash);
    if (entry.key != memoryKey(entry.title, show, false))
        return entry.key;
    return memoryKey(entry.title, show, true);
}

QString key(const Film &film)
{
    // Numbered from 1, as a download's record keys it: an episode 0 ("E00") is remembered by its title.
    const auto number = film.hasSeriesTopic() ? film.episode() : std::nullopt;
    const bool episode = number && number->number >= 1;
    // Without an episode number the show is left empty and the key rests on the title alone.
    return key(film.title, episode ? film.topic : QString());
}

// No value means that this is not a film file; an empty string means a film in the German version.
// Callers must keep the two apart.
std::optional<QString> versionOfFile(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || fileName.startsWith(u'.') || !filmTypes().contains(Text::lower(fileName.mid(dot + 1))))
        return std::nullopt;
    // Form C can shorten the name, for instance when a letter and its combining dots become one
    // character, so the dot's position is searched again instead of reusing `dot`.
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
    // A folder without any film file is no match, even though its title fits.
    if (shelf.versions.isEmpty())
        return std::nullopt;
    // A QSet has no dependable order, so the versions are sorted to give the same list every time.
    QStringList has(shelf.versions.begin(), shelf.versions.end());
    std::sort(has.begin(), has.end(), [](const QString &a, const QString &b) { return Text::compareCodePoints(a, b) < 0; });
    return Match::otherVersion(shelf.folder, has);
}

QHash<QString, Shelf> index(const QHash<QString, QStringList> &folders)
{
    // `entries` points into the caller's map, which is not changed while this function runs.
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
        // A name without letters or numbers reduces to nothing; such folders would otherwise all
        // share one shelf.
        if (key.isEmpty())
            continue;
        // Folders with the same key are merged: "Titel (1995)" and "Titel (2020)" share the shelf
        // "titel", which carries the name of the first in sorted order and the versions of both.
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

namespace {

// A JSON string as Qt's writer spells it: quotes, backslashes and control characters escaped, the
// rest as UTF-8.
void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    const char *p = utf8.constData();
    const char *end = p + utf8.size();
    // `run` marks the start of the bytes not yet copied. Ordinary text is appended in blocks, and
    // only an escaped byte ends a block.
    const char *run = p;
    for (; p < end; ++p) {
        // Unsigned, because bytes of multi-byte UTF-8 characters could be negative as plain char
        // and would then pass for control characters.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            // Six characters and the terminating null need 7 of the 8 bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        }
        }
    }
    out.append(run, end - run);
    out += '"';
}

// "2024-05-01T18:30:00Z" from seconds since 1970, or nothing outside the years 1 to 9999.
bool appendDate(QByteArray &out, qint64 secs)
{
    constexpr qint64 first = -62135596800; // 0001-01-01T00:00:00Z
    constexpr qint64 last = 253402300799;  // 9999-12-31T23:59:59Z
    // The limits keep the year at four digits, which the format below and readDate() both rely on.
    if (secs < first || secs > last)
        return false;
    // Civil date from a day count (the proleptic Gregorian calendar).
    const qint64 days = (secs >= 0 ? secs : secs - 86399) / 86400;
    // Stays within 0 to 86399 even before 1970 because `days` is rounded down: for -1 second it is
    // day -1 and 86399, that is 23:59:59 on the day before.
    const qint64 rest = secs - days * 86400;
    // Counts from 1 March of year 0, so a leap day falls at the end of its year. An era is 400
    // years or 146097 days. For 2024-05-01, days is 19844 and z 739312, giving era 5, doe 8827,
    // yoe 24 and doy 61.
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0: doy 61 gives mp 2, day 1 and month 5. January and February are
    // 10 and 11 and belong to the year begun the March before, hence the year added below.
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2);
    char text[64];
    std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02dZ\"", int(year), int(month), int(day),
                  int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
    out += text;
    return true;
}

} // namespace

// Written directly rather than through a QJsonDocument, which took half a second for 50,000
// entries; the bytes are those of Qt's indented form.
std::optional<QByteArray> encode(const QList<Entry> &entries)
{
    struct Dated {
        qint64 secs;
        const Entry *entry;
    };
    std::vector<Dated> sorted;
    sorted.reserve(size_t(entries.size()));
    for (const Entry &entry : entries) {
        // One invalid date fails the whole encoding, so an entry is never dropped silently.
        if (!entry.date.isValid())
            return std::nullopt;
        sorted.push_back({entry.date.toSecsSinceEpoch(), &entry});
    }
    // Oldest first, by whole seconds as they are written; the stable sort keeps entries of the
    // same second in their given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Dated &a, const Dated &b) { return a.secs < b.secs; });
    if (sorted.empty())
        return QByteArray("[\n]\n");
    QByteArray out;
    out.reserve(entries.size() * 160);
    out += "[\n";
    for (size_t i = 0; i < sorted.size(); ++i) {
        const Entry &entry = *sorted[i].entry;
        // The members stand in alphabetical order, as QJsonObject would write them; another order
        // would break the match with Qt's output.
        out += "    {\n        \"channel\": ";
        appendString(out, entry.channel);
        out += ",\n        \"date\": ";
        if (!appendDate(out, sorted[i].secs))
            return std::nullopt;
        out += ",\n        \"key\": ";
        appendString(out, entry.key);
        out += ",\n        \"title\": ";
        appendString(out, entry.title);
        out += i + 1 < sorted.size() ? "\n    },\n" : "\n    }\n";
    }
    out += "]\n";
    return out;
}

namespace {

// Reads the memory exactly as encode() writes it, five times as fast as a JSON document, which
// matters for a memory of 100,000 films read at every start. None for any other text: the JSON
// reader reads that.
std::optional<QList<Entry>> decodeWritten(const QByteArray &data)
{
    if (!QByteArrayView(data).isValidUtf8())
        return std::nullopt;
    const char *p = data.constData();
    const char *const end = p + data.size();
    const auto take = [&](std::string_view text) {
        if (size_t(end - p) < text.size() || std::memcmp(p, text.data(), text.size()) != 0)
            return false;
        p += text.size();
        return true;
    };
    // A string without escapes as it stands; one with them read by the JSON reader.
    const auto string = [&](QString &out) {
        if (p == end || *p != '"')
            return false;
        const char *start = ++p;
        bool escaped = false;
        for (; p < end && *p != '"'; ++p) {
            if (static_cast<unsigned char>(*p) < 0x20)
                return false;
            if (*p == '\\') {
                escaped = true;
                if (++p == end)
                    return false;
            }
        }
        if (p == end)
            return false;
        ++p;
        if (!escaped) {
            out = QString::fromUtf8(start, p - 1 - start);
            return true;
        }
        const QJsonDocument one = QJsonDocument::fromJson('[' + QByteArray(start - 1, p - start + 1) + ']');
        if (!one.isArray() || one.array().size() != 1 || !one.array().first().isString())
            return false;
        out = one.array().first().toString();
        return true;
    };
    QList<Entry> entries;
    QSet<QString> channels;
    if (take("[\n]\n") && p == end)
        return entries;
    p = data.constData();
    if (!take("[\n"))
        return std::nullopt;
    entries.reserve(data.size() / 150);
    for (;;) {
        Entry entry;
        QString date;
        if (!take("    {\n        \"channel\": ") || !string(entry.channel) || !take(",\n        \"date\": ")
            || !string(date) || !take(",\n        \"key\": ") || !string(entry.key)
            || !take(",\n        \"title\": ") || !string(entry.title) || !take("\n    }"))
            return std::nullopt;
        const std::optional<QDateTime> when = readDate(date);
        if (!when)
            return std::nullopt;
        entry.date = *when;
        entry.channel = *channels.insert(entry.channel);
        entries.append(std::move(entry));
        if (take(",\n"))
            continue;
        if (take("\n]\n") && p == end)
            return entries;
        return std::nullopt;
    }
}

} // namespace

QList<Entry> decode(const QByteArray &data, bool *complete)
{
    if (std::optional<QList<Entry>> written = decodeWritten(data)) {
        if (complete)
            *complete = true;
        return std::move(*written);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    bool whole = error.error == QJsonParseError::NoError && document.isArray();
    QList<Entry> entries;
    if (whole) {
        const QJsonArray array = document.array();
        entries.reserve(array.size());
        QSet<QString> channels;
        for (const QJsonValue &value : array) {
            if (auto entry = readEntry(value, channels))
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
