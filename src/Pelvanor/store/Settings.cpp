#include "Pelvanor/store/Settings.h"
#include "Pelvanor/store/KeptAside.h"
#include "Pelvanor/store/Logging.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

// The file's settings; none when it is no JSON object. Empty (or blank) is an empty object.
std::optional<QJsonObject> parse(const QByteArray &data)
{
    if (data.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const auto object = parse(device.readAll());
    if (!object)
        return false;
    map = object->toVariantMap();
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QByteArray data = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented);
    return device.write(data) == data.size();
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

// A short-lived handle: QSettings shares one cache per file in the process and writes pending
// changes when the handle goes.
QSettings open(const QString &path)
{
    return QSettings(path, jsonFormat());
}

QVariant read(const QString &path, const QString &key)
{
    return open(path).value(key);
}

// Before a change is written: a file that could not be read would come back holding only that
// change, so it goes aside first. False when it is unreadable and could not be moved.
bool readyToWrite(const QString &path)
{
    // Read here, not through QSettings: its cache tells a read error only to the first handle.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || parse(file.readAll()))
        return true;
    file.close();
    const auto aside = KeptAside::move(path, QDateTime::currentDateTime());
    if (!aside) {
        qCWarning(lcStore, "settings file %s cannot be read nor moved aside; the change is not written",
                  qUtf8Printable(path));
        return false;
    }
    // Said on the terminal, where a user who edits the file by hand looks.
    std::fprintf(stderr, "%s\n",
                 qUtf8Printable(u"Die Einstellungsdatei „%1“ ließ sich nicht lesen. Sie liegt jetzt unter „%2“; "
                                u"Pelvanor schreibt eine neue."_s.arg(path, *aside)));
    std::fflush(stderr);
    return true;
}

void store(const QString &path, const QString &key, const QVariant &value)
{
    if (readyToWrite(path))
        open(path).setValue(key, value);
}

// The value when it is of the kind asked for.
std::optional<QString> text(const QVariant &v)
{
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> boolean(const QVariant &v)
{
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

// A JSON number without a fraction that fits 64 bits.
std::optional<qint64> integer(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return v.toLongLong();
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return v.toLongLong();
    case QMetaType::Double: {
        // 2^63 itself is out of range; every double below it converts exactly.
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || d < -0x1p63 || d >= 0x1p63)
            return std::nullopt;
        return qint64(d);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

Settings::Settings(QString path) : m_path(std::move(path)) {}

QString Settings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Pelvanor/Pelvanor.json"_s;
}

SettingValue Settings::value(Setting setting) const
{
    const SettingItem &item = settingItem(setting);
    const QVariant stored = read(m_path, item.key.toString());
    return std::visit(
        [&stored](auto fallback) -> SettingValue {
            using Kind = decltype(fallback);
            if constexpr (std::is_same_v<Kind, QStringView>)
                return text(stored).value_or(fallback.toString());
            else if constexpr (std::is_same_v<Kind, bool>)
                return boolean(stored).value_or(fallback);
            else
                return integer(stored).value_or(fallback);
        },
        item.fallback);
}

bool Settings::contains(Setting setting) const
{
    return open(m_path).contains(settingItem(setting).key.toString());
}

void Settings::setValue(Setting setting, const SettingValue &value)
{
    const SettingItem &item = settingItem(setting);
    if (value.index() != item.fallback.index()) {
        qCWarning(lcStore, "setting %s is not written: the value is of another kind",
                  qUtf8Printable(item.key.toString()));
        return;
    }
    const QVariant stored = std::visit(
        [](const auto &v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, qint64>)
                return QVariant(qlonglong(v));
            else
                return QVariant(v);
        },
        value);
    store(m_path, item.key.toString(), stored);
}

void Settings::remove(Setting setting)
{
    if (readyToWrite(m_path))
        open(m_path).remove(settingItem(setting).key.toString());
}

} // namespace pelvanor
