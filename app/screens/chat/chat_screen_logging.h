#pragma once
// Debug lines of the conversation screen.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatScreen)
