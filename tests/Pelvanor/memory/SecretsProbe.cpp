// Asks for the token, deletes it and stores one, printing how each went: for tests that need a
// process without a Secret Service.
#include "Pelvanor/memory/Secrets.h"

#include <cstdio>

#include <QCoreApplication>

using namespace pelvanor;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto token = Secrets::tmdbToken();
    std::printf("read %s\n", token ? "token" : "none");
    std::printf("delete %s\n", Secrets::setTMDBToken(std::nullopt) ? "true" : "false");
    std::printf("store %s\n", Secrets::setTMDBToken(QStringLiteral("a.b.c")) ? "true" : "false");
    std::printf("problem %s\n", Secrets::problem().value_or(QStringLiteral("none")).toUtf8().constData());
    return 0;
}
