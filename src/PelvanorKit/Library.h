#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Names in the home media library, laid out the way the media server reads them back: films as
// "Titel (Jahr)/Titel (Jahr).mp4", episodes as "Serie/Season 01/Serie - S01E02 - Folge.mp4". Every
// result is relative to a library root the caller chooses; nothing here touches a file.
namespace pelvanor::Library {

// What a broadcast title or a film file's base name says about the film.
struct Name {
    QString title;
    std::optional<int> year;
    std::optional<QString> version; // "Englisch" or "Original"; none for the German version

    bool operator==(const Name &) const = default;
};

// Where a film or an episode goes below a library root.
struct Place {
    QStringList folders; // outermost first: one for a film, two for an episode
    QString file;        // with its extension

    QString path() const { return (folders + QStringList{file}).join(u'/'); }
    bool operator==(const Place &) const = default;
};

// Reads a title: version and year notes in parentheses, episode codes, a trailing genre note
// (" - Spielfilm, Österreich 2019") or country and year (", Deutschland 2020") are taken out.
Name name(const QString &title);

// The film folder: "Titel (Jahr)", safe as a name, and " [imdbid-tt…]" for a well-formed IMDb number.
// The title is used as given.
QString folder(const QString &title, std::optional<int> year, const QString &imdb);

// The place of an episode (a show and an episode number of at least 1) or else of a film. The title
// is read with name(); an empty extension means "mp4". A year in the title wins over `year`.
Place place(const QString &title, const QString &show, int season, int episode, const QString &ext,
            std::optional<int> year, const QString &imdb);

// White space runs become one blank; blanks, hyphens, en dashes, commas and colons go at both ends.
QString tidy(const QString &text);

} // namespace pelvanor::Library
