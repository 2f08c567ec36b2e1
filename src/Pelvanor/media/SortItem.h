#pragma once

#include "Pelvanor/media/Sorter.h"

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace pelvanor {

class DownloadRecord;

// One film file from elsewhere on the sorting sheet: the names the user may correct, and the library
// folder and file name they lead to. Lives on the GUI thread; a setter notifies only when the value
// changes, and folderName and fileName are worked out anew on every read.
class SortItem : public QObject {
    Q_OBJECT

public:
    // Title, year and version as the file's base name tells them.
    explicit SortItem(const QString &source, QObject *parent = nullptr);

    QUuid id() const { return m_id; }
    QString source() const { return m_source; }
    QString title() const { return m_title; }
    QString year() const { return m_year; } // as typed; empty when unknown
    QString version() const { return m_version; } // "", or e.g. "Englisch", "Original", "Deutsch"
    QString imdb() const { return m_imdb; }
    bool looking() const { return m_looking; }
    // The entries already in the films folder, as Sorter::entries gives them.
    const QHash<QString, QString> &known() const { return m_known; }

    void setTitle(const QString &value);
    void setYear(const QString &value);
    void setVersion(const QString &value);
    void setImdb(const QString &value);
    void setLooking(bool value);
    void setKnown(const QHash<QString, QString> &value);

    // The year as a number: the whole text an optional sign and decimal digits, else none.
    std::optional<int> yearNumber() const;
    // The library folder: an existing folder of the plain name "Titel (Jahr)", matched without regard
    // to case or Unicode form, under its real name; else the plain name with the IMDb number.
    QString folderName() const;
    // The folder's name, " - " and the version when there is one, and the source's extension in
    // lower case.
    QString fileName() const;

Q_SIGNALS:
    void titleChanged();
    void yearChanged();
    void versionChanged();
    void imdbChanged();
    void lookingChanged();
    void knownChanged();

private:
    const QUuid m_id;
    const QString m_source;
    QString m_title;
    QString m_year;
    QString m_version;
    QString m_imdb;
    bool m_looking = false;
    QHash<QString, QString> m_known;
};

// The pending question to sort film files into the library; owns its rows.
class SortOffer : public QObject {
    Q_OBJECT

public:
    // Takes the rows, in the order of Sorter::films.
    explicit SortOffer(QList<SortItem *> items, QObject *parent = nullptr);

    QUuid id() const { return m_id; }
    const QList<SortItem *> &items() const { return m_items; }

private:
    const QUuid m_id;
    QList<SortItem *> m_items;
};

// One film to place, as the engine hands it to Sorter::place.
struct SortJob {
    QUuid id; // the uuid of the film's new record
    QString source;
    QString target;
    QString title; // trimmed, for the tags
    std::optional<int> year;
    bool english = false;

    bool operator==(const SortJob &) const = default;
};

// The engine's side of sorting, as pure steps: the targets, the records and what a placing changes.
namespace Sorting {

inline const QString channel = QStringLiteral("Einsortiert");
inline const QString filmIDPrefix = QStringLiteral("sorted-");

// Each row's target in the films folder `movies`, in order: "<folderName>/<fileName>", matched
// without regard to case or Unicode form against the disk and the targets before it (Sorter::Shelves:
// a second row of the same names, in any spelling, joins the first one's folder and gets " 2").
QStringList targets(const QString &movies, const QList<SortItem *> &items);

// The new record of a sorted film: done, not filed and pointing at the source, not tagged until a
// rewrite really ran; not in a context yet.
std::unique_ptr<DownloadRecord> record(const SortItem &item);

// The job that places `item` at `target` for the record `id`.
SortJob job(const SortItem &item, const QUuid &id, const QString &target);

// Writes a placing's outcome into the film's record: filed at the target, tagged when the rewrite
// stands there; after a failure the record stays as it is. Gives the filing note to keep: the failure,
// or the note that the source stayed; none when there is nothing to say.
std::optional<QString> apply(DownloadRecord &record, const Sorter::Placed &placed, const QString &target);

} // namespace Sorting

} // namespace pelvanor
