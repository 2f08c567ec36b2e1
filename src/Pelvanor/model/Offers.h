#pragma once

#include "Pelvanor/engine/FilingOffer.h"
#include "Pelvanor/model/RepeatOffer.h"
#include "Pelvanor/model/SeriesOffer.h"
#include "Pelvanor/model/ShrinkOffer.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Http.h"

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace pelvanor {

class DownloadManager;
class SortOffer;

// The questions pending for the user: loading films again, loading a whole series (or why its
// search failed), filing downloads into the library, re-encoding them, sorting film files in, and
// choosing the library folders first. Setting one shows its alert or sheet; the window clears it
// when that closes. The offers notify at every assignment, the flag and the error only on a change.
//
// Besides, the operations that raise the filing and sorting questions. Each first looks for the
// films library folder; without one it raises needsLibrary and does nothing else.
class Offers : public QObject {
    Q_OBJECT

public:
    // Asks the user for film files and folders: opens its question and returns at once; `chosen`
    // runs with the paths once the user confirms, never on cancel. The main window puts its dialog in.
    using FilmChooser = std::function<void(std::function<void(const QStringList &paths)> chosen)>;
    // Sorting look-ups that run at the same time, however many films come.
    static constexpr int sortLookUps = 4;

    Offers(AppContext context, DownloadManager &downloads, QObject *parent = nullptr);
    ~Offers() override;

    const std::optional<RepeatOffer> &repeatOffer() const { return m_repeatOffer; }
    void setRepeatOffer(const std::optional<RepeatOffer> &offer);
    const std::optional<SeriesOffer> &seriesOffer() const { return m_seriesOffer; }
    void setSeriesOffer(const std::optional<SeriesOffer> &offer);
    const std::optional<QString> &seriesError() const { return m_seriesError; }
    void setSeriesError(const std::optional<QString> &text);
    const std::optional<FilingOffer> &filingOffer() const { return m_filingOffer; }
    void setFilingOffer(const std::optional<FilingOffer> &offer);
    const std::optional<ShrinkOffer> &shrinkOffer() const { return m_shrinkOffer; }
    void setShrinkOffer(const std::optional<ShrinkOffer> &offer);
    SortOffer *sortOffer() const;
    // Takes the offer over; the one it replaces is deleted once control returns to the event loop.
    void setSortOffer(SortOffer *offer);
    bool needsLibrary() const { return m_needsLibrary; }
    void setNeedsLibrary(bool needs);

    // Shows where the records would go in the library; once their facts are looked up, an offer
    // still shown gets the targets anew. No question when nothing can be filed or skipped.
    void offerFiling(const QList<DownloadRecord *> &records);
    // Offers the film files among these files and folders for sorting into the films folder, then
    // looks up the years and IMDb numbers they lack (only when the context looks facts up, at most sortLookUps at once).
    void offerSorting(const QStringList &paths);
    // The inbox folder's films, or the chooser when it holds none.
    void sortInbox();
    void chooseFilmsToSort();
    void setFilmChooser(FilmChooser chooser) { m_filmChooser = std::move(chooser); }

Q_SIGNALS:
    void repeatOfferChanged();
    void seriesOfferChanged();
    void seriesErrorChanged();
    void filingOfferChanged();
    void shrinkOfferChanged();
    void sortOfferChanged();
    void needsLibraryChanged();

private:
    // The films library folder; none (and needsLibrary raised) when it is not chosen.
    std::optional<QString> moviesOrAsk();
    QCoro::Task<void> refreshFiling(QUuid id, QList<QPointer<DownloadRecord>> records);

    AppContext m_context;
    DownloadManager &m_downloads;
    std::optional<RepeatOffer> m_repeatOffer;
    std::optional<SeriesOffer> m_seriesOffer;
    std::optional<QString> m_seriesError;
    std::optional<FilingOffer> m_filingOffer;
    std::optional<ShrinkOffer> m_shrinkOffer;
    QPointer<SortOffer> m_sortOffer;
    bool m_needsLibrary = false;
    FilmChooser m_filmChooser;
    CancelToken m_lifetime; // cancelled when the offers go
};

} // namespace pelvanor
