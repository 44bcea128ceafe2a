#pragma once
// A real nelvik-devserver for integration tests: started on a free loopback port with a
// temporary database, stopped when the fixture goes away. The admin helpers are synchronous
// (they spin a local event loop), which is fine in tests; they throw nelvik::Error when the
// server answers with an error, so a broken fixture never passes silently.
//
//     nelvik::test::DevServer server;            // starts at once
//     server.installClientSettings();             // the client now points at it
//     const QString alice = server.createUser("alice", "secret1", "Алиса");
//     const QString room = server.createRoom("direct", "", {alice, bob});
//     server.insertMessages(room, alice, 50);     // 50 encrypted texts, one second apart
//     server.failNextRealtimeJoins(1);
//     ... drive the client ...
//     QCOMPARE(server.countRequests("GET", "/rest/v1/messages"), 2);

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace nelvik::test {

class DevServer {
public:
    struct Options {
        // Iterations of the password hash; 1 keeps tests fast.
        int passwordCost = 1;
        // Lifetime of access tokens; a few seconds lets a test see one expire.
        int jwtTtlSeconds = 3600;
        // Request body limit in bytes; 0 keeps the server's default.
        qint64 maxBodyBytes = 0;
        // Demo users, a direct room and a group with messages (as for the local run).
        bool seedDemo = false;
        // Start in the constructor; otherwise call start().
        bool startNow = true;
        // Passed to the server as they are.
        QStringList extraArguments;
    };

    struct LoggedRequest {
        QString method;   // "GET", "POST", ... or "WS" for a websocket upgrade
        QString path;     // e.g. "/rest/v1/messages"
        QString query;    // the raw query text, percent-decoded
        int status = 0;   // the HTTP status sent (101 for a websocket)
        // Headers that shape the request (accept, accept-profile, content-profile,
        // content-type, prefer, x-upsert), lower-case names, when sent.
        QJsonObject headers;
    };

    // A fault applied to the next `count` requests whose method matches (`"*"` = any) and whose
    // path starts with `pathPrefix` (e.g. "/rest/v1/messages", "/storage/v1/object/chat_files").
    // The server waits `delayMs`, then answers with `status` and a hosted-style JSON error
    // carrying `message`; status 0 means: after the delay, handle the request normally.
    struct RequestFault {
        QString method = QStringLiteral("*");
        QString pathPrefix;
        int status = 500;
        int delayMs = 0;
        int count = 1;
        QString message = QStringLiteral("Injected fault");
        // With status 0: the answer's head and only this many body bytes are sent, then the
        // connection drops (or, with `hang`, stays open and silent). -1: the whole answer.
        qint64 cutAfterBytes = -1;
        bool hang = false;
    };

    DevServer();
    explicit DevServer(const Options& options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Starts the process and waits for its listening line (throws on failure). After stop(),
    // start() again reuses the same database and port, so a client sees the same backend return.
    void start();
    void stop();
    bool isRunning() const;
    // The server process's id while it runs (0 otherwise), for benchmarks that watch its memory.
    qint64 processId() const;

    // http://127.0.0.1:PORT, the backend base URL (REST, auth, realtime, storage, GIFs).
    QUrl baseUrl() const;
    int port() const;
    QString publishableKey() const;
    QString serviceKey() const;
    QString cipherKey() const;        // 44 base64 characters, 32 bytes
    QString mailDomain() const;
    QString gifApiKey() const;
    QString gifHost() const;          // an origin, http://127.0.0.1:PORT
    QString defaultGifUrl() const;
    QString legacyBaseUrl() const;
    QString databasePath() const;
    // The full client config as the server wrote it (INI keys of the installation settings).
    QString clientConfigPath() const;

    // Writes the client's INI config (same keys as the server's own one) to `path`.
    void writeClientConfig(const QString& path) const;
    // Makes the process-wide InstallationSettings point at this server.
    void installClientSettings() const;

    // --- Admin helpers (behind the service key; bypass the access rules) ---

    // Makes an auth account (when `email` is empty: tag + "@" + mailDomain()) and its `users`
    // row with `password_hash` = lowercase hex SHA-256 of the trimmed password. `extraColumns`
    // override or add `users` columns (status, role, avatar_url, phone, bio, ...).
    // Returns the users id.
    QString createUser(const QString& tag, const QString& password, const QString& name,
                       const QString& email = {}, const QJsonObject& extraColumns = {});
    // Makes a `users` row without an auth account (for example without an e-mail).
    QString createUserRowOnly(const QJsonObject& columns);
    // Returns the room id. `type` is "direct" or "group".
    QString createRoom(const QString& type, const QString& name, const QStringList& participantIds,
                       const QJsonObject& extraColumns = {});
    void addParticipant(const QString& roomId, const QString& userId);
    // `count` text messages "<textPrefix><n>" (n = 1..count) encrypted with the cipher key,
    // created one second apart and ending now; sender columns copied from the author.
    // Returns the ids, oldest first.
    QStringList insertMessages(const QString& roomId, const QString& authorId, int count,
                               const QString& textPrefix = QStringLiteral("Сообщение "));
    // Rows as given (any `messages` columns; room_id/profile_id filled in when missing; the
    // author's sender columns copied when missing). A row's "text" is stored encrypted as
    // encrypted_content ("text/plain"). Returns the ids in the given order.
    QStringList insertMessages(const QString& roomId, const QString& authorId, const QJsonArray& rows);
    // Any rows into any table, as given; returns the inserted rows.
    QJsonArray insertRows(const QString& table, const QJsonArray& rows);
    // Reads rows with the REST query grammar (e.g. {"id", "eq.X"}, {"select", "*"}),
    // without the access rules; `password_hash` is included here.
    QJsonArray selectRows(const QString& table, const QUrlQuery& query = {});
    // Stores an object (bypassing the access rules) and returns its public download URL.
    QUrl putObject(const QString& bucket, const QString& path, const QByteArray& data,
                   const QString& contentType = QStringLiteral("application/octet-stream"));
    // Encrypts a text with the installation's cipher key (the stored payload form).
    QString encryptText(const QString& plain) const;

    // A session for an account: the auth server's JSON (access_token, refresh_token, user, ...).
    QJsonObject signIn(const QString& email, const QString& password);
    // An access token for the account that is already expired (for refresh paths).
    QString expiredAccessToken(const QString& email);

    // --- Request log ---
    QList<LoggedRequest> requestLog() const;
    // Requests whose method matches ("*" = any) and whose path starts with pathPrefix.
    int countRequests(const QString& method, const QString& pathPrefix) const;
    void clearRequestLog();

    // --- Fault injection ---
    // The next n phx_join messages get a phx_reply with status "error" (a channel error).
    void failNextRealtimeJoins(int n, const QString& reason = QStringLiteral("Injected join failure"));
    // The next n phx_join messages are never answered (the client's join times out).
    void timeOutNextRealtimeJoins(int n);
    // Closes every open websocket abruptly (no close frame).
    void dropWebSockets();
    // Number of websockets open right now.
    int openWebSocketCount();
    // The channel topics ("realtime:" + name) joined right now, sorted.
    QStringList joinedTopics();
    void injectRequestFault(const RequestFault& fault);
    void failRequests(const QString& method, const QString& pathPrefix, int status, int count = 1);
    void delayRequests(const QString& method, const QString& pathPrefix, int delayMs, int count = 1);
    // The next `count` answers under `pathPrefix` break off after `bodyBytes` of their body.
    void cutResponses(const QString& pathPrefix, qint64 bodyBytes, bool hang = false, int count = 1);
    // For the next `count` inserts into `table` through REST, the realtime INSERT events go out
    // first and the REST answer follows `holdMs` later.
    void deliverRealtimeBeforeResponse(const QString& table = QStringLiteral("messages"), int count = 1,
                                       int holdMs = 300);
    // Removes every pending fault.
    void clearFaults();

    // Raw admin call: method, path under the base URL (e.g. "/admin/v1/requests"), JSON body.
    // Returns the parsed answer; throws nelvik::Error on a status >= 400.
    QJsonValue admin(const QString& method, const QString& path, const QJsonValue& body = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace nelvik::test
