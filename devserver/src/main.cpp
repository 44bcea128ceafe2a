// nelvik-devserver: the local backend for a local run and for the integration tests.
//
//   nelvik-devserver --db FILE [--port N] [--host 127.0.0.1] [--seed-demo]
//                    [--write-client-config FILE] [--service-key-file FILE]
//                    [--password-cost N] [--jwt-ttl SECONDS] [--max-body BYTES]
//                    [--header-timeout-ms MS] [--idle-timeout-ms MS] [--max-connections N]
//                    [--realtime-timeout-ms MS]
//                    [--refresh-reuse SECONDS] [--confirm-email]
//   nelvik-devserver --db FILE add-user TAG PASSWORD NAME [EMAIL]
//   nelvik-devserver --db FILE add-room direct|group NAME [USER_ID ...]
//   nelvik-devserver --db FILE add-participant ROOM_ID USER_ID
//   nelvik-devserver --db FILE add-messages ROOM_ID AUTHOR_ID COUNT
//   nelvik-devserver --db FILE admin METHOD PATH [JSON]     (same calls as /admin/v1/PATH)

#include "admin_service.h"
#include "api_error.h"
#include "backend_server.h"
#include "database.h"
#include "demo_seeder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace nelvik::devserver;

namespace {

// Both ends of a socketpair, -1 until it is made. The signal handler writes to end 1 and the event
// loop watches end 0.
int signalPipe[2] = {-1, -1};

// Does nothing but write() one byte, so the handler stays short. Quitting happens in the event
// loop when the notifier sees the byte.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// A value that is neither an array nor an object, such as a number or null, prints as an empty
// object, because toObject() then returns one.
void printJson(const QJsonValue& v)
{
    const QByteArray text = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Indented)
                                        : QJsonDocument(v.toObject()).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // Flushed so that a process reading stdout through a pipe gets the result at once.
    std::fflush(stdout);
}

// The caller passes a non-empty list. Each command needs a set number of arguments; any other
// count, or an unknown name, exits with 2, like the option errors in main.
int runCommand(BackendServer& server, const QStringList& args)
{
    AdminService& admin = server.admin();
    const QString cmd = args.first();
    QJsonValue result;
    if (cmd == QLatin1String("add-user") && args.size() >= 4) {
        QJsonObject body{{"tag", args[1]}, {"password", args[2]}, {"name", args[3]}};
        // A fifth argument is the email; anything after it is ignored.
        if (args.size() > 4)
            body.insert(QStringLiteral("email"), args[4]);
        result = admin.createUser(body);
    } else if (cmd == QLatin1String("add-room") && args.size() >= 3) {
        // Every argument after the name is a participant, so "add-room group Team 3 7" gives
        // ["3","7"], and no ids gives an empty list.
        result = admin.createRoom(QJsonObject{{"type", args[1]}, {"name", args[2]},
                                              {"participants", QJsonArray::fromStringList(args.mid(3))}});
    } else if (cmd == QLatin1String("add-participant") && args.size() == 3) {
        result = admin.addParticipant(QJsonObject{{"room_id", args[1]}, {"profile_id", args[2]}});
    } else if (cmd == QLatin1String("add-messages") && args.size() == 4) {
        // A count that is not a number becomes 0. Only the number of inserted ids is printed, not
        // the ids.
        const QJsonObject r = admin.insertMessages(
            QJsonObject{{"room_id", args[1]}, {"profile_id", args[2]}, {"count", args[3].toInt()}});
        result = QJsonObject{{"inserted", r.value(QStringLiteral("ids")).toArray().size()}};
    } else if (cmd == QLatin1String("admin") && args.size() >= 3) {
        QJsonValue body;
        if (args.size() > 3) {
            // JSON that does not parse gives a null document, whose object() is empty, so the call
            // runs with an empty object body.
            const QJsonDocument doc = QJsonDocument::fromJson(args[3].toUtf8());
            body = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        }
        // The method is upper-cased, so "get" is sent as "GET". No query values are passed.
        result = admin.handle(args[1].toUpper(), args[2], {}, body);
    } else {
        std::fprintf(stderr, "unknown command or wrong arguments: %s\n", qPrintable(args.join(' ')));
        return 2;
    }
    printJson(result);
    return 0;
}

} // namespace

// Checks the options, opens the database and the backend, then either runs one command and exits,
// or listens, writes the requested files and runs the event loop until a signal arrives.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nelvik-devserver"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local backend for Nelvik (REST, auth, realtime, storage) on SQLite"));
    parser.addHelpOption();
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("SQLite database file (made when missing)."), QStringLiteral("path"));
    // A port of 0 lets the system pick a free one.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port; 0 picks a free one."), QStringLiteral("n"), QStringLiteral("54321"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address to listen on."), QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption seed(QStringLiteral("seed-demo"), QStringLiteral("Add the demo users, rooms and messages."));
    const QCommandLineOption config(QStringLiteral("write-client-config"), QStringLiteral("Write the client's config file."), QStringLiteral("path"));
    const QCommandLineOption serviceKey(QStringLiteral("service-key-file"), QStringLiteral("Write the service key to this file."), QStringLiteral("path"));
    const QCommandLineOption cost(QStringLiteral("password-cost"), QStringLiteral("Password hash iterations."), QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption ttl(QStringLiteral("jwt-ttl"), QStringLiteral("Access token lifetime in seconds."), QStringLiteral("seconds"), QStringLiteral("3600"));
    const QCommandLineOption maxBody(QStringLiteral("max-body"), QStringLiteral("Request body limit in bytes."), QStringLiteral("bytes"), QStringLiteral("52428800"));
    const QCommandLineOption reuse(QStringLiteral("refresh-reuse"), QStringLiteral("Seconds a rotated refresh token still works."), QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption confirmEmail(QStringLiteral("confirm-email"), QStringLiteral("Sign-up waits for the address to be confirmed (admin confirm)."));
    const QCommandLineOption headerTimeout(QStringLiteral("header-timeout-ms"), QStringLiteral("Time for a request head to arrive."), QStringLiteral("ms"), QStringLiteral("10000"));
    const QCommandLineOption idleTimeout(QStringLiteral("idle-timeout-ms"), QStringLiteral("Time a silent connection stays open."), QStringLiteral("ms"), QStringLiteral("60000"));
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"), QStringLiteral("Open connections, websockets included."), QStringLiteral("n"), QStringLiteral("512"));
    const QCommandLineOption realtimeTimeout(QStringLiteral("realtime-timeout-ms"), QStringLiteral("Time a silent websocket stays open."), QStringLiteral("ms"), QStringLiteral("50000"));
    parser.addOptions({db, port, host, seed, config, serviceKey, cost, ttl, maxBody, headerTimeout, idleTimeout,
                       maxConnections, realtimeTimeout, reuse, confirmEmail});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("Optional admin command (see the source's head)."));
    // Exits on its own for --help or an unknown option.
    parser.process(app);

    // The database is required even for one-off commands.
    if (!parser.isSet(db)) {
        std::fprintf(stderr, "nelvik-devserver: --db is required\n");
        return 2;
    }
    BackendServer::Options options;
    // toInt() gives 0 for text that is not a number, so "--jwt-ttl abc" becomes 0 and is rejected
    // by the positive check below.
    options.passwordCost = parser.value(cost).toInt();
    options.jwtTtlSeconds = parser.value(ttl).toInt();
    options.maxBodyBytes = parser.value(maxBody).toLongLong();
    bool reuseOk = false;
    // The ok flag is needed here because 0 is a valid value, so a failed parse cannot be told
    // apart from it by the value alone.
    options.refreshReuseSeconds = parser.value(reuse).toInt(&reuseOk);
    options.confirmEmail = parser.isSet(confirmEmail);
    options.headerTimeoutMs = parser.value(headerTimeout).toInt();
    options.idleTimeoutMs = parser.value(idleTimeout).toInt();
    options.maxConnections = parser.value(maxConnections).toInt();
    options.realtimeTimeoutMs = parser.value(realtimeTimeout).toInt();
    if (options.passwordCost < 1 || options.jwtTtlSeconds < 1 || options.maxBodyBytes < 1 || options.headerTimeoutMs < 1
        || options.idleTimeoutMs < 1 || options.maxConnections < 1 || options.realtimeTimeoutMs < 1) {
        std::fprintf(stderr, "nelvik-devserver: --password-cost, --jwt-ttl, --max-body, the timeouts and "
                             "--max-connections must be positive\n");
        return 2;
    }
    if (!reuseOk || options.refreshReuseSeconds < 0) {
        std::fprintf(stderr, "nelvik-devserver: --refresh-reuse must be 0 or more\n");
        return 2;
    }
    // An ApiError or std::exception thrown while opening, running a command or serving ends the
    // program with exit code 1.
    try {
        Database database(parser.value(db));
        BackendServer server(database, options);
        // A command runs before any port is opened, and the database stays open until it returns.
        if (!parser.positionalArguments().isEmpty())
            return runCommand(server, parser.positionalArguments());

        // QHostAddress takes only a literal address, so a name such as "localhost" gives a null
        // address and is rejected.
        const QHostAddress address(parser.value(host));
        if (address.isNull()) {
            std::fprintf(stderr, "nelvik-devserver: bad --host\n");
            return 2;
        }
        if (!server.listen(address, quint16(parser.value(port).toUInt()))) {
            std::fprintf(stderr, "nelvik-devserver: cannot listen: %s\n", qPrintable(server.errorString()));
            return 1;
        }
        QList<DemoSeeder::DemoUser> demo;
        // Seeding happens after listen succeeds, so a port that cannot be bound adds nothing to
        // the database.
        if (parser.isSet(seed))
            demo = DemoSeeder::seed(database, server.admin());
        if (parser.isSet(config) && !server.writeClientConfig(parser.value(config))) {
            std::fprintf(stderr, "nelvik-devserver: cannot write %s\n", qPrintable(parser.value(config)));
            return 1;
        }
        if (parser.isSet(serviceKey)) {
            // Truncate replaces any earlier key in the file rather than appending to it.
            QFile file(parser.value(serviceKey));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                std::fprintf(stderr, "nelvik-devserver: cannot write %s\n", qPrintable(parser.value(serviceKey)));
                return 1;
            }
            // The permissions are narrowed to the owner before the key is written into the file.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            file.write(server.keys().serviceKey.toUtf8() + '\n');
        }
        // The listening line and the demo passwords are flushed together, so a reader of stdout
        // sees them as soon as the port is open.
        std::printf("nelvik-devserver listening on %s\n", qPrintable(server.origin()));
        for (const DemoSeeder::DemoUser& u : demo)
            std::printf("demo user: tag %s password %s\n", qPrintable(u.tag), qPrintable(u.password));
        std::fflush(stdout);

        // SIGTERM and SIGINT end the event loop, so the database closes cleanly.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
            auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
            // quit() makes exec() return, so server and database are destroyed in reverse order as
            // the try block ends.
            QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
            std::signal(SIGTERM, onSignal);
            std::signal(SIGINT, onSignal);
        }
        return app.exec();
    } catch (const ApiError& e) {
        std::fprintf(stderr, "nelvik-devserver: %s\n", QJsonDocument(e.body()).toJson(QJsonDocument::Compact).constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nelvik-devserver: %s\n", e.what());
        return 1;
    }
}
