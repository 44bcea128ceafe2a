#pragma once
// A dev server of the test's own, the platform services, the process-wide backend client and
// cipher pointed at it, and a signed-in user (backend session plus the stored identity).

#include "devserver_fixture.h"
#include "nelvik/test/await.h"

#include "models/user.h"
#include "nelvik/core/task.h"
#include "nelvik/engine/service_registry.h"

#include <QJsonArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace nelvik::test {

class ChatFixture {
public:
    explicit ChatFixture(DevServer::Options options = {});
    ~ChatFixture();

    DevServer& server() { return *_server; }
    // "alice" is signed in (session and stored identity); "bob" is another user.
    const QString& aliceId() const { return _alice; }
    const QString& bobId() const { return _bob; }
    app::User alice() const;

    // Stores `userId` as the signed-in user, or clears the stored identity.
    void storeUser(const std::optional<QString>& userId);
    // Ends the backend session (the stored identity stays).
    void signOutBackend();

    // The row of `messages` with this id as the server holds it (empty when gone).
    QJsonObject messageRow(const QString& id);
    QJsonArray rows(const QString& table, const QString& column, const QString& value);

private:
    std::unique_ptr<DevServer> _server;
    std::unique_ptr<engine::ServiceRegistry> _registry;
    QString _alice;
    QString _bob;
};

} // namespace nelvik::test
