/*
 * Declares the backend and realtime log categories shared by the backend sources.
 */
#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBackend)
Q_DECLARE_LOGGING_CATEGORY(lcRealtime)
