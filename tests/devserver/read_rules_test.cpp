// Who may read what: the REST reads the app makes, as a participant, as someone outside the
// room and with the key alone; and the same rules on the websocket, where a change reaches a
// channel only when its session may read the row, whatever filter or wildcard it asked for.

#include "devserver_fixture.h"

#include <QtTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include <memory>

using nelvik::test::DevServer;

namespace {

constexpr int kWaitMs = 10000; // only a failing case waits this long

enum class As { Anna, Vera, Key };

// A Phoenix channel client (vsn 1.0.0) that keeps every message it is sent.
class ChannelClient {
public:
    ChannelClient(const DevServer& server, const QString& token) : _token(token)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QUrl url = server.baseUrl();
        url.setScheme("ws");
        url.setPath("/realtime/v1/websocket");
        url.setQuery("apikey=" + server.publishableKey() + "&vsn=1.0.0");
        socket.open(url);
    }
    bool waitOpen()
    {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
    }
    // Joins `topic` with one binding; true once the join is answered "ok".
    bool join(const QString& topic, const QJsonObject& binding)
    {
        const QString ref = QString::number(++_ref);
        QJsonObject payload{{"config", QJsonObject{{"postgres_changes", QJsonArray{binding}}}}};
        if (!_token.isEmpty())
            payload.insert("access_token", _token);
        send({{"topic", "realtime:" + topic}, {"event", "phx_join"}, {"ref", ref}, {"join_ref", ref}, {"payload", payload}});
        const QJsonObject reply = waitFor("phx_reply", ref);
        return reply.value("payload").toObject().value("status").toString() == QLatin1String("ok");
    }
    void send(const QJsonObject& o) { socket.sendTextMessage(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))); }
    // Everything the server sent before this returns has arrived: a heartbeat is answered only
    // after what the socket was sent before it.
    bool settle()
    {
        const QString ref = QStringLiteral("hb%1").arg(++_ref);
        send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"ref", ref}, {"payload", QJsonObject()}});
        return !waitFor("phx_reply", ref).isEmpty();
    }
    QJsonObject waitFor(const QString& event, const QString& ref)
    {
        QJsonObject found;
        (void)QTest::qWaitFor([&] {
            for (const QJsonObject& m : std::as_const(messages))
                if (m.value("event").toString() == event && m.value("ref").toString() == ref) {
                    found = m;
                    return true;
                }
            return false;
        }, kWaitMs);
        return found;
    }
    // The change events that reached `topic`.
    QList<QJsonObject> changes(const QString& topic) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& m : messages)
            if (m.value("event").toString() == QLatin1String("postgres_changes")
                && m.value("topic").toString() == "realtime:" + topic)
                out << m.value("payload").toObject().value("data").toObject();
        return out;
    }

    QWebSocket socket;
    QList<QJsonObject> messages;

private:
    QString _token;
    int _ref = 0;
};

QJsonObject binding(const QString& event, const QString& schema, const QString& table, const QString& filter = {})
{
    QJsonObject b{{"event", event}, {"schema", schema}, {"table", table}};
    if (!filter.isNull())
        b.insert("filter", filter);
    return b;
}

} // namespace

class ReadRulesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { _server.reset(); }

    void restReadsShowOnlyTheReadersRooms_data();
    void restReadsShowOnlyTheReadersRooms();
    void realtimeSendsOnlyWhatTheChannelMayRead();
    void aDeleteReachesItsRoomByIdAlone();

private:
    QJsonArray get(As who, const QString& pathAndQuery, int* status = nullptr);
    QString token(As who) const { return who == As::Anna ? _annaToken : who == As::Vera ? _veraToken : QString(); }

    std::unique_ptr<DevServer> _server;
    QNetworkAccessManager _nam;
    QString _anna, _boris, _vera, _direct, _group;
    QString _annaToken, _veraToken;
};

void ReadRulesTest::initTestCase()
{
    _server = std::make_unique<DevServer>();
    _anna = _server->createUser("anna", "secret1", "Анна");
    _boris = _server->createUser("boris", "secret2", "Борис");
    _vera = _server->createUser("vera", "secret3", "Вера");
    // Anna and Boris talk alone; all three share a group.
    _direct = _server->createRoom("direct", "", {_anna, _boris});
    _group = _server->createRoom("group", "G", {_anna, _boris, _vera});
    const QStringList direct = _server->insertMessages(_direct, _boris, 2);
    _server->insertMessages(_group, _vera, 1);
    _server->insertRows("pinned_messages_history",
                        QJsonArray{QJsonObject{{"room_id", _direct}, {"message_id", direct.first()}, {"pinned_by", _anna}}});
    _server->insertRows("blocks", QJsonArray{QJsonObject{{"blocker_id", _boris}, {"blocked_id", _anna}}});
    _annaToken = _server->signIn("anna@" + _server->mailDomain(), "secret1").value("access_token").toString();
    _veraToken = _server->signIn("vera@" + _server->mailDomain(), "secret3").value("access_token").toString();
    QVERIFY(!_annaToken.isEmpty() && !_veraToken.isEmpty());
}

QJsonArray ReadRulesTest::get(As who, const QString& pathAndQuery, int* status)
{
    QNetworkRequest request(QUrl(_server->baseUrl().toString() + pathAndQuery));
    request.setRawHeader("apikey", _server->publishableKey().toUtf8());
    if (who != As::Key)
        request.setRawHeader("Authorization", "Bearer " + token(who).toUtf8());
    QNetworkReply* reply = _nam.get(request);
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, kWaitMs))
        qFatal("no answer from the dev server");
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonArray rows = QJsonDocument::fromJson(reply->readAll()).array();
    reply->deleteLater();
    return rows;
}

// The reads of the app's screens and services, with the rows each reader gets. A read outside
// the reader's rooms is not refused: it finds nothing, as row-level rules answer it.
void ReadRulesTest::restReadsShowOnlyTheReadersRooms_data()
{
    QTest::addColumn<As>("who");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("embed"); // empty: count the rows; else the first row's embedded array
    QTest::addColumn<int>("count");

    const QString page = "/rest/v1/messages?select=*,profiles:profile_id(id,name,tag,avatar_url)&room_id=eq." + _direct
                         + "&order=created_at.desc&limit=20";
    const QString pins = "/rest/v1/pinned_messages_history?select=*&room_id=eq." + _direct;
    const QString members = "/rest/v1/room_participants?select=profile_id&room_id=eq." + _direct;
    const QString chatList = "/rest/v1/room_participants?select=room_id,rooms!inner(id,name,type,created_at,updated_at,"
                             "avatar_url)&profile_id=eq." + _anna;
    const QString room = "/rest/v1/rooms?select=*&id=eq." + _direct;
    const QString block = "/rest/v1/blocks?select=*&blocker_id=eq." + _boris + "&blocked_id=eq." + _anna;
    const QString everyMessage = QStringLiteral("/rest/v1/messages?select=id");
    const QString signInLookup = QStringLiteral("/rest/v1/users?select=id,tag,email&tag=eq.anna");
    const QString roomsOfAUser = "/rest/v1/users?select=id,room_participants(room_id)&id=eq." + _anna;

    QTest::newRow("page: participant") << As::Anna << page << "" << 2;
    QTest::newRow("page: outsider") << As::Vera << page << "" << 0;
    QTest::newRow("page: key alone") << As::Key << page << "" << 0;
    QTest::newRow("every message: participant") << As::Anna << everyMessage << "" << 3;
    QTest::newRow("every message: group member only") << As::Vera << everyMessage << "" << 1;
    QTest::newRow("every message: key alone") << As::Key << everyMessage << "" << 0;
    QTest::newRow("pins: participant") << As::Anna << pins << "" << 1;
    QTest::newRow("pins: outsider") << As::Vera << pins << "" << 0;
    QTest::newRow("pins: key alone") << As::Key << pins << "" << 0;
    QTest::newRow("members: participant") << As::Anna << members << "" << 2;
    QTest::newRow("members: outsider") << As::Vera << members << "" << 0;
    QTest::newRow("members: key alone") << As::Key << members << "" << 0;
    QTest::newRow("chat list: own") << As::Anna << chatList << "" << 2;
    // Vera sees Anna in the group they share, and nothing of the direct room.
    QTest::newRow("chat list: another's, shared group") << As::Vera << chatList << "" << 1;
    QTest::newRow("chat list: key alone") << As::Key << chatList << "" << 0;
    QTest::newRow("room: participant") << As::Anna << room << "" << 1;
    QTest::newRow("room: outsider") << As::Vera << room << "" << 0;
    QTest::newRow("block: one of the two") << As::Anna << block << "" << 1;
    QTest::newRow("block: a third") << As::Vera << block << "" << 0;
    QTest::newRow("block: key alone") << As::Key << block << "" << 0;
    QTest::newRow("users: sign-in lookup, key alone") << As::Key << signInLookup << "" << 1;
    QTest::newRow("users: embedded memberships, own") << As::Anna << roomsOfAUser << "room_participants" << 2;
    QTest::newRow("users: embedded memberships, outsider") << As::Vera << roomsOfAUser << "room_participants" << 1;
    QTest::newRow("users: embedded memberships, key alone") << As::Key << roomsOfAUser << "room_participants" << 0;
}

void ReadRulesTest::restReadsShowOnlyTheReadersRooms()
{
    QFETCH(As, who);
    QFETCH(QString, query);
    QFETCH(QString, embed);
    QFETCH(int, count);
    int status = 0;
    const QJsonArray rows = get(who, query, &status);
    QCOMPARE(status, 200);
    if (embed.isEmpty()) {
        QCOMPARE(rows.size(), count);
    } else {
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject().value(embed).toArray().size(), count);
    }
    for (const QJsonValue& row : rows)
        QVERIFY(!row.toObject().contains("password_hash"));
}

// Every way of asking for the direct room's new message from outside it finds nothing: the
// room's own filter, other filters that cover it, none, wildcards, with another's session or
// the key alone, and a session swapped for an outsider's after the join. The room's people
// get it, filtered or not.
void ReadRulesTest::realtimeSendsOnlyWhatTheChannelMayRead()
{
    struct Probe {
        QString topic;
        As who;
        QJsonObject binding;
        bool delivered;
    };
    const QString inDirect = "room_id=eq." + _direct;
    const QList<QJsonObject> forms{
        binding("INSERT", "public", "messages", inDirect),
        binding("INSERT", "public", "messages"),
        binding("INSERT", "public", "messages", "room_id=neq." + _group),
        binding("INSERT", "public", "messages", "room_id=in.(" + _group + "," + _direct + ")"),
        binding("INSERT", "public", "messages", ""),
        binding("INSERT", "public", "*"),
        binding("INSERT", "*", "messages"),
        binding("*", "public", "messages", inDirect),
        binding("*", "*", "*"),
    };
    QList<Probe> probes;
    int n = 0;
    for (const As outsider : {As::Vera, As::Key})
        for (const QJsonObject& form : forms)
            probes << Probe{QStringLiteral("probe_%1").arg(n++), outsider, form, false};
    probes << Probe{"own_room", As::Anna, forms.at(0), true} << Probe{"own_unfiltered", As::Anna, forms.at(1), true}
           << Probe{"own_wildcard", As::Anna, forms.at(8), true};

    std::map<As, std::unique_ptr<ChannelClient>> clients;
    for (const As who : {As::Anna, As::Vera, As::Key}) {
        clients[who] = std::make_unique<ChannelClient>(*_server, token(who));
        QVERIFY(clients[who]->waitOpen());
    }
    for (const Probe& p : probes)
        QVERIFY2(clients[p.who]->join(p.topic, p.binding), qPrintable(p.topic));
    // A channel joined as Anna, then handed Vera's session, reads as Vera from then on.
    QVERIFY(clients[As::Anna]->join("swapped", forms.at(0)));
    clients[As::Anna]->send({{"topic", "realtime:swapped"}, {"event", "access_token"},
                             {"payload", QJsonObject{{"access_token", _veraToken}}}});
    QVERIFY(clients[As::Anna]->settle());

    const QString id = _server->insertMessages(_direct, _boris, 1).first();
    for (auto& [who, client] : clients)
        QVERIFY(client->settle());

    int outside = 0, outsideDelivered = 0;
    for (const Probe& p : probes) {
        const QList<QJsonObject> got = clients[p.who]->changes(p.topic);
        if (!p.delivered) {
            ++outside;
            outsideDelivered += got.isEmpty() ? 0 : 1;
        }
        QVERIFY2(got.isEmpty() != p.delivered, qPrintable(p.topic));
        if (p.delivered)
            QCOMPARE(got.first().value("record").toObject().value("id").toString(), id);
    }
    const bool swappedGotIt = !clients[As::Anna]->changes("swapped").isEmpty();
    qInfo("realtime probes from outside the room that got the message: %d of %d", outsideDelivered + int(swappedGotIt),
          outside + 1);
    QVERIFY(!swappedGotIt);
}

// As hosted with row-level rules: a deleted row cannot be checked against the rules any more,
// so its delete goes to the channels whose filter matches the old row, carrying its id alone.
// That is what the conversation screen takes a deleted message off the list by.
void ReadRulesTest::aDeleteReachesItsRoomByIdAlone()
{
    ChannelClient anna(*_server, _annaToken);
    QVERIFY(anna.waitOpen());
    QVERIFY(anna.join("room", binding("*", "public", "messages", "room_id=eq." + _direct)));
    QVERIFY(anna.join("elsewhere", binding("DELETE", "public", "messages", "room_id=eq." + _group)));
    const QString id = _server->insertMessages(_direct, _boris, 1).first();
    QVERIFY(QTest::qWaitFor([&] { return anna.changes("room").size() == 1; }, kWaitMs));

    QNetworkRequest request(QUrl(_server->baseUrl().toString() + "/rest/v1/messages?id=eq." + id));
    request.setRawHeader("apikey", _server->publishableKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + _annaToken.toUtf8());
    QNetworkReply* reply = _nam.deleteResource(request);
    QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, kWaitMs));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
    reply->deleteLater();
    QVERIFY(QTest::qWaitFor([&] { return anna.changes("room").size() == 2; }, kWaitMs));
    QVERIFY(anna.settle());

    const QJsonObject deleted = anna.changes("room").last();
    QCOMPARE(deleted.value("type").toString(), QStringLiteral("DELETE"));
    QCOMPARE(deleted.value("old_record").toObject(), (QJsonObject{{"id", id}}));
    QVERIFY(!deleted.contains("record"));
    QVERIFY(anna.changes("elsewhere").isEmpty());
}

QTEST_GUILESS_MAIN(ReadRulesTest)
#include "read_rules_test.moc"
