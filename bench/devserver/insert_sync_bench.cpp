// What a durable acknowledgement costs: the app's message insert against two servers in this
// process, one on a database whose journal is synced at every commit (as the server runs
// it) and one synced only at checkpoints (as it ran before). Rounds alternate between the two,
// so both see the same disk and load. Prints the medians and the cost of the sync.

#include "backend_server.h"
#include "database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace nelvik::devserver;

namespace {

constexpr int kRounds = 300;
constexpr int kWarmUp = 20;
// The sync at every commit may cost this much per insert before it stands in a user's way.
constexpr double kGoalMs = 20.0;

double medianMs(QList<qint64> nanos)
{
    std::sort(nanos.begin(), nanos.end());
    return nanos.at(nanos.size() / 2) / 1e6;
}

// One server with its user, room and session, and a kept-alive connection that inserts.
struct Side {
    Side(const QString& path, bool syncEveryCommit)
        : db(path)
    {
        if (!syncEveryCommit)
            db.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        BackendServer::Options options;
        options.passwordCost = 1;
        server = std::make_unique<BackendServer>(db, options);
        if (!server->listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen");
        const QJsonObject user = server->admin().createUser(QJsonObject{{"tag", "bench"}, {"password", "secret1"}, {"name", "Bench"}});
        userId = user.value("id").toString();
        roomId = server->admin()
                     .createRoom(QJsonObject{{"type", "group"}, {"name", "Bench"}, {"participants", QJsonArray{userId}}})
                     .value("id")
                     .toString();
        token = server->admin()
                    .handle("POST", "sign-in", {}, QJsonObject{{"email", user.value("email")}, {"password", "secret1"}})
                    .toObject()
                    .value("access_token")
                    .toString();
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket.connectToHost(QHostAddress::LocalHost, server->port());
    }

    // The app's send: a row with the sender's copies and the encrypted text, the id back.
    qint64 insertOnce(int n)
    {
        const QByteArray body = QJsonDocument(QJsonObject{{"room_id", roomId},
                                                          {"profile_id", userId},
                                                          {"sender_name", "Bench"},
                                                          {"sender_tag", "bench"},
                                                          {"sender_avatar", QJsonValue::Null},
                                                          {"created_at", QStringLiteral("2026-01-01T10:00:%1").arg(n % 60, 2, 10, QLatin1Char('0'))},
                                                          {"encrypted_content", "bWVzc2FnZSBiZW5jaA=="},
                                                          {"encrypted_content_type", "text/plain"}})
                                    .toJson(QJsonDocument::Compact);
        const QByteArray request = "POST /rest/v1/messages?select=id HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: "
                                   + server->keys().publishableKey.toUtf8() + "\r\nAuthorization: Bearer " + token.toUtf8()
                                   + "\r\nPrefer: return=representation\r\nAccept: application/vnd.pgrst.object+json"
                                     "\r\nContent-Type: application/json\r\nContent-Length: "
                                   + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QElapsedTimer t;
        t.start();
        socket.write(request);
        QByteArray in;
        while (!in.contains("\r\n\r\n") || !in.contains("}")) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            in += socket.readAll();
            if (t.elapsed() > 10000)
                qFatal("no answer to the insert");
        }
        if (!in.startsWith("HTTP/1.1 201"))
            qFatal("insert failed: %s", in.constData());
        return t.nsecsElapsed();
    }

    Database db;
    std::unique_ptr<BackendServer> server;
    QTcpSocket socket;
    QString userId, roomId, token;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Beside the build, on the disk the server would use (a temporary directory may be in memory).
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/insert_sync_XXXXXX"));
    Side full(dir.filePath("full.sqlite"), true);
    Side normal(dir.filePath("normal.sqlite"), false);
    while (full.socket.state() != QAbstractSocket::ConnectedState || normal.socket.state() != QAbstractSocket::ConnectedState)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QList<qint64> fullTimes, normalTimes;
    for (int i = 0; i < kRounds + kWarmUp; ++i) {
        const qint64 f = full.insertOnce(i);
        const qint64 n = normal.insertOnce(i);
        if (i >= kWarmUp) {
            fullTimes << f;
            normalTimes << n;
        }
    }
    const double fullMs = medianMs(fullTimes), normalMs = medianMs(normalTimes);
    std::printf("message insert answered, journal synced at checkpoints (synchronous=NORMAL): median %.3f ms\n", normalMs);
    std::printf("message insert answered, journal synced at every commit (synchronous=FULL): median %.3f ms\n", fullMs);
    std::printf("cost of the sync: %.3f ms per insert (goal <= %.0f ms): %s\n", fullMs - normalMs, kGoalMs,
                fullMs - normalMs <= kGoalMs ? "MET" : "MISSED");
    return 0;
}
