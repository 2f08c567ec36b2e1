#pragma once

#include "Mediathek.h"
#include "Film.h"
#include "Http.h"
#include "Result.h"

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

// Finding a broadcast again from what a download record kept of it.
namespace pelvanor::Lookup {

// Asks the media-library search for the film's channel and title words and picks the film; no
// value when none matches. Fails like Mediathek::load.
QCoro::Task<Result<std::optional<Film>>> find(Endpoints endpoints, QString id, QString title, QString channel,
                                              QString topic, CancelToken cancel = {});
// The query: the channel in lower case and the title's words, newest first, 50 rows.
QByteArray body(const QString &title, const QString &channel);
// The film with this id; else the first of the same title and channel (case ignored), preferring
// the exact topic.
std::optional<Film> pick(const QList<Film> &films, const QString &id, const QString &title, const QString &channel,
                         const QString &topic);
// The text's letters and numbers, word by word, joined by single blanks.
QString words(const QString &text);

} // namespace pelvanor::Lookup
