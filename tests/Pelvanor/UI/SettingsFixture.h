#pragma once

#include "Pelvanor/UI/SettingsModel.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/UI/Theme.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/store/TestContext.h"

#include "support/PrivateSessionBus.h"

#include <memory>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelvanor::test {

// What the settings window is made from, over a settings file of the test's own: the context
// (outside test mode unless asked), the film facts, the model's part and the theme store. The
// keyring is the private one of the test process.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrivateSessionBus::instance();
        Symbols::install();
    }

    // Makes the parts from the context as it stands; call after changing it.
    void make()
    {
        facts = std::make_unique<FilmFacts>(app.context);
        model = std::make_unique<SettingsStandIn>(app.context, facts.get());
        themes = std::make_unique<ThemeStore>(app.context);
    }

    // The settings file as JSON, to see the types written.
    QJsonObject stored() const
    {
        QFile file(app.context.settingsPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    TestContext app;
    std::unique_ptr<FilmFacts> facts;
    std::unique_ptr<SettingsStandIn> model;
    std::unique_ptr<ThemeStore> themes;
};

} // namespace pelvanor::test
