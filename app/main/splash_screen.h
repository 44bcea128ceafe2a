#pragma once
// The first page: the product's mark on a dark ground while it decides, after 1 s, by the
// stored sign-in state, whether the tag screen or the home screen comes next. Each route
// replaces the whole stack.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QWidget>

#include "nelvik/core/task.h"

#include <QPointer>

namespace nelvik::app {

class HomeScreen;

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 1000;

    explicit SplashScreen(QWidget* parent = nullptr);
    ~SplashScreen() override;

signals:
    // The route taken: "AuthScreen" or "HomeScreen" (tests and diagnostics).
    void routed(const QString& screen);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Task<void> checkAuthStatus();
    // Builds the home screen, without its first load, while the splash waits.
    Task<void> prepareHome();
    // The home screen prepared, its first load started; a new one when none was prepared.
    HomeScreen* takeHome();
    void goTo(QWidget* screen, const QString& name);

    // Not parented until it is routed to; never shown or loaded unless it is.
    QPointer<HomeScreen> _preparedHome;
};

} // namespace nelvik::app
