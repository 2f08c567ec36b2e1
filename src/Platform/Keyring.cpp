/*
 * Reads, stores and deletes a secret through libsecret's blocking calls. Service and account are
 * turned into UTF-8 and handed over as the attributes the shared schema names. The outcome comes
 * back in two forms, a return value and a GError, so the error is looked at first and goes through
 * failure(). Only then does the return value tell whether an item was found, stored or deleted.
 */
#include "Keyring.h"

#include <libsecret/secret.h>

namespace pelvanor::Keyring {

namespace {

// libsecret checks the attributes a call passes against this table, so a name changed here has to
// change in the calls as well. The entry with the null name ends the table.
const SecretSchema *schema()
{
    // Matched by attributes only, so an item made by an earlier version under another schema
    // name is still found.
    static const SecretSchema s = {
        "de.vorlathe.pelvanor.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    // The schema is static, so the pointer stays valid until the process ends.
    return &s;
}

// Takes over `error`, which must not be null, and frees it; the caller must not touch it
// afterwards.
Error failure(GError *error)
{
    const bool noService = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR
        || (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT);
    // Copied before the error that owns the message is freed.
    const QString detail = QString::fromUtf8(error->message);
    g_error_free(error);
    if (noService)
        return Error{Error::Domain::Keyring, int(Failure::NoService),
                     QStringLiteral("Auf diesem Rechner ist kein Schlüsselbund erreichbar (Secret Service). "
                                    "Ohne ihn kann Pelvanor kein TMDb-Token speichern.")};
    return Error{Error::Domain::Keyring, int(Failure::Refused),
                 QStringLiteral("Der Schlüsselbund hat die Anfrage abgelehnt: ") + detail};
}

} // namespace

Result<std::optional<QByteArray>> read(const QString &service, const QString &account)
{
    GError *error = nullptr;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    SecretValue *value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.constData(),
                                                            "account", a.constData(), nullptr);
    if (error)
        return failure(error);
    // Null without an error is no failure: no item matched.
    if (!value)
        return std::optional<QByteArray>();
    gsize length = 0;
    const gchar *data = secret_value_get(value, &length);
    // Copied by length, so zero bytes inside the secret survive, and before the unref, because
    // `data` belongs to `value`. A stored empty secret gives an empty array, which differs from no
    // item.
    QByteArray bytes(data, qsizetype(length));
    secret_value_unref(value);
    return std::optional<QByteArray>(std::move(bytes));
}

Result<void> store(const QString &service, const QString &account, const QByteArray &secret, const QString &label)
{
    GError *error = nullptr;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                                          label.toUtf8().constData(), value, nullptr, &error,
                                                          "service", s.constData(), "account", a.constData(),
                                                          nullptr);
    // Our reference is dropped whether or not the store succeeded.
    secret_value_unref(value);
    if (error)
        return failure(error);
    // A refusal without a GError must still reach the caller as a failure.
    if (!ok)
        return Error{Error::Domain::Keyring, int(Failure::Refused),
                     QStringLiteral("Der Schlüsselbund hat die Anfrage abgelehnt.")};
    return {};
}

Result<bool> remove(const QString &service, const QString &account)
{
    GError *error = nullptr;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(),
                                                        "account", a.constData(), nullptr);
    if (error)
        return failure(error);
    // Without an error, false means only that nothing matched.
    return bool(removed);
}

} // namespace pelvanor::Keyring
