/*
 * Defines the chat and upload categories; warnings and above by default.
 */
#include "services/chat_logging.h"

Q_LOGGING_CATEGORY(lcChat, "nelvik.app.chat", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpload, "nelvik.app.upload", QtWarningMsg)
