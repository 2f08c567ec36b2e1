#include "Pelvanor/model/AppModel.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/store/Prefs.h"

#include <QPointer>

// The questions about finished films: filing them into the library and re-encoding them, the records
// the batch commands act on, and the films-folder gate in front of filing and sorting.

namespace pelvanor {

void AppModel::setFilingOffer(const std::optional<FilingOffer> &offer)
{
    m_filingOffer = offer;
    Q_EMIT filingOfferChanged();
}

void AppModel::setShrinkOffer(const std::optional<ShrinkOffer> &offer)
{
    m_shrinkOffer = offer;
    Q_EMIT shrinkOfferChanged();
}

SortOffer *AppModel::sortOffer() const
{
    return m_sortOffer.data();
}

void AppModel::setSortOffer(SortOffer *offer)
{
    // Its sheet may still be closing, and look-ups may still hold its rows.
    if (m_sortOffer && m_sortOffer != offer)
        m_sortOffer->deleteLater();
    m_sortOffer = offer;
    if (offer)
        offer->setParent(this);
    Q_EMIT sortOfferChanged();
}

bool AppModel::batchIsChoice() const
{
    return m_sidebar == SidebarItem::downloads && chosenDownloads().size() > 1;
}

QList<DownloadRecord *> AppModel::batchSource() const
{
    if (m_sidebar == SidebarItem::downloads) {
        QList<DownloadRecord *> chosen = chosenDownloads();
        if (chosen.size() > 1)
            return chosen;
    }
    return m_downloads->records();
}

std::optional<QString> AppModel::moviesOrAsk()
{
    std::optional<QString> movies = Prefs::movies(m_context);
    if (!movies)
        setNeedsLibrary(true);
    return movies;
}

void AppModel::offerFiling(const QList<DownloadRecord *> &records)
{
    if (!moviesOrAsk())
        return;
    const FilingOffer offer = m_downloads->filingOffer(records);
    if (offer.plans.isEmpty() && offer.skippedSeries == 0)
        return;
    setFilingOffer(offer);
    QList<QPointer<DownloadRecord>> weak;
    for (DownloadRecord *r : records)
        weak.append(r);
    refreshFiling(offer.id, std::move(weak));
}

QCoro::Task<void> AppModel::refreshFiling(QUuid id, QList<QPointer<DownloadRecord>> records)
{
    const QPointer<AppModel> self(this);
    const auto living = [&records] {
        QList<DownloadRecord *> out;
        for (const QPointer<DownloadRecord> &r : std::as_const(records)) {
            if (r)
                out.append(r.data());
        }
        return out;
    };
    // A named argument: g++ 12 mishandles temporaries inside a co_await expression.
    const QList<DownloadRecord *> alive = living();
    const bool changed = co_await m_downloads->lookUp(alive, true);
    // Only the offer still shown gets the new targets; a closed or replaced one stays as it is.
    if (!self || !changed || !m_filingOffer || m_filingOffer->id != id)
        co_return;
    FilingOffer refreshed = *m_filingOffer;
    refreshed.plans = m_downloads->filingOffer(living()).plans;
    setFilingOffer(refreshed);
}

} // namespace pelvanor
