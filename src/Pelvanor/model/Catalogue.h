#pragma once

#include "PelvanorKit/Catalog.h"
#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"
#include "PelvanorKit/InternetArchive.h"
#include "PelvanorKit/Mediathek.h"
#include "PelvanorKit/Result.h"

#include <functional>

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace pelvanor {

// The web services the model pages through and searches series in, as the model is given them:
// the live ones, or whatever the one who builds the model puts in their place (the sample films of
// seed/, scripted answers in tests). A cancelled token ends a request as a cancellation.
struct Catalogue {
    // One page of a media-library category.
    std::function<QCoro::Task<Result<FilmPage>>(FilmQuery query, bool hideAccessVersions, CancelToken cancel)>
        mediathek;
    // One page (from 1) of `rows` films of an Internet Archive shelf.
    std::function<QCoro::Task<Result<FilmPage>>(Shelf shelf, QString search, int page, int rows, CancelToken cancel)>
        archive;
    // The episodes of the series `like` belongs to.
    std::function<QCoro::Task<Result<QList<Film>>>(Film like, bool hideAccessVersions, CancelToken cancel)> series;

    // The real services at the endpoints.
    static Catalogue live(const Endpoints &endpoints, Streams streams);
};

} // namespace pelvanor
