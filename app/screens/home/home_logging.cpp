#include "screens/home/home_logging.h"

// Only warnings and above print unless logging rules enable debug.
Q_LOGGING_CATEGORY(lcHome, "nelvik.screens.home", QtWarningMsg)
