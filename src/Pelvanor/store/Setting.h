#pragma once

#include <array>
#include <cstddef>
#include <variant>

#include <QString>
#include <QStringView>

namespace pelvanor {

// Every setting of the settings file.
enum class Setting {
    downloadFolder,
    downloadQuality,
    downloadParallel,
    downloadWriteTags,
    downloadShrink,
    hideAccessVersions,
    libraryMovies,
    librarySeries,
    libraryInbox,
    libraryAuto,
    archive,
    senders,
    settingsTab,
    accent,
};

// A setting's value: a JSON string, Boolean or whole number, in this order of kinds.
using SettingValue = std::variant<QString, bool, qint64>;
// The same kinds as constants, for the defaults.
using SettingDefault = std::variant<QStringView, bool, qint64>;

// One setting: its key in the file and its default, whose kind is the setting's type. A value
// missing from the file or of another kind reads as the default. Users' files hold these keys.
struct SettingItem {
    Setting setting;
    QStringView key;
    SettingDefault fallback;
};

// Every setting, in the order of `Setting`.
inline constexpr std::array settingItems{
    // Text folder paths: empty means none chosen (the download folder then is "Pelvanor" in the
    // user's videos folder).
    SettingItem{Setting::downloadFolder, u"download.folder", QStringView(u"")},
    // A raw `Quality`.
    SettingItem{Setting::downloadQuality, u"download.quality", QStringView(u"hd")},
    // The engine bounds it to 1 … 4, 0 giving 2.
    SettingItem{Setting::downloadParallel, u"download.parallel", qint64(2)},
    SettingItem{Setting::downloadWriteTags, u"download.writeTags", true},
    SettingItem{Setting::downloadShrink, u"download.shrink", false},
    SettingItem{Setting::hideAccessVersions, u"list.hideAccessVersions", true},
    SettingItem{Setting::libraryMovies, u"library.movies", QStringView(u"")},
    SettingItem{Setting::librarySeries, u"library.series", QStringView(u"")},
    SettingItem{Setting::libraryInbox, u"library.inbox", QStringView(u"")},
    SettingItem{Setting::libraryAuto, u"library.auto", false},
    // The browsing choices, raw `Archive`, `SenderGroup` and `SettingsTab`.
    SettingItem{Setting::archive, u"archive", QStringView(u"mediathek")},
    SettingItem{Setting::senders, u"senders", QStringView(u"both")},
    SettingItem{Setting::settingsTab, u"settings.tab", QStringView(u"general")},
    // A theme id.
    SettingItem{Setting::accent, u"appearance.accent", QStringView(u"system")},
};

constexpr const SettingItem &settingItem(Setting setting)
{
    return settingItems[std::size_t(setting)];
}

static_assert(
    [] {
        for (std::size_t i = 0; i < settingItems.size(); ++i) {
            if (settingItems[i].setting != Setting(i))
                return false;
        }
        return settingItems.back().setting == Setting::accent;
    }(),
    "settingItems lists every setting once, in the order of Setting");

// The C++ type of a setting's value: QString, bool or qint64.
template <Setting S>
using SettingType = std::variant_alternative_t<settingItem(S).fallback.index(), SettingValue>;

} // namespace pelvanor
