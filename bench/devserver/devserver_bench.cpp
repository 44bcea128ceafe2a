// Two ratios, each measured in one run against one server over loopback:
//   1. the message page query (20 rows with the author embedded, from a room of 10,000
//      messages) against a trivial GET;
//   2. insert-to-delivery on 50 subscribed channels against a websocket round trip.
// Prints the medians and the ratios.

#include "devserver_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>

using nelvik::test::DevServer;

namespace {

constexpr int kRounds = 300;
constexpr int kChannels = 50;
constexpr int kSockets = 10;

double median(QList<qint64> nanos)
{
    std::sort(nanos.begin(), nanos.end());
    return nanos.at(nanos.size() / 2) / 1000.0; // microseconds
}

bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

qint64 timedGet(QNetworkAccessManager& nam, const QNetworkRequest& request)
{
    QElapsedTimer t;
    t.start();
    QNetworkReply* reply = nam.get(request);
    waitUntil([reply] { return reply->isFinished(); });
    const qint64 ns = t.nsecsElapsed();
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        qFatal("request failed: %s", reply->readAll().constData());
    reply->readAll();
    reply->deleteLater();
    return ns;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DevServer::Options options;
    DevServer server(options);
    const QString author = server.createUser("bench_author", "secret1", "Bench");
    const QString room = server.createRoom("group", "Bench", {author});
    for (int i = 0; i < 10; ++i)
        server.insertMessages(room, author, 1000);

    QNetworkAccessManager nam;
    auto request = [&](const QString& pathAndQuery) {
        QNetworkRequest r(QUrl(server.baseUrl().toString() + pathAndQuery));
        r.setRawHeader("apikey", server.publishableKey().toUtf8());
        return r;
    };
    const QNetworkRequest page = request("/rest/v1/messages?select=*,profiles:profile_id(id,name,tag,avatar_url)&room_id=eq."
                                         + room + "&order=created_at.desc&limit=20");
    const QNetworkRequest trivial = request("/rest/v1/rooms?select=id&limit=1");
    QList<qint64> pageTimes, trivialTimes;
    for (int i = 0; i < 20; ++i) {
        timedGet(nam, page);
        timedGet(nam, trivial);
    }
    // Interleaved, so both see the same machine load.
    for (int i = 0; i < kRounds; ++i) {
        pageTimes << timedGet(nam, page);
        trivialTimes << timedGet(nam, trivial);
    }

    // Realtime: 50 channels on 10 sockets, each bound to the room's inserts.
    QList<QWebSocket*> sockets;
    int delivered = 0;
    QHash<QWebSocket*, int> heartbeatReplies;
    QUrl wsUrl = server.baseUrl();
    wsUrl.setScheme("ws");
    wsUrl.setPath("/realtime/v1/websocket");
    wsUrl.setQuery("apikey=" + server.publishableKey() + "&vsn=1.0.0");
    int joined = 0;
    for (int s = 0; s < kSockets; ++s) {
        auto* socket = new QWebSocket;
        QObject::connect(socket, &QWebSocket::textMessageReceived, [&, socket](const QString& text) {
            // Events are counted without parsing them: the client's own JSON work is not the server's.
            if (text.startsWith(QLatin1String("{\"event\":\"postgres_changes\""))) {
                ++delivered;
                return;
            }
            const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString event = m.value("event").toString();
            if (event == "postgres_changes")
                ++delivered;
            else if (event == "phx_reply" && m.value("topic").toString() == "phoenix")
                ++heartbeatReplies[socket];
            else if (event == "phx_reply")
                ++joined;
        });
        socket->open(wsUrl);
        sockets << socket;
    }
    if (!waitUntil([&] { return std::all_of(sockets.begin(), sockets.end(), [](QWebSocket* s) {
            return s->state() == QAbstractSocket::ConnectedState; }); }))
        qFatal("websockets did not open");
    for (int c = 0; c < kChannels; ++c) {
        const QJsonObject binding{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}, {"filter", "room_id=eq." + room}};
        const QJsonObject join{{"topic", QString("realtime:bench_%1").arg(c)}, {"event", "phx_join"},
                               {"ref", QString::number(c)}, {"join_ref", QString::number(c)},
                               {"payload", QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray{binding}}}}}}};
        sockets.at(c % kSockets)->sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
    }
    if (!waitUntil([&] { return joined == kChannels; }))
        qFatal("channels did not join");

    const QString token = server.signIn("bench_author@" + server.mailDomain(), "secret1").value("access_token").toString();
    // The inserts go over one kept-alive socket in single writes, so the client's own
    // buffering does not stand in the measurement.
    const QByteArray body = QJsonDocument(QJsonObject{{"room_id", room}, {"profile_id", author}, {"encrypted_content", "bench"}})
                                .toJson(QJsonDocument::Compact);
    const QByteArray insertRequest = "POST /rest/v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: "
                                     + server.publishableKey().toUtf8() + "\r\nAuthorization: Bearer " + token.toUtf8()
                                     + "\r\nContent-Type: application/json\r\nContent-Length: "
                                     + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QTcpSocket rest;
    rest.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    rest.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
    if (!rest.waitForConnected(5000))
        qFatal("cannot connect");
    QByteArray restIn;
    QObject::connect(&rest, &QTcpSocket::readyRead, [&] { restIn += rest.readAll(); });
    const QByteArray heartbeat = R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"hb"})";
    QList<qint64> deliveryTimes, roundTrips, answerTimes;
    for (int i = 0; i < kRounds / 3 + 10; ++i) {
        delivered = 0;
        QElapsedTimer t;
        t.start();
        restIn.clear();
        rest.write(insertRequest);
        if (!waitUntil([&] { return delivered == kChannels; }))
            qFatal("events were not delivered");
        const qint64 delivery = t.nsecsElapsed();
        waitUntil([&] { return restIn.contains("\r\n\r\n"); });
        const qint64 answer = t.nsecsElapsed();
        if (!restIn.startsWith("HTTP/1.1 201"))
            qFatal("insert failed: %s", restIn.constData());

        QWebSocket* socket = sockets.at(i % kSockets);
        const int before = heartbeatReplies.value(socket);
        t.restart();
        socket->sendTextMessage(QString::fromUtf8(heartbeat));
        waitUntil([&] { return heartbeatReplies.value(socket) > before; });
        const qint64 roundTrip = t.nsecsElapsed();
        if (i >= 10) {
            deliveryTimes << delivery;
            answerTimes << answer;
            roundTrips << roundTrip;
        }
    }

    const double pageUs = median(pageTimes), trivialUs = median(trivialTimes);
    const double deliveryUs = median(deliveryTimes), roundTripUs = median(roundTrips);
    std::printf("page query (20 rows + profiles embed, room of 10000): median %.1f us\n", pageUs);
    std::printf("trivial GET:                                          median %.1f us\n", trivialUs);
    std::printf("ratio page/trivial: %.2f (goal <= 3)\n", pageUs / trivialUs);
    std::printf("insert to delivery on %d channels:                    median %.1f us\n", kChannels, deliveryUs);
    std::printf("insert answered (REST, same rounds):                  median %.1f us\n", median(answerTimes));
    std::printf("websocket round trip (heartbeat):                     median %.1f us\n", roundTripUs);
    std::printf("ratio delivery/round trip: %.2f (goal <= 3)\n", deliveryUs / roundTripUs);
    std::fflush(stdout);
    qDeleteAll(sockets);
    return 0;
}
