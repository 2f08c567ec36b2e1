#include "Pelvanor/store/Settings.h"

#include <cmath>
#include <mutex>

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace pelvanor::Settings {

namespace {

std::mutex pathLock;
QString redirected;

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray data = device.readAll();
    if (data.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    map = document.object().toVariantMap();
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
QSettings open()
{
    return QSettings(path(), jsonFormat());
}

QVariant value(const QString &key)
{
    return open().value(key);
}

void store(const QString &key, const QVariant &value)
{
    open().setValue(key, value);
}

} // namespace

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Pelvanor/Pelvanor.json"_s;
}

QString path()
{
    std::lock_guard lock(pathLock);
    return redirected.isEmpty() ? defaultPath() : redirected;
}

void setPath(const QString &path)
{
    std::lock_guard lock(pathLock);
    redirected = path;
}

std::optional<QString> text(const QString &key)
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> boolean(const QString &key)
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> integer(const QString &key)
{
    const QVariant v = value(key);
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

bool contains(const QString &key)
{
    return open().contains(key);
}

void setText(const QString &key, const QString &value)
{
    store(key, value);
}

void setBoolean(const QString &key, bool value)
{
    store(key, value);
}

void setInteger(const QString &key, qint64 value)
{
    store(key, qlonglong(value));
}

void remove(const QString &key)
{
    open().remove(key);
}

} // namespace pelvanor::Settings
