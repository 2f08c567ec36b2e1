#pragma once

#include <optional>

#include <QString>

// The settings file, typed: a reader gives nothing when the key is missing or holds another kind of
// value, so each caller can fall back to its own default. The file is JSON,
// "~/.config/Pelvanor/Pelvanor.json" (under $XDG_CONFIG_HOME when set); tests point it elsewhere.
// Each call uses a short-lived QSettings handle, so a change reaches the file at once.
namespace pelvanor::Settings {

QString defaultPath();
QString path();
// Uses `path` from now on; the empty text goes back to the default file.
void setPath(const QString &path);

std::optional<QString> text(const QString &key);
std::optional<bool> boolean(const QString &key);
// A JSON number without a fraction that fits 64 bits.
std::optional<qint64> integer(const QString &key);
bool contains(const QString &key);

void setText(const QString &key, const QString &value);
void setBoolean(const QString &key, bool value);
void setInteger(const QString &key, qint64 value);
void remove(const QString &key);

} // namespace pelvanor::Settings
