/*
 * Defines the lcDevServer logging category, named nelvik.devserver.
 */
#include "devserver_logging.h"

Q_LOGGING_CATEGORY(lcDevServer, "nelvik.devserver")
