#pragma once
// The error of every backend call: the server's own message, the HTTP status (0 when no
// answer arrived: a refused connection, a time-out) and the server's error code.
// Its text form, like every nelvik::Error, is "Exception: " followed by the message.

#include "nelvik/core/errors.h"

#include <QString>

namespace nelvik::backend {

class BackendError : public nelvik::Error {
public:
    explicit BackendError(const QString& message, int httpStatus = 0, const QString& code = {},
                          const QString& details = {}, const QString& hint = {});

    // HTTP status of the answer; 0 when the request got no answer.
    int httpStatus() const noexcept { return _httpStatus; }
    // The server's code ("23505", "PGRST116", "invalid_credentials", "409" ...), or
    // "timeout" / "network" for a request without an answer; may be empty.
    const QString& code() const noexcept { return _code; }
    const QString& details() const noexcept { return _details; }
    const QString& hint() const noexcept { return _hint; }

    // True when the request got no answer at all (network failure or time-out).
    bool isNetworkFailure() const noexcept { return _httpStatus == 0; }

private:
    int _httpStatus;
    QString _code;
    QString _details;
    QString _hint;
};

} // namespace nelvik::backend
