/*
 * Draws the splash page (a painted mark, the name and a spinner on a dark ground) and starts two
 * detached tasks from the constructor. One builds a parentless home screen after the first frame.
 * The other waits kDelayMs, reads the sign-in flag and tag from the deferred secure store and,
 * when both are present, looks the tag up in the users table. The outcome picks a route through
 * goTo, which replaces the navigator's stack and emits routed(). Each task checks a Guard after
 * its waits and goes no further once it is false.
 */
#include "main/splash_screen.h"

#include "main/deferred_secure_store.h"
#include "main/first_frame_gate.h"
#include "models/backend_schema.h"
#include "screens/auth/auth_screen.h"
#include "screens/home/home_screen.h"
#include "services/auth_service.h"
#include "toolkit/navigator.h"

#include "nelvik/backend/backend_client.h"
#include "nelvik/core/awaitables.h"
#include "nelvik/core/clock.h"
#include "nelvik/core/errors.h"
#include "nelvik/core/guard.h"
#include "nelvik/plugins/secure_store.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QVBoxLayout>


Q_LOGGING_CATEGORY(lcSplash, "nelvik.app.splash", QtWarningMsg)

namespace nelvik::app {

namespace {
const QColor kGround(0xFF0D0A0A);
const QColor kDeepPurple(0xFF673AB7);

// The rounded square with the "@" mark.
class SplashMark : public QWidget {
public:
    explicit SplashMark(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("splashMark"));
        setFixedSize(100, 100);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kDeepPurple, 3));
        p.setBrush(QColor(0xFF1A1420));
        // Inset by half the 3 px pen so the stroke stays inside the 100 × 100 widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
        QFont f = font();
        f.setPixelSize(60);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kDeepPurple);
        p.drawText(rect().adjusted(0, -4, 0, 0), Qt::AlignCenter, QStringLiteral("@"));
    }
};

// A spinning arc on the clock seam.
class SplashSpinner : public QWidget {
public:
    explicit SplashSpinner(QWidget* parent) : QWidget(parent), _timer(new RepeatingTimer(this))
    {
        setObjectName(QStringLiteral("splashSpinner"));
        setFixedSize(36, 36);
        // Every 33 ms the arc moves 12 degrees, so one full turn takes 30 ticks, about one second.
        _timer->start(33, [this] {
            _angle = (_angle + 12) % 360;
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kDeepPurple, 4, Qt::SolidLine, Qt::FlatCap));
        // Qt angles are in sixteenths of a degree; a start that grows negative moves the
        // 270-degree arc clockwise.
        p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -_angle * 16, 270 * 16);
    }

private:
    RepeatingTimer* _timer;
    int _angle = 0;
};
} // namespace

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SplashScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(new SplashMark(this), 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    auto* name = new QLabel(QStringLiteral("Nelvik"), this);
    name->setObjectName(QStringLiteral("splashTitle"));
    name->setStyleSheet(QStringLiteral("color: white; font-size: 24px; font-weight: bold; background: transparent;"));
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    layout->addWidget(new SplashSpinner(this), 0, Qt::AlignHCenter);
    layout->addStretch();
    checkAuthStatus().detach();
    prepareHome().detach();
}

SplashScreen::~SplashScreen()
{
    // The prepared home has no parent, so the splash owns it until a route takes it. Once it has
    // been taken or deleted, the QPointer is null and this delete does nothing.
    delete _preparedHome.data();
}

Task<void> SplashScreen::prepareHome()
{
    Guard guard(this);
    // After the first frame, which it must not hold back; it reads nothing from the store or
    // the server, so the reads after the wait keep their order.
    co_await FirstFrameGate::instance().passed();
    // Skipped if the splash is gone or a home screen is already prepared.
    if (guard && !_preparedHome)
        _preparedHome = new HomeScreen(nullptr, HomeScreen::FirstLoad::OnStart);
}

HomeScreen* SplashScreen::takeHome()
{
    // Builds one now when prepareHome has not yet got past the gate.
    HomeScreen* home = _preparedHome ? _preparedHome.data() : new HomeScreen(nullptr, HomeScreen::FirstLoad::OnStart);
    // Cleared so that neither goTo nor the destructor deletes the screen handed to the navigator.
    _preparedHome = nullptr;
    home->startLoading();
    return home;
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kGround);
}

void SplashScreen::goTo(QWidget* screen, const QString& name)
{
    // A home screen prepared for a route not taken goes unseen.
    delete _preparedHome.data();
    // On the home route takeHome has already cleared _preparedHome, so the delete above only
    // removes an unused screen. Without a navigator, the new screen is deleted, yet routed() still
    // reports the route.
    if (Navigator* nav = Navigator::of(this))
        nav->replaceAll(screen);
    else
        delete screen;
    emit routed(name);
}

Task<void> SplashScreen::checkAuthStatus()
{
    Guard guard(this);
    // The fixed wait keeps the splash up; the store reads after it also wait at the first-frame
    // gate.
    co_await delay(kDelayMs);
    if (!guard)
        co_return;

    std::optional<QString> flag;
    std::optional<QString> tag;
    plugins::SecureStore* store = DeferredSecureStore::instance();
    try {
        // A missing store is thrown into the same catch, so it routes like an unreadable one.
        if (!store)
            throw Error(QStringLiteral("Защищённое хранилище недоступно"));
        flag = co_await store->read(QString::fromLatin1(AuthService::kIsLoggedInKey));
        tag = co_await store->read(QString::fromLatin1(AuthService::kUserTagKey));
    } catch (const std::exception& e) {
        // An unreadable store counts as signed out (the store is kept), not as a splash
        // that never goes away.
        qCDebug(lcSplash).noquote() << QStringLiteral("Ошибка проверки пользователя: ") + errorText(e);
        // With the flag cleared, the test below sends the user to the auth screen.
        flag.reset();
    }
    if (!guard)
        co_return;
    // Home needs the flag to read exactly "true" and a stored tag. For example, a flag of "false",
    // or "true" with no tag, goes to the auth screen.
    if (!flag || *flag != QLatin1String("true") || !tag) {
        goTo(new AuthScreen, QStringLiteral("AuthScreen"));
        co_return;
    }

    bool failed = false;
    bool wipe = false;
    try {
        const auto query = backend::BackendClient::instance()
                               .from(QString::fromLatin1(schema::users::kTable))
                               .select(QStringLiteral("*"))
                               .eq(QString::fromLatin1(schema::users::kTag), *tag);
        // An empty result means no user has this tag any more, and that leads to the wipe below.
        const auto row = co_await query.maybeSingle();
        if (!guard)
            co_return;
        wipe = !row;
    } catch (const std::exception& e) {
        qCDebug(lcSplash).noquote() << QStringLiteral("Ошибка проверки пользователя: ") + errorText(e);
        failed = true;
    }
    // A failed query goes to auth without touching the store, so the stored sign-in is still there
    // on a later start.
    if (failed) {
        if (guard)
            goTo(new AuthScreen, QStringLiteral("AuthScreen"));
        co_return;
    }
    if (!wipe) {
        // The guard was checked right after the query, so the splash still exists here.
        goTo(takeHome(), QStringLiteral("HomeScreen"));
        co_return;
    }
    // The stored tag has no user any more: every entry of the store goes, not only ours.
    try {
        // store is not null here: a null store throws above, and that path ends at the auth
        // screen.
        co_await store->removeAll();
    } catch (const std::exception& e) {
        qCDebug(lcSplash).noquote() << QStringLiteral("Ошибка проверки пользователя: ") + errorText(e);
    }
    if (guard)
        goTo(new AuthScreen, QStringLiteral("AuthScreen"));
}

} // namespace nelvik::app
