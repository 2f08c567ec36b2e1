#pragma once

#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/UI/Theme.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/StoreContainer.h"
#include "Pelvanor/store/TestContext.h"

#include "support/PrivateSessionBus.h"

#include <memory>

#include <gtest/gtest.h>

namespace pelvanor::test {

// What the settings window is made from, over a settings file and store of the test's own: the
// application model (outside test mode unless asked) and the theme store. The keyring is the
// private one of the test process.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrivateSessionBus::instance();
        Symbols::install();
    }
    void TearDown() override { model.reset(); }

    // Makes the parts from the context as it stands; call after changing it.
    void make()
    {
        auto container = StoreContainer::open(app.context.storeFile);
        ASSERT_TRUE(container.ok());
        model = std::make_unique<AppModel>(std::make_unique<AppCore>(app.context, std::move(*container)));
        themes = std::make_unique<ThemeStore>(app.context);
    }

    TestContext app;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ThemeStore> themes;
};

} // namespace pelvanor::test
