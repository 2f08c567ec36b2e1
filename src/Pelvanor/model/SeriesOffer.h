#pragma once

#include "PelvanorKit/Film.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace pelvanor {

// The question whether to load every episode found of a series.
struct SeriesOffer {
    QUuid id;          // new for every offer
    QString topic;     // of the film the search started from; becomes the download group
    QString channel;   // of that film
    QList<Film> films; // the episodes, in the series loader's order

    bool operator==(const SeriesOffer &) const = default;

    // The sum of the episodes' whole minutes.
    qint64 minutes() const;
    // The sum of the episodes' sizes.
    qint64 bytes() const;
};

namespace Format {
// "Zusammen 3 Std., mindestens 4,2 GB. Sie kommen in den Ordner „Serie“ und laden der Reihe nach."
QString offer(const SeriesOffer &offer);
} // namespace Format

} // namespace pelvanor
