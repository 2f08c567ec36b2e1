#pragma once

#include "PelvanorKit/Film.h"

#include <optional>

#include <QList>
#include <QString>
#include <QUuid>

namespace pelvanor {

// The question whether to load films again that were loaded before or lie in the library.
struct RepeatOffer {
    QUuid id;           // new for every offer
    QList<Film> films;  // the whole request, in the caller's order
    QList<Film> known;  // the films of `films` met before, in that order
    QString group;      // the request's group name, empty for single films
    QString note;       // the memory's sentence about the first known film

    bool operator==(const RepeatOffer &) const = default;

    // "„T“ noch einmal laden?", "Alle 3 Sendungen hast du schon", "1 von 2 Sendungen hast du schon".
    QString title() const;
    // The films not known, in the order of `films`.
    QList<Film> fresh() const;
    // "Nur die neue laden", "Nur die 2 neuen laden"; none for one film or when nothing is fresh.
    std::optional<QString> freshLabel() const;
    // "Noch einmal laden", "Alle 3 laden".
    QString allLabel() const;
    // The note with a full stop; for several films "Darunter „T“: " before it.
    QString message() const;
};

} // namespace pelvanor
