#pragma once
// The one websocket of the realtime endpoint, shared by every channel: connects on the first
// subscription, sends heartbeats, reconnects with backoff and rejoins the channels after a
// drop, pushes a refreshed access token to joined channels, and disconnects when the last
// channel is removed.

#include "nelvik/backend/realtime_channel.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

namespace nelvik::backend {

class BackendClient;

struct RealtimeOptions {
    int heartbeatIntervalMs = 25'000;
    int joinTimeoutMs = 10'000;
    // Reconnect and rejoin delays after the 1st, 2nd, ... failure; the last one repeats.
    std::vector<int> backoffMs{1'000, 2'000, 5'000, 10'000};
    // Message framing: "2.0.0" sends [join_ref, ref, topic, event, payload] arrays, "1.0.0"
    // sends objects. Both forms are understood when received.
    QString protocolVersion = QStringLiteral("2.0.0");
};

class RealtimeClient : public QObject {
    Q_OBJECT
public:
    ~RealtimeClient() override;

    // A new channel named `name` (owned by this client until removeChannel()). A second
    // channel of the same name that subscribes takes the server's subscription over: the
    // older one is left and reports Closed.
    RealtimeChannel* channel(const QString& name);
    // Unsubscribes the channel and deletes it (later, on the event loop; safe inside its
    // own callbacks). Unknown or null channels are ignored.
    void removeChannel(RealtimeChannel* channel);
    void removeAllChannels();
    QList<RealtimeChannel*> channels() const;

    // ws(s)://host/realtime/v1/websocket?apikey=...&vsn=<protocolVersion>
    QUrl endpointUrl() const;
    bool isConnected() const;
    // Sends the token to every joined channel and uses it for later joins.
    void setAuth(const QString& accessToken);

    // Drops the socket as a network failure would (tests of reconnection).
    void simulateConnectionLoss();

signals:
    void connected();
    void disconnected();

private:
    friend class BackendClient;
    friend class RealtimeChannel;
    struct Private;
    RealtimeClient(BackendClient* client, const RealtimeOptions& options);
    std::unique_ptr<Private> d;
};

} // namespace nelvik::backend
