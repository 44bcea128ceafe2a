#pragma once
// What the tests of the real program share: a dev server of the test's own and its user
// "anna", signed in in this test's home and left offline. The program a test starts shares
// that home, so it finds her stored sign-in and session; `environment()` points it at the
// server. The platform services and the backend client stand until the harness goes.

#include "devserver_fixture.h"
#include "nelvik/engine/service_registry.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace nelvik::test {

class ProgramHarness {
public:
    ProgramHarness();
    ~ProgramHarness();
    ProgramHarness(const ProgramHarness&) = delete;
    ProgramHarness& operator=(const ProgramHarness&) = delete;

    DevServer& server() { return *_server; }
    // Anna's users id.
    const QString& userId() const { return _userId; }
    // The program under test.
    static QString program();
    // This process's environment with the client settings of the server.
    QProcessEnvironment environment() const;
    // Anna's status on the server ("online", "offline"); empty when she has no row.
    QString status();
    // Marks anna offline, as the program does when it closes.
    void setOffline();

private:
    QTemporaryDir _dir;
    QString _config;
    std::unique_ptr<DevServer> _server;
    std::unique_ptr<engine::ServiceRegistry> _registry;
    QString _userId;
};

} // namespace nelvik::test
