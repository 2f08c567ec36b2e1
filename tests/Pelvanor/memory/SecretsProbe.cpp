// Asks for the token, deletes it and stores one, printing how each went: for tests that need a
// process without a Secret Service.
#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/store/AppContext.h"

#include <cstdio>

#include <QCoreApplication>

using namespace pelvanor;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const AppContext run; // outside test mode
    const auto token = Secrets::tmdbToken(run);
    std::printf("read %s\n", token ? "token" : "none");
    std::printf("delete %s\n", Secrets::setTMDBToken(run, std::nullopt) ? "true" : "false");
    std::printf("store %s\n", Secrets::setTMDBToken(run, QStringLiteral("a.b.c")) ? "true" : "false");
    std::printf("problem %s\n", Secrets::problem(run).value_or(QStringLiteral("none")).toUtf8().constData());
    return 0;
}
