#pragma once

#include "PelvanorKit/Film.h"
#include "PelvanorKit/InternetArchive.h"

#include <QList>

namespace pelvanor {

class AppModel;

// Sample content for running without the network: films that stand in for the media-library search
// and the Internet Archive, and download records that fill an empty test store.
namespace SeedData {

// The thirteen sample broadcasts ("seed-0" … "seed-12"), built once.
const QList<Film> &films();
// Five sample archive films of the shelf ("ia-seed-<shelf>-0" …), the same links for every shelf.
QList<Film> archiveFilms(const Shelf &shelf);

} // namespace SeedData
} // namespace pelvanor
