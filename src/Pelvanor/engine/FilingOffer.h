#pragma once

#include "Pelvanor/store/DownloadRecord.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

namespace pelvanor {

// One planned move of a finished download into the library.
struct FilingPlan {
    QUuid id;
    // Held weakly: the user may remove the record while the question is open.
    QPointer<DownloadRecord> record;
    QString target;  // the planned file's path in the library
    QString shown;   // the target as the user sees it: "Filme/Titel (2020)/Titel (2020).mp4"
    bool duplicate = false; // the library holds this episode, or this film in the same version
    QString note;    // why it is a duplicate, or which versions it joins; empty when nothing to say
    // The folder filing must find and never makes (Prefs::libraryAnchor); empty: every missing
    // folder is made.
    QString root;

    bool operator==(const FilingPlan &) const = default;
};

// The question to file downloads into the library.
struct FilingOffer {
    QUuid id;
    QList<FilingPlan> plans;
    // Records left out because the library folder of their kind is not chosen.
    int skippedSeries = 0;

    bool operator==(const FilingOffer &) const = default;
};

} // namespace pelvanor
