/*
 * Builds a BackendError that carries a message and, optionally, the HTTP status, server code,
 * details and hint.
 */
#include "nelvik/backend/backend_error.h"

namespace nelvik::backend {

BackendError::BackendError(const QString& message, int httpStatus, const QString& code, const QString& details,
                           const QString& hint)
    : nelvik::Error(message), _httpStatus(httpStatus), _code(code), _details(details), _hint(hint)
{
}

} // namespace nelvik::backend
