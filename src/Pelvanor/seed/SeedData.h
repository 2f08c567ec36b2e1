#pragma once

#include "PelvanorKit/Film.h"
#include "PelvanorKit/InternetArchive.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace pelvanor {

class AppModel;
class ModelContext;
struct AppContext;

// Sample content for running without the network: films that stand in for the media-library search
// and the Internet Archive, and download records that fill an empty test store.
namespace SeedData {

// The thirteen sample broadcasts ("seed-0" … "seed-12"), built once.
const QList<Film> &films();
// Five sample archive films of the shelf ("ia-seed-<shelf>-0" …), the same links for every shelf.
QList<Film> archiveFilms(const Shelf &shelf);

// Whether the sample films stand in for the network: in a test store outside the live self-test,
// when `APP_SEED` is "1" or a self-test or probe runs.
bool requested(const AppContext &context);

// Fills an empty test store with the eleven sample records when `APP_SEED` is "1", and makes empty
// files for the finished ones. Never for the live self-test or a probe: their queues are their own.
void insertIfRequested(AppModel &model);
// The sample records into `store`, their files in the download folder `downloads` and the films
// library `films`, dated from `now`. Fills any store; the caller checks that it is empty.
void insert(ModelContext &store, const QString &downloads, const QString &films, const QDateTime &now);

} // namespace SeedData
} // namespace pelvanor
