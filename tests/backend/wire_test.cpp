// What the client puts on the wire without a server: query encoding, public URLs, endpoints,
// the session key and the reading of the servers' error answers.

#include "nelvik/test/await.h"
#include "http_transport.h"
#include "nelvik/backend/backend_client.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using namespace nelvik::backend;

// Checks, with no server, what the client puts into query strings and request bodies, how it
// derives its REST, realtime, websocket and public storage URLs and its session key, which
// configurations it refuses, and how error answers become BackendError values. Most data-driven
// slots come in pairs: the _data slot fills QTest rows and the slot of the same name reads them
// back with QFETCH. The private decoded helper plays the server's part, splitting and
// percent-decoding an encoded query so each row can compare the exact value a server would read.
// Queries are built with a null client, because only their encoding is inspected.
class BackendWireTest : public QObject {
    Q_OBJECT

private:
    static QList<QPair<QString, QString>> decoded(const RestQuery& q)
    {
        // What a server reads back: split at "&" and "=", then percent-decode each part.
        QList<QPair<QString, QString>> out;
        for (const QString& part : q.encodedQuery().split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            // indexOf finds the first '=', so any later '=' stays inside the value. A part with no
            // '=' gives -1, and left(-1) and mid(0) then return the whole part as both key and
            // value.
            const qsizetype eq = part.indexOf(QLatin1Char('='));
            out.append({QUrl::fromPercentEncoding(part.left(eq).toLatin1()),
                        QUrl::fromPercentEncoding(part.mid(eq + 1).toLatin1())});
        }
        return out;
    }

private slots:
    void filterValuesSurviveEncoding_data()
    {
        QTest::addColumn<RestQuery>("query");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");

        // Every builder call below starts from this one base query, and each row gets its own
        // derived query.
        const RestQuery users(nullptr, QStringLiteral("users"));
        QTest::newRow("reserved characters") << users.eq("tag", "a&b=c+d#e%f?g/h;i") << "tag"
                                             << "eq.a&b=c+d#e%f?g/h;i";
        QTest::newRow("Cyrillic") << users.eq("name", "Алиса Ёж") << "name" << "eq.Алиса Ёж";
        QTest::newRow("emoji") << users.neq("name", "🙂") << "name" << "neq.🙂";
        // A null operand turns eq into is.null and neq into not.is.null, never eq.null.
        QTest::newRow("null eq") << users.eq("avatar_url", QJsonValue::Null) << "avatar_url" << "is.null";
        QTest::newRow("null neq") << users.neq("avatar_url", QJsonValue::Null) << "avatar_url" << "not.is.null";
        QTest::newRow("bool") << users.eq("is_pinned", true) << "is_pinned" << "eq.true";
        QTest::newRow("integer") << users.lt("file_size", 1024) << "file_size" << "lt.1024";
        QTest::newRow("time cursor") << users.lt("created_at", "2026-12-15T08:30:00.123456") << "created_at"
                                     << "lt.2026-12-15T08:30:00.123456";
        QTest::newRow("ilike pattern") << users.ilike("email", "Alice_%@Mail.ru") << "email" << "ilike.Alice_%@Mail.ru";
        // or_ wraps its argument in parentheses, so the value read back is the argument with '('
        // and ')' added around it.
        QTest::newRow("blocks or") << RestQuery(nullptr, "blocks").or_("and(blocker_id.eq.A,blocked_id.eq.B),and(blocker_id.eq.B,blocked_id.eq.A)")
                                   << "or" << "(and(blocker_id.eq.A,blocked_id.eq.B),and(blocker_id.eq.B,blocked_id.eq.A))";
        // Elements holding a comma or a double quote are quoted, and inner quotes are
        // backslash-escaped, while a plain element such as c stays bare.
        QTest::newRow("in with commas") << users.in("tag", QJsonArray{"a,b", "c", "say \"hi\""}) << "tag"
                                        << "in.(\"a,b\",c,\"say \\\"hi\\\"\")";
        // Whitespace outside quotes is dropped, including the leading and trailing blanks. The
        // next row shows that a space inside double quotes survives.
        QTest::newRow("embed select")
            << RestQuery(nullptr, "room_participants").select(" profile_id, users!inner(name, tag, avatar_url) ")
            << "select" << "profile_id,users!inner(name,tag,avatar_url)";
        QTest::newRow("quoted select keeps spaces") << users.select("id, \"odd name\"") << "select" << "id,\"odd name\"";
        // ascending=false with nullsFirst=false spells desc.nullslast. The later rows show that
        // the default options add asc and no nulls suffix.
        QTest::newRow("order desc nulls last")
            << users.order("created_at", {.ascending = false, .nullsFirst = false}) << "order" << "created_at.desc.nullslast";
        // A second order call is appended to the same order value after a comma. A second order
        // key would make the single-match check in the test slot fail.
        QTest::newRow("two orders") << users.order("a").order("b", {.ascending = false, .nullsFirst = true}) << "order"
                                    << "a.asc,b.desc.nullsfirst";
        // referencedTable moves the ordering into a parameter named after the table, here
        // messages.order.
        QTest::newRow("embedded order") << users.order("created_at", {.referencedTable = "messages"}) << "messages.order"
                                        << "created_at.asc";
        // limit replaces the earlier value instead of adding a pair, so only limit=20 is expected.
        QTest::newRow("last limit wins") << users.limit(5).limit(20) << "limit" << "20";
    }
    void filterValuesSurviveEncoding()
    {
        QFETCH(RestQuery, query);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString encoded = query.encodedQuery();
        // Nothing a query-string or form decoder could split or turn into a space stays raw.
        for (const QChar c : {u'+', u'#', u' ', u'%'}) {
            const QString raw = QString(c);
            const qsizetype at = encoded.indexOf(raw);
            // Only the first occurrence of each character is looked at. A '%' there must have at
            // least two characters after it, as a %XX escape does.
            QVERIFY2(at < 0 || (c == u'%' && at + 2 < encoded.size()), qPrintable(encoded));
        }
        // decoded drops empty parts, so equal counts mean no leading, trailing or doubled '&' in
        // the string.
        QCOMPARE(encoded.count(QLatin1Char('&')) + 1, decoded(query).size());
        QStringList matches;
        // Every pair with the key is collected, not just the first, so the comparison also proves
        // the key appears exactly once.
        for (const auto& [k, v] : decoded(query)) {
            if (k == key)
                matches.append(v);
        }
        QCOMPARE(matches, QStringList{value});
    }

    void getSelectsAllByDefault_writesOnlyWhenAsked()
    {
        const RestQuery q(nullptr, "messages");
        // A read with no select call gets select=* ahead of its filters. The update on the next
        // line gets no select, and an insert gets only the select it was given.
        QCOMPARE(q.eq("id", "1").encodedQuery(), QStringLiteral("select=*&id=eq.1"));
        QCOMPARE(q.update({{"is_edited", true}}).eq("id", "1").encodedQuery(), QStringLiteral("id=eq.1"));
        QCOMPARE(q.insert(QJsonObject{{"a", 1}}).select("id").encodedQuery(), QStringLiteral("select=id"));
        // An array insert names the union of its rows' keys: the server fills a missing one with null.
        QCOMPARE(q.insert(QJsonArray{QJsonObject{{"a", 1}}, QJsonObject{{"b", 2}, {"a", 3}}}).select("id").encodedQuery(),
                 QStringLiteral("columns=%22a%22,%22b%22&select=id"));
        // For remove only the switch to the DELETE method is checked.
        QCOMPARE(q.remove().eq("room_id", "r").method(), RestQuery::Method::Delete);
    }

    void writeBodiesKeepNullsAndText()
    {
        const RestQuery q(nullptr, "messages");
        const QJsonObject row{{"image_caption", QJsonValue::Null}, {"encrypted_content", "Привет \"мир\" & <b>"}};
        const QJsonDocument single = QJsonDocument::fromJson(q.insert(row).body());
        QCOMPARE(single.object(), row);
        // The null caption must come back as an explicit JSON null, not as a dropped key.
        QVERIFY(single.object().value("image_caption").isNull());

        const QJsonArray rows{QJsonObject{{"blocker_id", "A"}, {"blocked_id", "B"}},
                              QJsonObject{{"blocker_id", "B"}, {"blocked_id", "A"}}};
        QCOMPARE(QJsonDocument::fromJson(q.insert(rows).body()).array(), rows);
        // An update body keeps a null field as null too.
        QCOMPARE(QJsonDocument::fromJson(q.update({{"avatar_url", QJsonValue::Null}}).body()).object().value("avatar_url").type(),
                 QJsonValue::Null);
    }

    // Each builder call returns a new query and leaves its receiver unchanged. So a and b, both
    // made from base, do not see each other's filter, and base keeps only select=id.
    void buildersAreValues()
    {
        const RestQuery base = RestQuery(nullptr, "users").select("id");
        const RestQuery a = base.eq("tag", "a");
        const RestQuery b = base.eq("tag", "b");
        QCOMPARE(base.encodedQuery(), QStringLiteral("select=id"));
        QCOMPARE(a.encodedQuery(), QStringLiteral("select=id&tag=eq.a"));
        QCOMPARE(b.encodedQuery(), QStringLiteral("select=id&tag=eq.b"));
    }

    void endpointsAndPublicUrls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("realtime");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("publicUrl");

        // The object path is appended after the bucket as given, so a path that already starts
        // with the bucket name repeats it in the URL.
        QTest::newRow("voice path holds the bucket twice")
            << "https://abcd.example.co" << "wss://abcd.example.co/realtime/v1" << "voice_messages"
            << "voice_messages/r1/voice_1700000000000.m4a"
            << "https://abcd.example.co/storage/v1/object/public/voice_messages/voice_messages/r1/voice_1700000000000.m4a";
        // A trailing slash on the base does not double the separator, the port is kept, and http
        // maps to ws for realtime.
        QTest::newRow("trailing slash, port, plain http")
            << "http://127.0.0.1:54321/" << "ws://127.0.0.1:54321/realtime/v1" << "chat_files" << "r1_1_a.pdf"
            << "http://127.0.0.1:54321/storage/v1/object/public/chat_files/r1_1_a.pdf";
        // Each segment is percent-encoded as UTF-8, including the space, '#' and '?'. The leading
        // slash and the empty segment between the double slashes disappear, so '/r 1//…' starts
        // with r%201/.
        QTest::newRow("segments encoded, slashes kept")
            << "http://localhost:8080" << "ws://localhost:8080/realtime/v1" << "chat_media"
            << "/r 1//Фото #1?.jpg" << "http://localhost:8080/storage/v1/object/public/chat_media/r%201/%D0%A4%D0%BE%D1%82%D0%BE%20%231%3F.jpg";
        // A path on the base URL becomes a prefix of every derived endpoint.
        QTest::newRow("base with a path prefix")
            << "https://host.example/api" << "wss://host.example/api/realtime/v1" << "avatars" << "avatars/u.1.png"
            << "https://host.example/api/storage/v1/object/public/avatars/avatars/u.1.png";
    }
    void endpointsAndPublicUrls()
    {
        QFETCH(QString, base);
        QFETCH(QString, realtime);
        QFETCH(QString, bucket);
        QFETCH(QString, path);
        QFETCH(QString, publicUrl);
        BackendClient client{QUrl(base), "sb_publishable_test"};
        QCOMPARE(client.realtimeUrl().toString(), realtime);
        QCOMPARE(client.storage().from(bucket).getPublicUrl(path), publicUrl);
        QString rest = realtime;
        // The expected REST URL is built from the realtime one. Replacing the first two characters
        // with "http" turns ws into http and wss into https, and the realtime suffix then becomes
        // /rest/v1.
        rest.replace(0, 2, "http").replace("/realtime/v1", "/rest/v1");
        QCOMPARE(client.restUrl().toString(), rest);
        const QUrl socket = client.realtime().endpointUrl();
        // The socket endpoint appends /websocket to the realtime path and carries vsn=2.0.0 in its
        // query.
        QCOMPARE(socket.path(), QUrl(realtime).path() + "/websocket");
        QCOMPARE(QUrlQuery(socket).queryItemValue("vsn"), QStringLiteral("2.0.0"));
    }

    void sessionKeyUsesFirstHostLabel_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("key");
        QTest::newRow("hosted") << "https://abcdefgh.example.co" << "sb-abcdefgh-auth-token";
        QTest::newRow("loopback address") << "http://127.0.0.1:54321" << "sb-127-auth-token";
        QTest::newRow("single label") << "http://localhost:8080/x" << "sb-localhost-auth-token";
    }
    void sessionKeyUsesFirstHostLabel()
    {
        QFETCH(QString, base);
        QFETCH(QString, key);
        QCOMPARE(AuthClient::storageKey(QUrl(base)), key);
    }

    void refusesBadConfiguration_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("key");
        // Each row must make the constructor throw: a scheme other than http(s), an empty host, a
        // URL with no scheme, or a key that is only whitespace.
        QTest::newRow("not http") << "ftp://host.example" << "k";
        QTest::newRow("no host") << "http://" << "k";
        QTest::newRow("relative") << "host.example" << "k";
        QTest::newRow("empty key") << "https://host.example" << "  ";
    }
    void refusesBadConfiguration()
    {
        QFETCH(QString, base);
        QFETCH(QString, key);
        QVERIFY_THROWS_EXCEPTION(BackendError, BackendClient(QUrl(base), key));
    }

    void processClientBeforeInitialization()
    {
        // The client is process-wide. Shutting it down first lets this case see the uninitialized
        // state whatever an earlier case left, and the shutdown at the end clears it for later
        // cases.
        BackendClient::shutdown();
        QVERIFY(!BackendClient::isInitialized());
        try {
            BackendClient::instance();
            QFAIL("no exception");
        } catch (const BackendError& e) {
            // text() is the message prefixed with "Exception: ".
            QCOMPARE(e.text(), QStringLiteral("Exception: Backend client is not initialized"));
        }
        BackendClient& client = BackendClient::initialize(QUrl("http://127.0.0.1:1"), "k");
        // initialize returns the same object that instance() hands out afterwards.
        QCOMPARE(&BackendClient::instance(), &client);
        BackendClient::shutdown();
    }

    void uploadRefusesPathsWithoutObjectName_data()
    {
        QTest::addColumn<QString>("path");
        // None of these paths leaves an object name once '.', '..' and empty segments are taken
        // into account.
        QTest::newRow("parent") << "../etc/passwd";
        QTest::newRow("dot") << "a/./b";
        QTest::newRow("empty") << "";
        QTest::newRow("only slashes") << "//";
    }
    void uploadRefusesPathsWithoutObjectName()
    {
        QFETCH(QString, path);
        // Nothing listens on port 1: a request sent would fail with a network error instead.
        BackendClient client{QUrl("http://127.0.0.1:1"), "k"};
        try {
            // await drives the upload task to its end here and rethrows its error, so the catch
            // sees the invalid_path refusal.
            nelvik::test::await(client.storage().from("chat_files").upload(path, "x"));
            QFAIL("no exception");
        } catch (const BackendError& e) {
            QCOMPARE(e.code(), QStringLiteral("invalid_path"));
        }
        // encodePath drops leading, trailing and doubled slashes, turning /a//b/ into a/b.
        QCOMPARE(StorageBucket::encodePath("/a//b/"), QStringLiteral("a/b"));
    }

    void serverErrorsKeepMessageStatusAndCode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");

        // Four JSON error shapes. The auth row takes its code from error_code rather than the
        // numeric code field. The storage row takes its code from statusCode rather than from
        // error.
        QTest::newRow("rows") << 409 << QByteArray(R"({"code":"23505","details":"Key (tag)=(a) already exists.","hint":null,"message":"duplicate key value violates unique constraint"})")
                              << "duplicate key value violates unique constraint" << "23505";
        QTest::newRow("auth") << 400 << QByteArray(R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})")
                              << "Invalid login credentials" << "invalid_credentials";
        QTest::newRow("auth, older form") << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})")
                                          << "Invalid Refresh Token" << "invalid_grant";
        QTest::newRow("storage") << 400 << QByteArray(R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})")
                                 << "The resource already exists" << "409";
        // A body that is not JSON is kept as text after "HTTP <status>: ", and the code stays
        // empty.
        QTest::newRow("not JSON") << 502 << QByteArray("<html>Bad gateway</html>") << "HTTP 502: <html>Bad gateway</html>" << "";
        // An empty body gives just "HTTP <status>".
        QTest::newRow("empty") << 500 << QByteArray() << "HTTP 500" << "";
    }
    void serverErrorsKeepMessageStatusAndCode()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, code);
        HttpResponse response;
        response.status = status;
        response.body = body;
        // errorFrom builds the error from the status and the body alone.
        const BackendError e = HttpTransport::errorFrom(response);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.text(), "Exception: " + message);
        // The status comes from the response, not the body, so the storage row keeps 400 although
        // its body says 409.
        QCOMPARE(e.httpStatus(), status);
        QCOMPARE(e.code(), code);
    }

    void sessionJson()
    {
        const QJsonObject answer{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600},
                                 {"token_type", "bearer"}, {"user", QJsonObject{{"id", "u1"}, {"email", "x@y"}}}};
        // The second argument is the current time in seconds, and expiresAt is that time plus
        // expires_in: 1000 + 3600 = 4600.
        const auto s = Session::fromJson(answer, 1000);
        QVERIFY(s);
        QCOMPARE(s->expiresAt, 4600);
        QCOMPARE(s->userId(), QStringLiteral("u1"));
        // toJson keeps the absolute expiry, and fromJson prefers it, so reading back at 99999
        // still gives 4600 rather than adding expires_in again.
        QCOMPARE(Session::fromJson(s->toJson(), 99999)->expiresAt, 4600);
        // A token with none of the other fields gives no session.
        QVERIFY(!Session::fromJson(QJsonObject{{"access_token", "a"}}, 0));
        QVERIFY(!Session::fromJson(QJsonObject{{"id", "u1"}, {"email", "x@y"}}, 0)); // a bare user (sign-up awaiting confirmation)
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which is enough because no case here uses
// widgets.
QTEST_GUILESS_MAIN(BackendWireTest)
#include "wire_test.moc"
