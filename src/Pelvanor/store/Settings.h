#pragma once

#include <optional>

#include <QString>

namespace pelvanor {

// The settings file, typed: a reader gives nothing when the key is missing or holds another kind of
// value, so each caller can fall back to its own default. The file is JSON,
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

    std::optional<QString> text(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    // A JSON number without a fraction that fits 64 bits.
    std::optional<qint64> integer(const QString &key) const;
    bool contains(const QString &key) const;

    void setText(const QString &key, const QString &value);
    void setBoolean(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void remove(const QString &key);

private:
    QString m_path;
};

} // namespace pelvanor
