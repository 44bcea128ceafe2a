/*
 * Sends the backend's HTTP requests as coroutines and turns failed answers into errors. send picks
 * the bearer token, builds the Qt request with the key, auth and caller headers, and waits for the
 * reply. It then returns the status, body and headers, and throws only when no HTTP status
 * arrived. errorFrom reads a failed answer's JSON body, or falls back to the status and a body
 * snippet. header looks up a returned header.
 */
#include "http_transport.h"

#include "logging.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/awaitables.h"
#include "nelvik/core/startup_report.h"

#include <QIODevice>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace nelvik::backend {

// Matches names case-insensitively and returns the first match. A missing header and an empty
// value both give an empty array.
QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

Task<HttpResponse> HttpTransport::send(HttpRequest request)
{
    // A guarded copy: the client can be destroyed while this coroutine is suspended, so it is
    // checked again after each await.
    QPointer<BackendClient> client = _client;
    if (!client)
        throw BackendError(QStringLiteral("Backend client is not initialized"));

    // Bearer order: the explicit bearer, then the session token when withSession is set, then the
    // publishable key. With withSession set and no session, the key is used.
    QByteArray bearer = request.bearer;
    if (bearer.isEmpty() && request.withSession) {
        const std::optional<QString> token = co_await client->auth().accessToken();
        if (!client)
            throw BackendError(QStringLiteral("Backend client is not initialized"));
        if (token)
            bearer = token->toUtf8();
    }
    if (bearer.isEmpty())
        bearer = client->publishableKey().toUtf8();

    QNetworkRequest nr(request.url);
    nr.setRawHeader("apikey", client->publishableKey().toUtf8());
    nr.setRawHeader("Authorization", "Bearer " + bearer);
    nr.setRawHeader("X-Client-Info", "nelvik-backend/1.0");
    // Caller headers are set last, and setRawHeader replaces an existing value, so a request's own
    // "Authorization" wins over the default.
    for (const auto& [name, value] : request.headers)
        nr.setRawHeader(name, value);
    // Zero or negative falls back to the client option; timeoutMs 0 with requestTimeoutMs 30000
    // gives 30000.
    const int timeout = request.timeoutMs > 0 ? request.timeoutMs : client->options().requestTimeoutMs;
    nr.setTransferTimeout(timeout);
    // Redirects are followed except those from https to http.
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    reportStartupMoment("first-request");

    QNetworkReply* sent = nullptr;
    // A body device takes precedence over body, and its size is sent as the content length.
    if (request.bodyDevice) {
        nr.setHeader(QNetworkRequest::ContentLengthHeader, request.bodyDevice->size());
        sent = client->network().sendCustomRequest(nr, request.method, request.bodyDevice.get());
        // The reply reads the device until it is deleted, which may be after this coroutine ends.
        QObject::connect(sent, &QObject::destroyed, [keep = request.bodyDevice] {});
    } else if (request.body.isEmpty() && (request.method == "GET" || request.method == "DELETE")) {
        // GET and DELETE without a body are sent with no payload; every other case sends body,
        // even when it is empty.
        sent = client->network().sendCustomRequest(nr, request.method);
    } else {
        sent = client->network().sendCustomRequest(nr, request.method, request.body);
    }
    // The reply is owned here: it goes when this coroutine ends, whichever way.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(sent, [](QNetworkReply* r) { r->deleteLater(); });
    co_await finished(reply.get());

    HttpResponse response;
    // A status of 0 means no HTTP answer arrived. Any real status, 404 or 500 included, is
    // returned rather than thrown.
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (response.status == 0) {
        const auto error = reply->error();
        qCDebug(lcBackend) << request.method << request.url.path() << "failed:" << reply->errorString();
        // Both cancellation and time-out are reported as code "timeout" with the time-out that was
        // applied.
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            throw BackendError(QStringLiteral("Request timed out after %1 ms").arg(timeout), 0,
                               QStringLiteral("timeout"));
        throw BackendError(reply->errorString(), 0, QStringLiteral("network"));
    }
    // Body and headers are copied out before the reply is released at the end of the coroutine.
    response.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    qCDebug(lcBackend) << request.method << request.url.path() << response.status;
    co_return response;
}

BackendError HttpTransport::errorFrom(const HttpResponse& response)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        // Returns the first key whose value is a non-empty string or a number; a number such as
        // 404 becomes "404".
        auto text = [&o](std::initializer_list<const char*> keys) {
            for (const char* key : keys) {
                const QJsonValue v = o.value(QLatin1String(key));
                if (v.isString() && !v.toString().isEmpty())
                    return v.toString();
                if (v.isDouble())
                    return QString::number(v.toInteger());
            }
            return QString();
        };
        // Only a JSON object with one of these messages uses the server's fields; otherwise the
        // fallback below applies.
        const QString message = text({"message", "msg", "error_description", "error"});
        if (!message.isEmpty()) {
            // Code priority: "error_code" if present, else "code", else "statusCode" or "error". A
            // "statusCode" key then overrides all of these. An auth body
            // {"code":400,"error_code":"weak_password"} gives "weak_password".
            QString code = text({"code", "error_code"});
            // Auth answers carry the HTTP status as a number in "code"; the named code is better.
            if (o.contains(QStringLiteral("error_code")))
                code = text({"error_code"});
            else if (code.isEmpty())
                code = text({"statusCode", "error"});
            // Storage: {"statusCode":"409","error":"Duplicate","message":"..."}.
            if (o.contains(QStringLiteral("statusCode")))
                code = text({"statusCode"});
            return BackendError(message, response.status, code, text({"details"}), text({"hint"}));
        }
    }
    // The fallback uses at most the first 200 bytes; status 502 with body "Bad gateway" gives
    // "HTTP 502: Bad gateway".
    QString snippet = QString::fromUtf8(response.body.left(200)).trimmed();
    QString message = QStringLiteral("HTTP %1").arg(response.status);
    if (!snippet.isEmpty())
        message += QStringLiteral(": ") + snippet;
    return BackendError(message, response.status);
}

} // namespace nelvik::backend
