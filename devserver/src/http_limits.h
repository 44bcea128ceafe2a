#pragma once
// What one port grants a client: the server is open to everything on the machine, so every
// buffer and every wait has an end.

#include <QtGlobal>

namespace nelvik::devserver {

struct HttpLimits {
    qint64 maxBodyBytes = 50LL * 1024 * 1024;
    // A request head must be complete this long after its first byte.
    int headerTimeoutMs = 10'000;
    // A connection that neither sends nor takes a byte for this long is closed.
    int idleTimeoutMs = 60'000;
    // Open connections, websockets included; the oldest idle one makes room for a new one.
    int maxConnections = 512;
};

// Bytes of request bodies that all connections together may hold while they read them;
// shared by the connections of one server.
struct BodyBudget {
    qint64 limit = 0;
    qint64 used = 0;
};

} // namespace nelvik::devserver
