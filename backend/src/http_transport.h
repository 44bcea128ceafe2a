#pragma once
// The request layer under the rows, auth and storage clients: adds the key and the bearer
// token, applies the transfer time-out and turns failures into BackendError.

#include "nelvik/backend/backend_error.h"
#include "nelvik/core/task.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <memory>

class QIODevice;

namespace nelvik::backend {

class BackendClient;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Streamed instead of `body` when set: read on demand, its size sent as the length.
    std::shared_ptr<QIODevice> bodyDevice;
    // Bearer: the session's access token (refreshed when due); otherwise the publishable key.
    bool withSession = true;
    // Overrides the bearer token (sign-out uses the token of the session it ends).
    QByteArray bearer;
    int timeoutMs = 0; // 0: the client's request time-out

    void addHeader(const QByteArray& name, const QByteArray& value) { headers.append(qMakePair(name, value)); }
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool ok() const { return status >= 200 && status < 300; }
};

class HttpTransport {
public:
    explicit HttpTransport(BackendClient* client) : _client(client) {}

    // Sends and waits for the whole answer. Throws BackendError only when no answer came
    // (network failure, time-out); any HTTP status is returned.
    Task<HttpResponse> send(HttpRequest request);

    // The error of a failed answer: the server's message and code from its JSON body
    // (rows: message/code/details/hint; auth: msg/error_description/error_code; storage:
    // message/error/statusCode), else "HTTP <status>" and the body's first bytes.
    static BackendError errorFrom(const HttpResponse& response);

private:
    QPointer<BackendClient> _client;
};

} // namespace nelvik::backend
