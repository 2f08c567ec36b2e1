#pragma once

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/InternetArchive.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace pelvanor {

class ModelContext;
struct AppContext;
struct DeveloperSwitches;

// Sample content for running without the network: films that stand in for the media-library search
// and the Internet Archive, and download records that fill an empty test store. The composition root
// plugs it in: the catalogue and the broadcast finder as the model is built, the records before the
// downloads resume.
namespace SeedData {

// The thirteen sample broadcasts ("seed-0" … "seed-12"), built once.
const QList<Film> &films();
// Five sample archive films of the shelf ("ia-seed-<shelf>-0" …), the same links for every shelf.
QList<Film> archiveFilms(const Shelf &shelf);

// Whether the sample films stand in for the network: in a test store outside the live self-test,
// when `APP_SEED` is "1" or a self-test or probe runs.
bool requested(const DeveloperSwitches &switches);

// The sample films as the model's catalogue, every answer at once: a media-library page is every
// sample that matches the query (access versions hidden whatever the setting) in one page, an
// archive page the shelf's samples whose titles hold every search word, a series the samples'
// episodes of it (access versions hidden too).
Catalogue catalogue(Streams streams);
// The sample broadcasts as the engine's finder of a record's broadcast.
AfterDownload::FindBroadcast broadcastFinder();
// What the engine and the model are built with when requested() says so for the context: the
// broadcast finder, and the catalogue (for the context's streams). Otherwise nothing, and the live
// ones stay.
DownloadManager::Collaborators engineIfRequested(const DeveloperSwitches &switches);
AppModel::Services servicesIfRequested(const DeveloperSwitches &switches, const AppContext &context);

// Fills an empty test store with the eleven sample records when `APP_SEED` is "1", and makes empty
// files for the finished ones. Never for the live self-test or a probe: their queues are their own.
void insertIfRequested(AppModel &model, const DeveloperSwitches &switches);
// The sample records into `store`, their files in the download folder `downloads` and the films
// library `films`, dated from `now`. Fills any store; the caller checks that it is empty.
void insert(ModelContext &store, const QString &downloads, const QString &films, const QDateTime &now);

} // namespace SeedData
} // namespace pelvanor
