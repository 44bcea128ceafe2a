#pragma once
// Debug lines of the home screen.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHome)
