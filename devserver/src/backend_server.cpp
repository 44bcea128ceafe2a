/*
 * Ties the HTTP listener to the services: requests are routed by path prefix to REST, auth,
 * storage, GIF or admin handlers, and websocket upgrades go to the realtime hub. InstallationKeys
 * supplies the keys, the cipher key and the JWT secret the services are built with. Each ordinary
 * request becomes an Outcome (response, row changes, hold time) in process; finish adds CORS,
 * writes the request log and decides whether changes reach realtime subscribers before or after
 * the answer. FaultInjector can delay, fail or cut any non-admin request, and ApiError is turned
 * into the HTTP answer in errorResponse.
 */
#include "backend_server.h"

#include "api_error.h"
#include "database.h"
#include "devserver_logging.h"
#include "read_rules.h"

#include "nelvik/core/errors.h"

#include <QDate>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSettings>
#include <QTimer>

namespace nelvik::devserver {

namespace {

// Accepts the scheme in any case ("Bearer ", "bearer ") and needs at least one character after it;
// anything else counts as no token.
QByteArray bearerOf(const HttpRequest& request)
{
    const QByteArray auth = request.header("authorization");
    if (auth.size() > 7 && auth.left(7).toLower() == "bearer ")
        return auth.mid(7).trimmed();
    return {};
}

// The query as the request log keeps it: a password digest is never written there, whatever
// operator or tree it stands in.
QString decodedQuery(const HttpRequest& request)
{
    // For the password_hash filter the operators are kept and the operand hidden: "eq.abc" becomes
    // "eq.<hidden>" and "not.eq.abc" becomes "not.eq.<hidden>". Any other parameter whose value
    // mentions password_hash, such as an or tree, is hidden entirely.
    static const QString hidden = QStringLiteral("password_hash");
    QStringList parts;
    for (const auto& [k, v] : request.query) {
        QString value = v;
        if (k == hidden) {
            const QStringList ops = v.split(QLatin1Char('.'));
            const int kept = ops.value(0) == QLatin1String("not") ? 2 : 1;
            value = QStringList(ops.mid(0, kept)).join(QLatin1Char('.')) + QStringLiteral(".<hidden>");
        } else if (v.contains(hidden)) {
            value = QStringLiteral("<hidden>");
        }
        parts << k + QLatin1Char('=') + value;
    }
    return parts.join(QLatin1Char('&'));
}

// The headers that shape a REST or storage request, for comparing clients in the request log.
QJsonObject shapingHeaders(const HttpRequest& request)
{
    QJsonObject out;
    // Only headers that are present are kept, so two clients' log entries differ only where their
    // requests did.
    for (const char* name : {"accept", "accept-profile", "content-profile", "content-type", "prefer", "x-upsert"}) {
        const QByteArray value = request.header(name);
        if (!value.isEmpty())
            out.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    }
    return out;
}

// Auth errors take the shape of the API version the client names: from 2024-01-01 on, "code"
// is the error's name; before (or without the header) "code" is the status and "error_code" the name.
ApiError authErrorFor(const HttpRequest& request, const ApiError& error)
{
    // A missing or unparsable header gives an invalid date and so the legacy shape.
    const QDate asked = QDate::fromString(QString::fromLatin1(request.header("x-supabase-api-version").trimmed()),
                                          Qt::ISODate);
    const QJsonObject legacy = error.body();
    // Errors without error_code, such as the plain invalid-key answer, are never reshaped.
    if (!asked.isValid() || asked < QDate(2024, 1, 1) || !legacy.contains(QStringLiteral("error_code")))
        return error;
    // Example: with the header set to 2024-01-01, {code:400, error_code:"invalid_credentials",
    // msg} becomes {code:"invalid_credentials", msg} with the same status.
    QJsonObject body = legacy;
    body.remove(QStringLiteral("error_code"));
    body.insert(QStringLiteral("code"), legacy.value(QStringLiteral("error_code")));
    return ApiError(error.status(), body);
}

HttpLimits httpLimits(const BackendServer::Options& options)
{
    HttpLimits limits;
    limits.maxBodyBytes = options.maxBodyBytes;
    limits.headerTimeoutMs = options.headerTimeoutMs;
    limits.idleTimeoutMs = options.idleTimeoutMs;
    limits.maxConnections = options.maxConnections;
    return limits;
}

HttpResponse notFound()
{
    // The one body used for every unknown route, including unknown auth and storage paths.
    return HttpResponse::json(404, R"({"message":"no Route matched with those values"})");
}

} // namespace

BackendServer::BackendServer(Database& db, const Options& options, QObject* parent)
    : QObject(parent),
      _db(db),
      _options(options),
      _keys(InstallationKeys::loadOrCreate(db)),
      _http(httpLimits(options)),
      _cipher(_keys.cipherKey),
      _rest(db, _cipher),
      _auth(db, _keys.jwtSecret.toUtf8(),
            AuthService::Options{options.passwordCost, options.jwtTtlSeconds, options.refreshReuseSeconds,
                                 options.confirmEmail}),
      _storage(db),
      _gifs(_keys.gifApiKey, {}),
      _realtime(
          [this](const QString& token, Caller* caller) -> QString {
              // The hub gets an empty string for an accepted token and the refusal text otherwise;
              // tokens are checked in the REST form.
              try {
                  *caller = _auth.authenticate(token, _keys.publishableKey, _keys.serviceKey, QStringLiteral("rest"));
                  return {};
              } catch (const ApiError& e) {
                  return e.body().value(QStringLiteral("message")).toString();
              }
          },
          [this](const Caller& caller, const RowChange& change) {
              // Each change is filtered per subscriber by the read rules for its table and the id
              // of the changed record.
              return ReadRules::mayRead(_db, change.table, caller, change.record.value(QStringLiteral("id")).toString());
          },
          _keys.serviceKey, options.realtimeTimeoutMs)
{
    // The admin side sends its changes through broadcast, so they reach subscribers the same way
    // as changes made over REST.
    _admin = std::make_unique<AdminService>(_db, _rest, _auth, _cipher, _keys,
                                            [this](const QList<RowChange>& c) { broadcast(c); });
    _admin->attach(&_realtime, &_faults);
    connect(&_http, &HttpServer::requestReady, this, &BackendServer::onRequest);
    connect(&_http, &HttpServer::upgradeRequested, this, &BackendServer::onUpgrade);
    // Once the upgrade has been accepted, the opened socket is handed to the realtime hub.
    connect(&_http, &HttpServer::webSocketOpened, this, [this](QWebSocket* socket) { _realtime.addSocket(socket); });
}

BackendServer::~BackendServer() = default;

bool BackendServer::listen(const QHostAddress& address, quint16 port)
{
    if (!_http.listen(address, port))
        return false;
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    // The port comes from the listening server rather than the argument, and the GIF service
    // builds its media links from this origin.
    _origin = QStringLiteral("http://%1:%2").arg(host).arg(_http.port());
    _gifs.setOrigin(_origin);
    return true;
}

bool BackendServer::writeClientConfig(const QString& path) const
{
    // Removing the file first means no keys from an earlier run survive next to the new ones.
    QFile::remove(path);
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(QStringLiteral("backend_url"), _origin);
    ini.setValue(QStringLiteral("legacy_base_url"), _keys.legacyBaseUrl);
    ini.setValue(QStringLiteral("publishable_key"), _keys.publishableKey);
    ini.setValue(QStringLiteral("gif_host"), _origin);
    ini.setValue(QStringLiteral("gif_api_key"), _keys.gifApiKey);
    ini.setValue(QStringLiteral("default_gif_url"), _gifs.defaultGifUrl());
    ini.setValue(QStringLiteral("cipher_key"), _keys.cipherKey);
    ini.setValue(QStringLiteral("mail_domain"), _keys.mailDomain);
    ini.sync();
    // The file holds the keys and the cipher key, so only the owner may read or write it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return ini.status() == QSettings::NoError;
}

HttpResponse BackendServer::errorResponse(const ApiError& error)
{
    return HttpResponse::json(error.status(), QJsonDocument(error.body()).toJson(QJsonDocument::Compact));
}

bool BackendServer::keyAccepted(const HttpRequest& request) const
{
    // The key may come in the apikey header or, when the header is absent, in the apikey query
    // parameter; only the two installation keys are accepted.
    QString key = QString::fromUtf8(request.header("apikey"));
    if (key.isEmpty())
        key = request.queryValue(QStringLiteral("apikey"));
    return !key.isEmpty() && (key == _keys.publishableKey || key == _keys.serviceKey);
}

Caller BackendServer::caller(const HttpRequest& request, const QString& form)
{
    QString key = QString::fromUtf8(request.header("apikey"));
    // A bearer token that fails verification throws here in the requested form.
    Caller c = _auth.authenticate(QString::fromUtf8(bearerOf(request)), _keys.publishableKey, _keys.serviceKey, form);
    // The service key as the apikey alone also acts as the service.
    if (c.role == Caller::Role::Anonymous && key == _keys.serviceKey)
        c.role = Caller::Role::Service;
    return c;
}

void BackendServer::broadcast(const QList<RowChange>& changes)
{
    for (const RowChange& change : changes)
        _realtime.broadcast(change);
}

void BackendServer::onUpgrade(HttpConnection* connection, const HttpRequest& request)
{
    // A status of 0 means the upgrade is accepted; it is logged as 101.
    int status = 0;
    QByteArray body;
    if (request.path != QLatin1String("/realtime/v1/websocket")) {
        status = 404;
        body = R"({"message":"no websocket at this path"})";
    } else if (!keyAccepted(request)) {
        status = 401;
        body = R"({"message":"Invalid API key"})";
    } else if (!_http.hasRoomForWebSocket()) {
        status = 503;
        body = R"({"message":"Too many websockets are open; try again later"})";
    }
    _faults.log(QStringLiteral("WS"), request.path, decodedQuery(request), status ? status : 101);
    if (status) {
        // The socket still holds the handshake; the answer closes the connection.
        QTcpSocket* socket = connection->takeSocket();
        // The refusal is written by hand on the raw socket because the connection no longer
        // answers once the socket has been taken from it.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status == 404 ? " Not Found" : status == 401 ? " Unauthorized" : " Service Unavailable")
                         + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                         + "\r\nConnection: close\r\n\r\n" + body;
        // The handshake bytes still waiting are read and dropped before the answer is written.
        socket->readAll();
        socket->write(out);
        socket->disconnectFromHost();
        // The socket is deleted only after the peer has been disconnected, so the written answer
        // is not lost.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    _http.acceptWebSocket(connection);
}

void BackendServer::onRequest(HttpConnection* connection, const HttpRequest& request)
{
    // The guard turns null if the connection is destroyed while a delayed fault or a held answer
    // is waiting, and every later respond checks it.
    QPointer<HttpConnection> guard(connection);
    if (request.path.startsWith(QStringLiteral("/admin/v1/"))) {
        // Admin calls skip fault injection, finish and its request log, and the CORS header.
        connection->respond(adminCall(request));
        return;
    }
    if (auto fault = _faults.takeRequestFault(QString::fromLatin1(request.method), request.path)) {
        // The request is copied into the closure because a delayed fault runs after this call has
        // returned.
        const HttpRequest copy = request;
        auto act = [this, guard, copy, fault = *fault] {
            // A status of 0 with cutAfterBytes ≥ 0 runs the request for real and sends only the
            // first bytes of the answer, or hangs, as the fault says.
            if (fault.status == 0 && fault.cutAfterBytes >= 0) {
                Outcome o = process(copy);
                _faults.log(QString::fromLatin1(copy.method), copy.path, decodedQuery(copy), o.response.status);
                if (guard)
                    guard->respondCut(o.response, fault.cutAfterBytes, fault.hang);
                return;
            }
            // A status of 0 without a cut is a pure delay: the request is processed normally once
            // the timer fires.
            if (fault.status == 0) {
                finish(guard, copy, process(copy));
                return;
            }
            Outcome o;
            // The error comes in the form of the interface that was asked.
            const QString& p = copy.path;
            // Example: status 503 on a REST path gives {"code":"NV503", "message":…}; storage and
            // auth paths get their own error shapes.
            const ApiError error =
                p.startsWith(QStringLiteral("/storage/")) ? ApiError::storage(fault.status, QStringLiteral("Injected"), fault.message)
                : p.startsWith(QStringLiteral("/auth/"))  ? ApiError::auth(fault.status, QStringLiteral("injected"), fault.message)
                : ApiError::rest(fault.status, QStringLiteral("NV%1").arg(fault.status), fault.message);
            o.response = errorResponse(error);
            finish(guard, copy, o);
        };
        // The timer uses this as its context, so a pending fault is dropped if the server is
        // destroyed first.
        if (fault->delayMs > 0)
            QTimer::singleShot(fault->delayMs, this, act);
        else
            act();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    Outcome outcome = process(request);
    // Microseconds spent in process alone; the second figure also counts finish, i.e. the answer
    // and any held broadcast.
    const qint64 handled = timer.nsecsElapsed() / 1000;
    finish(guard, request, std::move(outcome));
    qCDebug(lcDevServer).noquote() << QString::fromLatin1(request.method) << request.path << "handled in" << handled << "us, answered and"
                                   << "announced in" << timer.nsecsElapsed() / 1000 << "us";
}

void BackendServer::finish(QPointer<HttpConnection> connection, const HttpRequest& request, Outcome outcome)
{
    outcome.response.addHeader("Access-Control-Allow-Origin", "*");
    _faults.log(QString::fromLatin1(request.method), request.path, decodedQuery(request), outcome.response.status,
                shapingHeaders(request));
    // A realtime-first fault holds the answer: changes go to subscribers at once, and the HTTP
    // answer follows holdMs later.
    if (outcome.holdMs >= 0) {
        broadcast(outcome.changes);
        QTimer::singleShot(outcome.holdMs, this, [connection, response = outcome.response] {
            if (connection)
                connection->respond(response);
        });
        return;
    }
    // Normally the answer goes out first and the changes are broadcast on a later turn of the
    // event loop, so the client sees its own answer before the realtime events.
    if (connection)
        connection->respond(outcome.response);
    if (!outcome.changes.isEmpty())
        QTimer::singleShot(0, this, [this, changes = outcome.changes] { broadcast(changes); });
}

BackendServer::Outcome BackendServer::process(const HttpRequest& request)
{
    Outcome out;
    try {
        const QString& path = request.path;
        // CORS preflight requests are answered without any key check.
        if (request.method == "OPTIONS") {
            out.response.status = 204;
            out.response.headers = {{"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS"},
                                    {"Access-Control-Allow-Headers", "*"}};
            return out;
        }
        // The prefix is stripped: "/rest/v1/messages" gives the table "messages", and
        // "/storage/v1/" leaves the tail after its 12 characters.
        if (path.startsWith(QStringLiteral("/rest/v1/")))
            return rest(request, path.mid(9));
        if (path.startsWith(QStringLiteral("/auth/v1/")))
            return auth(request, path.mid(9));
        if (path.startsWith(QStringLiteral("/storage/v1/")))
            return storage(request, path.mid(12));
        if (path == QLatin1String("/v1/gifs/search") && request.method == "GET") {
            out.response = _gifs.search(request);
            return out;
        }
        if (path.startsWith(QStringLiteral("/v1/gifs/media/")) && path.endsWith(QStringLiteral(".gif"))
            && (request.method == "GET" || request.method == "HEAD")) {
            // Strips the 15-character prefix and the ".gif" suffix, so "/v1/gifs/media/abc.gif"
            // asks for "abc".
            out.response = _gifs.media(path.mid(15).chopped(4));
            return out;
        }
        // A plain request to the websocket path gets 426; only real upgrades reach onUpgrade.
        if (path == QLatin1String("/realtime/v1/websocket")) {
            out.response = HttpResponse::json(426, R"({"message":"Upgrade to a websocket"})");
            return out;
        }
        out.response = notFound();
    } catch (const ApiError& e) {
        // Changes from a failed request are dropped along with the rest of its outcome.
        out = Outcome{};
        out.response = errorResponse(e);
    } catch (const std::exception& e) {
        // The text may name files, tables or SQL: it goes to the log only.
        qCWarning(lcDevServer) << "request failed:" << request.method << request.path << e.what();
        out = Outcome{};
        // The client only ever sees the generic 500 answer.
        out.response = errorResponse(ApiError::rest(500, QStringLiteral("XX000"), QStringLiteral("internal error")));
    }
    return out;
}

BackendServer::Outcome BackendServer::rest(const HttpRequest& request, const QString& table)
{
    // REST requests need one of the installation keys even when a bearer token is sent.
    if (!keyAccepted(request))
        throw ApiError(401, QJsonObject{{"message", "Invalid API key"},
                                        {"hint", "Send the publishable key in the apikey header."}});
    const Caller who = caller(request, QStringLiteral("rest"));
    RestRequest r;
    r.method = QString::fromLatin1(request.method);
    r.table = table;
    // The apikey parameter authenticates the request and is kept out of the filters RestService
    // sees.
    for (const auto& [k, v] : request.query)
        if (k != QLatin1String("apikey"))
            r.query.append({k, v});
    r.body = request.body;
    r.prefer = QString::fromUtf8(request.header("prefer"));
    // The object Accept type asks for a single row instead of an array, and the answer's content
    // type follows it.
    r.wantsObject = request.header("accept").contains("application/vnd.pgrst.object+json");
    RestResult result = _rest.handle(r, who);
    Outcome out;
    out.response.status = result.status;
    out.response.body = result.body;
    if (!result.body.isEmpty())
        out.response.addHeader("Content-Type", r.wantsObject ? "application/vnd.pgrst.object+json; charset=utf-8"
                                                                   : "application/json; charset=utf-8");
    out.changes = result.changes;
    // Only inserts can take a realtime-first hold, and each matching fault is consumed by one
    // request.
    if (r.method == QLatin1String("POST"))
        if (auto hold = _faults.takeRealtimeFirst(table))
            out.holdMs = *hold;
    return out;
}

BackendServer::Outcome BackendServer::auth(const HttpRequest& request, const QString& path)
{
    try {
        // Errors are reshaped here for the client's API version and carry the version header, just
        // like successful answers.
        return authRoute(request, path);
    } catch (const ApiError& e) {
        Outcome out;
        out.response = errorResponse(authErrorFor(request, e));
        out.response.addHeader("X-Supabase-Api-Version", "2024-01-01");
        return out;
    }
}

BackendServer::Outcome BackendServer::authRoute(const HttpRequest& request, const QString& path)
{
    if (!keyAccepted(request))
        throw ApiError(401, QJsonObject{{"message", "Invalid API key"}});
    // The body is parsed only by routes that use it, so logout and user work without one; anything
    // other than a JSON object is refused.
    auto body = [&] {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body);
        if (!doc.isObject())
            throw ApiError::auth(400, QStringLiteral("bad_json"), QStringLiteral("Could not parse request body as JSON"));
        return doc.object();
    };
    auto json = [](const QJsonObject& o) {
        Outcome out;
        out.response = HttpResponse::json(200, QJsonDocument(o).toJson(QJsonDocument::Compact));
        out.response.addHeader("X-Supabase-Api-Version", "2024-01-01");
        return out;
    };
    if (path == QLatin1String("signup") && request.method == "POST")
        return json(_auth.signUp(body()));
    if (path == QLatin1String("token") && request.method == "POST") {
        // The grant type comes from the query string, not from the body.
        const QString grant = request.queryValue(QStringLiteral("grant_type"));
        if (grant == QLatin1String("password"))
            return json(_auth.passwordGrant(body()));
        if (grant == QLatin1String("refresh_token"))
            return json(_auth.refreshGrant(body()));
        throw ApiError::auth(400, QStringLiteral("unsupported_grant_type"), QStringLiteral("unsupported_grant_type"));
    }
    if (path == QLatin1String("logout") && request.method == "POST") {
        // A bad or expired token on these routes is refused in the auth form.
        _auth.logout(caller(request, QStringLiteral("auth")), request.queryValue(QStringLiteral("scope")));
        Outcome out;
        out.response.status = 204;
        return out;
    }
    if (path == QLatin1String("user") && request.method == "GET")
        return json(_auth.user(caller(request, QStringLiteral("auth"))));
    Outcome out;
    out.response = notFound();
    return out;
}

BackendServer::Outcome BackendServer::storage(const HttpRequest& request, const QString& path)
{
    Outcome out;
    // The raw path keeps "%2F" inside a name apart from "/" between folders.
    const QString rawTail = QString::fromUtf8(request.rawPath.mid(QByteArrayLiteral("/storage/v1/").size()));
    auto split = [](const QString& rest, QString* bucket, QString* objectPath) {
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        // No slash, or a slash in the first position (an empty bucket name), is an invalid key.
        if (slash <= 0)
            return false;
        *bucket = QString::fromUtf8(QByteArray::fromPercentEncoding(rest.left(slash).toUtf8()));
        *objectPath = QString::fromUtf8(QByteArray::fromPercentEncoding(rest.mid(slash + 1).toUtf8()));
        return true;
    };
    QString bucket, objectPath;
    // Public downloads need neither key nor token; "object/public/" is 14 characters, "object/" 7.
    if (path.startsWith(QStringLiteral("object/public/")) && (request.method == "GET" || request.method == "HEAD")) {
        if (!split(rawTail.mid(14), &bucket, &objectPath))
            throw ApiError::storage(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key"));
        out.response = _storage.download(request, bucket, objectPath);
        return out;
    }
    if (path.startsWith(QStringLiteral("object/")) && (request.method == "POST" || request.method == "PUT")) {
        if (!keyAccepted(request))
            throw ApiError::storage(401, QStringLiteral("Unauthorized"), QStringLiteral("Invalid API key"));
        if (!split(rawTail.mid(7), &bucket, &objectPath))
            throw ApiError::storage(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key"));
        // Uploads pass the caller on to the storage service, with token failures reported in the
        // storage form.
        out.response = _storage.upload(request, bucket, objectPath, caller(request, QStringLiteral("storage")));
        return out;
    }
    out.response = notFound();
    return out;
}

HttpResponse BackendServer::adminCall(const HttpRequest& request)
{
    const QString key = QString::fromUtf8(bearerOf(request));
    // The admin side accepts the service key only as the bearer token; the apikey header is not
    // consulted.
    if (key != _keys.serviceKey)
        return HttpResponse::json(401, R"({"message":"The admin side needs the service key"})");
    try {
        QJsonValue body;
        if (!request.body.isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
            if (error.error != QJsonParseError::NoError)
                throw ApiError::rest(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
            // Empty bodies arrive as a null value; a top-level array is kept as an array, and
            // everything else is passed on as an object.
            body = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        }
        // The "/admin/v1/" prefix (10 characters) is removed before routing, as
        // AdminService::handle expects.
        const QJsonValue answer = _admin->handle(QString::fromLatin1(request.method), request.path.mid(10), request.query, body);
        const QByteArray out = answer.isArray() ? QJsonDocument(answer.toArray()).toJson(QJsonDocument::Compact)
                                                : QJsonDocument(answer.toObject()).toJson(QJsonDocument::Compact);
        return HttpResponse::json(200, out);
    } catch (const ApiError& e) {
        return errorResponse(e);
    } catch (const std::exception& e) {
        qCWarning(lcDevServer) << "admin call failed:" << request.method << request.path << e.what();
        return errorResponse(ApiError::rest(500, QStringLiteral("XX000"), QStringLiteral("internal error")));
    }
}

} // namespace nelvik::devserver
