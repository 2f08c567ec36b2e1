/*
 * Defines the logging categories that the header declares for the module.
 */
#include "Pelvanor/store/Logging.h"

Q_LOGGING_CATEGORY(lcStore, "pelvanor.store")
Q_LOGGING_CATEGORY(lcEngine, "pelvanor.engine")
Q_LOGGING_CATEGORY(lcMemory, "pelvanor.memory")
