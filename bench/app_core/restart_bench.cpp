// A restart with a stored sign-in: the user signs in once (in this process, into the home that the
// program shares, as a user who signed in earlier), then the real program is started anew N times
// against a dev server on loopback, in turn with the minimal Qt window (ours, the reference,
// ours, ...), each pinned to the same two cores. Reported on the monotonic clock from the process
// start: the program's first request to the server, and the chat list drawn; the reference's first
// painted frame shows what a bare Qt window costs to start on this machine now.
//
// "Drawn": the chat list's first paint with chats in it, counted on the turn of the event loop
// after that paint, by which the frame has gone out to the window (as the first-frame report of
// the start-up benchmark decides). Goal: the chat list drawn at most 1.35 s after the start,
// median of the rounds. The splash waits 1 s of that on purpose.
//
// The secure store is wherever this environment puts it (the desktop keyring under
// with-services.sh; the file without a session bus): the line "store:" says which.
//   tests/support/with-services.sh ctest --test-dir build -L bench -R restart -V
// (NELVIK_BENCH_TRACE=1 prints each run's debug lines with their times; NELVIK_BENCH_BASELINE=PATH
// adds another build of the program to each round, for a before-and-after in one run.)

#include "program_harness.h"

#include "nelvik/core/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sched.h>
#include <vector>

namespace {
constexpr int kRounds = 9;
constexpr double kGoalDrawnMs = 1350;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The first two processors this process may use; both programs run on exactly those.
cpu_set_t twoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    return two;
}

// Starts `program` and waits until each of `moments` has been reported ("name ns=N"); returns
// the milliseconds from the start to each, or none when one did not come within 30 s.
std::optional<std::vector<double>> once(const QString& program, const QProcessEnvironment& env,
                                        const QStringList& moments)
{
    static const cpu_set_t cores = twoCores();
    QProcess p;
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] { sched_setaffinity(0, sizeof cores, &cores); });
    const long long started = monotonicNs();
    p.start(program, {});
    QString out;
    std::optional<std::vector<double>> result;
    while (monotonicNs() - started < 30'000'000'000LL) {
        p.waitForReadyRead(50);
        out += QString::fromLatin1(p.readAllStandardOutput());
        std::vector<double> ms;
        for (const QString& name : moments) {
            const auto m = QRegularExpression(QStringLiteral("(?:^|\n)%1 ns=(\\d+)[ \n]").arg(name)).match(out);
            if (!m.hasMatch())
                break;
            ms.push_back((m.captured(1).toLongLong() - started) / 1e6);
        }
        if (ms.size() == size_t(moments.size())) {
            result = ms;
            break;
        }
        if (p.state() == QProcess::NotRunning)
            break;
    }
    // Ended as a user's session ends it, so the next start finds the store as a user would.
    if (p.state() != QProcess::NotRunning) {
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(10000))
            p.kill();
    }
    p.waitForFinished(3000);
    if (!result)
        std::fprintf(stderr, "%s did not report %s: %s\n", qPrintable(program), qPrintable(moments.join(", ")),
                     p.readAllStandardError().right(1500).constData());
    else if (qEnvironmentVariableIsSet("NELVIK_BENCH_TRACE"))
        std::fprintf(stderr, "--- %s (moments since the start: ns - %lld)\n%s%s", qPrintable(program), started,
                     qPrintable(out), p.readAllStandardError().constData());
    return result;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char* verdict(bool met)
{
    return met ? "MET" : "MISSED";
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kRounds;
    const QString build = qEnvironmentVariable("NELVIK_BUILD_DIR");
    const QString minimal = build + QStringLiteral("/bench-bin/app_core_minimal_window");

    nelvik::test::ProgramHarness h;
    // Chats to draw: a direct room with bob and a group, each with messages.
    auto& server = h.server();
    const QString anna = h.userId();
    const QString bob = server.createUser(QStringLiteral("bob"), QStringLiteral("secret2"), QStringLiteral("Боб"));
    const QString direct = server.createRoom(QStringLiteral("direct"), QString(), {anna, bob});
    const QString group = server.createRoom(QStringLiteral("group"), QStringLiteral("Команда"), {anna, bob});
    server.insertMessages(direct, bob, 30);
    server.insertMessages(group, anna, 30);
    const QSettings choice(QDir(nelvik::userDataDirectory()).filePath(QStringLiteral("secure_store.choice")),
                           QSettings::IniFormat);

    auto env = h.environment();
    const bool onDisplay = !env.value(QStringLiteral("DISPLAY")).isEmpty();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), onDisplay ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    env.insert(QStringLiteral("NELVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    // NELVIK_BENCH_TRACE: each run's debug lines, stamped with the time since its start.
    if (qEnvironmentVariableIsSet("NELVIK_BENCH_TRACE")) {
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("nelvik.*.debug=true"));
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{category} %{message}"));
    } else {
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    }
    const QStringList ours{QStringLiteral("first-request"), QStringLiteral("chat-list-drawn")};
    const QStringList reference{QStringLiteral("first-frame")};

    // Warm the file cache (and the server's) once each.
    once(nelvik::test::ProgramHarness::program(), env, ours);
    once(minimal, env, reference);
    const QByteArray loadBefore = loadAverage();
    const QString baseline = qEnvironmentVariable("NELVIK_BENCH_BASELINE");
    if (!baseline.isEmpty())
        once(baseline, env, ours);
    std::vector<double> request, drawn, refFrame, baseRequest, baseDrawn;
    for (int i = 0; i < rounds; ++i) {
        const auto a = once(nelvik::test::ProgramHarness::program(), env, ours);
        const auto b = once(minimal, env, reference);
        if (!a || !b)
            return 1;
        request.push_back(a->at(0));
        drawn.push_back(a->at(1));
        refFrame.push_back(b->at(0));
        std::printf("round %d: first request %.0f ms, chat list drawn %.0f ms; minimal window's first frame %.0f ms",
                    i + 1, a->at(0), a->at(1), b->at(0));
        if (!baseline.isEmpty()) {
            const auto c = once(baseline, env, ours);
            if (!c)
                return 1;
            baseRequest.push_back(c->at(0));
            baseDrawn.push_back(c->at(1));
            std::printf("; baseline: first request %.0f ms, chat list drawn %.0f ms", c->at(0), c->at(1));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("platform %s, store: %s, %d rounds on two cores, load average before %s, after %s\n",
                onDisplay ? "xcb" : "offscreen", qPrintable(choice.value(QStringLiteral("backend")).toString()), rounds,
                loadBefore.constData(), loadAverage().constData());
    std::printf("first request to the server: median %.0f ms (min %.0f, max %.0f)\n", median(request),
                *std::min_element(request.begin(), request.end()), *std::max_element(request.begin(), request.end()));
    std::printf("minimal Qt window's first frame: median %.0f ms\n", median(refFrame));
    if (!baseline.isEmpty())
        std::printf("baseline %s: first request median %.0f ms, chat list drawn median %.0f ms\n", qPrintable(baseline),
                    median(baseRequest), median(baseDrawn));
    const double d = median(drawn);
    std::printf("chat list drawn: median %.0f ms (min %.0f, max %.0f) (goal <= %.0f ms) %s\n", d,
                *std::min_element(drawn.begin(), drawn.end()), *std::max_element(drawn.begin(), drawn.end()),
                kGoalDrawnMs, verdict(d <= kGoalDrawnMs));
    // What the machine's load does not explain: the time beyond the splash's wait and a bare
    // Qt window's start, pair by pair.
    std::vector<double> beyond;
    for (size_t i = 0; i < drawn.size(); ++i)
        beyond.push_back(drawn[i] - 1000.0 - refFrame[i]);
    std::printf("chat list drawn less the splash's 1 s wait and the minimal window's first frame: median %.0f ms\n",
                median(beyond));
    return 0;
}
