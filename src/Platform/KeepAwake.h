#pragma once

#include <QString>

// Keeps the display from dimming or locking for lack of input while a long unattended run goes on.
namespace pelvanor::KeepAwake {

// Counts as user activity now and holds the screen saver off until the process ends (the desktop
// drops the hold with our bus connection). Asks the freedesktop screen saver over the session bus
// and does not wait for its answer; nothing happens where no session bus or screen saver is.
void untilExit(const QString &application, const QString &reason);

} // namespace pelvanor::KeepAwake
