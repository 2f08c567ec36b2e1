#include "Pelvanor/model/Requests.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/Browsing.h"
#include "Pelvanor/model/CancelLink.h"
#include "Pelvanor/model/Offers.h"
#include "Pelvanor/store/Prefs.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace pelvanor {

Requests::Requests(AppContext context, DownloadManager &downloads, SeenStore &seen, Browsing &browsing, Offers &offers,
                   Catalogue catalogue, Enqueue enqueue, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_downloads(downloads), m_seen(seen), m_browsing(browsing),
      m_offers(offers), m_catalogue(std::move(catalogue)), m_enqueue(std::move(enqueue))
{
}

Requests::~Requests()
{
    // A search still waiting for an answer ends without a question.
    m_lifetime.cancel();
}

// ---- to the queue, through the question whether to load films again that were met before ----

void Requests::download(const QList<Film> &films)
{
    QString group;
    if (films.size() >= 2 && films.first().hasSeriesTopic()) {
        const QString &topic = films.first().topic;
        if (std::all_of(films.begin(), films.end(), [&](const Film &f) { return f.topic == topic; }))
            group = topic;
    }
    request(films, group);
}

void Requests::request(const QList<Film> &films, const QString &group)
{
    // Films that wait, load or are done already are the engine's to refuse, not to ask about.
    QSet<QString> active;
    for (const DownloadRecord *record : m_downloads.records()) {
        if (isActive(record->state()))
            active.insert(record->filmID());
    }

    QList<Film> known;
    std::optional<Seen::Match> first;
    for (const Film &film : films) {
        if (active.contains(film.id))
            continue;
        if (auto match = m_seen.duplicate(film)) {
            if (!first)
                first = std::move(match);
            known.append(film);
        }
    }
    if (known.isEmpty()) {
        start(films, group);
        return;
    }
    m_offers.setRepeatOffer(RepeatOffer{QUuid::createUuid(), films, known, group, SeenStore::text(*first)});
}

void Requests::start(const QList<Film> &films, const QString &group)
{
    const Quality quality = Prefs::quality(m_context);
    for (const Film &film : films)
        m_enqueue(film, quality, group);
}

// ---- the series of a broadcast, loaded as one group ----

void Requests::setSeriesSearch(const std::optional<QString> &topic)
{
    if (topic == m_seriesSearch)
        return;
    m_seriesSearch = topic;
    Q_EMIT seriesSearchChanged();
}

QCoro::Task<void> Requests::findSeries(Film film, CancelToken cancel)
{
    if (m_seriesSearch)
        co_return; // one search at a time
    setSeriesSearch(film.topic);

    const QPointer<Requests> self(this);
    const CancelLink link(this, {cancel, m_lifetime});
    const bool hide = Prefs::hideAccessVersions(m_context);
    const Result<QList<Film>> episodes = co_await m_catalogue.series(film, hide, link.token());
    if (!self)
        co_return;

    if (!episodes.ok()) {
        // A search we cancelled ourselves is no failure to show.
        if (!isCancellation(episodes.error()))
            m_offers.setSeriesError(episodes.error().message);
    } else if (episodes->isEmpty()) {
        m_offers.setSeriesError(u"Unter „"_s + film.topic + u"“ steht nichts zum Laden."_s);
    } else {
        m_offers.setSeriesOffer(SeriesOffer{QUuid::createUuid(), film.topic, film.channel, *episodes});
    }
    setSeriesSearch(std::nullopt);
}

void Requests::accept(const SeriesOffer &offer)
{
    const auto asked = [this] {
        const std::optional<RepeatOffer> &repeat = m_offers.repeatOffer();
        return repeat ? std::optional(repeat->id) : std::nullopt;
    };
    const std::optional<QUuid> before = asked();
    request(offer.films, offer.topic);
    const std::optional<QUuid> after = asked();
    // Without a new question the episodes are on their way: show them.
    if (after == before)
        m_browsing.setSidebar(SidebarItem::downloads);
}

} // namespace pelvanor
