#pragma once
// A dev server of the test's own, the platform services, the process-wide backend client and
// cipher pointed at it, and a signed-in user (backend session plus the stored identity).

#include "devserver_fixture.h"

#include "models/user.h"
#include "nelvik/core/task.h"
#include "nelvik/engine/service_registry.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace nelvik::test {

// Runs a task to its end on a local event loop and gives its result (or rethrows).
template <typename T>
T await(Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    [](Task<T> t, std::optional<T>* out, std::exception_ptr* err, bool* flag, QEventLoop* l) -> Task<void> {
        try {
            out->emplace(co_await t);
        } catch (...) {
            *err = std::current_exception();
        }
        *flag = true;
        l->quit();
    }(std::move(task), &result, &error, &done, &loop).detach();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void await(Task<void> task);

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
