#pragma once
// What tests use to watch and disturb the server: the request log and the request faults.
// (Realtime join faults live in RealtimeHub.)

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nelvik::devserver {

class FaultInjector {
public:
    struct RequestFault {
        QString method;
        QString pathPrefix;
        int status = 500;
        int delayMs = 0;
        int remaining = 1;
        QString message;
        // With status 0: send the answer's head and only this many body bytes, then drop the
        // connection, or, with `hang`, keep it open and send nothing more. -1: the whole answer.
        qint64 cutAfterBytes = -1;
        bool hang = false;
    };
    struct RealtimeFirst {
        QString table;
        int remaining = 1;
        int holdMs = 300;
    };

    void log(const QString& method, const QString& path, const QString& query, int status,
             const QJsonObject& headers = {});
    QJsonArray logJson() const;
    void clearLog() { _log.clear(); }

    void addRequestFault(const RequestFault& fault) { _faults << fault; }
    // The fault for this request, counted down; none when nothing matches.
    std::optional<RequestFault> takeRequestFault(const QString& method, const QString& path);

    void addRealtimeFirst(const RealtimeFirst& fault) { _realtimeFirst << fault; }
    // How long to hold the REST answer of an insert into `table`, when a fault asks for it.
    std::optional<int> takeRealtimeFirst(const QString& table);

    void clear();

private:
    struct Entry {
        QString method, path, query;
        int status;
        QJsonObject headers;
    };
    QList<Entry> _log;
    QList<RequestFault> _faults;
    QList<RealtimeFirst> _realtimeFirst;
};

} // namespace nelvik::devserver
