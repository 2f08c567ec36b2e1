#pragma once

#include "PelvanorKit/Film.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

// German display texts, always in the locale de_DE whatever the system's language; dates in the
// system's time zone.
namespace pelvanor::Format {

const QLocale &german();

// "05.03.2024".
QString day(const QDateTime &date);
// "5. März 2024 um 14:30 Uhr".
QString dayAndTime(const QDateTime &date);
// "45 Min.", "2 Std.", "1 Std. 30 Min."; up to 59 (also 0 and below) in minutes.
QString length(qint64 minutes);
// File sizes as the system shows them: 1000 bytes to the kilobyte, "Null Byte" for none.
QString bytes(qint64 count);
// "noch unter 1 Min." below a minute, else "noch " and the rounded minutes' length.
QString remaining(double seconds);
// Channel, length and day of a film joined by " · ".
QString meta(const Film &film);
// A broadcast's description as shown: the line of dots ("\n.....") the media library ends a
// description with that it cut short becomes an ellipsis at the end of the text.
QString description(const QString &text);

} // namespace pelvanor::Format
