// The dev server under each attack it must survive, one fresh server per attack: while the
// attack runs, the app's page query is asked again and again, and the server's resident
// memory is sampled. Goal per attack: every page query answered within 1 s, peak memory
// under 200 MB. Prints one line per attack with MET or MISSED.
//
// NELVIK_BUILD_DIR picks the server program, so the same bench measures an older build too.

#include "devserver_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

using nelvik::test::DevServer;

namespace {

constexpr int kWindowMs = 3000;       // how long each attack is watched
constexpr int kQueryTimeoutMs = 5000; // a page query not answered by then counts as lost
constexpr qint64 kGuardMb = 1500;     // the server is killed past this, to spare the machine
constexpr int kGoalMs = 1000;
constexpr qint64 kGoalMb = 200;

void spin(int ms, const std::function<bool()>& done = [] { return false; })
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

qint64 statusKb(qint64 pid, const char* field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

QByteArray maskedFrame(quint8 opcode, bool fin, const QByteArray& payload)
{
    QByteArray frame;
    frame += char((fin ? 0x80 : 0) | opcode);
    if (payload.size() < 126) {
        frame += char(0x80 | payload.size());
    } else if (payload.size() < 65536) {
        frame += char(0x80 | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    } else {
        frame += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((quint64(payload.size()) >> shift) & 0xff);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    QByteArray body = payload;
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(body[i] ^ mask[i % 4]);
    return frame + body;
}

// One attacking connection: it writes what it is given, as fast as the server takes it,
// and reads nothing unless told to.
class Attacker {
public:
    Attacker(int port, int receiveBuffer = 0)
    {
        if (receiveBuffer > 0)
            socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
        socket.setReadBufferSize(16 * 1024);
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    // Sends `bytes` once connected, without waiting here: a server that stopped accepting
    // must not hold up the attack.
    void sendWhenConnected(const QByteArray& bytes)
    {
        QObject::connect(&socket, &QTcpSocket::connected, [this, bytes] { socket.write(bytes); });
    }
    bool waitConnected() { return socket.waitForConnected(5000); }
    bool upgrade(const DevServer& server)
    {
        if (!waitConnected())
            return false;
        socket.write("GET /realtime/v1/websocket?apikey=" + server.publishableKey().toUtf8()
                     + "&vsn=1.0.0 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray in;
        spin(5000, [&] {
            in += socket.readAll();
            return in.contains("\r\n\r\n");
        });
        return in.startsWith("HTTP/1.1 101");
    }
    // Keeps writing `piece` (up to `total` bytes) while the server reads.
    void stream(const QByteArray& piece, qint64 total)
    {
        QObject::connect(&socket, &QTcpSocket::bytesWritten, [this, piece, total] { feed(piece, total); });
        feed(piece, total);
    }
    QTcpSocket socket;

private:
    void feed(const QByteArray& piece, qint64 total)
    {
        while (socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() < 4 * 1024 * 1024
               && _sent < total) {
            socket.write(piece);
            _sent += piece.size();
        }
    }
    qint64 _sent = 0;
};

struct Result {
    qint64 worstMs = 0;
    int queries = 0;
    int lost = 0;
    qint64 peakMb = 0;
    bool killed = false;
};

class Bench {
public:
    explicit Bench(bool lowFileLimit = false)
    {
        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        if (lowFileLimit) {
            // As a login session has it by default.
            rlimit low = saved;
            low.rlim_cur = 1024;
            ::setrlimit(RLIMIT_NOFILE, &low);
        }
        server = std::make_unique<DevServer>();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        author = server->createUser("bench_author", "secret1", "Bench");
        room = server->createRoom("group", "Bench", {author});
        server->insertMessages(room, author, 200);
        token = server->signIn("bench_author@" + server->mailDomain(), "secret1").value("access_token").toString();
    }

    // Asks the page query one after another for the window and samples the memory meanwhile.
    Result watch()
    {
        Result r;
        const qint64 pid = server->processId();
        // The peak from here on: seeding and uploads before the attack do not count.
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const qint64 rssMb = statusKb(pid, "VmRSS:") / 1024;
            r.peakMb = qMax(r.peakMb, statusKb(pid, "VmHWM:") / 1024);
            if (rssMb > kGuardMb && !r.killed) {
                r.killed = true;
                ::kill(pid_t(pid), SIGKILL);
            }
        });
        sampler.start(50);
        QNetworkRequest page(QUrl(server->baseUrl().toString()
                                  + "/rest/v1/messages?select=*,profiles:profile_id(id,name,tag,avatar_url)&room_id=eq." + room
                                  + "&order=created_at.desc&limit=20"));
        page.setRawHeader("apikey", server->publishableKey().toUtf8());
        page.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        page.setTransferTimeout(kQueryTimeoutMs);
        // Each query on a new connection, as a client that just started: a server that stops
        // accepting shows here.
        page.setRawHeader("Connection", "close");
        QElapsedTimer window;
        window.start();
        while (window.elapsed() < kWindowMs && !r.killed) {
            QElapsedTimer t;
            t.start();
            QNetworkReply* reply = nam.get(page);
            spin(kQueryTimeoutMs + 500, [&] { return reply->isFinished() || r.killed; });
            const bool ok = reply->isFinished() && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
            r.worstMs = qMax(r.worstMs, t.elapsed());
            ++r.queries;
            r.lost += ok ? 0 : 1;
            reply->abort();
            reply->deleteLater();
            spin(20);
        }
        if (!r.killed)
            r.peakMb = qMax(r.peakMb, statusKb(pid, "VmHWM:") / 1024);
        if (r.killed || r.lost > 0)
            ::kill(pid_t(pid), SIGKILL);
        return r;
    }

    std::unique_ptr<DevServer> server;
    QNetworkAccessManager nam;
    QString author, room;
    QString token; // the author's session, which the page query reads as
};

void report(const char* name, const Result& r)
{
    const bool met = !r.killed && r.lost == 0 && r.worstMs <= kGoalMs && r.peakMb < kGoalMb;
    std::printf("%-44s worst page query %5lld ms (%d asked, %d lost), peak RSS %s%4lld MB: %s\n", name,
                static_cast<long long>(r.worstMs), r.queries, r.lost, r.killed ? ">" : " ",
                static_cast<long long>(r.killed ? kGuardMb : r.peakMb), met ? "MET" : "MISSED");
    std::fflush(stdout);
}

QByteArray get(const DevServer& server, const QByteArray& pathAndQuery)
{
    return "GET " + pathAndQuery + " HTTP/1.1\r\nHost: x\r\napikey: " + server.publishableKey().toUtf8() + "\r\n\r\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("goal: every page query answered within %d ms, peak resident memory under %lld MB\n", kGoalMs,
                static_cast<long long>(kGoalMb));

    { // Item 1: a chunk size that overflows the length check.
        Bench b;
        Attacker a(b.server->port());
        a.waitConnected();
        a.socket.write("POST /rest/v1/rooms HTTP/1.1\r\nHost: x\r\napikey: " + b.server->publishableKey().toUtf8()
                       + "\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n7fffffffffffffff\r\n");
        report("chunk size 7fffffffffffffff", b.watch());
    }
    { // Item 2: nesting.
        Bench b;
        Attacker a(b.server->port());
        a.waitConnected();
        a.socket.write(get(*b.server, "/rest/v1/rooms?select=" + QByteArray(15000, 'a').replace("a", "a(") + "id"
                                          + QByteArray(15000, ')')));
        report("select nested 15000 deep", b.watch());
    }
    {
        Bench b;
        Attacker a(b.server->port());
        a.waitConnected();
        a.socket.write(get(*b.server, "/rest/v1/rooms?or=(" + QByteArray(10000, 'o').replace("o", "or(") + "id.eq.1"
                                          + QByteArray(10001, ')')));
        report("or nested 10000 deep", b.watch());
    }
    { // Item 3: a pattern that makes a backtracking matcher exponential.
        Bench b;
        Attacker a(b.server->port());
        a.waitConnected();
        a.socket.write(get(*b.server, "/rest/v1/messages?select=id&encrypted_content=like.*_*_*_*_*_*_*_*~"));
        report("like *_*_*_*_*_*_*_*~ on encrypted texts", b.watch());
    }
    { // Item 4: half-sent heads at a file limit of 1024.
        Bench b(true);
        std::vector<std::unique_ptr<Attacker>> held;
        for (int i = 0; i < 1063; ++i) {
            held.push_back(std::make_unique<Attacker>(b.server->port()));
            held.back()->sendWhenConnected("GET /rest/v1/rooms HTTP/1.1\r\nHost: x\r\n");
        }
        spin(5000, [&] {
            return std::all_of(held.begin(), held.end(), [](const auto& h) {
                return h->socket.state() == QAbstractSocket::ConnectedState && h->socket.bytesToWrite() == 0;
            });
        });
        report("1063 half-sent heads, file limit 1024", b.watch());
    }
    {
        Bench b;
        std::vector<std::unique_ptr<QWebSocket>> sockets;
        QUrl url = b.server->baseUrl();
        url.setScheme("ws");
        url.setPath("/realtime/v1/websocket");
        url.setQuery("apikey=" + b.server->publishableKey() + "&vsn=1.0.0");
        for (int i = 0; i < 500; ++i) {
            sockets.push_back(std::make_unique<QWebSocket>());
            sockets.back()->open(url);
        }
        spin(5000, [&] {
            return std::all_of(sockets.begin(), sockets.end(), [](const auto& s) {
                return s->state() != QAbstractSocket::ConnectingState;
            });
        });
        report("500 websockets without heartbeats", b.watch());
    }
    { // Item 5: buffers and queues.
        Bench b;
        Attacker a(b.server->port());
        a.waitConnected();
        a.socket.write("POST /rest/v1/rooms HTTP/1.1\r\nHost: x\r\napikey: " + b.server->publishableKey().toUtf8()
                       + "\r\nTransfer-Encoding: chunked\r\n\r\n");
        a.stream(QByteArray(1024 * 1024, '1'), 300LL * 1024 * 1024);
        report("chunk size line of 300 MB without CRLF", b.watch());
    }
    {
        Bench b;
        Attacker a(b.server->port());
        if (a.upgrade(*b.server)) {
            a.socket.write(maskedFrame(0x1, false, QByteArray(1024 * 1024, 'x')));
            a.stream(maskedFrame(0x0, false, QByteArray(1024 * 1024, 'x')), 440LL * 1024 * 1024);
        }
        report("websocket message whose fragments never end", b.watch());
    }
    {
        Bench b;
        Attacker a(b.server->port(), 16 * 1024);
        if (a.upgrade(*b.server)) {
            const QJsonObject binding{{"event", "*"}, {"schema", "public"}, {"table", "messages"}};
            for (int i = 0; i < 5000; ++i)
                a.socket.write(maskedFrame(0x1, true, QJsonDocument(QJsonObject{
                    {"topic", QStringLiteral("realtime:c%1").arg(i)}, {"event", "phx_join"}, {"ref", QString::number(i)},
                    {"payload", QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray{binding}}}}}}})
                                                                       .toJson(QJsonDocument::Compact)));
        }
        spin(500);
        // Inserts go on meanwhile, one admin call of ten rows after another.
        QElapsedTimer inserts;
        inserts.start();
        int rounds = 0;
        qint64 slowestRoundMs = 0;
        QTimer writer;
        QObject::connect(&writer, &QTimer::timeout, [&] {
            if (!b.server->isRunning() || inserts.elapsed() > kWindowMs)
                return;
            QElapsedTimer t;
            t.start();
            try {
                b.server->insertMessages(b.room, b.author, 10);
            } catch (...) {
            }
            slowestRoundMs = qMax(slowestRoundMs, t.elapsed());
            ++rounds;
        });
        writer.start(100);
        const Result r = b.watch();
        writer.stop();
        report("5000 channels on one socket that stops reading", r);
        std::printf("%-44s %d rounds of 10 inserts, slowest %lld ms\n", "", rounds, static_cast<long long>(slowestRoundMs));
    }
    {
        Bench b;
        const QString& token = b.token;
        QByteArray object(49 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(object.data()), object.size() / 4);
        QNetworkRequest put(QUrl(b.server->baseUrl().toString() + "/storage/v1/object/chat_files/bench/big.bin"));
        put.setRawHeader("apikey", b.server->publishableKey().toUtf8());
        put.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        put.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        QNetworkReply* reply = b.nam.put(put, object);
        spin(60000, [&] { return reply->isFinished(); });
        reply->deleteLater();
        std::vector<std::unique_ptr<Attacker>> readers;
        QByteArray requests;
        for (int i = 0; i < 10; ++i)
            requests += "GET /storage/v1/object/public/chat_files/bench/big.bin HTTP/1.1\r\nHost: x\r\n\r\n";
        for (int i = 0; i < 20; ++i) {
            readers.push_back(std::make_unique<Attacker>(b.server->port(), 16 * 1024));
            readers.back()->sendWhenConnected(requests);
        }
        report("20 sockets pipelining a 49 MB download", b.watch());
    }
    return 0;
}
