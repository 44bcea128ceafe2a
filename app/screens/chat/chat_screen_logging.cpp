/*
 * Defines the conversation screen's logging category, which by default lets through only warnings
 * and above.
 */
#include "screens/chat/chat_screen_logging.h"

Q_LOGGING_CATEGORY(lcChatScreen, "nelvik.app.chatscreen", QtWarningMsg)
