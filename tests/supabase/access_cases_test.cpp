// One table of access cases (access_cases.json), run in its order against the dev server over
// REST and against PostgreSQL with our migrations, where each case is sent as the hosted REST
// layer sends it: one transaction with the role and the token's claims set, the app's filters
// as untyped values, the body through json_populate_record(set), the changed rows returned.
// Both sides start from the same rows (the dev server's, copied into PostgreSQL) and must give
// the case's answer; a case listed with the dev server's own answer says why the two differ.
// No answer on either side may hold a password digest.
//
// Runs under tests/supabase/with-postgres.sh, which provides the cluster through PGHOST.

#include "devserver_fixture.h"

#include <QtTest>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>

using nelvik::test::DevServer;

namespace {

// One signed-up user. userId is the row id returned by createUser, email is built from the tag and
// the server's mail domain, and authId and token come from the sign-in session.
struct Person {
    QString tag;
    QString userId;
    QString email;
    QString authId;
    QString token;
};

struct Outcome {
    QString answer; // "rows N", "stored", "denied", or "error ..." for anything else
    // The raw answer, which is searched for password digests. For PostgreSQL it is the JSON after
    // "rows N", or the whole line for any other answer.
    QByteArray body;
};

// Hex SHA-256 of the password. These values fill _digests and the digest_* placeholders, so any
// answer that carries a stored digest can be matched.
QString digestOf(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Doubles each single quote and wraps the text in quotes; for example, it's becomes 'it''s'.
QString sqlLiteral(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Lets through only lower-case identifiers that start with a letter or underscore, and throws on
// anything else. Table, column and key names taken from the cases therefore reach SQL only as
// quoted plain names.
QString sqlName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!plain.match(name).hasMatch())
        throw std::runtime_error(("not a column name: " + name).toStdString());
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Splits "a,b(c,d),e" at the commas outside parentheses.
QStringList splitTopLevel(const QString& list)
{
    // depth counts the open parentheses, so commas inside them are kept. For example, "a,b(c,d),e"
    // gives "a", "b(c,d)" and "e"; an empty string gives one empty part.
    QStringList parts;
    int depth = 0, start = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i] == QLatin1Char('('))
            ++depth;
        else if (list[i] == QLatin1Char(')'))
            --depth;
        else if (list[i] == QLatin1Char(',') && depth == 0) {
            parts << list.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << list.mid(start);
    return parts;
}

// One REST filter ("op.value" on a column) as the REST layer writes it in SQL.
QString condition(const QString& column, const QString& opAndValue)
{
    // Splits at the first dot only, so the value may itself contain dots: "eq.a.b" gives operator
    // eq and value "a.b".
    const qsizetype dot = opAndValue.indexOf(QLatin1Char('.'));
    const QString op = opAndValue.left(dot);
    QString value = opAndValue.mid(dot + 1);
    const QString lhs = sqlName(column);
    static const QMap<QString, QString> comparisons{{"eq", "="}, {"neq", "<>"}, {"lt", "<"},
                                                   {"lte", "<="}, {"gt", ">"},  {"gte", ">="}};
    if (comparisons.contains(op))
        return lhs + QLatin1Char(' ') + comparisons.value(op) + QLatin1Char(' ') + sqlLiteral(value);
    if (op == QLatin1String("like") || op == QLatin1String("ilike"))
        return lhs + (op == QLatin1String("like") ? " like " : " ilike ") + sqlLiteral(value.replace('*', '%'));
    // "is" accepts only null, true or false. Those go into the SQL unquoted, and any other value
    // falls through to the throw below, as does an unknown operator.
    if (op == QLatin1String("is") && (value == "null" || value == "true" || value == "false"))
        return lhs + " is " + value;
    throw std::runtime_error(("filter not known to the case runner: " + opAndValue).toStdString());
}

// An or=(...)/and=(...) tree: items "column.op.value" or nested "and(...)"/"or(...)".
QString logicTree(const QString& glue, QString list)
{
    // Expects the list to be wrapped in one pair of parentheses. For example,
    // "(a.eq.1,and(b.eq.2,c.eq.3))" with glue "or" gives ("a" = '1' or ("b" = '2' and "c" = '3')).
    // A nested item recurses, using the word before its parenthesis as the glue.
    list = list.mid(1, list.size() - 2); // the outer parentheses
    QStringList terms;
    for (const QString& item : splitTopLevel(list)) {
        if (item.startsWith("and(") || item.startsWith("or(")) {
            const qsizetype open = item.indexOf('(');
            terms << logicTree(item.left(open), item.mid(open));
        } else {
            const qsizetype dot = item.indexOf('.');
            terms << condition(item.left(dot), item.mid(dot + 1));
        }
    }
    return QLatin1Char('(') + terms.join(QLatin1Char(' ') + glue + QLatin1Char(' ')) + QLatin1Char(')');
}

// The defaults stand for a query with no select, no filter and no order: all columns, every row,
// and the database's own order.
struct RestQuery {
    QString select = QStringLiteral("*");
    QString where = QStringLiteral("true");
    QString orderBy;
};

// Splits the query at '&' and each pair at its first '='. Values are used as written, with no
// percent-decoding. Every filter and every or/and tree is joined with "and". For example,
// "order=created_at.desc" gives order by "created_at" desc, and any direction other than desc
// gives asc.
RestQuery translate(const QString& query)
{
    RestQuery out;
    QStringList conditions;
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(eq), value = pair.mid(eq + 1);
        if (key == QLatin1String("select")) {
            if (value != QLatin1String("*")) {
                QStringList columns;
                for (const QString& c : value.split(QLatin1Char(',')))
                    columns << sqlName(c);
                out.select = columns.join(QStringLiteral(", "));
            }
        } else if (key == QLatin1String("order")) {
            const QStringList parts = value.split(QLatin1Char('.'));
            out.orderBy = " order by " + sqlName(parts.value(0)) + (parts.value(1) == "desc" ? " desc" : " asc");
        } else if (key == QLatin1String("or") || key == QLatin1String("and")) {
            conditions << logicTree(key, value);
        } else {
            conditions << condition(key, value);
        }
    }
    if (!conditions.isEmpty())
        out.where = conditions.join(QStringLiteral(" and "));
    return out;
}

} // namespace

// initTestCase seeds the dev server, copies its rows into PostgreSQL, loads the cases and runs
// them all on PostgreSQL at once. Each data row then sends its case to the dev server live and
// compares the answer with the stored PostgreSQL outcome at the same index. summary runs last
// because QtTest runs slots in the order they are declared.
class AccessCasesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { _server.reset(); }
    void bothSidesGiveTheCasesAnswer_data();
    void bothSidesGiveTheCasesAnswer();
    void summary();

private:
    void copyRowsToPostgres();
    QString placeholders(QString text) const;
    QJsonValue placeholders(const QJsonValue& value) const;
    Outcome onDevServer(const QJsonObject& c);
    QString postgresStatement(const QJsonObject& c) const;
    void runCasesOnPostgres();
    void checkNoDigest(const QString& side, const QByteArray& body) const;

    std::unique_ptr<DevServer> _server;
    QNetworkAccessManager _nam;
    QMap<QString, Person> _people;
    // Fills the {name} placeholders in each case's query and body: user ids, e-mails, digests, and
    // room and message ids.
    QMap<QString, QString> _names; // placeholder -> value
    // The hex digest of every seeded password. Each answer from either side is searched for these.
    QStringList _digests;
    QJsonArray _caseList;
    // Filled at the same indices as _caseList, so each data row finds its PostgreSQL answer by
    // index.
    QList<Outcome> _postgres; // by case, in order
    // _cases and _differing are counted as the data rows run, and are reported only by summary.
    int _cases = 0;
    QStringList _differing;
};

void AccessCasesTest::initTestCase()
{
    // The PostgreSQL side reaches its cluster through psql, which needs PGHOST.
    if (qEnvironmentVariableIsEmpty("PGHOST"))
        QFAIL("no PostgreSQL cluster: run this through tests/supabase/with-postgres.sh");
    _server = std::make_unique<DevServer>();
    // Each tag becomes a user with the password "secret-<tag>" and its upper-case form as the
    // name. The user then signs in, so the token and auth id come from a real session.
    for (const QString tag : {"anna", "boris", "vera", "gleb"}) {
        Person p;
        p.tag = tag;
        p.userId = _server->createUser(tag, "secret-" + tag, tag.toUpper());
        p.email = tag + "@" + _server->mailDomain();
        const QJsonObject session = _server->signIn(p.email, "secret-" + tag);
        p.token = session.value("access_token").toString();
        p.authId = session.value("user").toObject().value("id").toString();
        _people.insert(tag, p);
        _names.insert(tag, p.userId);
        _names.insert("email_" + tag, p.email);
        _names.insert("digest_" + tag, digestOf("secret-" + tag));
        _digests << digestOf("secret-" + tag);
    }
    // The first six characters of one digest, for cases that look for part of a digest.
    _names.insert("digest_anna_prefix", _names.value("digest_anna").left(6));
    // A users row created with no account, so it has no e-mail and cannot sign in.
    _names.insert("noaddr", _server->createUserRowOnly(QJsonObject{{"tag", "noaddr"}, {"name", "Без адреса"}}));
    const QString anna = _names["anna"], boris = _names["boris"], vera = _names["vera"];
    // Sets up a direct room for the first two users, a group of three, a direct room that leaves
    // out the first user, and a direct room between the two users who block each other in the
    // blocks rows below.
    _names.insert("direct", _server->createRoom("direct", "", {anna, boris}));
    _names.insert("group", _server->createRoom("group", "G", {anna, boris, vera}));
    _names.insert("elsewhere", _server->createRoom("direct", "", {boris, vera}));
    _names.insert("blocked", _server->createRoom("direct", "", {anna, vera}));
    _names.insert("m_anna", _server->insertMessages(_names["direct"], anna, QJsonArray{QJsonObject{{"text", "а"}}}).first());
    _names.insert("m_boris", _server->insertMessages(_names["direct"], boris, QJsonArray{QJsonObject{{"text", "б"}}}).first());
    _names.insert("m_elsewhere", _server->insertMessages(_names["elsewhere"], boris, 1).first());
    _server->insertRows("pinned_messages_history",
                        QJsonArray{QJsonObject{{"room_id", _names["elsewhere"]}, {"message_id", _names["m_elsewhere"]},
                                               {"pinned_by", boris}, {"pinned_at", "2026-01-01T10:00:00.000"}}});
    _server->insertRows("blocks", QJsonArray{QJsonObject{{"blocker_id", anna}, {"blocked_id", vera}},
                                             QJsonObject{{"blocker_id", vera}, {"blocked_id", anna}}});
    const QJsonArray gifts = _server->insertRows("gifts", QJsonArray{QJsonObject{{"emoji", "🌹"}, {"name", "Роза"}}});
    _server->insertRows("user_gifts", QJsonArray{QJsonObject{{"user_id", anna}, {"from_user_id", boris},
                                                             {"gift_id", gifts.first().toObject().value("id")}}});
    // This must run after all seeding, so both sides start from the same rows, and before the
    // cases run on PostgreSQL.
    copyRowsToPostgres();

    QFile file(QFINDTESTDATA("access_cases.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A missing "cases" key or a document that is not an object gives an empty array, which the
    // next check rejects.
    _caseList = QJsonDocument::fromJson(file.readAll()).object().value("cases").toArray();
    QVERIFY(!_caseList.isEmpty());
    // PostgreSQL's answers do not depend on the dev server's: all cases go in one session.
    runCasesOnPostgres();
}

// The admin side's rows, ids and digests included, written into PostgreSQL as its owner.
void AccessCasesTest::copyRowsToPostgres()
{
    QString sql;
    // The tables are copied in the order listed here, inside one transaction.
    for (const QString table : {"users", "rooms", "room_participants", "messages", "pinned_messages_history", "blocks",
                                "gifts", "user_gifts"}) {
        const QJsonArray rows = _server->selectRows(table, QUrlQuery{{"select", "*"}});
        // json_populate_recordset maps each row's JSON keys onto the table's columns, so ids and
        // digests keep the dev server's values.
        sql += QStringLiteral("insert into public.%1 select * from json_populate_recordset(null::public.%1, %2);\n")
                   .arg(table, sqlLiteral(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))));
    }
    QProcess p;
    // -X skips any psqlrc. With ON_ERROR_STOP and --single-transaction, one failing table rolls
    // back the whole copy and psql exits non-zero.
    p.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "--single-transaction", "-c", sql});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

// Replaces the first {name} match over and over until none is left. For example,
// "room_id=eq.{direct}" becomes the direct room's id. An unknown name throws and ends the case.
QString AccessCasesTest::placeholders(QString text) const
{
    static const QRegularExpression name(QStringLiteral("\\{([a-z_]+)\\}"));
    QRegularExpressionMatch m;
    while ((m = name.match(text)).hasMatch()) {
        if (!_names.contains(m.captured(1)))
            throw std::runtime_error(("unknown placeholder " + m.captured(0)).toStdString());
        text.replace(m.capturedStart(), m.capturedLength(), _names.value(m.captured(1)));
    }
    return text;
}

// Walks arrays and objects and replaces placeholders in string values only. Keys, numbers,
// booleans and null pass through unchanged.
QJsonValue AccessCasesTest::placeholders(const QJsonValue& value) const
{
    if (value.isString())
        return placeholders(value.toString());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out << placeholders(v);
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), placeholders(it.value()));
        return out;
    }
    return value;
}

// UPLOAD and UPSERT are sent to storage as a POST, with the query as the object path, and UPSERT
// adds x-upsert. Every other method goes to REST as itself, asking for the changed rows back. The
// apikey is always the publishable key, and only a signed-in person adds a bearer token.
Outcome AccessCasesTest::onDevServer(const QJsonObject& c)
{
    const QString method = c["method"].toString(), table = c["table"].toString();
    const bool storage = method == "UPLOAD" || method == "UPSERT";
    const QString path = storage ? "/storage/v1/object/" + table + "/" + placeholders(c["query"].toString())
                                 : "/rest/v1/" + table + "?" + placeholders(c["query"].toString());
    QNetworkRequest request(QUrl(_server->baseUrl().toString() + path));
    request.setRawHeader("apikey", _server->publishableKey().toUtf8());
    const QString as = c["as"].toString();
    if (as != "anon")
        request.setRawHeader("Authorization", "Bearer " + _people.value(as).token.toUtf8());
    QByteArray payload;
    if (storage) {
        request.setRawHeader("Content-Type", "image/jpeg");
        if (method == "UPSERT")
            request.setRawHeader("x-upsert", "true");
        payload = "\xff\xd8\xff\xe0 picture";
    } else {
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Prefer", "return=representation");
        // A body that is neither an array nor an object, such as a missing one, sends an empty
        // payload.
        const QJsonValue body = placeholders(c["body"]);
        if (body.isArray())
            payload = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
        else if (body.isObject())
            payload = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    }
    QNetworkReply* reply = _nam.sendCustomRequest(request, storage ? QByteArray("POST") : method.toLatin1(), payload);
    // qWaitFor keeps the event loop running while it waits. If the server gives no answer within
    // 30 s, the whole run stops.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000))
        qFatal("no answer from the dev server");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    Outcome out{QString(), reply->readAll()};
    reply->deleteLater();
    const QString code = QJsonDocument::fromJson(out.body).object().value("code").toString();
    // A 2xx answer becomes "stored", or "rows N" where N is the length of the JSON array (a body
    // that is not an array counts 0). A 401 or 403 is "denied" only for storage or for a body with
    // code 42501. Anything else keeps its status and raw body, so a mismatch shows what came back.
    if (status >= 200 && status < 300)
        out.answer = storage ? QStringLiteral("stored")
                             : QStringLiteral("rows %1").arg(QJsonDocument::fromJson(out.body).array().size());
    else if ((status == 401 || status == 403) && (storage || code == "42501"))
        out.answer = QStringLiteral("denied");
    else
        out.answer = QStringLiteral("error %1 %2").arg(status).arg(QString::fromUtf8(out.body));
    return out;
}

// The case as one SQL statement, as the REST layer writes it for the request.
QString AccessCasesTest::postgresStatement(const QJsonObject& c) const
{
    const QString method = c["method"].toString(), table = sqlName(c["table"].toString());
    if (method == "UPLOAD" || method == "UPSERT") {
        // As the storage service writes an object: owner and owner_id from the token.
        return QStringLiteral("with s as (insert into storage.objects (bucket_id, name, owner, owner_id, metadata) "
                              "values (%1, %2, auth.uid(), auth.uid()::text, '{}') %3 returning 1) "
                              "select 'stored' from s")
            .arg(sqlLiteral(c["table"].toString()), sqlLiteral(placeholders(c["query"].toString())),
                 method == "UPSERT" ? "on conflict (bucket_id, name) do update set metadata = excluded.metadata, "
                                      "updated_at = now()"
                                    : "");
    }
    const RestQuery q = translate(placeholders(c["query"].toString()));
    const QString target = "public." + table;
    const QJsonValue body = placeholders(c["body"]);
    // A single object becomes a one-element array, so POST and PATCH handle one row and many rows
    // the same way.
    const QJsonArray rows = body.isArray() ? body.toArray() : QJsonArray{body};
    QStringList keys;
    // Collects every key used in any row, each once. For example, [{"a":1},{"a":1,"b":2}] gives
    // "a" and "b". Columns the body does not name keep their defaults on POST and are left alone
    // on PATCH.
    for (const QJsonValue& row : rows)
        for (const QString& k : row.toObject().keys())
            if (!keys.contains(sqlName(k)))
                keys << sqlName(k);
    const QString bodyLiteral = sqlLiteral(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
    if (method == "GET")
        return QStringLiteral("select 'rows ' || count(*) || ' ' || coalesce(jsonb_agg(pgrst_source), '[]') "
                              "from (select %1 from %2 where %3%4) pgrst_source")
            .arg(q.select, target, q.where, q.orderBy);
    QString change;
    if (method == "POST") {
        change = QStringLiteral("insert into %1 (%2) select %2 from json_populate_recordset(null::%1, %3)")
                     .arg(target, keys.join(", "), bodyLiteral);
    } else if (method == "PATCH") {
        QStringList sets;
        for (const QString& k : keys)
            sets << k + " = pgrst_body." + k;
        // Only the first body row supplies the new values (->0). The update reaches the rows that
        // the query's filter selects.
        change = QStringLiteral("update %1 set %2 from (select %3 from json_populate_record(null::%1, (%4::json)->0)) "
                                "pgrst_body where %5")
                     .arg(target, sets.join(", "), keys.join(", "), bodyLiteral, q.where);
    } else {
        change = QStringLiteral("delete from %1 where %2").arg(target, q.where);
    }
    // The changed rows are gathered through the CTE's returning clause, then counted and
    // aggregated, so a change answers in the same "rows N json" form as GET.
    return QStringLiteral("with pgrst_source as (%1 returning %2.*) "
                          "select 'rows ' || count(*) || ' ' || coalesce(jsonb_agg(pgrst_source), '[]') from pgrst_source")
        .arg(change, target);
}

// Every case in one psql session, each in a transaction of its own with the request's role and
// claims (set_config(..., true), as the REST layer does); an error comes back as its SQLSTATE.
void AccessCasesTest::runCasesOnPostgres()
{
    // Each select outside an explicit transaction is its own transaction, so the role and claims,
    // set as local with true, reset after every case. A failing statement's effects roll back
    // inside the exception block. A successful change stays committed and later cases see it, so
    // the cases depend on their order.
    QString script = QStringLiteral(R"(
create function pg_temp.run_request(claims text, statement text) returns text language plpgsql as $$
declare
  answer text;
begin
  perform set_config('role', claims::jsonb ->> 'role', true);
  perform set_config('request.jwt.claims', claims, true);
  execute statement into answer;
  return answer;
exception when others then
  return case when sqlstate = '42501' then 'denied' else 'error ' || sqlstate || ' ' || sqlerrm end;
end
$$;
)");
    for (const QJsonValue& value : _caseList) {
        const QJsonObject c = value.toObject();
        const QString as = c["as"].toString();
        // Signed-in cases carry the e-mail and the auth id as sub, which auth.uid() and the
        // policies read. Anon cases carry only the role.
        QJsonObject claims{{"role", as == "anon" ? "anon" : "authenticated"}};
        if (as != "anon") {
            claims.insert("email", _people.value(as).email);
            claims.insert("sub", _people.value(as).authId);
        }
        script += QStringLiteral("select pg_temp.run_request(%1, %2);\n")
                      .arg(sqlLiteral(QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact))),
                           sqlLiteral(postgresStatement(c)));
    }
    QProcess p;
    // -t and -A print one bare line per select, and the script is read from standard input.
    p.start("psql", {"-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1", "-f", "-"});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(120000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        // "rows N <json>", "stored", "denied" or "error ...".
        const QString text = QString::fromUtf8(line);
        static const QRegularExpression rows(QStringLiteral("^(rows \\d+) (.*)$"));
        const QRegularExpressionMatch m = rows.match(text);
        // "rows N <json>" splits into the answer and the body. Any other line serves as both.
        _postgres << (m.hasMatch() ? Outcome{m.captured(1), m.captured(2).toUtf8()} : Outcome{text, line});
    }
    // One line per case keeps the indices aligned. An answer spread over several lines breaks the
    // count here.
    QCOMPARE(_postgres.size(), _caseList.size());
}

// Fails if any seeded digest appears anywhere in the body, and names the side that sent it.
void AccessCasesTest::checkNoDigest(const QString& side, const QByteArray& body) const
{
    for (const QString& digest : _digests)
        QVERIFY2(!body.contains(digest.toLatin1()), qPrintable(side + " answered a digest: " + body));
}

// Rows are named by a two-digit, 1-based index followed by the case name, as in "07 <name>", so
// the rows list in file order.
void AccessCasesTest::bothSidesGiveTheCasesAnswer_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < _caseList.size(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(i + 1, 2, 10, QLatin1Char('0'))
                                     .arg(_caseList[i].toObject()["name"].toString())))
            << i;
}

// PostgreSQL must always give "expect". The dev server must give it too, unless the case has a
// "devserver" answer. In that case a "why" is required, and the dev server must give the listed
// answer, or the expected one if the case is pending.
void AccessCasesTest::bothSidesGiveTheCasesAnswer()
{
    QFETCH(int, index);
    const QJsonObject testCase = _caseList[index].toObject();
    ++_cases;
    const QString expected = testCase["expect"].toString();
    const bool differs = testCase.contains("devserver");
    if (differs) {
        QVERIFY2(!testCase["why"].toString().isEmpty(), "a differing case says why");
        _differing << testCase["name"].toString();
    }
    const Outcome server = onDevServer(testCase);
    const Outcome& postgres = _postgres.at(index);
    checkNoDigest("the dev server", server.body);
    checkNoDigest("PostgreSQL", postgres.body);
    QCOMPARE(postgres.answer, expected);
    if (!differs) {
        QCOMPARE(server.answer, expected);
        return;
    }
    // A rule the dev server is being brought to may already hold there.
    if (testCase["pending"].toBool() && server.answer == expected) {
        qInfo("the dev server now agrees: %s", qPrintable(testCase["name"].toString()));
        return;
    }
    QCOMPARE(server.answer, testCase["devserver"].toString());
}

void AccessCasesTest::summary()
{
    qInfo("%d access cases, %d where the dev server and PostgreSQL differ:", _cases, int(_differing.size()));
    for (const QString& name : _differing)
        qInfo("  %s", qPrintable(name));
}

// Runs with a QCoreApplication and no GUI; the network access manager and QProcess need only the
// event loop.
QTEST_GUILESS_MAIN(AccessCasesTest)
#include "access_cases_test.moc"
