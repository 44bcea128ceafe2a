// Opens a room of 20,000 messages on a dev server in a real window and scrolls programmatically
// towards the oldest end until every page is loaded, timing each paint and each layout pass
// of the list, and reads the resident memory once 1,000 messages are loaded and at the end.
// Goals: the list's work per page arrival with 20,000 loaded within 1.5x of the same with
// 1,000 loaded; no paint or layout pass over 16 ms; at most 100 MB resident at the end.
// Each paint pass is timed on the wall clock (the judged figure) and in the thread's CPU time,
// with its context switches and its wait on the run queue: a pass whose wall time is large but
// CPU time small waited for the machine (for a core, or blocked on the X server's answer), not
// for the list's own work. The passes over the budget are listed with what they painted.
// Run: ctest --test-dir build -L bench -R chat_screen_list_scroll -V   (under with-services.sh;
// pinned: taskset -c 6,7 tests/support/with-services.sh ctest ...). A count of messages may be
// given as the first argument (build/bench-bin/chat_screen_list_scroll 1000).

#include "chat_harness.h"

#include "screens/chat/timeline/message_list_view.h"
#include "screens/chat/timeline/scroll_controller.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace nelvik;
using namespace nelvik::app;

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

std::int64_t threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

rusage threadUsage()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u;
}

// Nanoseconds this thread has waited on a run queue for a core (the kernel's schedstat).
std::int64_t runQueueWaitNs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() : 0;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

// One synchronous paint of the list.
struct Pass {
    size_t index = 0;
    std::int64_t wall = 0; // microseconds
    std::int64_t cpu = 0;
    long preempted = 0; // involuntary context switches
    std::int64_t queued = 0; // microseconds waiting on a run queue for a core
    long waited = 0;    // voluntary ones (the X server's answer, a lock): the pass was blocked
    long faults = 0;    // minor page faults: fresh memory touched
    MessageListView::PaintPass list;
    qsizetype loaded = 0;
    bool afterArrival = false; // a page arrived just before
    double startedAt = 0;      // CLOCK_MONOTONIC seconds, to find the pass in a profile
};

const char* verdict(bool met)
{
    return met ? "MET" : "MISSED";
}

std::int64_t medianOf(std::vector<std::int64_t> micros)
{
    if (micros.empty())
        return 0;
    std::sort(micros.begin(), micros.end());
    return micros[micros.size() / 2];
}

// Prints the pass times; returns the number of passes over the 16 ms frame budget. A figure
// that is not judged (the CPU time, which explains the wall time) prints no verdict.
long report(const char* name, std::vector<std::int64_t> micros, bool judged = true)
{
    if (micros.empty())
        return 0;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
    const long over = long(std::count_if(micros.begin(), micros.end(), [](std::int64_t m) { return m > 16'000; }));
    std::printf("%-9s passes %zu  median %.2f ms  p95 %.2f ms  max %.2f ms  over 16 ms: %ld %s\n", name, micros.size(),
                at(0.5) / 1000.0, at(0.95) / 1000.0, micros.back() / 1000.0, over,
                judged ? (over == 0 ? "(goal 0) MET" : "(goal 0) MISSED") : "(not judged)");
    return over;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 20000;
    test::ChatHarness h;
    const Chat chat = h.groupChat();
    QJsonArray rows;
    const QString other = h.peer().id;
    for (int i = 0; i < total; ++i) {
        const bool mine = i % 3 == 0;
        rows.append(QJsonObject{{"profile_id", mine ? h.me().id : other},
                                {"encrypted_content", h.server().encryptText(QStringLiteral("Сообщение номер %1: %2").arg(i).arg(
                                     i % 5 == 0 ? QStringLiteral("длинный текст, который переносится на несколько строк, "
                                                                 "чтобы раскладка строк что-то стоила; www.example.org")
                                                : QStringLiteral("коротко")))},
                                {"created_at", Timestamp::fromMicrosSinceEpoch(Timestamp::now().microsSinceEpoch()
                                                                                  - qint64(total - i) * 60'000'000)
                                                   .toBackendString()}});
        if (rows.size() == 500 || i == total - 1) {
            h.server().insertMessages(chat.id, h.me().id, rows);
            rows = QJsonArray();
        }
    }
    ChatScreen* screen = h.open(chat);
    MessageTimeline& timeline = screen->state()->timeline();
    ScrollController* scroll = timeline.scrollController();
    MessageListView* list = screen->messageList();
    std::vector<Pass> passes;
    std::vector<std::int64_t> layouts;
    bool arrived = false;
    const QByteArray loadBefore = loadAverage();
    // The list's work for the pages that arrive around 1,000 loaded and at the end.
    std::vector<std::int64_t> arrivalsAt1k, arrivalsAtEnd;
    long rssAt1000 = -1;
    QElapsedTimer wall;
    wall.start();
    std::uint64_t seenRevision = timeline.revision();
    while (wall.elapsed() < 600'000) {
        // One step towards the oldest end, then a synchronous paint.
        scroll->jumpTo(scroll->offset() + 240);
        Pass pass;
        pass.index = passes.size() + 1;
        pass.loaded = timeline.messages().size();
        pass.afterArrival = arrived;
        const rusage before = threadUsage();
        const std::int64_t queuedBefore = runQueueWaitNs();
        const std::int64_t cpuBefore = threadCpuMicros();
        timespec started{};
        clock_gettime(CLOCK_MONOTONIC, &started);
        pass.startedAt = double(started.tv_sec) + started.tv_nsec / 1e9;
        QElapsedTimer paint;
        paint.start();
        list->viewport()->repaint();
        pass.wall = paint.nsecsElapsed() / 1000;
        pass.cpu = threadCpuMicros() - cpuBefore;
        const rusage after = threadUsage();
        pass.queued = (runQueueWaitNs() - queuedBefore) / 1000;
        pass.preempted = after.ru_nivcsw - before.ru_nivcsw;
        pass.waited = after.ru_nvcsw - before.ru_nvcsw;
        pass.faults = after.ru_minflt - before.ru_minflt;
        pass.list = list->lastPaint();
        passes.push_back(pass);
        QCoreApplication::processEvents();
        arrived = timeline.revision() != seenRevision;
        if (arrived) {
            seenRevision = timeline.revision();
            layouts.push_back(list->lastLayoutMicros());
            const qsizetype loaded = timeline.messages().size();
            if (loaded > 800 && loaded <= 1200)
                arrivalsAt1k.push_back(list->lastLayoutMicros());
            if (loaded > total - 400)
                arrivalsAtEnd.push_back(list->lastLayoutMicros());
        }
        if (rssAt1000 < 0 && timeline.messages().size() >= 1000)
            rssAt1000 = residentKb();
        if (!timeline.hasMoreMessages() && !timeline.isLoadingMore()
            && scroll->offset() >= scroll->maxScrollExtent() - 1)
            break;
        QTest::qWait(timeline.isLoadingMore() ? 5 : 1);
    }
    std::printf("loaded %lld of %d messages in %.1f s; rows laid out now: %d\n", qlonglong(timeline.messages().size()), total,
                wall.elapsed() / 1000.0, list->laidOutRows());
    std::vector<std::int64_t> walls, cpus;
    for (const Pass& p : passes) {
        walls.push_back(p.wall);
        cpus.push_back(p.cpu);
    }
    std::printf("load average before: %s; after: %s\n", loadBefore.constData(), loadAverage().constData());
    // What the passes over the budget (on either clock) and the five dearest in CPU time were doing.
    std::vector<std::int64_t> sortedCpu = cpus;
    std::sort(sortedCpu.begin(), sortedCpu.end(), std::greater<>());
    const std::int64_t fifthCpu = sortedCpu[std::min<size_t>(4, sortedCpu.size() - 1)];
    long waitedOut = 0; // passes over the budget on the wall clock only
    for (const Pass& p : passes) {
        if (p.wall <= 16'000 && p.cpu <= 16'000 && p.cpu < fifthCpu)
            continue;
        const bool ownWork = p.cpu > 16'000;
        waitedOut += !ownWork && p.wall > 16'000;
        const std::int64_t blocked = std::max<std::int64_t>(0, p.wall - p.cpu - p.queued);
        std::printf("  pass %zu at %.3f: wall %.1f ms, cpu %.1f ms (in paintEvent %.1f ms), preempted %ld (%.1f ms "
                    "waiting for a core), waited %ld (%.1f ms blocked), page faults %ld; rows %d, bubbles made %d, "
                    "date separators %d; %lld loaded%s -> %s\n",
                    p.index, p.startedAt, p.wall / 1000.0, p.cpu / 1000.0, p.list.micros / 1000.0, p.preempted,
                    p.queued / 1000.0, p.waited, blocked / 1000.0, p.faults, p.list.rows, p.list.bubblesMade,
                    p.list.dateHeaders, qlonglong(p.loaded), p.afterArrival ? ", a page just arrived" : "",
                    ownWork ? "over the budget in CPU time" : p.wall > 16'000 ? "over the budget waiting" : "within the budget");
    }
    std::printf("passes over 16 ms on the wall clock with under 16 ms of CPU (the machine's load): %ld\n", waitedOut);
    report("paint", walls);
    report("paint cpu", cpus, false);
    report("layout", layouts);
    const double at1k = medianOf(arrivalsAt1k) / 1000.0, atEnd = medianOf(arrivalsAtEnd) / 1000.0;
    const double ratio = at1k > 0 ? atEnd / at1k : 0;
    std::printf("work per page arrival: %.3f ms with 1000 loaded, %.3f ms with %d loaded, ratio %.2f (goal <= 1.5) %s\n",
                at1k, atEnd, total, ratio, verdict(at1k > 0 && ratio <= 1.5));
    const double endMb = residentKb() / 1024.0;
    std::printf("resident with 1000 loaded: %.1f MB; with %d loaded: %.1f MB (goal <= 100 MB) %s\n", rssAt1000 / 1024.0,
                total, endMb, verdict(endMb <= 100.0));
    return timeline.messages().size() == total ? 0 : 1;
}
