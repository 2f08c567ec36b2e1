#pragma once

#include "Result.h"

#include <optional>

#include <QJsonValue>

namespace pelvanor::Json {

// The error of an answer that cannot be read, whichever service sent it.
Error error();

// A JSON number that is a whole number within 64 bits, as a typed decoder reads an integer
// ("90" and "90.0" are, "90.5" and "\"90\"" are not).
std::optional<qint64> integer(const QJsonValue &value);

} // namespace pelvanor::Json
