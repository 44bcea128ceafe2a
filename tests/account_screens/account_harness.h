#pragma once
// What the integration tests of the account and home screens share: a dev server of the
// test's own, the real platform services (the secure store), the process-wide backend client
// pointed at the server, and a main window with the root navigator.

#include "devserver_fixture.h"
#include "navigator_window.h"
#include "nelvik/engine/service_registry.h"
#include "nelvik/test/await.h"
#include "toolkit/navigator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace nelvik::test {

class AccountHarness {
public:
    explicit AccountHarness(DevServer::Options options = {});
    ~AccountHarness();

    DevServer& server() { return *_server; }
    app::Navigator& navigator() { return _window->navigator(); }
    QWidget& window() { return _window->widget(); }

    // Makes `page` the only page of the navigator.
    template <typename T>
    T* show(T* page)
    {
        _window->navigator().replaceAll(page);
        return page;
    }
    template <typename T>
    T* top() const
    {
        return qobject_cast<T*>(_window->navigator().top());
    }
    int pageCount() const { return int(_window->navigator().pages().size()); }

    // The message of the toast on screen, or none.
    std::optional<QString> toast() const;
    // The text of the snack bar on screen, or none.
    std::optional<QString> snackBar() const;
    void clearNotices();
    // Whether the window has come to rest for a picture of it: no page transition, no toast
    // still sliding in, no picture download on its way.
    bool isSettled() const;

    // Stored sign-in state.
    std::optional<QString> stored(const QString& key) const;

    static void type(QWidget* screen, const char* field, const QString& text);
    static void press(QWidget* screen, const char* button);

private:
    std::unique_ptr<DevServer> _server;
    std::unique_ptr<engine::ServiceRegistry> _registry;
    std::unique_ptr<NavigatorWindow> _window;
};

} // namespace nelvik::test
