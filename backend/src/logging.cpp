/*
 * Defines the backend and realtime log categories, enabled from warnings upward by default.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcBackend, "nelvik.backend", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRealtime, "nelvik.backend.realtime", QtWarningMsg)
