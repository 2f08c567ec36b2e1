#include "Pelvanor/UI/ViewTask.h"

#include "support/Wait.h"

#include <QCoro/QCoroSignal>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Lets every waiting run go on at once.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

struct Runs {
    QStringList started, finished;
    QList<CancelToken> tokens;
};

// A run that waits at the gate and then, unless cancelled meanwhile, records its identity.
QCoro::Task<void> waitAtGate(Gate *gate, Runs *runs, QString identity, CancelToken token)
{
    runs->started << identity;
    runs->tokens << token;
    co_await qCoro(gate, &Gate::opened);
    if (!token.isCancelled())
        runs->finished << identity;
}

} // namespace

TEST(ViewTaskTest, StartsWhenShownAndRestartsWhenTheIdentityChanges)
{
    Gate gate;
    Runs runs;
    QWidget view;
    QString identity = u"krimi"_s;
    auto *task = new ViewTask(&view, [&](CancelToken token) { return waitAtGate(&gate, &runs, identity, token); },
                              identity);
    EXPECT_TRUE(runs.started.isEmpty()); // not shown yet
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(runs.started, QStringList{u"krimi"_s});
    EXPECT_TRUE(task->isRunning());

    identity = u"dokus"_s;
    task->setIdentity(identity);
    ASSERT_EQ(runs.started, (QStringList{u"krimi"_s, u"dokus"_s}));
    EXPECT_TRUE(runs.tokens[0].isCancelled());
    EXPECT_FALSE(runs.tokens[1].isCancelled());

    task->setIdentity(identity); // the same identity changes nothing
    EXPECT_EQ(runs.started.size(), 2);

    Q_EMIT gate.opened();
    ASSERT_TRUE(waitUntil([&] { return !task->isRunning(); }, 3000));
    EXPECT_EQ(runs.finished, QStringList{u"dokus"_s});
}

TEST(ViewTaskTest, HidingCancelsAndShowingStartsAgain)
{
    Gate gate;
    Runs runs;
    QWidget view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *task = new ViewTask(&view, [&](CancelToken token) { return waitAtGate(&gate, &runs, u"x"_s, token); }, 1);
    ASSERT_EQ(runs.started.size(), 1); // shown already: starts at once

    view.hide();
    EXPECT_TRUE(runs.tokens[0].isCancelled());
    EXPECT_FALSE(task->isRunning());
    task->setIdentity(2); // hidden: remembered, nothing starts
    EXPECT_EQ(runs.started.size(), 1);

    view.show();
    ASSERT_EQ(runs.started.size(), 2);
    EXPECT_FALSE(runs.tokens[1].isCancelled());

    // A run that outlives its task is cancelled and ends quietly.
    delete task;
    EXPECT_TRUE(runs.tokens[1].isCancelled());
    Q_EMIT gate.opened();
    spinFor(20);
    EXPECT_TRUE(runs.finished.isEmpty());
}

#include "ViewTaskTest.moc"
