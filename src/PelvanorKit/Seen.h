#pragma once

#include "Film.h"

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// How a film met before is recognised: keys that survive differences of case, accents,
// punctuation, year notes, genre tails and language notes; the language versions of titles and
// film files; the index of the library's films folder; the entries of the memory of loaded films.
//
// Keys hold only letters, marks and numbers apart from their separators:
//   version key  "" (German), "englisch", "original"
//   title key    the reduced title; for an episode the reduced show, "/" and the reduced title, and
//                the reduced episode code when the title says no more than the show's name
//   memory key   title key, "|" and version key ("goldeneye|englisch", "goldeneye|")
namespace pelvanor::Seen {

// One remembered download.
struct Entry {
    QString key;
    QString title;
    QString channel; // may be empty
    QDateTime date;  // when it finished, else when it was requested

    bool operator==(const Entry &) const = default;
};

// One entry of the library index (not an Internet Archive shelf): the folder that first yields a
// title key in name order, and the versions of the film files in every folder with that key.
struct Shelf {
    QString folder; // normalization form C
    QSet<QString> versions;

    bool operator==(const Shelf &) const = default;
};

// The answer of a look-up in the memory and the library.
struct Match {
    enum class Kind { loaded, library, otherVersion };

    Kind kind = Kind::loaded;
    Entry entry;    // loaded
    QString folder; // library, otherVersion
    QStringList has; // otherVersion: the versions there, ascending

    static Match loaded(Entry entry) { return {Kind::loaded, std::move(entry), {}, {}}; }
    static Match library(QString folder) { return {Kind::library, {}, std::move(folder), {}}; }
    static Match otherVersion(QString folder, QStringList has)
    {
        return {Kind::otherVersion, {}, std::move(folder), std::move(has)};
    }

    bool isDuplicate() const { return kind != Kind::otherVersion; }
    bool operator==(const Match &) const = default;
};

// Extensions of film files, lower case.
const QSet<QString> &filmTypes();

// Folded (case and diacritics, "ß" → "ss") and reduced to letters, marks and numbers.
QString plain(const QString &text);

QString titleKey(const QString &title, const QString &show = {});
QString versionOfTitle(const QString &title);
// Title key, "|" and version key.
QString key(const QString &title, const QString &show = {});
// An episode of a series topic is keyed by its show.
QString key(const Film &film);
// The key a remembered entry is found under. Episodes whose title is only a code were once keyed
// without it ("hafenwache/hafenwache|"); such an entry gets its key again from its title.
QString currentKey(const Entry &entry);

// The version of a film file's name (without folder); nothing for a hidden file or one that is no
// film. A name whose reduced form ends in "englisch" or "original" is that version.
std::optional<QString> versionOfFile(const QString &fileName);
// "deutsche Fassung", "englische Fassung", "Originalfassung", else "Fassung „…“".
QString versionName(const QString &versionKey);

// `library` when the shelf holds the version, `otherVersion` when it holds only others, nothing
// for a shelf without film files.
std::optional<Match> match(const Shelf &shelf, const QString &versionKey);

// The films folder's index by title key, from each folder name to the entry names inside it.
QHash<QString, Shelf> index(const QHash<QString, QStringList> &folders);

// The memory file: a pretty-printed JSON array, oldest entry first. Nothing when an entry cannot
// be written (a date without a calendar form), so that a caller keeps the file it has.
std::optional<QByteArray> encode(const QList<Entry> &entries);
// Every entry that can be read; an unreadable one is skipped. `complete`, when given, tells
// whether everything could be read.
QList<Entry> decode(const QByteArray &data, bool *complete = nullptr);

} // namespace pelvanor::Seen
