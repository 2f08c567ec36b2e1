#include "Pelvanor/model/AppModel.h"

#include "Pelvanor/model/CancelLink.h"
#include "Pelvanor/seed/SeedData.h"

#include "PelvanorKit/Series.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// Loading every episode of a series from one of its broadcasts.

namespace pelvanor {

std::optional<Film> AppModel::seriesSource() const
{
    const QList<Film> chosen = selection();
    if (chosen.size() == 1 && chosen.first().hasSeriesTopic())
        return chosen.first();
    return std::nullopt;
}

QCoro::Task<void> AppModel::findSeries(Film film, CancelToken cancel)
{
    if (m_seriesSearch)
        co_return; // one search at a time
    setSeriesSearch(film.topic);

    Result<QList<Film>> episodes = QList<Film>();
    if (seedMode()) {
        const Streams streams = m_context.streams();
        episodes = Series::pick(SeedData::films(), film, true, streams);
    } else {
        const QPointer<AppModel> self(this);
        const CancelLink link(this, {cancel, m_lifetime});
        episodes = co_await m_catalogue.series(film, hideAccessVersions(), link.token());
        if (!self)
            co_return;
    }

    if (!episodes.ok()) {
        // A search we cancelled ourselves is no failure to show.
        if (!isCancellation(episodes.error()))
            setSeriesError(episodes.error().message);
    } else if (episodes->isEmpty()) {
        setSeriesError(u"Unter „"_s + film.topic + u"“ steht nichts zum Laden."_s);
    } else {
        setSeriesOffer(SeriesOffer{QUuid::createUuid(), film.topic, film.channel, *episodes});
    }
    setSeriesSearch(std::nullopt);
}

void AppModel::accept(const SeriesOffer &offer)
{
    const std::optional<QUuid> before = m_repeatOffer ? std::optional(m_repeatOffer->id) : std::nullopt;
    request(offer.films, offer.topic);
    const std::optional<QUuid> after = m_repeatOffer ? std::optional(m_repeatOffer->id) : std::nullopt;
    // Without a new question the episodes are on their way: show them.
    if (after == before)
        setSidebar(SidebarItem::downloads);
}

} // namespace pelvanor
