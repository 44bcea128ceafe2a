/*
 * Defines the category. Its debug lines stay off until logging rules enable them.
 */
#include "screens/auth/auth_logging.h"

Q_LOGGING_CATEGORY(lcAuthScreens, "nelvik.screens.auth", QtWarningMsg)
