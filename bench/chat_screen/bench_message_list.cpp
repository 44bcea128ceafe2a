// Opens a room of 5,000 messages on a dev server in a real window and scrolls programmatically
// towards the oldest end until every page is loaded, timing each paint and each layout pass
// of the list, and reads the resident memory once 1,000 messages are loaded.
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

void report(const char* name, std::vector<std::int64_t> micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
    const long over = long(std::count_if(micros.begin(), micros.end(), [](std::int64_t m) { return m > 16'000; }));
    std::printf("%-8s passes %zu  median %.2f ms  p95 %.2f ms  max %.2f ms  over 16 ms: %ld\n", name, micros.size(),
                at(0.5) / 1000.0, at(0.95) / 1000.0, micros.back() / 1000.0, over);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 5000;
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
        QCoreApplication::processEvents();
        if (timeline.revision() != seenRevision) {
            seenRevision = timeline.revision();
            layouts.push_back(list->lastLayoutMicros());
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
    std::printf("resident with 1000 loaded: %.1f MB; at the end: %.1f MB\n", rssAt1000 / 1024.0, residentKb() / 1024.0);
    return timeline.messages().size() == total ? 0 : 1;
}
