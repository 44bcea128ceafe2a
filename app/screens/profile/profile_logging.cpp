/*
 * Defines the profile screen's logging category that the header declares.
 */
#include "screens/profile/profile_logging.h"

Q_LOGGING_CATEGORY(lcProfile, "nelvik.screens.profile")
