/*
 * Supplies the shared error for unreadable data and a strict reading of JSON numbers as 64-bit
 * integers, which refuses a fraction instead of rounding it.
 */
#include "Json.h"

#include <cmath>

#include <QVariant>

namespace pelvanor::Json {

Error error()
{
    return Error{Error::Domain::Json, 0,
                 QStringLiteral("Die Daten konnten nicht gelesen werden, da sie nicht im korrekten Format sind.")};
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Integers are read in their exact form first, since a double cannot hold each one beyond
    // 2^53.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double d = value.toDouble();
    // 2^63 itself is out of range; every double below it converts exactly.
    if (d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(d);
}

} // namespace pelvanor::Json
