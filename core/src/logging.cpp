#include "nelvik/core/logging.h"

Q_LOGGING_CATEGORY(lcCore, "nelvik.core")
Q_LOGGING_CATEGORY(lcSettings, "nelvik.settings")
Q_LOGGING_CATEGORY(lcEngine, "nelvik.engine")
Q_LOGGING_CATEGORY(lcPlugins, "nelvik.plugins")
