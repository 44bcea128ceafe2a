// Process start to the splash's first frame, and the resident memory then, against the
// minimal Qt Widgets window program, measured in one run (goals: at most 1.5 times its time,
// and under 60 MB). Both run on the offscreen platform and report their first frame on stdout.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
struct Sample {
    double ms = 0;
    long rssKiB = 0;
};

Sample once(const QString& program)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("NELVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(program, {});
    Sample s;
    QByteArray out;
    while (timer.elapsed() < 20000) {
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
        const int at = out.indexOf("first-frame rss-kib=");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            s.ms = double(timer.nsecsElapsed()) / 1e6;
            s.rssKiB = out.mid(at + 20, out.indexOf('\n', at) - at - 20).toLong();
            break;
        }
        if (p.state() == QProcess::NotRunning)
            break;
    }
    p.kill();
    p.waitForFinished(3000);
    if (s.ms == 0)
        std::fprintf(stderr, "%s reported no first frame: %s\n", qPrintable(program),
                     p.readAllStandardError().left(800).constData());
    return s;
}

Sample median(std::vector<Sample> v)
{
    std::sort(v.begin(), v.end(), [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString build = qEnvironmentVariable("NELVIK_BUILD_DIR");
    const QString nelvik = build + QStringLiteral("/bin/nelvik");
    const QString minimal = build + QStringLiteral("/bench-bin/app_core_minimal_window");
    std::vector<Sample> ours, reference;
    once(nelvik); // warm the file cache
    once(minimal);
    for (int i = 0; i < 9; ++i) {
        ours.push_back(once(nelvik));
        reference.push_back(once(minimal));
    }
    const Sample a = median(ours);
    const Sample b = median(reference);
    if (a.ms == 0 || b.ms == 0)
        return 1;
    const double ratio = a.ms / b.ms;
    const double mb = a.rssKiB / 1024.0;
    std::printf("start to first frame: nelvik %.0f ms, minimal window %.0f ms, ratio %.2f (goal <= 1.50) %s\n", a.ms,
                b.ms, ratio, ratio <= 1.5 ? "met" : "MISSED");
    std::printf("resident memory at the first frame: nelvik %.1f MB, minimal window %.1f MB (goal < 60 MB) %s\n", mb,
                b.rssKiB / 1024.0, mb < 60 ? "met" : "MISSED");
    return 0;
}
