#pragma once

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/store/AppContext.h"

#include <memory>

namespace pelvanor {

class FilmFacts;
class SeenStore;
class StoreContainer;

// What the model works on for the life of the program, built in one place for the program, the
// developer modes and the tests alike: the store's container, the film facts, the memory of loaded
// films and the download engine on the store's main context, which holds the facts and the memory.
//
// Built in this order: the facts, the memory, the engine; the memory then notes every finished download
// and the library is scanned. The engine's own start-up work runs once control returns to the event
// loop. The engine goes first, the container last.
class AppCore {
public:
    // On the store the context names; one that cannot be opened ends the program with its message.
    // The engine talks to `engine` (each left empty: the live one).
    static std::unique_ptr<AppCore> open(const AppContext &context, DownloadManager::Collaborators engine = {});

    AppCore(AppContext context, std::unique_ptr<StoreContainer> container, DownloadManager::Collaborators engine = {});
    ~AppCore();
    AppCore(const AppCore &) = delete;
    AppCore &operator=(const AppCore &) = delete;

    const AppContext &context() const { return m_context; }
    StoreContainer *container() const { return m_container.get(); }
    DownloadManager *downloads() const { return m_downloads.get(); }
    FilmFacts *facts() const { return m_facts.get(); }
    SeenStore *seen() const { return m_seen.get(); }

private:
    AppContext m_context;
    std::unique_ptr<StoreContainer> m_container;
    std::unique_ptr<FilmFacts> m_facts;
    std::unique_ptr<SeenStore> m_seen;
    // It holds the facts and the memory, so it goes before them.
    std::unique_ptr<DownloadManager> m_downloads;
};

} // namespace pelvanor
