#pragma once
// One logging category per area. Debug lines never carry tokens, keys or passwords.
// Every category is declared with QtWarningMsg as its default, so that a normal run prints
// only warnings; QT_LOGGING_RULES turns debug lines on.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcPlugins)
