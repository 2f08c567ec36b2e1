/*
 * Wires the three catalogue functions to the real services, passing each request on with the
 * endpoints bound in.
 */
#include "Pelvanor/model/Catalogue.h"

#include "PelvanorKit/Series.h"

namespace pelvanor {

Catalogue Catalogue::live(const Endpoints &endpoints, Streams streams)
{
    Catalogue c;
    // Endpoints and streams are captured by value, because the functions outlive this call and the
    // endpoints arrive as a reference.
    c.mediathek = [endpoints, streams](FilmQuery query, bool hide, CancelToken cancel) {
        return Mediathek::load(endpoints, std::move(query), hide, streams, std::move(cancel));
    };
    c.archive = [endpoints](Shelf shelf, QString search, int page, int rows, CancelToken cancel) {
        return InternetArchive::load(endpoints, std::move(shelf), std::move(search), page, rows, std::move(cancel));
    };
    c.series = [endpoints, streams](Film like, bool hide, CancelToken cancel) {
        return Series::load(endpoints, std::move(like), hide, streams, std::move(cancel));
    };
    return c;
}

} // namespace pelvanor
