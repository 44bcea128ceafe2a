/*
 * Defines the chat screens' logging category, named nelvik.chat.
 */
#include "screens/chat/chat_logging.h"

Q_LOGGING_CATEGORY(lcChat, "nelvik.chat")
