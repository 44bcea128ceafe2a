// A busy conversation: the dev server inserts 2,000 texts at 50 a second as the other user into
// the room that is open in a real window, and the client shows each as it arrives. Each variant
// runs in a process of its own (so the sound stack is loaded only where a sound plays), and the
// variants take turns, round after round:
//   conversation  the conversation screen alone, its arrival sound muted;
//   home          the home screen with that conversation in its right pane, muted: the home
//                 screen reloads its chat list after every insert;
//   home+sound    the same with the arrival sound.
// The main thread's CPU time per message tells the parts apart: the conversation's own work
// (its first and its second thousand, the second with 1,000 or more messages loaded), what the
// home screen adds, and what the sound adds (its threads are counted in the process's time).
// Memory: resident size before the first arrival and one second after it.
// Goals: the conversation's own work at most 1 ms a message with 1,000 loaded; the first arrival
// sound adds at most 10 MB; the home screen's reloads do not pile up (at most one running and
// one waiting: running ones are sampled between events, and a waiting one is a flag).
//   taskset -c 6,7 tests/support/with-services.sh ctest --test-dir build -L bench -R busy -V
// (build/bench-bin/chat_screen_busy_bench [rounds] [messages]; NELVIK_BENCH_BASELINE=PATH names
// another build's chat_screen_busy_bench, whose variants then take their turns in each round,
// for a before-and-after in one run).

#include "chat_harness.h"

#include "screens/chat/message_sounds.h"
#include "screens/chat/timeline/message_list_view.h"
#include "screens/home/home_desktop_screen.h"
#include "screens/home/home_screen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <vector>

using namespace nelvik;
using namespace nelvik::app;

namespace {

constexpr int kRatePerSecond = 50;
constexpr double kGoalOwnMs = 1.0;
constexpr double kGoalSoundMb = 10.0;

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024.0;
    return -1;
}

// This thread's CPU time in user space and in the kernel, in milliseconds.
std::pair<double, double> threadUserSystemMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3, u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3};
}

double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Resident kilobytes of each mapped file (from /proc/self/smaps), by file name.
std::map<QByteArray, long> residentByFile()
{
    std::map<QByteArray, long> out;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return out;
    QByteArray current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // A mapping's line begins with its address range in lower-case hex; its fields' names
        // begin with a capital.
        const char first = line.isEmpty() ? 0 : line.at(0);
        if ((first >= '0' && first <= '9') || (first >= 'a' && first <= 'f')) {
            const qsizetype slash = line.lastIndexOf('/');
            current = slash >= 0 ? line.mid(slash + 1) : QByteArray();
        } else if (line.startsWith("Rss:") && !current.isEmpty()) {
            out[current] += line.mid(4).trimmed().split(' ').first().toLong();
        }
    }
    return out;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

// The other user's client: inserts `count` texts into the room at a steady rate, through the REST
// interface with its own session, on a thread of its own (its work is not the main thread's).
class Inserter : public QThread {
public:
    Inserter(QUrl base, QByteArray key, QByteArray token, QString room, QString author, QStringList texts, int count)
        : _base(std::move(base)), _key(std::move(key)), _token(std::move(token)), _room(std::move(room)),
          _author(std::move(author)), _texts(std::move(texts)), _count(count)
    {
    }
    std::atomic<int> sent{0};
    std::atomic<int> failed{0};

protected:
    void run() override
    {
        QNetworkAccessManager network;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QElapsedTimer clock;
        clock.start();
        int asked = 0;
        int answered = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // Catch up on the schedule when the thread was late, so the rate holds on average.
            const int due = std::min<int>(_count, int(clock.elapsed() * kRatePerSecond / 1000) + 1);
            for (; asked < due; ++asked) {
                QNetworkRequest request(QUrl(_base.toString() + QStringLiteral("/rest/v1/messages")));
                request.setRawHeader("apikey", _key);
                request.setRawHeader("Authorization", "Bearer " + _token);
                request.setRawHeader("Prefer", "return=minimal");
                request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
                const QJsonObject row{{"room_id", _room},
                                      {"profile_id", _author},
                                      {"encrypted_content", _texts.at(asked % _texts.size())},
                                      {"encrypted_content_type", "text/plain"}};
                QNetworkReply* reply = network.post(request, QJsonDocument(row).toJson(QJsonDocument::Compact));
                QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
                    if (reply->error() != QNetworkReply::NoError)
                        ++failed;
                    ++sent;
                    reply->deleteLater();
                    if (++answered == _count)
                        quit();
                });
            }
            if (asked == _count)
                tick.stop();
        });
        tick.start(1000 / kRatePerSecond);
        exec();
    }

private:
    QUrl _base;
    QByteArray _key, _token;
    QString _room, _author;
    QStringList _texts;
    int _count;
};

// Sums the list's own paint passes (the time inside its paint handler, as the list measures it).
class PaintTally : public QObject {
public:
    explicit PaintTally(MessageListView* list) : _list(list) { list->viewport()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && _counting) {
            // The pass before this one has ended by now.
            if (paints > 0)
                add(_list->lastPaint());
            ++paints;
        }
        return false;
    }
    void start() { _counting = true; }
    void stop()
    {
        if (_counting && paints > 0)
            add(_list->lastPaint());
        _counting = false;
    }
    int paints = 0;
    std::int64_t micros = 0;
    std::int64_t rows = 0;

private:
    void add(const MessageListView::PaintPass& pass)
    {
        micros += pass.micros;
        rows += pass.rows;
    }
    MessageListView* _list;
    bool _counting = false;
};

// One variant in this process; prints one "result" line of key=value figures.
int runVariant(const QString& variant, int count)
{
    const bool withHome = variant != QLatin1String("conversation");
    const bool withSound = variant == QLatin1String("home+sound");
    test::ChatHarness h;
    const Chat chat = h.groupChat();
    // A second room, so the chat list has more than one row to build.
    h.server().insertMessages(h.directChat().id, h.peer().id, 5);
    h.server().insertMessages(chat.id, h.peer().id, 20);

    ChatScreen* screen = nullptr;
    HomeDesktopScreen* home = nullptr;
    if (withHome) {
        h.navigator().replaceAll(new HomeScreen);
        if (!test::spinUntil([&] {
                home = h.window().findChild<HomeDesktopScreen*>();
                screen = home ? qobject_cast<ChatScreen*>(home->chatPane()) : nullptr;
                return screen && !screen->state()->timeline().isLoading() && home->state().chatsChannel()
                       && screen->state()->timeline().realtimeChannel();
            }))
            return 2;
        if (screen->state()->timeline().chat().id != chat.id)
            return 3;
    } else {
        screen = h.open(chat);
    }
    MessageTimeline& timeline = screen->state()->timeline();
    // Joined: both channels have been answered by the server.
    test::spinUntil([&] { return h.server().joinedTopics().size() >= (withHome ? 2 : 1); });
    if (!withSound)
        screen->state()->sounds().release();
    int sounds = 0;
    QObject::connect(&screen->state()->sounds(), &MessageSounds::soundRequested, [&](const QString&) { ++sounds; });

    QStringList texts;
    for (int i = 0; i < 50; ++i)
        texts << h.server().encryptText(QStringLiteral("Сообщение %1 в оживлённой беседе").arg(i));
    const QJsonObject session = h.server().signIn(QStringLiteral("bob@") + h.server().mailDomain(), QStringLiteral("secret2"));
    Inserter inserter(h.server().baseUrl(), h.server().publishableKey().toUtf8(),
                      session.value(QStringLiteral("access_token")).toString().toUtf8(), chat.id, h.peer().id, texts, count);

    PaintTally tally(screen->messageList());
    const qsizetype before = timeline.messages().size();
    const int reloadsBefore = withHome ? home->state().refreshesStarted() : 0;
    const int asksBefore = withHome ? home->state().refreshesAsked() : 0;
    // Reloads running at once, sampled between events.
    int peakInFlight = 0;
    const double rssBefore = residentMb();
    const std::map<QByteArray, long> filesBefore = residentByFile();
    std::map<QByteArray, long> filesAfterFirstSecond;
    double rssAfterFirstSecond = -1;
    double threadAtHalf = 0, processAtHalf = 0;
    std::pair<double, double> splitAtHalf{};
    const double threadStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    QElapsedTimer sinceFirst;
    wall.start();
    inserter.start();
    tally.start();
    // Its wake is slow: waking 50 times a second to ask would be counted as the conversation's
    // work. The arrivals wake it; the slow tick keeps the time limit.
    const bool done = test::spinUntil(
        [&] {
            const qsizetype arrived = timeline.messages().size() - before;
            if (arrived > 0 && !sinceFirst.isValid())
                sinceFirst.start();
            if (rssAfterFirstSecond < 0 && sinceFirst.isValid() && sinceFirst.elapsed() >= 1000) {
                rssAfterFirstSecond = residentMb();
                filesAfterFirstSecond = residentByFile();
            }
            if (threadAtHalf == 0 && arrived >= count / 2) {
                threadAtHalf = cpuMs(CLOCK_THREAD_CPUTIME_ID);
                splitAtHalf = threadUserSystemMs();
                processAtHalf = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
            }
            if (withHome)
                peakInFlight = std::max(peakInFlight, home->state().refreshesStarted() - home->state().refreshesFinished());
            return arrived >= count && (!withHome || home->state().refreshesStarted() == home->state().refreshesFinished());
        },
        count * 1000 / kRatePerSecond + 120'000, 1000);
    const double threadEnd = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const auto splitEnd = threadUserSystemMs();
    tally.stop();
    const double processEnd = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    inserter.wait(30'000);
    // What the first second mapped anew, the largest first (the sound stack, where it plays).
    std::vector<std::pair<long, QByteArray>> grown;
    long grownKb = 0;
    for (const auto& [file, kb] : filesAfterFirstSecond)
        if (!filesBefore.count(file)) {
            grown.emplace_back(kb, file);
            grownKb += kb;
        }
    std::sort(grown.rbegin(), grown.rend());
    QByteArray largest;
    for (size_t i = 0; i < std::min<size_t>(grown.size(), 8); ++i)
        largest += grown[i].second + ':' + QByteArray::number(grown[i].first / 1024.0, 'f', 1) + "MB,";
    std::fprintf(stderr, "%s: %zu files mapped anew in the first second, %.1f MB resident in them; largest: %s\n",
                 qPrintable(variant), grown.size(), grownKb / 1024.0, largest.constData());
    std::printf("result variant=%s done=%d arrived=%lld sent=%d failed=%d sounds=%d wall_s=%.1f "
                "thread_first_ms=%.1f thread_second_ms=%.1f process_ms=%.1f rss_before=%.1f rss_1s=%.1f rss_end=%.1f "
                "asks=%d reloads=%d peak_running=%d list_paints=%d list_paint_ms=%.1f list_paint_rows=%lld "
                "second_user_ms=%.1f second_system_ms=%.1f\n",
                qPrintable(variant), done, qlonglong(timeline.messages().size() - before), inserter.sent.load(),
                inserter.failed.load(), sounds, wall.elapsed() / 1000.0, threadAtHalf - threadStart, threadEnd - threadAtHalf,
                processEnd - processStart, rssBefore, rssAfterFirstSecond, residentMb(),
                withHome ? home->state().refreshesAsked() - asksBefore : 0,
                withHome ? home->state().refreshesStarted() - reloadsBefore : 0, peakInFlight, tally.paints,
                tally.micros / 1000.0, qlonglong(tally.rows), splitEnd.first - splitAtHalf.first, splitEnd.second - splitAtHalf.second);
    std::fflush(stdout);
    return done ? 0 : 1;
}

struct Figures {
    std::map<QString, std::vector<double>> values;
    void add(const QString& key, double v) { values[key].push_back(v); }
    double median(const QString& key) const
    {
        auto it = values.find(key);
        if (it == values.end() || it->second.empty())
            return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double max(const QString& key) const
    {
        auto it = values.find(key);
        return it == values.end() || it->second.empty() ? 0 : *std::max_element(it->second.begin(), it->second.end());
    }
};

const char* verdict(bool met)
{
    return met ? "MET" : "MISSED";
}

// The figures of one build's three variants, with the goals' verdicts.
void report(const std::map<QString, Figures>& figures, const QString& prefix, int count)
{
    const double half = count / 2.0;
    const auto of = [&](const char* variant) -> const Figures& {
        static const Figures none;
        const auto it = figures.find(prefix + QLatin1String(variant));
        return it == figures.end() ? none : it->second;
    };
    const Figures& conv = of("conversation");
    const Figures& homeOnly = of("home");
    const Figures& withSound = of("home+sound");
    const double ownFirst = conv.median(QStringLiteral("thread_first_ms")) / half;
    const double ownSecond = conv.median(QStringLiteral("thread_second_ms")) / half;
    std::printf("conversation's own work: %.3f ms a message for the first %d, %.3f ms with %d or more loaded "
                "(goal <= %.1f ms) %s\n",
                ownFirst, int(half), ownSecond, int(half), kGoalOwnMs, verdict(ownSecond <= kGoalOwnMs));
    std::printf("  of which in the kernel (waking, polling, writing to the X server): %.3f ms a message with %d or "
                "more loaded; in user space %.3f ms\n",
                conv.median(QStringLiteral("second_system_ms")) / half, int(half),
                conv.median(QStringLiteral("second_user_ms")) / half);
    std::printf("  of which the list's paint passes: %.3f ms a message (%.0f passes for %d messages, %.1f rows "
                "painted a pass)\n",
                conv.median(QStringLiteral("list_paint_ms")) / count, conv.median(QStringLiteral("list_paints")), count,
                conv.median(QStringLiteral("list_paint_rows")) / std::max(1.0, conv.median(QStringLiteral("list_paints"))));
    const auto total = [&](const Figures& f) {
        return (f.median(QStringLiteral("thread_first_ms")) + f.median(QStringLiteral("thread_second_ms"))) / count;
    };
    std::printf("home screen's reloads: %.3f ms a message on the main thread beyond the conversation's; "
                "%.0f reloads for %.0f asks (median), at most %.0f running at once (goal: at most one running "
                "and one waiting) %s\n",
                total(homeOnly) - total(conv), homeOnly.median(QStringLiteral("reloads")),
                homeOnly.median(QStringLiteral("asks")), homeOnly.max(QStringLiteral("peak_running")),
                verdict(homeOnly.max(QStringLiteral("peak_running")) <= 1));
    std::printf("arrival sound: %.3f ms a message on the main thread, %.3f ms a message in the whole process, "
                "%.0f sounds asked for\n",
                total(withSound) - total(homeOnly),
                (withSound.median(QStringLiteral("process_ms")) - homeOnly.median(QStringLiteral("process_ms"))) / count,
                withSound.median(QStringLiteral("sounds")));
    const auto firstSecond = [](const Figures& f) {
        return f.median(QStringLiteral("rss_1s")) - f.median(QStringLiteral("rss_before"));
    };
    const double soundMb = firstSecond(withSound) - firstSecond(homeOnly);
    std::printf("memory: %.1f MB before the first arrival, +%.1f MB in the first second muted, +%.1f MB with the "
                "sound, %.1f MB at the end (with the sound); the first arrival sound adds %.1f MB (goal <= %.0f MB) %s\n",
                withSound.median(QStringLiteral("rss_before")), firstSecond(homeOnly), firstSecond(withSound),
                withSound.median(QStringLiteral("rss_end")), soundMb, kGoalSoundMb, verdict(soundMb <= kGoalSoundMb));
    std::printf("process CPU (all threads) for the whole run: conversation %.0f ms, home %.0f ms, home+sound %.0f ms\n",
                conv.median(QStringLiteral("process_ms")), homeOnly.median(QStringLiteral("process_ms")),
                withSound.median(QStringLiteral("process_ms")));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("--variant"))
        return runVariant(args.at(2), args.at(3).toInt());
    const int rounds = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 1;
    const int count = args.size() > 2 ? std::max(100, args.at(2).toInt()) : 2000;
    const QStringList variants{QStringLiteral("conversation"), QStringLiteral("home"), QStringLiteral("home+sound")};
    // Each build's program, with the build directory its children find their server and modules in.
    struct Build {
        QString prefix, program, dir;
    };
    std::vector<Build> builds{{QString(), QCoreApplication::applicationFilePath(), qEnvironmentVariable("NELVIK_BUILD_DIR")}};
    const QString baseline = qEnvironmentVariable("NELVIK_BENCH_BASELINE");
    if (!baseline.isEmpty()) {
        QDir dir = QFileInfo(baseline).absoluteDir();
        dir.cdUp(); // out of bench-bin
        builds.push_back({QStringLiteral("baseline "), baseline, dir.absolutePath()});
    }
    const QByteArray loadBefore = loadAverage();
    std::map<QString, Figures> figures;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& variant : variants) {
            for (const Build& build : builds) {
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("NELVIK_BUILD_DIR"), build.dir);
                child.setProcessEnvironment(env);
                child.start(build.program, {QStringLiteral("--variant"), variant, QString::number(count)});
                child.waitForFinished(count * 1000 / kRatePerSecond + 300'000);
                const QString out = QString::fromUtf8(child.readAllStandardOutput());
                const auto line = QRegularExpression(QStringLiteral("result ([^\n]*)")).match(out);
                if (!line.hasMatch() || child.exitCode() != 0) {
                    std::fprintf(stderr, "%svariant %s failed (exit %d): %s\n", qPrintable(build.prefix), qPrintable(variant),
                                 child.exitCode(), qPrintable(out.right(800)));
                    return 1;
                }
                std::printf("round %d: %s%s\n", round + 1, qPrintable(build.prefix), qPrintable(line.captured(1)));
                std::fflush(stdout);
                for (const QString& pair : line.captured(1).split(QLatin1Char(' '))) {
                    const QStringList kv = pair.split(QLatin1Char('='));
                    bool number = false;
                    const double v = kv.value(1).toDouble(&number);
                    if (number)
                        figures[build.prefix + variant].add(kv.at(0), v);
                }
            }
        }
    }
    std::printf("%d messages at %d a second, %d round(s), medians; load average before %s, after %s\n", count,
                kRatePerSecond, rounds, loadBefore.constData(), loadAverage().constData());
    report(figures, QString(), count);
    if (builds.size() > 1) {
        std::printf("baseline (%s), same rounds:\n", qPrintable(baseline));
        report(figures, builds.back().prefix, count);
    }
    return 0;
}
