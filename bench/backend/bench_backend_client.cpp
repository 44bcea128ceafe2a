// This client against the official JavaScript client on one dev server in one run: the
// conversation's page query and the chat list's sequence of requests, each timed end to end,
// the two clients' runs alternating (ours, theirs, ours, ...) so that load falls on both alike.
// Checks first in the server's request log that both make the same requests. Prints both
// medians, the ratio and the goal (this client no slower than the JavaScript client) with MET
// or MISSED, and the same page through a bare QNetworkAccessManager as the floor.

#include "devserver_fixture.h"
#include "nelvik/backend/backend_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

using namespace nelvik::backend;

namespace {

constexpr int kWarmup = 20;
constexpr int kRuns = 100;

template <typename T>
T run(nelvik::Task<T> task)
{
    auto result = std::make_shared<std::optional<T>>();
    auto error = std::make_shared<std::exception_ptr>();
    auto done = std::make_shared<bool>(false);
    [](nelvik::Task<T> t, auto r, auto e, auto d) -> nelvik::Task<void> {
        try {
            r->emplace(co_await t);
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
    }(std::move(task), result, error, done).detach();
    // Sleeps in the event dispatcher between events, as the app's event loop does (the overload
    // of processEvents with a time would spin, taking a core from the server on a two-core run).
    while (!*done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // processEvents() leaves deferred deletions (finished replies) to the main loop; do them here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (*error)
        std::rethrow_exception(*error);
    return std::move(**result);
}

nelvik::Task<int> page(BackendClient& client, QString room)
{
    // Built outside the co_await: GCC 12 destroys a braced temporary inside one twice.
    const auto query = client.from("messages")
                           .select("*,profiles:profile_id(id,name,tag,avatar_url)")
                           .eq("room_id", room)
                           .order("created_at", {.ascending = false, .nullsFirst = false})
                           .limit(20);
    const QJsonArray rows = co_await query.execute();
    co_return int(rows.size());
}

nelvik::Task<int> chatList(BackendClient& client, QString userId)
{
    const QJsonArray rows = co_await client.from("room_participants")
                                .select("room_id,rooms!inner(id,name,type,created_at,updated_at,avatar_url)")
                                .eq("profile_id", userId)
                                .execute();
    for (const QJsonValue& row : rows) {
        const QJsonObject room = row.toObject()["rooms"].toObject();
        const QString roomId = room["id"].toString();
        // Built outside the co_await: GCC 12 destroys a braced temporary inside one twice.
        const auto last = client.from("messages").select("*").eq("room_id", roomId).order("created_at", {.ascending = false}).limit(1);
        co_await last.execute();
        if (room["type"].toString() == "direct") {
            const auto other = co_await client.from("room_participants").select("profile_id").eq("room_id", roomId)
                                   .neq("profile_id", userId).maybeSingle();
            if (other)
                co_await client.from("users").select("id, tag, name, avatar_url").eq("id", (*other)["profile_id"]).maybeSingle();
        }
    }
    co_return int(rows.size());
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Time the client, not the terminal: the per-request debug lines go.
    QLoggingCategory::setFilterRules(QStringLiteral("nelvik.*.debug=false"));
    nelvik::test::DevServer server;
    const QString email = QStringLiteral("bench@nelvik.test");
    const QString me = server.createUser("bench", "secret1", "Бенч", email);
    QString pageRoom;
    for (int i = 0; i < 8; ++i) {
        const QString other = server.createUser(QStringLiteral("peer%1").arg(i), "secret1", QStringLiteral("Собеседник %1").arg(i));
        const QString room = i < 6 ? server.createRoom("direct", "", {me, other})
                                   : server.createRoom("group", QStringLiteral("Группа %1").arg(i), {me, other});
        server.insertMessages(room, i % 2 ? me : other, 30);
        if (pageRoom.isEmpty())
            pageRoom = room;
    }

    ClientOptions options;
    options.persistSession = false;
    BackendClient client(server.baseUrl(), server.publishableKey(), options);
    run(client.auth().signInWithPassword(email, "secret1"));

    // The JavaScript client, when its packages are there, answers one timed call per line.
    const QString source = qEnvironmentVariable("NELVIK_SOURCE_DIR");
    const QString conformance = source + "/tests/conformance";
    QTemporaryDir dir;
    QProcess node;
    bool haveJs = false;
    auto waitForLine = [&node] {
        QDeadlineTimer deadline(60'000);
        // Keep the event loop running: the fixture reads the server's output through it.
        while (!node.canReadLine() && node.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return node.canReadLine() ? std::optional<QByteArray>(node.readLine().trimmed()) : std::nullopt;
    };
    if (QDir(conformance + "/node_modules/@supabase/supabase-js").exists()) {
        const QString configPath = dir.filePath("bench.json");
        QFile config(configPath);
        config.open(QIODevice::WriteOnly);
        config.write(QJsonDocument(QJsonObject{{"url", server.baseUrl().toString()}, {"key", server.publishableKey()},
                                               {"email", email}, {"password", "secret1"}, {"roomId", pageRoom},
                                               {"userId", me}, {"conformanceDir", conformance}})
                         .toJson());
        config.close();
        node.start("node", {source + "/bench/backend/js_client_bench.mjs", configPath});
        haveJs = waitForLine() == QByteArray("ready");
        if (!haveJs)
            std::fprintf(stderr, "JavaScript client did not start: %s\n", node.readAllStandardError().constData());
    } else {
        std::fprintf(stderr, "tests/conformance/node_modules is missing (npm ci there): JavaScript client skipped\n");
    }
    auto jsCall = [&](const char* name) {
        node.write(QByteArray(name) + '\n');
        const auto answer = waitForLine();
        if (!answer) {
            std::fprintf(stderr, "JavaScript client failed: %s\n", node.readAllStandardError().constData());
            std::exit(1);
        }
        return answer->toDouble();
    };
    auto timed = [](const std::function<void()>& fn) {
        QElapsedTimer t;
        t.start();
        fn();
        return double(t.nsecsElapsed()) / 1e6;
    };

    QList<double> ourPage, ourList, jsPage, jsList, raw;
    QNetworkAccessManager nam;
    const QUrl url(server.baseUrl().toString() + "/rest/v1/messages?select=*,profiles:profile_id(id,name,tag,avatar_url)&room_id=eq." + pageRoom + "&order=created_at.desc.nullslast&limit=20");
    // The floor under this client: the same request, headers and all, through a bare
    // QNetworkAccessManager.
    const QByteArray bearer = "Bearer " + client.auth().currentSession()->accessToken.toUtf8();
    auto bare = [&] {
        QNetworkRequest r(url);
        r.setRawHeader("apikey", server.publishableKey().toUtf8());
        r.setRawHeader("Authorization", bearer);
        r.setRawHeader("Accept", "application/json");
        r.setRawHeader("Accept-Profile", "public");
        QNetworkReply* reply = nam.get(r);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->readAll();
        delete reply;
    };
    // The two clients must make the same requests, or the comparison says nothing: the server's
    // request log of one call of each, compared by method, path and query parameters (their
    // order aside).
    bool sameRequests = true;
    if (haveJs) {
        auto logged = [&server] {
            QStringList out;
            for (const auto& r : server.requestLog()) {
                QStringList params = r.query.split(QLatin1Char('&'), Qt::SkipEmptyParts);
                params.sort();
                out << r.method + QLatin1Char(' ') + r.path + QLatin1Char('?') + params.join(QLatin1Char('&'));
            }
            server.clearRequestLog();
            return out;
        };
        auto compare = [&](const char* name, const std::function<void()>& ours) {
            server.clearRequestLog();
            ours();
            const QStringList a = logged();
            jsCall(name);
            const QStringList b = logged();
            if (a != b) {
                sameRequests = false;
                std::fprintf(stderr, "%s: the clients' requests differ\nthis client:\n  %s\nJavaScript client:\n  %s\n", name,
                             qPrintable(a.join(QStringLiteral("\n  "))), qPrintable(b.join(QStringLiteral("\n  "))));
            } else {
                std::printf("%s: both clients make the same %lld requests\n", name, qlonglong(a.size()));
            }
        };
        compare("page", [&] { run(page(client, pageRoom)); });
        compare("chatList", [&] { run(chatList(client, me)); });
    }
    for (int i = 0; i < kWarmup + kRuns; ++i) {
        const bool kept = i >= kWarmup;
        const double a = timed([&] { run(page(client, pageRoom)); });
        const double b = haveJs ? jsCall("page") : 0;
        const double c = timed([&] { run(chatList(client, me)); });
        const double d = haveJs ? jsCall("chatList") : 0;
        const double e = timed(bare);
        if (kept) {
            ourPage << a;
            jsPage << b;
            ourList << c;
            jsList << d;
            raw << e;
        }
    }
    if (haveJs) {
        node.closeWriteChannel();
        node.waitForFinished(10'000);
    }

    // No issue asked for a figure: the official client of the same protocol is the reference,
    // and this client is to be no slower than it on the same requests.
    constexpr double kGoalRatio = 1.0;
    auto line = [&](const char* what, const QList<double>& ours, const QList<double>& js) {
        if (haveJs) {
            const double ratio = median(ours) / median(js);
            const bool met = sameRequests && ratio <= kGoalRatio;
            std::printf("%-10s this client median %.2f ms, JavaScript client median %.2f ms, ratio %.2f (goal <= %.2f%s) %s\n",
                        what, median(ours), median(js), ratio, kGoalRatio, sameRequests ? "" : ", requests differ",
                        met ? "MET" : "MISSED");
        } else {
            std::printf("%-10s this client median %.2f ms (goal against the JavaScript client not measured)\n", what,
                        median(ours));
        }
    };
    std::printf("%d alternating rounds after %d warm-up rounds, one dev server\n", kRuns, kWarmup);
    std::printf("bare QNetworkAccessManager page median %.2f ms (this client's page %.2f ms, a difference of %+.2f ms)\n",
                median(raw), median(ourPage), median(ourPage) - median(raw));
    line("page", ourPage, jsPage);
    line("chat list", ourList, jsList);
    return 0;
}
