#pragma once
// Debug lines of the profile screen.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcProfile)
