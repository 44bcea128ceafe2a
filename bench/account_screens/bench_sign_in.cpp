// From pressing "Войти" to the home screen showing the user's chat list, over loopback
// against a dev server: the median of repeated sign-ins, each from a signed-out store, with the
// server's password hash at the tests' cost of one iteration and at its own default. The
// sign-in screen waits 500 ms with its welcome notice before the home screen; the figure is
// given with and without it, and in its three stretches (until the welcome notice, the wait,
// the home screen's load until the list shows).
//
//   tests/support/with-services.sh ctest --test-dir build -L bench -R account_screens_sign_in_bench -V

#include "account_harness.h"

#include "nelvik/test/await.h"

#include "screens/auth/login_screen.h"
#include "screens/home/home_desktop_screen.h"
#include "screens/home/home_screen.h"

#include "main/app_context.h"
#include "nelvik/plugins/secure_store.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nelvik;
using namespace nelvik::app;

namespace {

// nelvik-devserver's own default for --password-cost (the fixture's is 1, for fast tests).
constexpr int kServerDefaultPasswordCost = 100000;
// The welcome toast stays this long before the home screen replaces the sign-in screen.
constexpr double kWelcomeWaitMs = 500.0;
// Sign-in to the chat list, the welcome wait aside: four keyring writes (the session and the
// three keys of the identity) and twelve requests on loopback.
constexpr double kGoalMs = 250.0;

struct Times {
    std::vector<double> toWelcome; // until the welcome toast shows: lookup, session, stored identity
    std::vector<double> toHome;    // until the home screen replaced the sign-in screen
    std::vector<double> toList;    // until the chat list shows
};

// `runs` sign-ins against a fresh server whose password hash takes `passwordCost` iterations.
// Each starts signed out, as after a log-out: the store holds nothing of the last run.
bool signIns(int passwordCost, int runs, Times& times)
{
    test::DevServer::Options options;
    options.passwordCost = passwordCost;
    test::AccountHarness h(options);
    const QString alice = h.server().createUser("alice", "secret1", "Алиса", "alice@example.com");
    const QString bob = h.server().createUser("bob", "secret2", "Борис", "bob@example.com");
    const QString carol = h.server().createUser("carol", "secret3", "Кэрол", "carol@example.com");
    h.server().insertMessages(h.server().createRoom("direct", "", {alice, bob}), bob, 50);
    h.server().insertMessages(h.server().createRoom("group", "Команда", {alice, bob, carol}), carol, 50);
    h.server().insertMessages(h.server().createRoom("direct", "", {alice, carol}), carol, 10);
    auto* store = AppContext::service<plugins::SecureStore>();
    for (int i = 0; i < runs; ++i) {
        auto* login = h.show(new LoginScreen(QStringLiteral("alice")));
        test::AccountHarness::type(login, "passwordField", QStringLiteral("secret1"));
        test::await(store->removeAll());
        h.clearNotices();
        // The last run's screens are gone once the page transition has ended.
        test::spinUntil([&] { return !h.navigator().isAnimating(); });
        QElapsedTimer timer;
        timer.start();
        test::AccountHarness::press(login, "loginButton");
        bool welcomed = false;
        HomeDesktopScreen* home = nullptr;
        const bool shown = test::spinUntil(
            [&] {
                if (!welcomed && h.toast().value_or(QString()).startsWith(QStringLiteral("Добро пожаловать"))) {
                    welcomed = true;
                    times.toWelcome.push_back(timer.nsecsElapsed() / 1e6);
                }
                if (!home) {
                    if (auto* page = h.top<HomeScreen>()) {
                        home = page->findChild<HomeDesktopScreen*>();
                        times.toHome.push_back(timer.nsecsElapsed() / 1e6);
                    }
                }
                return home && !home->state().isLoading() && home->state().chats().size() == 3;
            },
            20000);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (!shown || !welcomed) {
            std::fprintf(stderr, "run %d: the home screen did not show the list\n", i + 1);
            return false;
        }
        times.toList.push_back(elapsed);
        // Let the conversation's own loading settle before the next run.
        test::spinUntil([&] { return h.isSettled(); }, 5000);
    }
    return true;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<double> minus(const std::vector<double>& later, const std::vector<double>& earlier)
{
    std::vector<double> out;
    for (size_t i = 0; i < later.size(); ++i)
        out.push_back(later[i] - earlier[i]);
    return out;
}

void report(const char* what, const Times& times)
{
    std::vector<double> ms = times.toList;
    std::sort(ms.begin(), ms.end());
    const double median = medianOf(ms);
    const double withoutWait = median - kWelcomeWaitMs;
    std::printf("%s, %zu runs\n", what, ms.size());
    std::printf("  median %.1f ms (min %.1f, max %.1f)\n", median, ms.front(), ms.back());
    std::printf("    sign-in until the welcome toast (lookup, session, stored identity, online): %.1f ms\n",
                medianOf(times.toWelcome));
    std::printf("    welcome toast until the home screen (the %.0f ms wait): %.1f ms\n", kWelcomeWaitMs,
                medianOf(minus(times.toHome, times.toWelcome)));
    std::printf("    home screen until its chat list: %.1f ms\n", medianOf(minus(times.toList, times.toHome)));
    std::printf("  median without the %.0f ms welcome wait: %.1f ms (goal <= %.0f ms) %s\n", kWelcomeWaitMs, withoutWait,
                kGoalMs, withoutWait <= kGoalMs ? "MET" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    // Blocks of three sign-ins alternate between the two password costs, so that the
    // machine's load falls on both alike.
    constexpr int kBlock = 3;
    Times fast, standard;
    for (int done = 0; done < runs; done += kBlock) {
        const int n = std::min(kBlock, runs - done);
        if (!signIns(1, n, fast) || !signIns(kServerDefaultPasswordCost, n, standard))
            return 1;
    }
    std::printf("sign-in to chat list over loopback (3 chats, 110 messages)\n");
    report("password hash of 1 iteration (as the tests run the server)", fast);
    report("password hash of the server's default cost (100000 iterations)", standard);
    return 0;
}
