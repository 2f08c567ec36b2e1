#pragma once

#include <QLoggingCategory>

// Where the application module reports what it deliberately goes on without: a save that failed
// after an event (the change stays for the next save), a memory file that could not be written, a
// leftover that could not be removed. Never shown to the user; QT_LOGGING_RULES turns them up or off.
Q_DECLARE_LOGGING_CATEGORY(lcStore)  // "pelvanor.store": the store, the settings file
Q_DECLARE_LOGGING_CATEGORY(lcEngine) // "pelvanor.engine": downloads and their work files
Q_DECLARE_LOGGING_CATEGORY(lcMemory) // "pelvanor.memory": the memory of loaded films, the keyring
