#include "nelvik/core/logging.h"

Q_LOGGING_CATEGORY(lcCore, "nelvik.core")
Q_LOGGING_CATEGORY(lcSettings, "nelvik.settings")
// The host reports failure by its exit code alone; the engine's diagnostics are opt-in
// (QT_LOGGING_RULES="nelvik.engine.debug=true").
Q_LOGGING_CATEGORY(lcEngine, "nelvik.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlugins, "nelvik.plugins")
