#pragma once

#include "Pelvanor/store/Setting.h"

#include "PelvanorKit/Enum.h"

#include <optional>

#include <QString>

namespace pelvanor {

// The settings file, read and written through the table of settings (Setting.h): a reader gives
// the setting's default when its key is missing or holds another kind of value. The file is JSON,
// "~/.config/Pelvanor/Pelvanor.json" (under $XDG_CONFIG_HOME when set) unless the start-up context
// names another. A Settings value is only a handle on that file: copies share it, and every call
// reads or writes the file at once (through a short-lived QSettings handle, which Qt caches per file).
//
// A file that cannot be read (bad JSON, no object, binary) reads as empty, but is never written
// over: before the first change it is kept aside as "<file>.unlesbar-<yyyyMMdd-HHmmss>", and the
// program says so once on standard error. Without a change it stays as it is, so it can be mended
// by hand.
class Settings {
public:
    explicit Settings(QString path);

    // The user's settings file.
    static QString defaultPath();
    const QString &path() const { return m_path; }

    // The stored value, or the default; always of the setting's kind.
    SettingValue value(Setting setting) const;
    template <Setting S>
    SettingType<S> value() const
    {
        return std::get<SettingType<S>>(value(S));
    }
    // A text setting that holds an enumeration's raw text; any other text reads as the default.
    template <RawEnum E>
    E choice(Setting setting) const
    {
        if (const auto stored = fromRaw<E>(std::get<QString>(value(setting))))
            return *stored;
        return fromRaw<E>(std::get<QStringView>(settingItem(setting).fallback)).value();
    }
    // Whether the file holds the key, with a value of any kind.
    bool contains(Setting setting) const;

    // Writes the value; one of another kind than the setting's is not written.
    void setValue(Setting setting, const SettingValue &value);
    template <Setting S>
    void setValue(const SettingType<S> &value)
    {
        setValue(S, SettingValue(value));
    }
    void remove(Setting setting);

private:
    QString m_path;
};

} // namespace pelvanor
