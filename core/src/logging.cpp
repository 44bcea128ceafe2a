#include "nelvik/core/logging.h"

// Every category of the client logs warnings and above; debug lines are opt-in
// (QT_LOGGING_RULES="nelvik.*.debug=true"), since they name users and requests.
Q_LOGGING_CATEGORY(lcCore, "nelvik.core", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "nelvik.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEngine, "nelvik.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlugins, "nelvik.plugins", QtWarningMsg)
