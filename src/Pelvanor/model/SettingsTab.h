/*
 * Names the settings tabs and converts them to and from text ids, the way back being a search
 * through the forward mapping.
 */
#pragma once

#include "PelvanorKit/Enum.h"

#include <QString>

namespace pelvanor {

// The tabs of the settings window, in their order.
enum class SettingsTab { general, filmData, appearance };

// A tab left out here would still have an id, but fromRaw could never return it.
inline constexpr SettingsTab allSettingsTabs[] = {SettingsTab::general, SettingsTab::filmData, SettingsTab::appearance};

inline QString rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("general");
    case SettingsTab::filmData:
        return QStringLiteral("filmData");
    case SettingsTab::appearance:
        return QStringLiteral("appearance");
    }
    // Reached only by a value outside the enumerators; the empty string matches no tab.
    return {};
}

template <>
inline std::optional<SettingsTab> fromRaw<SettingsTab>(QStringView raw)
{
    for (SettingsTab tab : allSettingsTabs) {
        if (raw == rawValue(tab))
            return tab;
    }
    return std::nullopt;
}

} // namespace pelvanor
