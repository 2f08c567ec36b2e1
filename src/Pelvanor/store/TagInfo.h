#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace pelvanor {

// What the tagger writes into a film file.
struct TagInfo {
    QString title;
    QString show;
    QString channel;
    QString summary;
    std::optional<QDateTime> date;
    std::optional<qint64> season;
    std::optional<qint64> episode;
    QString website;
    QString poster; // a TMDb poster path

    bool operator==(const TagInfo &) const = default;
};

} // namespace pelvanor
