/*
 * Fills in whichever services were left empty, then builds the model's objects so that each is
 * given only references to objects that already exist.
 */
#include "Pelvanor/model/AppModel.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/store/StoreContainer.h"

namespace pelvanor {

AppModel::AppModel(std::unique_ptr<AppCore> core, Services services, QObject *parent)
    : QObject(parent), m_core(std::move(core))
{
    const AppContext &context = m_core->context();
    DownloadManager &engine = *m_core->downloads();
    Catalogue catalogue = services.catalogue ? std::move(*services.catalogue)
                                             : Catalogue::live(context.endpoints, context.streams());
    // The fallback captures the engine's address by value because it outlives this constructor;
    // the pointer stays valid as long as m_core, which is destroyed after the objects built here.
    Enqueue enqueue = services.enqueue ? std::move(services.enqueue)
                                       : [engine = &engine](const Film &film, Quality wanted, const QString &group) {
                                             engine->enqueue(film, wanted, group);
                                         };

    m_browsing = std::make_unique<Browsing>(context);
    // Paging must be given the catalogue before Requests, whose construction moves it away.
    m_paging = std::make_unique<Paging>(context, *m_browsing, catalogue);
    m_selection = std::make_unique<Selection>(*m_browsing, *m_paging, engine, *m_core->container()->mainContext());
    m_offers = std::make_unique<Offers>(context, engine);
    m_requests = std::make_unique<Requests>(context, engine, *m_core->seen(), *m_browsing, *m_offers,
                                            std::move(catalogue), std::move(enqueue));
}

// An empty Services makes both checks above fall back, to the live catalogue and the engine's
// enqueue.
AppModel::AppModel(std::unique_ptr<AppCore> core, QObject *parent) : AppModel(std::move(core), Services(), parent)
{
}

AppModel::~AppModel() = default;

} // namespace pelvanor
