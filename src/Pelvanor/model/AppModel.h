#pragma once

#include "Pelvanor/model/AppCore.h"
#include "Pelvanor/model/Browsing.h"
#include "Pelvanor/model/Catalogue.h"
#include "Pelvanor/model/Offers.h"
#include "Pelvanor/model/Paging.h"
#include "Pelvanor/model/Requests.h"
#include "Pelvanor/model/Selection.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"

#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace pelvanor {

// The one application model. It holds the core it is given (store, engine, film facts, memory of
// loaded films) and the model's objects, each owning its state and change signals, which the windows
// bind to directly:
// - browsing(): the page shown, archive, senders, search words, reload count, settings tab;
// - paging(): the film list of the page, paged through the catalogue;
// - selection(): what is chosen in the film list and the download lists, and those lists' rows;
// - offers(): the questions pending for the user, and raising the filing and sorting questions;
// - requests(): the road from chosen films to the download queue, and the series search.
// The commands below carry the model's operations by their names and hand each to its object.
// Lives on the GUI thread.
class AppModel : public QObject {
    Q_OBJECT

public:
    using Catalogue = pelvanor::Catalogue;
    using Enqueue = Requests::Enqueue;

    // What the model talks to besides the core. Left empty: the live services at the context's
    // endpoints, and the engine's enqueue.
    struct Services {
        std::optional<Catalogue> catalogue = std::nullopt;
        Enqueue enqueue = {};
    };

    // Builds the objects on the core, after it: browsing first (the stored choices read, and the
    // stored archive restored when the context stores browsing choices), then paging, selection, offers and requests.
    AppModel(std::unique_ptr<AppCore> core, Services services, QObject *parent = nullptr);
    explicit AppModel(std::unique_ptr<AppCore> core, QObject *parent = nullptr);
    ~AppModel() override;

    const AppContext &context() const { return m_core->context(); }
    StoreContainer *container() const { return m_core->container(); }
    DownloadManager *downloads() const { return m_core->downloads(); }
    FilmFacts *facts() const { return m_core->facts(); }
    SeenStore *seen() const { return m_core->seen(); }

    Browsing &browsing() const { return *m_browsing; }
    Paging &paging() const { return *m_paging; }
    Selection &selection() const { return *m_selection; }
    Offers &offers() const { return *m_offers; }
    Requests &requests() const { return *m_requests; }

    // ---- film-list paging ----
    QCoro::Task<void> reload(CancelToken cancel = {}) { return m_paging->reload(std::move(cancel)); }
    QCoro::Task<void> loadMore(CancelToken cancel = {}) { return m_paging->loadMore(std::move(cancel)); }

    // ---- download requests and series ----
    void download(const QList<Film> &films) { m_requests->download(films); }
    void request(const QList<Film> &films, const QString &group) { m_requests->request(films, group); }
    void start(const QList<Film> &films, const QString &group) { m_requests->start(films, group); }
    QCoro::Task<void> findSeries(Film film, CancelToken cancel = {})
    {
        return m_requests->findSeries(std::move(film), std::move(cancel));
    }
    void accept(const SeriesOffer &offer) { m_requests->accept(offer); }

    // ---- filing and sorting questions ----
    void offerFiling(const QList<DownloadRecord *> &records) { m_offers->offerFiling(records); }
    void offerSorting(const QStringList &paths) { m_offers->offerSorting(paths); }
    void sortInbox() { m_offers->sortInbox(); }
    void chooseFilmsToSort() { m_offers->chooseFilmsToSort(); }

private:
    // First made, last gone: the objects below read it while they go, and no signal of the store
    // or the engine reaches an object that went before them.
    std::unique_ptr<AppCore> m_core;
    std::unique_ptr<Browsing> m_browsing;
    std::unique_ptr<Paging> m_paging;
    std::unique_ptr<Selection> m_selection;
    std::unique_ptr<Offers> m_offers;
    // Goes first: a search it cancels as it goes still reaches the offers.
    std::unique_ptr<Requests> m_requests;
};

} // namespace pelvanor
