#pragma once
// What the conversation screen's integration tests share: a dev server of the test's own,
// the real platform services, the backend client pointed at the server, two users signed in
// as the first, and a window with the root navigator in which a ChatScreen is shown.

#include "devserver_fixture.h"
#include "navigator_window.h"
#include "nelvik/engine/service_registry.h"
#include "nelvik/test/await.h"

#include "models/chat.h"
#include "models/user.h"
#include "screens/chat/chat_screen.h"
#include "screens/chat/chat_screen_state.h"
#include "screens/chat/compose/composer.h"
#include "screens/chat/dialogs/message_actions.h"
#include "screens/chat/header/block_state.h"
#include "screens/chat/header/peer_presence.h"
#include "screens/chat/message_sounds.h"
#include "screens/chat/pins/pinned_messages.h"
#include "screens/chat/timeline/message_jump.h"
#include "screens/chat/timeline/message_timeline.h"
#include "screens/chat/timeline/timeline_rules.h"
#include "toolkit/navigator.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace nelvik::test {

class ChatHarness {
public:
    // `joinTimeoutMs`: how long the realtime client waits for a join answer.
    explicit ChatHarness(DevServer::Options options = {}, int joinTimeoutMs = 10'000);
    ~ChatHarness();

    DevServer& server() { return *_server; }
    QWidget& window() { return _window->widget(); }
    app::Navigator& navigator() { return _window->navigator(); }

    // "alice" is signed in; "bob" is the peer.
    const app::User& me() const { return _me; }
    const app::User& peer() const { return _peer; }
    // A direct room of alice and bob, or a group of them.
    app::Chat directChat();
    app::Chat groupChat(const QStringList& extraMembers = {});

    // Shows a new conversation screen in the window and waits until its start-up is done.
    app::ChatScreen* open(const app::Chat& chat, bool waitForStart = true);
    // A state of its own without widgets (its start-up is not run).
    std::unique_ptr<app::ChatScreenState> state(const app::Chat& chat);

    // A change made by the peer: PATCH of `table` rows matching `filter` ("id=eq.X"), signed in as bob.
    void patchAsPeer(const QString& table, const QString& filter, const QJsonObject& values);
    // A DELETE of `table` rows matching `filter`, signed in as bob.
    void deleteAsPeer(const QString& table, const QString& filter);
    // The dev server's admin side: a REST request with the service key, which no row rule holds
    // back (users.role, for one, belongs to the server). `method` is "PATCH" or "DELETE".
    void asAdmin(const QByteArray& method, const QString& table, const QString& filter, const QJsonObject& values = {});
    // Removes one key of the signed-in state.
    void forgetStored(const QString& key);

    // The message of the toast on screen, or none.
    std::optional<QString> toast() const;
    void clearToast();

private:
    void requestAsPeer(const QByteArray& method, const QString& table, const QString& filter, const QByteArray& body);

    std::unique_ptr<DevServer> _server;
    std::unique_ptr<engine::ServiceRegistry> _registry;
    std::unique_ptr<NavigatorWindow> _window;
    app::User _me;
    app::User _peer;
};

} // namespace nelvik::test
