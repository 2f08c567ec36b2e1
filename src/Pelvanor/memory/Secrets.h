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
// The context's keyring use says whether the keyring may be read and written (a test store leaves
// it alone, the film probe reads it only).
namespace pelvanor::Secrets {

inline const QString service = QStringLiteral("de.vorlathe.pelvanor.tmdb");
inline const QString account = QStringLiteral("token");

// The stored token as stored (not trimmed); none when there is none, when it is no UTF-8 text or
// when the keyring cannot be asked.
std::optional<QString> tmdbToken(const AppContext &context);

// Stores `token` in place of the old one in one step, or deletes the item for none. True when the
// keyring did it (deleting an item that is not there is done too); false when it failed, when the
// keyring may not be written, and for a store that failed, which keeps the old token.
bool setTMDBToken(const AppContext &context, const std::optional<QString> &token);

// Why the keyring cannot be used right now, in German, for the token settings; none when it
// answers (and when it may not be read).
std::optional<QString> problem(const AppContext &context);

// Whether the context lets setTMDBToken change the keyring.
bool mayWrite(const AppContext &context);

} // namespace pelvanor::Secrets
