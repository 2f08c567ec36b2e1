#pragma once

#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/DownloadRecord.h"
#include "Pelvanor/store/ModelContext.h"

#include <QList>
#include <QPointer>
#include <QUuid>

namespace pelvanor {

class FilmFacts;
class SeenStore;

// What every part of the engine shares: the run's start-up context, the store's main context that
// holds the records, and the model's facts cache and memory of loaded films. Those two are held
// weakly: the application model owns them.
//
// The parts live on the GUI thread. A part that waits (a look-up, a tag write, a move) keeps only
// the record's uuid across the wait and finds the record again afterwards: the user may have
// removed it meanwhile.
struct EngineContext {
    EngineContext(const AppContext &app, ModelContext *context)
        : app(app), context(context)
    {
    }

    const AppContext app;
    ModelContext *const context;
    QPointer<FilmFacts> facts;
    QPointer<SeenStore> seen;

    // Every record, oldest first: the queue order.
    QList<DownloadRecord *> records() const { return context->fetch(); }
    // The record with this uuid while the store holds it.
    DownloadRecord *record(const QUuid &uuid) const
    {
        for (DownloadRecord *r : records()) {
            if (r->uuid() == uuid)
                return r;
        }
        return nullptr;
    }
    // The records, oldest first, that pass `test` now.
    template <typename Test>
    QList<DownloadRecord *> recordsWhere(Test &&test) const
    {
        QList<DownloadRecord *> out;
        for (DownloadRecord *r : records()) {
            if (test(r))
                out.append(r);
        }
        return out;
    }
};

} // namespace pelvanor
