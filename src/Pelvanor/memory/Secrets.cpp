#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/store/AppContext.h"

#include "Platform/Keyring.h"

#include <atomic>

#include <QtGlobal>

namespace pelvanor::Secrets {

namespace {

bool mayRead(const AppContext &context)
{
    return context.keyring != KeyringUse::none;
}

// Said once per run on the terminal; the settings page shows it through problem().
void tellOnce(const Error &error)
{
    static std::atomic_bool told = false;
    if (error.code == int(Keyring::Failure::NoService) && !told.exchange(true))
        qWarning("%s", qUtf8Printable(error.message));
}

// Done also when there was nothing to delete.
Result<void> deleted()
{
    const auto removed = Keyring::remove(service, account);
    if (!removed)
        return removed.error();
    return {};
}

} // namespace

std::optional<QString> tmdbToken(const AppContext &context)
{
    if (!mayRead(context))
        return std::nullopt;
    const auto stored = Keyring::read(service, account);
    if (!stored) {
        tellOnce(stored.error());
        return std::nullopt;
    }
    const std::optional<QByteArray> &bytes = *stored;
    if (!bytes || !bytes->isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

bool mayWrite(const AppContext &context)
{
    return context.keyring == KeyringUse::readWrite;
}

bool setTMDBToken(const AppContext &context, const std::optional<QString> &token)
{
    if (!mayWrite(context))
        return false;
    // The keyring replaces a matching item in the same call, so a refused store leaves the old token.
    const Result<void> done =
        token ? Keyring::store(service, account, token->toUtf8(), QStringLiteral("Pelvanor: TMDb-Token")) : deleted();
    if (!done)
        tellOnce(done.error());
    return done.ok();
}

std::optional<QString> problem(const AppContext &context)
{
    if (!mayRead(context))
        return std::nullopt;
    const auto stored = Keyring::read(service, account);
    if (stored)
        return std::nullopt;
    return stored.error().message;
}

} // namespace pelvanor::Secrets
