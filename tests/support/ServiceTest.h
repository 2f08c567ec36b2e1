#pragma once

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"
#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

namespace pelvanor::test {

// A recorded-shape answer from tests/fixtures/<area>/<name>.
inline QByteArray fixture(const char *area, const char *name)
{
    QFile f(QStringLiteral(PELVANOR_FIXTURES "/%1/%2").arg(QLatin1StringView(area), QLatin1StringView(name)));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << area << '/' << name;
    return f.readAll();
}

// A media-library search answer listing `films`.
inline QByteArray mediathekAnswer(const QList<Film> &films)
{
    QJsonArray rows;
    for (const auto &f : films)
        rows.append(f.toJson());
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("results"), rows}}},
                                     {QStringLiteral("err"), QJsonValue()}})
        .toJson(QJsonDocument::Compact);
}

// Every web service answered by one fake server for the length of a test.
class ServiceTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    const Endpoints endpoints = Endpoints::allAt(server.url());
};

} // namespace pelvanor::test
