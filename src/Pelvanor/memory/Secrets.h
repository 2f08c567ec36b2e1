#pragma once

#include <optional>

#include <QString>

namespace pelvanor {
struct AppContext;
}

// The user's TMDb read-access token, kept only in the desktop's keyring (one item, service
// "de.vorlathe.pelvanor.tmdb", account "token", the token's UTF-8 text). Every reader asks the
// keyring afresh; nothing holds a copy. Without a usable keyring there is no token, never a file.
//
// In test mode (the start-up context's) the keyring is read only when the command line holds
// "--probe-film", and never written or deleted.
namespace pelvanor::Secrets {

inline const QString service = QStringLiteral("de.vorlathe.pelvanor.tmdb");
inline const QString account = QStringLiteral("token");

// The stored token as stored (not trimmed); none when there is none, when it is no UTF-8 text or
// when the keyring cannot be asked.
std::optional<QString> tmdbToken(const AppContext &context);

// Stores `token` in place of the old one in one step, or deletes the item for none. True when the
// keyring did it (deleting an item that is not there is done too); false when it failed, in test
// mode, and for a store that failed, which keeps the old token.
bool setTMDBToken(const AppContext &context, const std::optional<QString> &token);

// Why the keyring cannot be used right now, in German, for the token settings; none when it
// answers (and in test mode when it must not be read).
std::optional<QString> problem(const AppContext &context);

} // namespace pelvanor::Secrets
