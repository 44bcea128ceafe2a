// Opens a room of 20,000 messages on a dev server in a real window and scrolls programmatically
// towards the oldest end until every page is loaded, timing each paint and each layout pass
// of the list, and reads the resident memory once 1,000 messages are loaded and at the end.
// Goals: the list's work per page arrival with 20,000 loaded within 1.5x of the same with
// 1,000 loaded; no paint or layout pass over 16 ms; at most 100 MB resident at the end.
// Run: ctest --test-dir build -L bench -R chat_screen_list_scroll -V   (under with-services.sh)

#include "chat_harness.h"

#include "screens/chat/timeline/message_list_view.h"
#include "screens/chat/timeline/scroll_controller.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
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

// Prints the pass times; returns the number of passes over the 16 ms frame budget.
long report(const char* name, std::vector<std::int64_t> micros)
{
    if (micros.empty())
        return 0;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
    const long over = long(std::count_if(micros.begin(), micros.end(), [](std::int64_t m) { return m > 16'000; }));
    std::printf("%-8s passes %zu  median %.2f ms  p95 %.2f ms  max %.2f ms  over 16 ms: %ld (goal 0) %s\n", name,
                micros.size(), at(0.5) / 1000.0, at(0.95) / 1000.0, micros.back() / 1000.0, over, verdict(over == 0));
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
    std::vector<std::int64_t> paints, layouts;
    // The list's work for the pages that arrive around 1,000 loaded and at the end.
    std::vector<std::int64_t> arrivalsAt1k, arrivalsAtEnd;
    long rssAt1000 = -1;
    QElapsedTimer wall;
    wall.start();
    std::uint64_t seenRevision = timeline.revision();
    while (wall.elapsed() < 600'000) {
        // One step towards the oldest end, then a synchronous paint.
        scroll->jumpTo(scroll->offset() + 240);
        QElapsedTimer paint;
        paint.start();
        list->viewport()->repaint();
        paints.push_back(paint.nsecsElapsed() / 1000);
        if (paints.back() > 16'000)
            std::printf("paint pass %zu took %.1f ms with %lld loaded\n", paints.size(), paints.back() / 1000.0,
                        qlonglong(timeline.messages().size()));
        QCoreApplication::processEvents();
        if (timeline.revision() != seenRevision) {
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
    report("paint", paints);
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
