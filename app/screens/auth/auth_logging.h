#pragma once
// Debug lines of the tag, sign-in and registration screens. Never a password or a token.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAuthScreens)
