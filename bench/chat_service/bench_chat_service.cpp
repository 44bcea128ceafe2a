// What the chat service adds on top of the requests it makes, against a dev server over
// loopback: the chat list of 50 rooms (requests one after the other) and a page of 20 encrypted
// messages with conversion. Each is timed against the same bare requests in the same run,
// interleaved, and the medians are printed with the goal (the service at most 1.25x the bare
// requests) and MET or MISSED.
//
//   ctest --test-dir build -L bench -R chat_service -V      (or run the program; ROUNDS=n)

#include "chat_fixture.h"

#include "models/backend_schema.h"
#include "nelvik/backend/backend_client.h"
#include "services/chat_service.h"
#include "services/crypto_service.h"
#include "services/message_row_converter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

using namespace nelvik::app;
using nelvik::Task;
using nelvik::backend::BackendClient;
using nelvik::backend::OrderOptions;
using nelvik::backend::RestQuery;
using nelvik::test::await;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The requests getMyChats makes, without its own work (store reads, conversion, sorting).
Task<int> bareChatList(QString userId)
{
    auto& client = BackendClient::instance();
    const QJsonArray memberships = co_await client.from("room_participants")
                                       .select(schema::room_participants::kSelectWithRoom)
                                       .eq("profile_id", userId)
                                       .execute();
    int rows = 0;
    for (const QJsonValue& m : memberships) {
        const QJsonObject room = m.toObject().value("rooms").toObject();
        const QString roomId = room.value("id").toString();
        // Built outside the co_await: GCC 12 destroys a braced temporary inside one twice.
        const RestQuery lastQuery = client.from("messages")
                                        .select("*")
                                        .eq("room_id", roomId)
                                        .order("created_at", OrderOptions{.ascending = false})
                                        .limit(1);
        const QJsonArray last = co_await lastQuery.execute();
        rows += last.size();
        if (room.value("type").toString() == QLatin1String("direct")) {
            const auto other = co_await client.from("room_participants")
                                   .select("profile_id")
                                   .eq("room_id", roomId)
                                   .neq("profile_id", userId)
                                   .maybeSingle();
            if (other) {
                const auto user = co_await client.from("users")
                                      .select("id, tag, name, avatar_url")
                                      .eq("id", other->value("profile_id").toString())
                                      .maybeSingle();
                rows += user ? 1 : 0;
            }
        }
    }
    co_return rows;
}

Task<int> barePage(QString roomId)
{
    // Built outside the co_await: GCC 12 destroys a braced temporary inside one twice.
    const RestQuery query = BackendClient::instance()
                                .from("messages")
                                .select(schema::messages::kSelectWithProfile)
                                .eq("room_id", roomId)
                                .order("created_at", OrderOptions{.ascending = false, .nullsFirst = false})
                                .limit(20);
    const QJsonArray rows = co_await query.execute();
    co_return static_cast<int>(rows.size());
}

struct Pair {
    std::vector<double> service;
    std::vector<double> bare;
};

void timeBoth(Pair& p, const std::function<void()>& service, const std::function<void()>& bare)
{
    QElapsedTimer t;
    t.start();
    service();
    p.service.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    bare();
    p.bare.push_back(t.nsecsElapsed() / 1e6);
}

// What the service may add to its requests: the conversion and decryption of the rows.
constexpr double kGoalRatio = 1.25;

void report(QTextStream& out, const char* name, const Pair& p)
{
    const double s = median(p.service);
    const double b = median(p.bare);
    out << name << ": service median " << QString::number(s, 'f', 2) << " ms, bare requests median "
        << QString::number(b, 'f', 2) << " ms, service's own share " << QString::number((s / b - 1.0) * 100.0, 'f', 1)
        << " % (" << p.service.size() << " rounds); goal: service at most " << QString::number(kGoalRatio, 'f', 2)
        << "x the bare requests: " << (s <= b * kGoalRatio ? "MET" : "MISSED") << "\n";
    out.flush();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const int rounds = qEnvironmentVariableIntValue("ROUNDS") > 0 ? qEnvironmentVariableIntValue("ROUNDS") : 30;
    QTextStream out(stdout);

    nelvik::test::ChatFixture f;
    auto& server = f.server();
    // 50 rooms: 30 direct ones with a partner each, 20 groups; a few messages in each.
    for (int i = 0; i < 50; ++i) {
        const bool direct = i < 30;
        const QString partner = direct ? server.createUserRowOnly(QJsonObject{{"tag", QStringLiteral("p%1").arg(i)},
                                                                              {"name", QStringLiteral("Партнёр %1").arg(i)}})
                                       : QString();
        const QString room = direct ? server.createRoom("direct", "", {f.aliceId(), partner})
                                    : server.createRoom("group", QStringLiteral("Группа %1").arg(i), {f.aliceId(), f.bobId()});
        server.insertMessages(room, direct ? f.aliceId() : f.bobId(), 3);
    }
    const QString pageRoom = server.createRoom("group", "Страница", {f.aliceId(), f.bobId()});
    server.insertMessages(pageRoom, f.bobId(), 40);

    ChatService service;
    const User me = f.alice();
    // Warm-up: connections, the session, the server's caches.
    (void)await(service.getMyChats());
    (void)await(bareChatList(f.aliceId()));

    Pair chats;
    Pair pages;
    for (int r = 0; r < rounds; ++r) {
        timeBoth(chats, [&] { (void)await(service.getMyChats()); }, [&] { (void)await(bareChatList(f.aliceId())); });
        timeBoth(pages,
                 [&] { (void)await(service.getMessagesPaginated(pageRoom, CryptoService::instance(), me)); },
                 [&] { (void)await(barePage(pageRoom)); });
    }
    // The service's own CPU work on one page: converting and decrypting its 20 rows.
    const QJsonArray rows = await(BackendClient::instance()
                                      .from("messages")
                                      .select(schema::messages::kSelectWithProfile)
                                      .eq("room_id", pageRoom)
                                      .order("created_at", OrderOptions{.ascending = false})
                                      .limit(20)
                                      .execute());
    std::vector<double> conversions;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (const QJsonValue& row : rows)
            (void)MessageRowConverter::display(row.toObject(), CryptoService::instance(), me);
        conversions.push_back(t.nsecsElapsed() / 1e6);
    }
    std::vector<double> decryptions;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (const QJsonValue& row : rows)
            (void)CryptoService::instance().decrypt(row.toObject().value("encrypted_content").toString());
        decryptions.push_back(t.nsecsElapsed() / 1e6);
    }
    report(out, "getMyChats (50 rooms)", chats);
    report(out, "getMessagesPaginated (20 encrypted rows)", pages);
    out << "conversion of the 20 rows alone: median " << QString::number(median(conversions), 'f', 3) << " ms\n";
    out << "of which decryption alone: median " << QString::number(median(decryptions), 'f', 3) << " ms\n";
    return 0;
}
