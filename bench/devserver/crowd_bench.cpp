// The dev server in a crowd on loopback, with its default caps (512 connections, of which
// websockets may take three quarters, 384):
// 1. 1,000 websocket upgrades sent at once, while one client asks the app's page query again
//    and again on a connection of its own. Goals: no more websockets than the cap, and the
//    page query's p99 under 100 ms meanwhile.
// 2. 400 REST clients, each asking one request after another on its keep-alive connection
//    for a few seconds (a client answered 503 comes back on a new connection), alone and
//    beside 392 open websockets. Goal: no request cut off (every one answered, 200 or 503).
// Prints one line per goal with MET or MISSED.

#include "devserver_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using nelvik::test::DevServer;

namespace {

constexpr int kSockets = 1000;
constexpr int kWebSocketCap = 512 * 3 / 4;
constexpr int kP99GoalMs = 100;
constexpr int kRestClients = 400;
constexpr int kBesideSockets = 392;
constexpr int kRestWindowMs = 4000;

void spin(int ms, const std::function<bool()>& done = [] { return false; })
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QByteArray upgradeRequest(const DevServer& server)
{
    return "GET /realtime/v1/websocket?apikey=" + server.publishableKey().toUtf8()
           + "&vsn=1.0.0 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// Raw upgrades, all written before any answer is read; gives the statuses (0: none came).
struct Upgrades {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<int> status;
    void open(const DevServer& server, int count)
    {
        const QByteArray request = upgradeRequest(server);
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, quint16(server.port()));
        }
        spin(20000, [&] {
            return std::all_of(sockets.begin(), sockets.end(),
                               [](const auto& s) { return s->state() != QAbstractSocket::ConnectingState
                                                          && s->state() != QAbstractSocket::HostLookupState; });
        });
        for (const auto& s : sockets)
            s->write(request);
        status.assign(sockets.size(), 0);
    }
    bool settled()
    {
        bool all = true;
        for (size_t i = 0; i < sockets.size(); ++i) {
            if (status[i] == 0) {
                const QByteArray head = sockets[i]->peek(64);
                if (head.startsWith("HTTP/1.1 "))
                    status[i] = head.mid(9, 3).toInt();
                else if (sockets[i]->state() == QAbstractSocket::UnconnectedState)
                    status[i] = -1;
            }
            all = all && status[i] != 0;
        }
        return all;
    }
    int count(int wanted) const { return int(std::count(status.begin(), status.end(), wanted)); }
};

// One REST client: a request, its answer, the next; a 503 (which closes) brings a new connection.
class RestClient {
public:
    RestClient(quint16 port, QByteArray request) : _port(port), _request(std::move(request)) { connectAgain(); }
    int served = 0, refused = 0, cut = 0, other = 0;
    void stop() { _stopped = true; }
    bool idle() const { return !_outstanding; }

private:
    void connectAgain()
    {
        _socket = std::make_unique<QTcpSocket>();
        QTcpSocket* s = _socket.get();
        QObject::connect(s, &QTcpSocket::connected, s, [this] { ask(); });
        QObject::connect(s, &QTcpSocket::readyRead, s, [this] { read(); });
        QObject::connect(s, &QTcpSocket::disconnected, s, [this] { ended(); });
        QObject::connect(s, &QTcpSocket::errorOccurred, s, [this](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError || _outstanding)
                ended();
        });
        s->connectToHost(QHostAddress::LocalHost, _port);
    }
    void ask()
    {
        if (_stopped)
            return;
        _in.clear();
        _outstanding = true;
        _socket->write(_request);
    }
    void read()
    {
        _in += _socket->readAll();
        const qsizetype end = _in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const qsizetype lengthAt = _in.toLower().indexOf("content-length:");
        const qint64 length = lengthAt < 0 ? 0 : _in.mid(lengthAt + 15, _in.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toLongLong();
        if (_in.size() < end + 4 + length)
            return;
        const int status = _in.mid(9, 3).toInt();
        _outstanding = false;
        (status == 200 ? served : status == 503 ? refused : other) += 1;
        if (status == 503) {
            _socket->disconnectFromHost();
            return;
        }
        ask();
    }
    void ended()
    {
        if (_outstanding)
            ++cut;
        _outstanding = false;
        if (!_socket)
            return;
        _socket->disconnect();
        _socket.release()->deleteLater();
        if (!_stopped)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { connectAgain(); }, Qt::QueuedConnection);
    }

    quint16 _port;
    QByteArray _request;
    std::unique_ptr<QTcpSocket> _socket;
    QByteArray _in;
    bool _outstanding = false;
    bool _stopped = false;
};

void restCrowd(const char* name, DevServer& server)
{
    const QByteArray request = "GET /rest/v1/users?select=id&limit=1 HTTP/1.1\r\nHost: x\r\napikey: "
                               + server.publishableKey().toUtf8() + "\r\n\r\n";
    std::vector<std::unique_ptr<RestClient>> clients;
    for (int i = 0; i < kRestClients; ++i)
        clients.push_back(std::make_unique<RestClient>(quint16(server.port()), request));
    spin(kRestWindowMs);
    for (const auto& c : clients)
        c->stop();
    spin(10000, [&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->idle(); }); });
    int served = 0, refused = 0, cut = 0, other = 0;
    for (const auto& c : clients) {
        served += c->served;
        refused += c->refused;
        cut += c->cut;
        other += c->other;
    }
    std::printf("%-40s %d answered 200, %d answered 503, %d other, %d cut off: %s\n", name, served, refused, other, cut,
                cut == 0 && other == 0 && served > 0 ? "MET" : "MISSED");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("goals: at most %d websockets of %d upgrades at once, page query p99 under %d ms meanwhile; "
                "%d REST clients (alone and beside %d websockets) with no request cut off\n",
                kWebSocketCap, kSockets, kP99GoalMs, kRestClients, kBesideSockets);
    {
        DevServer server;
        const QString author = server.createUser("crowd_author", "secret1", "Автор");
        const QString room = server.createRoom("group", "Crowd", {author});
        server.insertMessages(room, author, 50);
        const QString token = server.signIn("crowd_author@" + server.mailDomain(), "secret1").value("access_token").toString();
        QNetworkAccessManager nam;
        QNetworkRequest page(QUrl(server.baseUrl().toString()
                                  + "/rest/v1/messages?select=*,profiles:profile_id(id,name,tag,avatar_url)&room_id=eq." + room
                                  + "&order=created_at.desc&limit=20"));
        page.setRawHeader("apikey", server.publishableKey().toUtf8());
        page.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        page.setTransferTimeout(5000);
        // The page query's connection is open before the crowd comes, as an app's would be.
        QNetworkReply* warm = nam.get(page);
        spin(5000, [&] { return warm->isFinished(); });
        warm->deleteLater();

        Upgrades crowd;
        crowd.open(server, kSockets);
        std::vector<qint64> latencies;
        int failed = 0;
        QElapsedTimer window;
        window.start();
        while (!crowd.settled() || window.elapsed() < 1000) {
            QElapsedTimer t;
            t.start();
            QNetworkReply* reply = nam.get(page);
            spin(6000, [&] { return reply->isFinished(); });
            latencies.push_back(t.elapsed());
            failed += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? 0 : 1;
            reply->deleteLater();
            if (window.elapsed() > 30000)
                break;
        }
        std::sort(latencies.begin(), latencies.end());
        const qint64 p99 = latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        const int opened = crowd.count(101);
        const int open = server.openWebSocketCount();
        std::printf("%-40s %d upgraded (%d open now), %d answered 503, %d other: %s\n", "1000 upgrades at once", opened,
                    open, crowd.count(503), kSockets - opened - crowd.count(503),
                    opened <= kWebSocketCap && open <= kWebSocketCap ? "MET" : "MISSED");
        std::printf("%-40s p99 %lld ms, worst %lld ms over %zu queries, %d failed: %s\n", "page query meanwhile",
                    static_cast<long long>(p99), static_cast<long long>(latencies.empty() ? 0 : latencies.back()),
                    latencies.size(), failed, p99 < kP99GoalMs && failed == 0 ? "MET" : "MISSED");
        std::fflush(stdout);
    }
    {
        DevServer server;
        restCrowd("400 REST clients alone", server);
    }
    {
        DevServer server;
        Upgrades beside;
        beside.open(server, kBesideSockets);
        spin(20000, [&] { return beside.settled(); });
        std::printf("%-40s %d upgraded, %d answered 503\n", "392 websockets beside", beside.count(101), beside.count(503));
        restCrowd("400 REST clients beside 392 websockets", server);
    }
    return 0;
}
