// From pressing "Войти" to the home screen showing the user's chat list, over loopback
// against a dev server: the median of repeated sign-ins. The sign-in screen waits 500 ms
// with its welcome notice before the home screen; the figure is given with and without it.
//
//   ctest --test-dir build -L bench -R account_screens_sign_in_bench -V

#include "account_harness.h"

#include "screens/auth/login_screen.h"
#include "screens/home/home_desktop_screen.h"
#include "screens/home/home_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nelvik;
using namespace nelvik::app;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    test::AccountHarness h;
    const QString alice = h.server().createUser("alice", "secret1", "Алиса", "alice@example.com");
    const QString bob = h.server().createUser("bob", "secret2", "Борис", "bob@example.com");
    const QString carol = h.server().createUser("carol", "secret3", "Кэрол", "carol@example.com");
    h.server().insertMessages(h.server().createRoom("direct", "", {alice, bob}), bob, 50);
    h.server().insertMessages(h.server().createRoom("group", "Команда", {alice, bob, carol}), carol, 50);
    h.server().insertMessages(h.server().createRoom("direct", "", {alice, carol}), carol, 10);

    std::vector<double> ms;
    std::vector<double> toHome; // until the home screen replaced the sign-in screen
    for (int i = 0; i < runs; ++i) {
        auto* login = h.show(new LoginScreen(QStringLiteral("alice")));
        test::AccountHarness::type(login, "passwordField", QStringLiteral("secret1"));
        QTest::qWait(50);
        QElapsedTimer timer;
        timer.start();
        test::AccountHarness::press(login, "loginButton");
        HomeDesktopScreen* home = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                if (!home) {
                    if (auto* page = h.top<HomeScreen>()) {
                        home = page->findChild<HomeDesktopScreen*>();
                        toHome.push_back(timer.nsecsElapsed() / 1e6);
                    }
                }
                return home && !home->state().isLoading() && home->state().chats().size() == 3;
            },
            20000);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (!shown) {
            std::fprintf(stderr, "run %d: the home screen did not show the list\n", i + 1);
            return 1;
        }
        ms.push_back(elapsed);
        QTest::qWait(200); // let the conversation's own loading settle before the next run
    }
    const auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::sort(ms.begin(), ms.end());
    const double median = medianOf(ms);
    std::printf("sign-in to chat list over loopback, %d runs (3 chats, 110 messages)\n", runs);
    std::printf("  median %.1f ms (min %.1f, max %.1f)\n", median, ms.front(), ms.back());
    std::printf("  median without the 500 ms welcome wait: %.1f ms\n", median - 500.0);
    std::printf("  of which until the home screen is shown: %.1f ms (sign-in, stored identity, welcome wait)\n",
                medianOf(toHome));
    return 0;
}
