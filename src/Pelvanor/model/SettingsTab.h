#pragma once

#include "PelvanorKit/Enum.h"

namespace pelvanor {

// The tabs of the settings window, in their order.
enum class SettingsTab { general, filmData, appearance };

constexpr auto rawTexts(SettingsTab)
{
    return std::to_array<RawText<SettingsTab>>(
        {{SettingsTab::general, u"general"}, {SettingsTab::filmData, u"filmData"}, {SettingsTab::appearance, u"appearance"}});
}
inline constexpr auto allSettingsTabs = allValues<SettingsTab>();

} // namespace pelvanor
