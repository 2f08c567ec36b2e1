#include "Pelvanor/model/Offers.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/model/SortLookUps.h"
#include "Pelvanor/store/Prefs.h"

#include <QPointer>

// The questions about finished films (filing them into the library, re-encoding them) and about
// film files from elsewhere (sorting them in), and the films-folder gate in front of filing and
// sorting.

namespace pelvanor {

Offers::Offers(AppContext context, DownloadManager &downloads, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_downloads(downloads)
{
}

Offers::~Offers()
{
    m_lifetime.cancel();
}

void Offers::setRepeatOffer(const std::optional<RepeatOffer> &offer)
{
    m_repeatOffer = offer;
    Q_EMIT repeatOfferChanged();
}

void Offers::setSeriesOffer(const std::optional<SeriesOffer> &offer)
{
    m_seriesOffer = offer;
    Q_EMIT seriesOfferChanged();
}

void Offers::setSeriesError(const std::optional<QString> &text)
{
    if (text == m_seriesError)
        return;
    m_seriesError = text;
    Q_EMIT seriesErrorChanged();
}

void Offers::setFilingOffer(const std::optional<FilingOffer> &offer)
{
    m_filingOffer = offer;
    Q_EMIT filingOfferChanged();
}

void Offers::setShrinkOffer(const std::optional<ShrinkOffer> &offer)
{
    m_shrinkOffer = offer;
    Q_EMIT shrinkOfferChanged();
}

SortOffer *Offers::sortOffer() const
{
    return m_sortOffer.data();
}

void Offers::setSortOffer(SortOffer *offer)
{
    // Its sheet may still be closing, and look-ups may still hold its rows.
    if (m_sortOffer && m_sortOffer != offer)
        m_sortOffer->deleteLater();
    m_sortOffer = offer;
    if (offer)
        offer->setParent(this);
    Q_EMIT sortOfferChanged();
}

void Offers::setNeedsLibrary(bool needs)
{
    if (needs == m_needsLibrary)
        return;
    m_needsLibrary = needs;
    Q_EMIT needsLibraryChanged();
}

std::optional<QString> Offers::moviesOrAsk()
{
    std::optional<QString> movies = Prefs::movies(m_context);
    if (!movies)
        setNeedsLibrary(true);
    return movies;
}

void Offers::offerFiling(const QList<DownloadRecord *> &records)
{
    if (!moviesOrAsk())
        return;
    const FilingOffer offer = m_downloads.filing().filingOffer(records);
    if (offer.plans.isEmpty() && offer.skippedSeries == 0)
        return;
    setFilingOffer(offer);
    QList<QPointer<DownloadRecord>> weak;
    for (DownloadRecord *r : records)
        weak.append(r);
    refreshFiling(offer.id, std::move(weak));
}

QCoro::Task<void> Offers::refreshFiling(QUuid id, QList<QPointer<DownloadRecord>> records)
{
    const QPointer<Offers> self(this);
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
    const bool changed = co_await m_downloads.afterDownload().lookUp(alive, true);
    // Only the offer still shown gets the new targets; a closed or replaced one stays as it is.
    if (!self || !changed || !m_filingOffer || m_filingOffer->id != id)
        co_return;
    FilingOffer refreshed = *m_filingOffer;
    refreshed.plans = m_downloads.filing().filingOffer(living()).plans;
    setFilingOffer(refreshed);
}

void Offers::offerSorting(const QStringList &paths)
{
    const std::optional<QString> movies = moviesOrAsk();
    if (!movies)
        return;
    const QStringList films = Sorter::films(paths);
    if (films.isEmpty())
        return;
    // The names on disk, so that a row joins an existing folder under its real name.
    const QHash<QString, QString> known = Sorter::entries(*movies);
    QList<SortItem *> items;
    for (const QString &film : films) {
        auto *item = new SortItem(film);
        item->setKnown(known);
        items.append(item);
    }
    setSortOffer(new SortOffer(items));
    if (!m_context.looksUpFacts)
        return;
    // Read once for all the rows, and held only by the look-ups.
    const std::optional<QString> token = Secrets::tmdbToken(m_context);
    SortLookUps::start(items, m_context.endpoints, token, sortLookUps, m_lifetime);
}

void Offers::sortInbox()
{
    if (!moviesOrAsk())
        return;
    const std::optional<QString> inbox = Prefs::inbox(m_context);
    if (inbox && !Sorter::films({*inbox}).isEmpty())
        offerSorting({*inbox});
    else
        chooseFilmsToSort();
}

void Offers::chooseFilmsToSort()
{
    if (!moviesOrAsk() || !m_filmChooser)
        return;
    const QPointer<Offers> self(this);
    m_filmChooser([self](const QStringList &paths) {
        if (self && !paths.isEmpty())
            self->offerSorting(paths);
    });
}

} // namespace pelvanor
