#pragma once

#include "Pelvanor/engine/DownloadEvent.h"

#include <ostream>

#include <string>

#include <QStringList>

// A list as one text, compared as such so that a failure shows it readably.
inline std::string joined(const QStringList &list)
{
    return list.join(u" | ").toStdString();
}

namespace pelvanor {

// Readable transfer events in failure messages.
inline void PrintTo(const DownloadEvent &e, std::ostream *os)
{
    switch (e.kind) {
    case DownloadEvent::Kind::progress:
        *os << "progress(" << e.received << ", " << e.expected << ')';
        break;
    case DownloadEvent::Kind::finished:
        *os << "finished(" << e.bytes << ')';
        break;
    case DownloadEvent::Kind::failed:
        *os << "failed(\"" << e.message.toStdString() << "\", cancelled " << e.cancelled << ", retry " << e.retry << ')';
        break;
    }
}

} // namespace pelvanor
