#pragma once
// Debug lines of the chat and file upload services.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChat)
Q_DECLARE_LOGGING_CATEGORY(lcUpload)
