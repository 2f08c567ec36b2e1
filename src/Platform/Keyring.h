#pragma once

#include "PelvanorKit/Result.h"

#include <optional>

#include <QByteArray>
#include <QString>

// The desktop's secret store (Secret Service: GNOME Keyring, KWallet) through libsecret. Items are
// found by the two attributes "service" and "account". There is no fallback to a plain file.
namespace pelvanor::Keyring {

enum class Failure {
    NoService = 1, // no Secret Service on this session bus, or no default collection
    Refused,       // the service answered but did not do it (locked, prompt dismissed, other error)
};

// The secret's bytes, nothing when no item matches, or an Error (domain Keyring).
Result<std::optional<QByteArray>> read(const QString &service, const QString &account);
// Stores the secret, replacing a matching item in one step: when this fails the old item remains.
Result<void> store(const QString &service, const QString &account, const QByteArray &secret, const QString &label);
// Deletes the matching item; true when one was deleted, false when there was none.
Result<bool> remove(const QString &service, const QString &account);

} // namespace pelvanor::Keyring
