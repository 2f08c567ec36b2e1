// The built program as a user starts it, on a virtual X display: which window's closing ends it,
// and with which status.
#include "VirtualDisplay.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

TEST(ProgramTest, ClosingTheMainWindowWhileSettingsAreOpenEndsTheProgramOnlyWithTheSettings)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name.isEmpty()) << "no virtual X server (Xvfb)";
    QTemporaryDir folder(u"/tmp/pelvanor-program-XXXXXX"_s);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"DISPLAY"_s, display.name);
    env.insert(u"APP_STORE"_s, folder.filePath(u"t.store"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, folder.filePath(u"config"_s));
    // No session bus to start on the virtual display.
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(PELVANOR_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());

    Client x(display.name);
    std::optional<xcb_window_t> main, settings;
    ASSERT_TRUE(waitUntil([&] { return (main = x.window(u"Pelvanor"_s)).has_value(); }, 30'000));
    ASSERT_TRUE(x.answers(*main));
    ASSERT_TRUE(waitUntil([&] {
        if (!settings)
            x.pressWithCtrl(*main, ','); // Strg+, opens the settings
        settings = x.window(u"Einstellungen"_s);
        return settings.has_value();
    }, 20'000));

    // The settings window is the main window's, opens centred over it and wholly on the screen.
    EXPECT_EQ(x.transientFor(*settings), *main);
    const QRect screen(0, 0, 1600, 1000);
    ASSERT_TRUE(waitUntil([&] { return screen.contains(x.geometry(*settings)); }));
    EXPECT_LE(std::abs(x.geometry(*settings).center().x() - x.geometry(*main).center().x()), 2);

    x.close(*main);
    ASSERT_TRUE(waitUntil([&] { return !x.window(u"Pelvanor"_s); }));
    // Still there: the settings window answers after the main window has gone.
    EXPECT_TRUE(x.answers(*settings));
    EXPECT_EQ(program.state(), QProcess::Running);

    x.close(*settings);
    ASSERT_TRUE(program.waitForFinished(20'000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
