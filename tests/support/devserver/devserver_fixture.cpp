/*
 * Runs nelvik-devserver as a child process over a temporary directory and learns its port from the
 * line it prints once listening. It then reads the client config and service key that the server
 * writes there. Admin helpers all go through Private::call, a blocking HTTP request with the
 * service key that waits on a local event loop with its own timer, and they throw while the server
 * is not running. start may be called again after stop, and the destructor stops the server. The
 * fault helpers fill in a RequestFault or a small object and post it to the server's fault
 * endpoints.
 */
#include "devserver_fixture.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/prctl.h>
#include <csignal>

namespace nelvik::test {

namespace {

// kStartTimeoutMs bounds both the wait for the process to start and the wait for its listening
// line. kAdminTimeoutMs bounds each admin call and each upload.
constexpr int kStartTimeoutMs = 20000;
constexpr int kAdminTimeoutMs = 60000;

// Throws when NELVIK_BUILD_DIR is unset, so a missing build directory surfaces before any process
// is started.
QString serverProgram()
{
    const QString buildDir = qEnvironmentVariable("NELVIK_BUILD_DIR");
    if (buildDir.isEmpty())
        throw Error(QStringLiteral("NELVIK_BUILD_DIR is not set; cannot find nelvik-devserver"));
    return buildDir + QStringLiteral("/bin/nelvik-devserver");
}

} // namespace

struct DevServer::Private {
    Options options;
    // The temporary directory is removed when ownDir is destroyed, taking the database, config and
    // key file with it.
    std::unique_ptr<QTemporaryDir> ownDir;
    QString dir;
    QString dbPath;
    QString configPath;
    QString serviceKeyPath;
    // This is 0 until the first start. Because start passes it as --port, a restart after stop
    // asks for the port learnt before.
    int port = 0;
    std::unique_ptr<QProcess> process;
    // The last 8000 characters of the server's stderr, quoted when a start fails.
    QString stderrTail;
    QHash<QString, QString> config;
    QString serviceKey;
    // Created on first use and parented to the application object, so it is not deleted with
    // Private.
    QNetworkAccessManager* nam = nullptr;

    QNetworkAccessManager& network()
    {
        if (!nam)
            nam = new QNetworkAccessManager(QCoreApplication::instance());
        return *nam;
    }

    // Splits the path at its first '?' into a URL path and a query. A body that is undefined or
    // null sends no payload, and any other non-array body is sent as an object.
    QJsonValue call(const QString& method, const QString& path, const QJsonValue& body)
    {
        if (!process || process->state() != QProcess::Running)
            throw Error(QStringLiteral("nelvik-devserver is not running"));
        QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const int q = path.indexOf(QLatin1Char('?'));
        url.setPath(q < 0 ? path : path.left(q));
        if (q >= 0)
            url.setQuery(path.mid(q + 1));
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer " + serviceKey.toUtf8());
        request.setRawHeader("apikey", serviceKey.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QByteArray payload;
        if (!body.isUndefined() && !body.isNull())
            payload = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        QNetworkReply* reply = network().sendCustomRequest(request, method.toUtf8(), payload);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A timer of the call's own: a single-shot one would stay registered for its whole
        // minute after the call, and thousands of calls (a room filled for a benchmark) slow
        // every timer the code under test starts afterwards.
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(kAdminTimeoutMs);
        // The loop runs only while the reply is open, and it ends on either the reply's finished
        // signal or the timer.
        if (!reply->isFinished())
            loop.exec();
        // A reply still open after the loop means the timer fired.
        if (!reply->isFinished()) {
            reply->abort();
            reply->deleteLater();
            throw Error(QStringLiteral("devserver admin call timed out: %1 %2").arg(method, path));
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray data = reply->readAll();
        const QString networkError = reply->errorString();
        reply->deleteLater();
        // A status of 0 means no HTTP answer arrived, such as a refused connection, so the network
        // error is reported instead of a body.
        if (status == 0)
            throw Error(QStringLiteral("devserver admin call failed: %1 %2: %3").arg(method, path, networkError));
        if (status >= 400)
            throw Error(QStringLiteral("devserver admin call %1 %2 answered %3: %4")
                            .arg(method, path).arg(status).arg(QString::fromUtf8(data)));
        // An empty answer returns an undefined value, so callers that read toObject() get an empty
        // object and empty fields.
        if (data.isEmpty())
            return {};
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError)
            throw Error(QStringLiteral("devserver admin answer is not JSON: %1").arg(QString::fromUtf8(data)));
        if (doc.isArray())
            return doc.array();
        return doc.object();
    }
};

DevServer::DevServer() : DevServer(Options{}) {}

// Under NELVIK_TEST_TMP when it is set, otherwise the system temp path. With startNow,
// construction also starts the server and may throw.
DevServer::DevServer(const Options& options) : d(std::make_unique<Private>())
{
    d->options = options;
    const QString tmp = qEnvironmentVariable("NELVIK_TEST_TMP");
    d->ownDir = std::make_unique<QTemporaryDir>(
        (tmp.isEmpty() ? QDir::tempPath() : tmp) + QStringLiteral("/devserver-XXXXXX"));
    if (!d->ownDir->isValid())
        throw Error(QStringLiteral("cannot make a temporary directory for nelvik-devserver"));
    d->dir = d->ownDir->path();
    d->dbPath = d->dir + QStringLiteral("/backend.sqlite");
    d->configPath = d->dir + QStringLiteral("/client.conf");
    d->serviceKeyPath = d->dir + QStringLiteral("/service.key");
    if (options.startNow)
        start();
}

DevServer::~DevServer()
{
    // Stops the process before the members go, including the temporary directory holding its
    // database.
    stop();
}

// Does nothing while the server is already running, so a repeated call keeps the same process and
// port.
void DevServer::start()
{
    if (isRunning())
        return;
    QStringList args{QStringLiteral("--db"), d->dbPath,
                     QStringLiteral("--port"), QString::number(d->port),
                     QStringLiteral("--password-cost"), QString::number(d->options.passwordCost),
                     QStringLiteral("--jwt-ttl"), QString::number(d->options.jwtTtlSeconds),
                     QStringLiteral("--write-client-config"), d->configPath,
                     QStringLiteral("--service-key-file"), d->serviceKeyPath};
    // --max-body is passed only for a positive limit. The extra arguments go last.
    if (d->options.maxBodyBytes > 0)
        args << QStringLiteral("--max-body") << QString::number(d->options.maxBodyBytes);
    if (d->options.seedDemo)
        args << QStringLiteral("--seed-demo");
    args << d->options.extraArguments;

    d->process = std::make_unique<QProcess>();
    d->process->setProgram(serverProgram());
    d->process->setArguments(args);
    d->process->setProcessChannelMode(QProcess::SeparateChannels);
    // The server's line for every request it answers would be read here, on the thread of the
    // program under test, only to be thrown away: its warnings stay.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps any rules the caller set and appends one that silences the server's debug category.
    const QString rules = environment.value(QStringLiteral("QT_LOGGING_RULES"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       (rules.isEmpty() ? QString() : rules + QLatin1Char(';')) + QStringLiteral("nelvik.devserver.debug=false"));
    d->process->setProcessEnvironment(environment);
    // The server must not outlive a crashed test.
    d->process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QProcess* process = d->process.get();
    // Collected as it arrives and trimmed to the last 8000 characters, so the failure message
    // below holds the most recent output.
    QObject::connect(process, &QProcess::readyReadStandardError, process, [this, process] {
        d->stderrTail += QString::fromUtf8(process->readAllStandardError());
        if (d->stderrTail.size() > 8000)
            d->stderrTail = d->stderrTail.right(8000);
    });
    process->start();
    if (!process->waitForStarted(kStartTimeoutMs))
        throw Error(QStringLiteral("cannot start %1: %2").arg(serverProgram(), process->errorString()));

    const QByteArray marker = "nelvik-devserver listening on http://127.0.0.1:";
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    int port = 0;
    // Reads stdout in waits of up to 200 ms until the marker line appears. For example,
    // "...127.0.0.1:54321" gives 54321. A process that has exited ends the wait early, and text
    // after the marker that is not a plain number gives 0, so the wait goes on.
    while (timer.elapsed() < kStartTimeoutMs) {
        if (!process->canReadLine() && !process->waitForReadyRead(200)) {
            if (process->state() != QProcess::Running)
                break;
            continue;
        }
        while (process->canReadLine()) {
            const QByteArray line = process->readLine().trimmed();
            if (line.startsWith(marker)) {
                port = line.mid(marker.size()).toInt();
                break;
            }
        }
        if (port)
            break;
    }
    // The process is killed and reset, so isRunning is false and a later start begins afresh.
    if (!port) {
        d->stderrTail += QString::fromUtf8(process->readAllStandardError());
        const QString tail = d->stderrTail;
        process->kill();
        process->waitForFinished(2000);
        d->process.reset();
        throw Error(QStringLiteral("nelvik-devserver did not start: %1").arg(tail));
    }
    d->port = port;
    // Keep draining stdout so the server never blocks on a full pipe.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });

    // Reads only the keys that InstallationSettings lists. A key missing from the file is stored
    // as an empty string.
    QSettings ini(d->configPath, QSettings::IniFormat);
    d->config.clear();
    for (const QString& key : InstallationSettings::allKeys())
        d->config.insert(key, ini.value(key).toString());
    QFile keyFile(d->serviceKeyPath);
    // The server has already announced that it is listening, so the key file should exist by now.
    // Its absence is an error.
    if (!keyFile.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("nelvik-devserver wrote no service key file"));
    d->serviceKey = QString::fromUtf8(keyFile.readAll()).trimmed();
}

// Safe to call when the server was never started. It sends terminate and waits 5 s, then kills and
// waits 2 s, and resets the process either way.
void DevServer::stop()
{
    if (!d->process)
        return;
    if (d->process->state() != QProcess::NotRunning) {
        d->process->terminate();
        if (!d->process->waitForFinished(5000)) {
            d->process->kill();
            d->process->waitForFinished(2000);
        }
    }
    d->process.reset();
}

bool DevServer::isRunning() const
{
    return d->process && d->process->state() == QProcess::Running;
}

qint64 DevServer::processId() const
{
    // Returns 0 when the server is not running.
    return isRunning() ? d->process->processId() : 0;
}

// Built from the stored port, so before the first start it names port 0.
QUrl DevServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->port)); }
int DevServer::port() const { return d->port; }
QString DevServer::publishableKey() const { return d->config.value(InstallationSettings::kPublishableKey); }
QString DevServer::serviceKey() const { return d->serviceKey; }
QString DevServer::cipherKey() const { return d->config.value(InstallationSettings::kCipherKey); }
QString DevServer::mailDomain() const { return d->config.value(InstallationSettings::kMailDomain); }
QString DevServer::gifApiKey() const { return d->config.value(InstallationSettings::kGifApiKey); }
QString DevServer::gifHost() const { return d->config.value(InstallationSettings::kGifHost); }
QString DevServer::defaultGifUrl() const { return d->config.value(InstallationSettings::kDefaultGifUrl); }
QString DevServer::legacyBaseUrl() const { return d->config.value(InstallationSettings::kLegacyBaseUrl); }
QString DevServer::databasePath() const { return d->dbPath; }
QString DevServer::clientConfigPath() const { return d->configPath; }

// The old file is removed first, so only the server's keys end up in it. A failed sync throws.
void DevServer::writeClientConfig(const QString& path) const
{
    QFile::remove(path);
    QSettings ini(path, QSettings::IniFormat);
    for (auto it = d->config.cbegin(); it != d->config.cend(); ++it)
        ini.setValue(it.key(), it.value());
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw Error(QStringLiteral("cannot write the client config to %1").arg(path));
}

// Replaces the process-wide InstallationSettings instance with the server's values.
void DevServer::installClientSettings() const
{
    InstallationSettings settings;
    for (auto it = d->config.cbegin(); it != d->config.cend(); ++it)
        settings.set(it.key(), it.value());
    InstallationSettings::setInstance(settings);
}

QJsonValue DevServer::admin(const QString& method, const QString& path, const QJsonValue& body)
{
    return d->call(method, path, body);
}

QString DevServer::createUser(const QString& tag, const QString& password, const QString& name,
                              const QString& email, const QJsonObject& extraColumns)
{
    QJsonObject body{{"tag", tag}, {"password", password}, {"name", name}, {"columns", extraColumns}};
    if (!email.isEmpty())
        body.insert("email", email);
    // Returns the "id" field from the answer, or an empty string when there is none. The e-mail is
    // sent only when it is not empty.
    return admin("POST", "/admin/v1/users", body).toObject().value("id").toString();
}

// A plain row insert with no credentials. Returns an empty string if no row comes back.
QString DevServer::createUserRowOnly(const QJsonObject& columns)
{
    const QJsonArray rows = insertRows("users", QJsonArray{columns});
    return rows.isEmpty() ? QString() : rows.first().toObject().value("id").toString();
}

QString DevServer::createRoom(const QString& type, const QString& name, const QStringList& participantIds,
                              const QJsonObject& extraColumns)
{
    const QJsonObject body{{"type", type}, {"name", name},
                           {"participants", QJsonArray::fromStringList(participantIds)},
                           {"columns", extraColumns}};
    return admin("POST", "/admin/v1/rooms", body).toObject().value("id").toString();
}

void DevServer::addParticipant(const QString& roomId, const QString& userId)
{
    admin("POST", "/admin/v1/participants", QJsonObject{{"room_id", roomId}, {"profile_id", userId}});
}

// Reads the answer's "ids" array. A missing array gives an empty list.
static QStringList idsOf(const QJsonValue& answer)
{
    QStringList ids;
    for (const QJsonValue& id : answer.toObject().value("ids").toArray())
        ids << id.toString();
    return ids;
}

// Asks the server to make count messages in the room by the author, with textPrefix for their
// text.
QStringList DevServer::insertMessages(const QString& roomId, const QString& authorId, int count,
                                      const QString& textPrefix)
{
    return idsOf(admin("POST", "/admin/v1/messages",
                       QJsonObject{{"room_id", roomId}, {"profile_id", authorId}, {"count", count},
                                   {"text_prefix", textPrefix}}));
}

// This form sends the caller's own rows in place of a count.
QStringList DevServer::insertMessages(const QString& roomId, const QString& authorId, const QJsonArray& rows)
{
    return idsOf(admin("POST", "/admin/v1/messages",
                       QJsonObject{{"room_id", roomId}, {"profile_id", authorId}, {"rows", rows}}));
}

QJsonArray DevServer::insertRows(const QString& table, const QJsonArray& rows)
{
    return admin("POST", "/admin/v1/rows/" + table, rows).toArray();
}

QJsonArray DevServer::selectRows(const QString& table, const QUrlQuery& query)
{
    const QString q = query.toString(QUrl::FullyEncoded);
    // An empty query leaves out the '?'.
    return admin("GET", "/admin/v1/rows/" + table + (q.isEmpty() ? QString() : "?" + q)).toArray();
}

// Uploads with PUT using the service key and the same wait as call. The URL returned is the public
// download path built from the bucket and path, not taken from the server's answer.
QUrl DevServer::putObject(const QString& bucket, const QString& path, const QByteArray& data,
                          const QString& contentType)
{
    QUrl url = baseUrl();
    url.setPath(QStringLiteral("/storage/v1/object/%1/%2").arg(bucket, path));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + d->serviceKey.toUtf8());
    request.setRawHeader("apikey", d->serviceKey.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = d->network().put(request, data);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(kAdminTimeoutMs);
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply still open at the timeout has no status, so it falls into the throw below with an
    // empty answer.
    const QByteArray answer = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->abort();
    reply->deleteLater();
    if (status < 200 || status >= 300)
        throw Error(QStringLiteral("devserver upload of %1/%2 answered %3: %4")
                        .arg(bucket, path).arg(status).arg(QString::fromUtf8(answer)));
    QUrl download = baseUrl();
    download.setPath(QStringLiteral("/storage/v1/object/public/%1/%2").arg(bucket, path));
    return download;
}

// Returns the "payload" field of the server's answer for the given text.
QString DevServer::encryptText(const QString& plain) const
{
    return d->call("POST", "/admin/v1/encrypt", QJsonObject{{"text", plain}}).toObject().value("payload").toString();
}

// Returns the whole session object. The access_token and user.id fields are what the callers read.
QJsonObject DevServer::signIn(const QString& email, const QString& password)
{
    return admin("POST", "/admin/v1/sign-in", QJsonObject{{"email", email}, {"password", password}}).toObject();
}

QString DevServer::expiredAccessToken(const QString& email)
{
    return admin("POST", "/admin/v1/expired-token", QJsonObject{{"email", email}})
        .toObject().value("access_token").toString();
}

// Fetches the server's full log on every call; nothing is cached.
QList<DevServer::LoggedRequest> DevServer::requestLog() const
{
    QList<LoggedRequest> log;
    for (const QJsonValue& v : d->call("GET", "/admin/v1/requests", {}).toArray()) {
        const QJsonObject o = v.toObject();
        log.append({o.value("method").toString(), o.value("path").toString(), o.value("query").toString(),
                    o.value("status").toInt(), o.value("headers").toObject()});
    }
    return log;
}

// A method of "*" matches any method. Paths match by prefix, and each call fetches the whole log.
int DevServer::countRequests(const QString& method, const QString& pathPrefix) const
{
    int n = 0;
    for (const LoggedRequest& r : requestLog())
        if ((method == "*" || r.method == method) && r.path.startsWith(pathPrefix))
            ++n;
    return n;
}

void DevServer::clearRequestLog() { admin("DELETE", "/admin/v1/requests"); }

// The next n realtime joins fail with the given reason.
void DevServer::failNextRealtimeJoins(int n, const QString& reason)
{
    admin("POST", "/admin/v1/faults/realtime-joins", QJsonObject{{"mode", "error"}, {"count", n}, {"reason", reason}});
}

void DevServer::timeOutNextRealtimeJoins(int n)
{
    // The next n realtime joins time out.
    admin("POST", "/admin/v1/faults/realtime-joins", QJsonObject{{"mode", "timeout"}, {"count", n}});
}

void DevServer::dropWebSockets() { admin("POST", "/admin/v1/websockets/drop"); }

int DevServer::openWebSocketCount()
{
    return admin("GET", "/admin/v1/websockets").toObject().value("open").toInt();
}

QStringList DevServer::joinedTopics()
{
    QStringList topics;
    for (const QJsonValue& topic : admin("GET", "/admin/v1/websockets").toObject().value("topics").toArray())
        topics.append(topic.toString());
    return topics;
}

// Once the cut is reached, "then" chooses whether the server keeps the connection hanging or drops
// it.
void DevServer::injectRequestFault(const RequestFault& fault)
{
    admin("POST", "/admin/v1/faults/requests",
          QJsonObject{{"method", fault.method}, {"path_prefix", fault.pathPrefix}, {"status", fault.status},
                      {"delay_ms", fault.delayMs}, {"count", fault.count}, {"message", fault.message},
                      {"cut_after_bytes", double(fault.cutAfterBytes)},
                      {"then", fault.hang ? QStringLiteral("hang") : QStringLiteral("drop")}});
}

// Applies to GET only. Each matching response body is cut after bodyBytes.
void DevServer::cutResponses(const QString& pathPrefix, qint64 bodyBytes, bool hang, int count)
{
    RequestFault fault;
    fault.method = QStringLiteral("GET");
    fault.pathPrefix = pathPrefix;
    fault.status = 0;
    fault.count = count;
    fault.cutAfterBytes = bodyBytes;
    fault.hang = hang;
    injectRequestFault(fault);
}

// The next count requests matching the method and path prefix are answered with the given status.
void DevServer::failRequests(const QString& method, const QString& pathPrefix, int status, int count)
{
    RequestFault fault;
    fault.method = method;
    fault.pathPrefix = pathPrefix;
    fault.status = status;
    fault.count = count;
    injectRequestFault(fault);
}

// Delays the next count matching requests by delayMs. The status is set to 0, as in cutResponses.
void DevServer::delayRequests(const QString& method, const QString& pathPrefix, int delayMs, int count)
{
    RequestFault fault;
    fault.method = method;
    fault.pathPrefix = pathPrefix;
    fault.status = 0;
    fault.delayMs = delayMs;
    fault.count = count;
    injectRequestFault(fault);
}

void DevServer::deliverRealtimeBeforeResponse(const QString& table, int count, int holdMs)
{
    // For the next count changes to the table, the realtime event is sent first and the response
    // is held for holdMs.
    admin("POST", "/admin/v1/faults/realtime-first",
          QJsonObject{{"table", table}, {"count", count}, {"hold_ms", holdMs}});
}

// Removes every fault set up by the helpers above.
void DevServer::clearFaults() { admin("DELETE", "/admin/v1/faults"); }

} // namespace nelvik::test
