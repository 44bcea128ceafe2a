#pragma once
// The second client of the two-client conversation tests: the test program started once more
// with "--peer", in a home of its own (its own secure store and stored session) and with the
// client settings of the parent's dev server, signed in there as bob.

#include "devserver_fixture.h"
#include "navigator_window.h"
#include "nelvik/engine/service_registry.h"

#include "models/chat.h"
#include "models/user.h"

#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace nelvik::test {

// The parent's side: starts the peer with `arguments` after "--peer".
class PeerProcess {
public:
    PeerProcess(DevServer& server, const QStringList& arguments,
                QProcess::ProcessChannelMode channels = QProcess::SeparateChannels);
    ~PeerProcess();

    QProcess& process() { return _process; }
    // Waits for the peer to end; true when it ended by itself with exit code 0.
    bool finish(int timeoutMs = 60'000);
    // What the peer wrote to its error channel (not forwarded) and its exit code, for a failure.
    QByteArray failureReport();

private:
    QTemporaryDir _home;
    QProcess _process;
};

// The peer's side: the platform services, the backend client on the settings the parent wrote,
// and bob signed in and stored as the current user. Ends the backend client when it goes.
class PeerSession {
public:
    // Throws nelvik::Error when the sign-in fails.
    PeerSession(const QString& userId, const QString& email, const QString& password = QStringLiteral("secret2"));
    ~PeerSession();

    // Bob, as his own screens know him.
    const app::User& me() const { return _me; }
    // The direct room with alice, as bob's list shows it.
    static app::Chat directChat(const QString& roomId);
    // An 800x600 window with the root navigator, as the app's own window has; made on first use.
    app::Navigator& navigator();

private:
    std::unique_ptr<engine::ServiceRegistry> _registry;
    std::unique_ptr<NavigatorWindow> _window;
    app::User _me;
};

// The entry of a two-client test program: `peer` with the arguments after "--peer" when started
// as the peer, else the slots of `Test`.
template <typename Test>
int twoClientsMain(int argc, char** argv, const std::function<int(const QStringList&)>& peer)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--peer"))
        return peer(arguments.mid(2));
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace nelvik::test
