#include "Pelvanor/UI/FilmList.h"
#include "Pelvanor/UI/FilmListModel.h"

#include "model/ModelFixture.h"
#include "support/RunTask.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

class FilmListTest : public ModelTest {
protected:
    void TearDown() override
    {
        list.reset();
        ModelTest::TearDown();
    }

    FilmList &show(AppModel &m)
    {
        list = std::make_unique<FilmList>(m);
        list->resize(420, 600);
        list->show();
        return *list;
    }

    std::unique_ptr<FilmList> list;
};

TEST_F(FilmListTest, SeedPagesLoadWhenThePageChanges)
{
    AppContext c = makeContext(true);
    c.seed = true;
    AppModel &m = build(c);
    show(m);
    ASSERT_TRUE(waitUntil([&] { return !m.films().isEmpty(); }));
    m.setSidebar(SidebarItem::alle);
    ASSERT_TRUE(waitUntil([&] { return !m.films().isEmpty() && m.films().size() == 13; }))
        << m.films().size();
}

} // namespace
