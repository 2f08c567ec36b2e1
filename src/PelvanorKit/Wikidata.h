#pragma once

#include "Http.h"

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

// Film facts without a TMDb token: year and IMDb number of a title, confirmed by a year or a
// running time the caller knows.
namespace pelvanor::Wikidata {

// One search result.
struct Hit {
    QString id;
    QString label;
    QString description;

    bool operator==(const Hit &) const = default;
};

// A search result that describes a film, with the year its description names.
struct Candidate {
    QString id;
    std::optional<int> year;

    bool operator==(const Candidate &) const = default;
};

// What an item's claims say.
struct Facts {
    QString imdb;                 // empty when none
    std::optional<double> minutes;

    bool operator==(const Facts &) const = default;
};

// The result of a look-up.
struct Found {
    std::optional<int> year;
    QString imdb; // empty when the look-up gives none

    bool operator==(const Found &) const = default;
};

// The search texts for a title: the title, then its last part after " - " when it has two parts
// of three characters or more.
QStringList queries(const QString &title);
// The address of the item search for `search`.
QUrl searchURL(const Endpoints &endpoints, const QString &search);
// The address that reads the claims of item `id`.
QUrl entityURL(const Endpoints &endpoints, const QString &id);

QList<Hit> hits(const QByteArray &body);
// The year of the first film among the hits that names one.
std::optional<int> year(const QList<Hit> &hits);
// The film hits as candidates; with a year, only those named within one year of it.
QList<Candidate> candidates(const QList<Hit> &hits, std::optional<int> year);
// The IMDb number and running time of item `id`.
Facts facts(const QByteArray &body, const QString &id);
// Whether a running time in minutes agrees with one in seconds: within 8 minutes, or 8 per cent
// of the minutes for films longer than 100 minutes.
bool fits(double minutes, qint64 seconds);
// Whether `text` is an IMDb title number as a whole: "tt" and six to ten digits.
bool isImdb(const QString &text);

// The request every call to Wikidata sends (its agent and time-out).
Http::Request request(const QUrl &url);
// Year and IMDb number of a title; no value when nothing confirms an item or a request fails.
QCoro::Task<std::optional<Found>> lookUp(Endpoints endpoints, QString title, std::optional<int> year,
                                         std::optional<qint64> seconds, CancelToken cancel = {});

} // namespace pelvanor::Wikidata
