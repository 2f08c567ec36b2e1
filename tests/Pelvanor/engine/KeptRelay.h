#pragma once

#include "Pelvanor/engine/DownloadManager.h"

#include <memory>

namespace pelvanor::test {

// Makes the engine's relay and keeps it in view, so a test can change its time-outs and see the
// transfers it still runs. Valid while the engine made with its collaborators lives.
struct KeptRelay {
    DownloadRelay *relay = nullptr;

    DownloadManager::Collaborators collaborators()
    {
        DownloadManager::Collaborators with;
        with.relay = [this](DownloadRelay::Send send) {
            auto made = std::make_unique<DownloadRelay>(std::move(send));
            relay = made.get();
            return made;
        };
        return with;
    }
};

} // namespace pelvanor::test
