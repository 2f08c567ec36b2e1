#pragma once

#include <optional>

#include <QString>
#include <QStringView>

namespace pelvanor {

// Enumerations that are stored or sent as text give their text through `rawValue(e)` and are read
// back with `fromRaw<E>(text)`, which gives nothing for an unknown text.
template <typename E>
std::optional<E> fromRaw(QStringView raw);

} // namespace pelvanor
