// Our client's requests against the official JavaScript client's, for every query shape the app
// makes: both run the same shapes against one dev server, and the requests are compared as the
// server's request log captured them. Where the two may differ (and why) is in devserver/README.md:
// the Accept header of an array answer, an explicit "Prefer: return=minimal", the Content-Type of
// a request without a body, and the order of the names in `columns`.
//
// Skipped when Node.js or the conformance suite's packages are missing (`npm ci` in
// tests/conformance). NELVIK_NODE names another Node.js program.

#include "nelvik/test/await.h"
#include "devserver_fixture.h"
#include "nelvik/test/memory_stores.h"
#include "nelvik/backend/backend_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace nelvik::backend;
using nelvik::test::await;
using nelvik::test::DevServer;

namespace {

// The comparable form of one logged request: method, path, the query pairs (a QMultiMap keeps
// repeated keys, sorted by key) and a fixed set of normalized headers. The defaulted == compares
// all four members.
struct Shape {
    QString method, path;
    QMultiMap<QString, QString> query;
    QMap<QString, QString> headers;
    bool operator==(const Shape&) const = default;
};

// Renders a shape on one line for the failure message, as method, path, the query pairs joined
// with '&' and the headers as "name: value" in brackets.
QString describe(const Shape& s)
{
    QStringList q;
    for (auto it = s.query.begin(); it != s.query.end(); ++it)
        q << it.key() + "=" + it.value();
    QStringList h;
    for (auto it = s.headers.begin(); it != s.headers.end(); ++it)
        h << it.key() + ": " + it.value();
    return s.method + " " + s.path + "?" + q.join('&') + " [" + h.join(", ") + "]";
}

// The request as it bears on the answer, with the differences the README explains left out.
Shape significant(const DevServer::LoggedRequest& r)
{
    Shape s{r.method, r.path, {}, {}};
    // Each pair is split only at its first '=', so a key "id" with value "eq.5" comes back whole
    // from "id=eq.5". Values are not percent-decoded, which is harmless because both clients' logs
    // go through the same code.
    for (const QString& pair : r.query.split('&', Qt::SkipEmptyParts)) {
        const QString key = pair.section('=', 0, 0);
        QString value = pair.section('=', 1, -1);
        // The names are unquoted and sorted, so a value "\"b\",\"a\"" becomes "a,b" on either
        // side.
        if (key == QLatin1String("columns")) {
            // A set of names; our JSON objects keep their keys sorted.
            QStringList names = value.split(',');
            for (QString& n : names)
                n.remove('"');
            names.sort();
            value = names.join(',');
        }
        // insert, not replace, so a key that appears twice in one query keeps both values.
        s.query.insert(key, value);
    }
    const QJsonObject h = r.headers;
    // Only object versus array counts: an Accept containing vnd.pgrst.object is "object", and
    // anything else, including no Accept at all, is "array".
    s.headers["accept"] = h.value("accept").toString().contains("vnd.pgrst.object") ? "object" : "array";
    QStringList prefer;
    // Tokens are trimmed and sorted after return=minimal is dropped, so "return=representation,
    // count=exact" and "count=exact,return=representation" both become
    // "count=exact,return=representation".
    for (const QString& token : h.value("prefer").toString().split(',', Qt::SkipEmptyParts))
        if (token.trimmed() != QLatin1String("return=minimal")) // the server's default for writes
            prefer << token.trimmed();
    prefer.sort();
    s.headers["prefer"] = prefer.join(',');
    // Both profile headers are always recorded, as an empty string when absent, so a header sent
    // by only one client makes the shapes differ.
    for (const char* name : {"accept-profile", "content-profile"})
        s.headers[name] = h.value(name).toString();
    // Content-Type is kept only for POST and PATCH and without parameters, so "application/json;
    // charset=utf-8" becomes "application/json". GET and DELETE leave it out.
    if (r.method == QLatin1String("POST") || r.method == QLatin1String("PATCH"))
        s.headers["content-type"] = h.value("content-type").toString().section(';', 0, 0);
    return s;
}

// Requests outside /rest/v1/ are dropped; the rest keep the log's order, which the comparison
// below relies on.
QList<Shape> restShapes(const QList<DevServer::LoggedRequest>& log)
{
    QList<Shape> out;
    for (const auto& r : log)
        if (r.path.startsWith(QLatin1String("/rest/v1/")))
            out << significant(r);
    return out;
}

} // namespace

class OfficialShapesTest : public QObject {
    Q_OBJECT
private slots:
    void sameRequestsAsTheOfficialClient();
};

// Runs every shape through our client and logs the requests, then clears the log and runs the
// Node.js script against the same server and data. Both lists are then compared one to one.
void OfficialShapesTest::sameRequestsAsTheOfficialClient()
{
    const QString source = qEnvironmentVariable("NELVIK_SOURCE_DIR");
    const QString suite = source + "/tests/conformance";
    QString node = qEnvironmentVariable("NELVIK_NODE");
    // Without NELVIK_NODE, node is looked up on PATH.
    if (node.isEmpty())
        node = QStandardPaths::findExecutable("node");
    if (node.isEmpty() || !QDir(suite + "/node_modules/@supabase/supabase-js").exists())
        QSKIP("Node.js or the conformance suite's packages are missing ('npm ci' in tests/conformance)");

    // The server is seeded once, and both clients use its users, room and message, so the ids in
    // the filters are the same for both.
    DevServer server;
    const QString email = QStringLiteral("anna_x@nelvik.test");
    const QString anna = server.createUser("anna", "secret1", "Анна", email);
    const QString boris = server.createUser("boris", "secret2", "Борис");
    const QString room = server.createRoom("direct", "", {anna, boris});
    const QString message = server.insertMessages(room, anna, 1).first();
    // The hex SHA-256 of the password serves as the password_hash filter value, and the same
    // string is handed to the script in config.ids.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(QByteArrayLiteral("secret1"), QCryptographicHash::Sha256).toHex());

    nelvik::test::MemorySecureStore store;
    ClientOptions options;
    options.secureStore = &store;
    // The client signs in before the shapes run, and the log is cleared afterwards so the sign-in
    // requests are not counted.
    BackendClient client(server.baseUrl(), server.publishableKey(), options);
    await(client.auth().signInWithPassword(email, "secret1"));
    server.clearRequestLog();

    // The same shapes, in the same order, as app_shapes.mjs.
    const QString at = QStringLiteral("2030-01-01T00:00:00.000");
    // Matches a block row in either direction: %1 and %2 swap places in the second and(), so both
    // directions of the pair are matched.
    const QString either = QStringLiteral("and(blocker_id.eq.%1,blocked_id.eq.%2),and(blocker_id.eq.%2,blocked_id.eq.%1)")
                               .arg(anna, boris);
    // Each call is awaited before the next starts, so our log order is the call order, which must
    // match the script's order.
    await(client.from("users").select("*").eq("tag", "anna").maybeSingle());
    await(client.from("users").select("*").eq("tag", "anna").eq("password_hash", digest).maybeSingle());
    await(client.from("users").select("id").ilike("email", "anna\\_x@nelvik.test").limit(1).execute());
    await(client.from("users").select("name, tag, avatar_url").eq("id", anna).maybeSingle());
    await(client.from("users").select("id, name, tag, avatar_url, status, phone").eq("id", boris).maybeSingle());
    await(client.from("users").select("role").eq("id", boris).maybeSingle());
    await(client.from("users").update({{"status", "online"}}).eq("id", anna).execute());
    await(client.from("messages").select("*,profiles:profile_id(id,name,tag,avatar_url)").eq("room_id", room)
              .lt("created_at", at).order("created_at", {.ascending = false, .nullsFirst = false}).limit(20).execute());
    await(client.from("room_participants").select("room_id,rooms!inner(id,name,type,created_at,updated_at,avatar_url)")
              .eq("profile_id", anna).execute());
    await(client.from("room_participants").select("profile_id").eq("room_id", room).neq("profile_id", anna).maybeSingle());
    await(client.from("messages").insert(QJsonObject{{"room_id", room}, {"profile_id", anna},
                                                     {"encrypted_content", "x"}, {"created_at", at}})
              .select("id").single());
    await(client.from("messages").update({{"is_edited", true}, {"updated_at", at}, {"encrypted_content", "y"}})
              .eq("id", message).select("id").execute());
    await(client.from("messages").update({{"is_pinned", true}, {"pinned_at", at}}).eq("id", message).select("id").execute());
    await(client.from("pinned_messages_history").insert(QJsonObject{{"room_id", room}, {"message_id", message},
                                                                    {"pinned_by", anna}, {"pinned_at", at}})
              .execute());
    await(client.from("pinned_messages_history").update({{"unpinned_at", at}}).eq("message_id", message).execute());
    // Deletes the seeded message; the shapes after this still name its id and are compared as
    // requests, whatever they match.
    await(client.from("messages").remove().eq("id", message).select("id").execute());
    await(client.from("blocks").insert(QJsonArray{QJsonObject{{"blocker_id", anna}, {"blocked_id", boris}, {"created_at", at}},
                                                  QJsonObject{{"blocker_id", boris}, {"blocked_id", anna}, {"created_at", at}}})
              .execute());
    await(client.from("blocks").select("*").eq("blocker_id", anna).eq("blocked_id", boris).maybeSingle());
    // Removes both rows inserted just above, so the insert that follows starts from the same table
    // state.
    await(client.from("blocks").remove().or_(either).execute());
    await(client.from("blocks").insert(QJsonArray{QJsonObject{{"blocker_id", anna}, {"blocked_id", boris}, {"created_at", at}},
                                                  QJsonObject{{"blocker_id", boris}, {"blocked_id", anna}, {"created_at", at}}})
              .select("*").execute());
    await(client.from("blocks").remove().or_(either).select("*").execute());
    await(client.from("user_gifts").select("*,gift:gifts(*),from_user:users!from_user_id(name,tag)").eq("user_id", anna)
              .order("created_at", {.ascending = false}).execute());
    await(client.from("messages").remove().eq("room_id", room).execute());
    // Our shapes are taken before the log is cleared for the script's run.
    const QList<Shape> ours = restShapes(server.requestLog());

    server.clearRequestLog();
    // The script gets the server URL, the key, the credentials and every seeded id as one compact
    // JSON argument.
    const QJsonObject config{{"url", server.baseUrl().toString()},
                             {"key", server.publishableKey()},
                             {"email", email},
                             {"password", "secret1"},
                             {"ids", QJsonObject{{"anna", anna}, {"boris", boris}, {"room", room},
                                                 {"message", message}, {"digest", digest}}}};
    QProcess official;
    official.setWorkingDirectory(suite);
    // Output is merged so that everything the script printed appears in the failure message.
    official.setProcessChannelMode(QProcess::MergedChannels);
    official.start(node, {"app_shapes.mjs", QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))});
    // A run that takes longer than 60 seconds fails here.
    QVERIFY(official.waitForFinished(60'000));
    QVERIFY2(official.exitStatus() == QProcess::NormalExit && official.exitCode() == 0, official.readAll().constData());
    const QList<Shape> theirs = restShapes(server.requestLog());

    // 23 is the number of calls above, so a shape our client never sent fails the test even if the
    // script also missed it.
    QCOMPARE(ours.size(), 23);
    QCOMPARE(theirs.size(), ours.size());
    // Shapes are compared by position, and a mismatch reports the index with both renderings.
    for (qsizetype i = 0; i < ours.size(); ++i)
        QVERIFY2(ours.at(i) == theirs.at(i),
                 qPrintable(QStringLiteral("shape %1\n  ours:   %2\n  theirs: %3").arg(i).arg(describe(ours.at(i)),
                                                                                       describe(theirs.at(i)))));
}

// Runs the test under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(OfficialShapesTest)
#include "official_shapes_test.moc"
