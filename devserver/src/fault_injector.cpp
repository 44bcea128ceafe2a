/*
 * Keeps a capped request log and two lists of counted faults that tests add; the take methods hand
 * back the first matching entry and count it down.
 */
#include "fault_injector.h"

#include <QJsonObject>

namespace nelvik::devserver {

namespace {
constexpr qsizetype kMaxLog = 100000;
}

void FaultInjector::log(const QString& method, const QString& path, const QString& query, int status,
                        const QJsonObject& headers)
{
    // At 100000 entries the oldest is dropped before the new one is added.
    if (_log.size() >= kMaxLog)
        _log.removeFirst();
    _log.append({method, path, query, status, headers});
}

QJsonArray FaultInjector::logJson() const
{
    QJsonArray out;
    for (const Entry& e : _log)
        out.append(QJsonObject{{"method", e.method}, {"path", e.path}, {"query", e.query}, {"status", e.status},
                               {"headers", e.headers}});
    return out;
}

std::optional<FaultInjector::RequestFault> FaultInjector::takeRequestFault(const QString& method, const QString& path)
{
    for (qsizetype i = 0; i < _faults.size(); ++i) {
        RequestFault& f = _faults[i];
        // The first fault added wins; method "*" matches any method, others match
        // case-insensitively, and the path is a prefix match.
        if ((f.method == QLatin1String("*") || f.method.compare(method, Qt::CaseInsensitive) == 0)
            && path.startsWith(f.pathPrefix)) {
            RequestFault taken = f;
            // The returned copy keeps the count from before the decrement; a fault added with
            // remaining 1, 0 or less is removed after this one use.
            if (--f.remaining <= 0)
                _faults.removeAt(i);
            return taken;
        }
    }
    return std::nullopt;
}

std::optional<int> FaultInjector::takeRealtimeFirst(const QString& table)
{
    for (qsizetype i = 0; i < _realtimeFirst.size(); ++i) {
        RealtimeFirst& f = _realtimeFirst[i];
        if (f.table == table) {
            const int hold = f.holdMs;
            if (--f.remaining <= 0)
                _realtimeFirst.removeAt(i);
            return hold;
        }
    }
    return std::nullopt;
}

void FaultInjector::clear()
{
    _faults.clear();
    _realtimeFirst.clear();
}

} // namespace nelvik::devserver
