// Reads one item and prints how it went: for tests that need a process without a Secret Service.
#include "Platform/Keyring.h"

#include <cstdio>

int main()
{
    const auto result = pelvanor::Keyring::read(QStringLiteral("de.vorlathe.pelvanor.tmdb"), QStringLiteral("token"));
    if (result.ok()) {
        std::printf("ok %s\n", result->has_value() ? "found" : "none");
        return 0;
    }
    std::printf("error %d %s\n", result.error().code, result.error().message.toUtf8().constData());
    return 1;
}
