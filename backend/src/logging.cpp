#include "logging.h"

Q_LOGGING_CATEGORY(lcBackend, "nelvik.backend")
Q_LOGGING_CATEGORY(lcRealtime, "nelvik.backend.realtime")
