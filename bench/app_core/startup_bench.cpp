// Process start to the first window on screen and to the first painted frame, and the resident
// memory then, of the real program against the minimal Qt Widgets window that draws one line of
// text. Both run in turn (ours, the reference, ours, ...), each pinned to the same two cores, on
// the display of the environment (xcb under with-services.sh) or else offscreen, and report both
// moments themselves on the monotonic clock. Goals: each moment at most 1.5 times the
// reference's, pair by pair, and at most 40 MB resident at the first frame.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sched.h>
#include <vector>

namespace {
constexpr int kRounds = 15;
constexpr double kGoalRatio = 1.5;
constexpr double kGoalMiB = 40;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Sample {
    double windowMs = 0;
    double frameMs = 0;
    long rssKiB = 0;
    QStringList libraries; // mapped at the first frame
};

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

std::optional<Sample> once(const QString& program, const QProcessEnvironment& env)
{
    static const cpu_set_t cores = twoCores();
    static const QRegularExpression windowLine(QStringLiteral("first-window ns=(\\d+)\n"));
    static const QRegularExpression frameLine(
        QStringLiteral("first-frame ns=(\\d+) rss-kib=(\\d+)\nfirst-frame-libraries ([^\n]*)\n"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] { sched_setaffinity(0, sizeof cores, &cores); });
    const long long started = monotonicNs();
    p.start(program, {});
    QString out;
    std::optional<Sample> sample;
    while (monotonicNs() - started < 20'000'000'000LL) {
        p.waitForReadyRead(50);
        out += QString::fromLatin1(p.readAllStandardOutput());
        const auto window = windowLine.match(out);
        const auto frame = frameLine.match(out);
        if (window.hasMatch() && frame.hasMatch()) {
            sample = Sample{(window.captured(1).toLongLong() - started) / 1e6,
                            (frame.captured(1).toLongLong() - started) / 1e6, frame.captured(2).toLong(),
                            frame.captured(3).split(QLatin1Char(' '), Qt::SkipEmptyParts)};
            break;
        }
        if (p.state() == QProcess::NotRunning)
            break;
    }
    p.kill();
    p.waitForFinished(3000);
    if (!sample)
        std::fprintf(stderr, "%s reported no first window and frame: %s\n", qPrintable(program),
                     p.readAllStandardError().left(800).constData());
    return sample;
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
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString build = qEnvironmentVariable("NELVIK_BUILD_DIR");
    const QString nelvik = build + QStringLiteral("/bin/nelvik");
    const QString minimal = build + QStringLiteral("/bench-bin/app_core_minimal_window");

    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    const bool onDisplay = !env.value(QStringLiteral("DISPLAY")).isEmpty();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), onDisplay ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    env.insert(QStringLiteral("NELVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    // A complete installation, as a user's start has it (nothing listens there: the splash's
    // lookup comes a second later, after the moments measured).
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("NELVIK_BACKEND_URL"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("NELVIK_PUBLISHABLE_KEY"), QStringLiteral("sb_publishable_bench"));
    env.insert(QStringLiteral("NELVIK_CIPHER_KEY"), QString::fromLatin1(QByteArray(32, 'k').toBase64()));

    once(nelvik, env); // warm the file cache
    once(minimal, env);
    std::vector<double> windowRatio, frameRatio, ourWindow, ourFrame, refWindow, refFrame, ourMiB, refMiB;
    QStringList ourLibraries, refLibraries;
    for (int i = 0; i < kRounds; ++i) {
        const auto a = once(nelvik, env);
        const auto b = once(minimal, env);
        if (!a || !b)
            return 1;
        ourWindow.push_back(a->windowMs);
        ourFrame.push_back(a->frameMs);
        refWindow.push_back(b->windowMs);
        refFrame.push_back(b->frameMs);
        windowRatio.push_back(a->windowMs / b->windowMs);
        frameRatio.push_back(a->frameMs / b->frameMs);
        ourMiB.push_back(a->rssKiB / 1024.0);
        refMiB.push_back(b->rssKiB / 1024.0);
        ourLibraries = a->libraries;
        refLibraries = b->libraries;
    }
    const double wr = median(windowRatio);
    const double fr = median(frameRatio);
    const double mib = median(ourMiB);
    std::printf("platform %s, %d rounds, two cores, medians\n", onDisplay ? "xcb" : "offscreen", kRounds);
    std::printf("first window: nelvik %.1f ms, minimal window %.1f ms, ratio %.2f (goal <= %.2f) %s\n",
                median(ourWindow), median(refWindow), wr, kGoalRatio, verdict(wr <= kGoalRatio));
    std::printf("first painted frame: nelvik %.1f ms, minimal window %.1f ms, ratio %.2f (goal <= %.2f) %s\n",
                median(ourFrame), median(refFrame), fr, kGoalRatio, verdict(fr <= kGoalRatio));
    std::printf("resident memory at the first frame: nelvik %.1f MB, minimal window %.1f MB (goal <= %.0f MB) %s\n",
                mib, median(refMiB), kGoalMiB, verdict(mib <= kGoalMiB));
    QStringList extra;
    for (const QString& library : ourLibraries)
        if (!refLibraries.contains(library))
            extra << library;
    std::printf("mapped at the first frame beyond the minimal window (%lld): %s\n", (long long)extra.size(),
                qPrintable(extra.join(QLatin1Char(' '))));
    return 0;
}
