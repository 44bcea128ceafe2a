// Two families of figures, each measured in one run against one server over loopback, in
// alternating rounds so that the machine's load falls on every side alike:
//   1. the app's own page query (its exact URL: newest first with nulls last, 20 rows, the
//      author embedded), first page and a deep cursor, in a room of 1,000 messages and in one
//      of 100,000, against a trivial GET;
//   2. insert-to-delivery on 50 subscribed channels against a websocket round trip.
// Prints the medians, the ratios, each goal and whether it is MET.

#include "devserver_fixture.h"
#include "models/backend_schema.h"
#include "nelvik/backend/backend_client.h"

#include <QCoreApplication>
#include <QDateTime>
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

// Each page and the trivial GET get 300 timed samples; the realtime loop runs kRounds / 3 + 10 =
// 110 rounds and keeps the last 100.
constexpr int kRounds = 300;
constexpr int kSmallRoom = 1'000;
constexpr int kLargeRoom = 100'000;
constexpr int kChannels = 50;
constexpr int kSockets = 10;

// The list is taken by value, so sorting leaves the caller's list as it was. For an even count the
// upper middle is taken: with 300 samples, index 150, the 151st smallest. Nanoseconds come back as
// microseconds. The list must not be empty.
double median(QList<qint64> nanos)
{
    std::sort(nanos.begin(), nanos.end());
    return nanos.at(nanos.size() / 2) / 1000.0; // microseconds
}

// Everything runs on this one thread, so replies and socket messages advance only inside this
// loop. It runs the event loop in slices of up to 5 ms and returns false once more than ms
// milliseconds have passed without done() holding.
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

qint64 timedGet(QNetworkAccessManager& nam, const QNetworkRequest& request, QByteArray* body = nullptr)
{
    QElapsedTimer t;
    t.start();
    QNetworkReply* reply = nam.get(request);
    waitUntil([reply] { return reply->isFinished(); });
    // The clock stops only once the whole reply has finished, so each time covers the full body.
    const qint64 ns = t.nsecsElapsed();
    // Any status other than 200 ends the whole run, with the reply body as the message.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        qFatal("request failed: %s", reply->readAll().constData());
    const QByteArray data = reply->readAll();
    if (body)
        *body = data;
    // The reply is freed on a later pass of the event loop, inside some later waitUntil.
    reply->deleteLater();
    return ns;
}

void verdict(const char* what, double value, double goal)
{
    // A value equal to the goal counts as MET: a ratio of exactly 1.5 against 1.5 is MET.
    std::printf("%-44s %6.2f  goal <= %.1f  %s\n", what, value, goal, value <= goal ? "MET" : "MISSED");
}

// The query string the chat service sends for a page, built by the client library itself.
QString pageQuery(nelvik::backend::BackendClient& client, const QString& room, const QString& before)
{
    namespace msg = nelvik::app::schema::messages;
    auto query = client.from(msg::kTable).select(msg::kSelectWithProfile).eq(msg::kRoomId, room);
    // An empty cursor gives the first page; otherwise only rows strictly older than the cursor are
    // asked for.
    if (!before.isEmpty())
        query = query.lt(msg::kCreatedAt, before);
    // The result is the query string that follows "?" in the request URL.
    return query.order(msg::kCreatedAt, {.ascending = false, .nullsFirst = false}).limit(20).encodedQuery();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DevServer::Options options;
    DevServer server(options);
    const QString author = server.createUser("bench_author", "secret1", "Bench");
    const QString small = server.createRoom("group", "Small", {author});
    const QString large = server.createRoom("group", "Large", {author});
    server.insertMessages(small, author, kSmallRoom);
    // 100,000 / 10,000 = 10 batches of 10,000 rows.
    for (int i = 0; i < kLargeRoom / 10'000; ++i)
        server.insertMessages(large, author, 10'000);

    // Rooms are read as one of their people, as the app reads them.
    const QString token = server.signIn("bench_author@" + server.mailDomain(), "secret1").value("access_token").toString();
    QNetworkAccessManager nam;
    // Every request carries both the publishable key and the signed-in user's bearer token.
    auto request = [&](const QString& pathAndQuery) {
        QNetworkRequest r(QUrl(server.baseUrl().toString() + pathAndQuery));
        r.setRawHeader("apikey", server.publishableKey().toUtf8());
        r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        return r;
    };
    nelvik::backend::BackendClient client(server.baseUrl(), server.publishableKey());
    // The cursor halfway back through each room, as the app sends the oldest time it shows.
    auto cursorAt = [&](const QString& room, int depth) {
        QByteArray body;
        // This lookup is timed, but its time is thrown away.
        timedGet(nam, request("/rest/v1/messages?select=created_at&room_id=eq." + room
                              + "&order=created_at.desc.nullslast&offset=" + QString::number(depth) + "&limit=1"),
                 &body);
        const QString at = QJsonDocument::fromJson(body).array().first().toObject().value("created_at").toString();
        // In the form the app writes times: local, to the millisecond.
        return QDateTime::fromString(at, Qt::ISODateWithMs).toString("yyyy-MM-ddTHH:mm:ss.zzz");
    };
    struct Page {
        const char* name;
        QNetworkRequest request;
        QList<qint64> times;
    };
    // Every URL, including both cursor lookups, is built once here, before any timing.
    Page pages[] = {
        {"first page, 1k room", request("/rest/v1/messages?" + pageQuery(client, small, {})), {}},
        {"first page, 100k room", request("/rest/v1/messages?" + pageQuery(client, large, {})), {}},
        {"deep page, 1k room", request("/rest/v1/messages?" + pageQuery(client, small, cursorAt(small, kSmallRoom / 2))), {}},
        {"deep page, 100k room", request("/rest/v1/messages?" + pageQuery(client, large, cursorAt(large, kLargeRoom / 2))), {}},
    };
    for (Page& p : pages) {
        QByteArray body;
        timedGet(nam, p.request, &body);
        const QJsonArray rows = QJsonDocument::fromJson(body).array();
        // The first row's "profiles" must be an object, which shows the author was embedded and
        // not left as a bare id.
        if (rows.size() != 20 || !rows.first().toObject().value("profiles").isObject())
            qFatal("%s: not a page of 20 rows with their authors", p.name);
    }
    // Prints the deep 100k-room URL.
    std::printf("page URL: %s\n", qPrintable(pages[3].request.url().toString(QUrl::FullyEncoded)));
    const QNetworkRequest trivial = request("/rest/v1/rooms?select=id&limit=1");
    QList<qint64> trivialTimes;
    // Twenty untimed passes over all five requests warm both the server and the connection.
    for (int i = 0; i < 20; ++i) {
        for (Page& p : pages)
            timedGet(nam, p.request);
        timedGet(nam, trivial);
    }
    // Alternating, so every request sees the same machine load.
    for (int i = 0; i < kRounds; ++i) {
        // Within each round the trivial GET goes first, then the four pages in array order.
        trivialTimes << timedGet(nam, trivial);
        for (Page& p : pages)
            p.times << timedGet(nam, p.request);
    }

    // Realtime: 50 channels on 10 sockets, each bound to the room's inserts.
    QList<QWebSocket*> sockets;
    // Shared with every socket's handler and reset before each insert; a round ends when it
    // reaches 50.
    int delivered = 0;
    QHash<QWebSocket*, int> heartbeatReplies;
    QUrl wsUrl = server.baseUrl();
    wsUrl.setScheme("ws");
    wsUrl.setPath("/realtime/v1/websocket");
    wsUrl.setQuery("apikey=" + server.publishableKey() + "&vsn=1.0.0");
    int joined = 0;
    for (int s = 0; s < kSockets; ++s) {
        auto* socket = new QWebSocket;
        // The lambda captures main's locals by reference; they outlive every socket. A phx_reply
        // on topic "phoenix" is a heartbeat answer and is credited to this socket. Any other
        // phx_reply counts as a channel join.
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
    // All 10 sockets must reach the connected state within the default 10 s, or the run stops.
    if (!waitUntil([&] { return std::all_of(sockets.begin(), sockets.end(), [](QWebSocket* s) {
            return s->state() == QAbstractSocket::ConnectedState; }); }))
        qFatal("websockets did not open");
    // Channel c joins topic realtime:bench_c with ref c, on socket c % 10, so each socket carries
    // five channels. Each channel is bound to inserts on public.messages in the small room only.
    for (int c = 0; c < kChannels; ++c) {
        const QJsonObject binding{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}, {"filter", "room_id=eq." + small}};
        const QJsonObject join{{"topic", QString("realtime:bench_%1").arg(c)}, {"event", "phx_join"},
                               {"ref", QString::number(c)}, {"join_ref", QString::number(c)},
                               {"payload", QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray{binding}}}},
                                                       {"access_token", token}}}};
        sockets.at(c % kSockets)->sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
    }
    // No heartbeat has been sent yet, so every phx_reply seen so far is a join reply.
    if (!waitUntil([&] { return joined == kChannels; }))
        qFatal("channels did not join");

    // The inserts go over one kept-alive socket in single writes, so the client's own
    // buffering does not stand in the measurement.
    const QByteArray body = QJsonDocument(QJsonObject{{"room_id", small}, {"profile_id", author}, {"encrypted_content", "bench"}})
                                .toJson(QJsonDocument::Compact);
    // The request bytes are built once and written unchanged in every round. Content-Length is
    // taken from the body's own size.
    const QByteArray insertRequest = "POST /rest/v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: "
                                     + server.publishableKey().toUtf8() + "\r\nAuthorization: Bearer " + token.toUtf8()
                                     + "\r\nContent-Type: application/json\r\nContent-Length: "
                                     + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QTcpSocket rest;
    // Disables Nagle's algorithm, so each write leaves at once instead of waiting to be merged.
    rest.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    rest.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
    if (!rest.waitForConnected(5000))
        qFatal("cannot connect");
    QByteArray restIn;
    // Replies accumulate here; the buffer is cleared before each insert is written.
    QObject::connect(&rest, &QTcpSocket::readyRead, [&] { restIn += rest.readAll(); });
    const QByteArray heartbeat = R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"hb"})";
    QList<qint64> deliveryTimes, roundTrips, answerTimes;
    for (int i = 0; i < kRounds / 3 + 10; ++i) {
        delivered = 0;
        QElapsedTimer t;
        t.start();
        restIn.clear();
        rest.write(insertRequest);
        // Delivery time runs from the write until all 50 channels have received their event.
        if (!waitUntil([&] { return delivered == kChannels; }))
            qFatal("events were not delivered");
        const qint64 delivery = t.nsecsElapsed();
        waitUntil([&] { return restIn.contains("\r\n\r\n"); });
        // This is read only after delivery is complete. If the HTTP answer came first, it roughly
        // equals the delivery time, so it measures the later of the two.
        const qint64 answer = t.nsecsElapsed();
        // Only the status line is checked; the reply body is not parsed.
        if (!restIn.startsWith("HTTP/1.1 201"))
            qFatal("insert failed: %s", restIn.constData());

        // Heartbeats rotate over the sockets, one socket per round.
        QWebSocket* socket = sockets.at(i % kSockets);
        // The socket's reply count before the send; the round trip ends when that count rises.
        const int before = heartbeatReplies.value(socket);
        t.restart();
        socket->sendTextMessage(QString::fromUtf8(heartbeat));
        waitUntil([&] { return heartbeatReplies.value(socket) > before; });
        const qint64 roundTrip = t.nsecsElapsed();
        // The first 10 rounds are warm-up and are dropped.
        if (i >= 10) {
            deliveryTimes << delivery;
            answerTimes << answer;
            roundTrips << roundTrip;
        }
    }

    const double trivialUs = median(trivialTimes);
    std::printf("trivial GET:                                  median %8.1f us\n", trivialUs);
    for (Page& p : pages)
        std::printf("%-44s median %8.1f us\n", p.name, median(p.times));
    const double first1k = median(pages[0].times), first100k = median(pages[1].times);
    const double deep1k = median(pages[2].times), deep100k = median(pages[3].times);
    // Both page ratios compare the 100k room with the 1k room; the goal is at most 1.5.
    verdict("first page, 100k room / 1k room", first100k / first1k, 1.5);
    verdict("deep page, 100k room / 1k room", deep100k / deep1k, 1.5);
    // Against the trivial GET the goal is looser: at most 3.
    verdict("first page, 100k room / trivial GET", first100k / trivialUs, 3);
    verdict("deep page, 100k room / trivial GET", deep100k / trivialUs, 3);

    const double deliveryUs = median(deliveryTimes), roundTripUs = median(roundTrips);
    std::printf("insert to delivery on %d channels:            median %8.1f us\n", kChannels, deliveryUs);
    std::printf("insert answered (REST, same rounds):          median %8.1f us\n", median(answerTimes));
    std::printf("websocket round trip (heartbeat):             median %8.1f us\n", roundTripUs);
    // Insert-to-delivery may take at most three websocket round trips.
    verdict("delivery / round trip", deliveryUs / roundTripUs, 3);
    std::fflush(stdout);
    // The sockets were allocated with new and are deleted here.
    qDeleteAll(sockets);
    return 0;
}
