/*
 * Creates the long-lived objects on one shared context and links the engine to the facts and the
 * memory through raw pointers.
 */
#include "Pelvanor/model/AppCore.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/store/Store.h"
#include "Pelvanor/store/StoreContainer.h"

namespace pelvanor {

std::unique_ptr<AppCore> AppCore::open(const AppContext &context, DownloadManager::Collaborators engine)
{
    return std::make_unique<AppCore>(context, Store::makeContainer(context), std::move(engine));
}

AppCore::AppCore(AppContext context, std::unique_ptr<StoreContainer> container, DownloadManager::Collaborators engine)
    : m_context(std::move(context)), m_container(std::move(container))
{
    // Uses m_context because the parameter was moved from in the initialiser list.
    m_facts = std::make_unique<FilmFacts>(m_context);
    m_seen = std::make_unique<SeenStore>(m_context);
    // The engine queues its own start-up work, which runs once control is back in the event loop.
    m_downloads = std::make_unique<DownloadManager>(m_context, m_container->mainContext(), std::move(engine));
    m_downloads->setFacts(m_facts.get());
    m_downloads->setSeen(m_seen.get());

    m_seen->note(m_downloads->records());
    // No scan has started yet, so even without force the 300-second limit holds nothing back.
    m_seen->readLibrary(false);
}

// Defined here, where the header's forward-declared types are complete, as unique_ptr needs to
// delete them.
AppCore::~AppCore() = default;

} // namespace pelvanor
