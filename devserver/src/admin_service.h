#pragma once
// Admin operations behind the service key: users with their auth account, rooms,
// participants, bulk messages, raw rows, the request log and the faults. The same calls
// serve /admin/v1/... over HTTP, the command line and the demo seeding.

#include "row_change.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

namespace nelvik::devserver {

class AuthService;
class Database;
class FaultInjector;
class MessageCipher;
class RealtimeHub;
class RestService;
struct InstallationKeys;

class AdminService {
public:
    using Broadcast = std::function<void(const QList<RowChange>&)>;

    AdminService(Database& db, RestService& rest, AuthService& auth, MessageCipher& cipher,
                 const InstallationKeys& keys, Broadcast broadcast);
    // Optional parts of a running server.
    void attach(RealtimeHub* realtime, FaultInjector* faults);

    QJsonObject createUser(const QJsonObject& body);
    QJsonObject createRoom(const QJsonObject& body);
    QJsonObject addParticipant(const QJsonObject& body);
    QJsonObject insertMessages(const QJsonObject& body);
    QJsonArray insertRows(const QString& table, const QJsonValue& body);

    // Routes "/admin/v1/<rest>" (without the prefix); throws ApiError.
    QJsonValue handle(const QString& method, const QString& path, const QList<QPair<QString, QString>>& query,
                      const QJsonValue& body);

    static QString passwordDigest(const QString& password);

private:
    QString uniqueInviteCode();

    Database& _db;
    RestService& _rest;
    AuthService& _auth;
    MessageCipher& _cipher;
    const InstallationKeys& _keys;
    Broadcast _broadcast;
    RealtimeHub* _realtime = nullptr;
    FaultInjector* _faults = nullptr;
};

} // namespace nelvik::devserver
