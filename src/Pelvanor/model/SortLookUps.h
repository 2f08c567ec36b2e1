#pragma once

#include "PelvanorKit/Http.h"

#include <optional>

#include <QList>
#include <QString>

namespace pelvanor {

class SortItem;

// The look-ups of the years and IMDb numbers that rows of a sorting offer lack: each film's length,
// then TMDb with the token, or Wikidata without one or when TMDb knows nothing. What the user typed
// meanwhile stays.
namespace SortLookUps {

// Marks the rows without a year as looking and looks them up, at most `workers` at a time, until
// `cancel`. Each row stops looking once its turn has ended; a row that went is skipped.
void start(const QList<SortItem *> &items, const Endpoints &endpoints, const std::optional<QString> &token, int workers,
           const CancelToken &cancel);

} // namespace SortLookUps
} // namespace pelvanor
