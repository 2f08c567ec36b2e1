#pragma once

#include "Enum.h"

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace pelvanor {

// The broadcaster groups of the sender picker.
enum class SenderGroup { both, ard, zdf, alpine, arte, arteEnglish, all };

constexpr auto rawTexts(SenderGroup)
{
    return std::to_array<RawText<SenderGroup>>({
        {SenderGroup::both, u"both"},
        {SenderGroup::ard, u"ard"},
        {SenderGroup::zdf, u"zdf"},
        {SenderGroup::alpine, u"alpine"},
        {SenderGroup::arte, u"arte"},
        {SenderGroup::arteEnglish, u"arteEnglish"},
        {SenderGroup::all, u"all"},
    });
}
inline constexpr auto allSenderGroups = allValues<SenderGroup>();
QString title(SenderGroup group);
// Channel names as the media-library service spells them; empty for `all` (no restriction).
const QStringList &channels(SenderGroup group);
inline size_t qHash(SenderGroup g, size_t seed = 0) { return ::qHash(rawValue(g), seed); }

// One page kind of the media-library section of the sidebar.
struct Category {
    QString id;
    QString title;
    QString symbol;
    QStringList topics;   // lower case; one topic clause each
    int minMinutes = 0;   // 0 = no minimum
    QStringList channels; // searched instead of the sender group's; empty = the group decides
    QStringList excluded; // lower case; a topic containing one is dropped
    bool searchIgnoresTopics = false;
    QString hint;

    bool operator==(const Category &) const = default;

    static const QList<Category> &all();
    static std::optional<Category> named(const QString &id);
};

size_t qHash(const Category &category, size_t seed = 0);

} // namespace pelvanor
