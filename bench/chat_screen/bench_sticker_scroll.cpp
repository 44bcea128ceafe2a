// The message list with 20 stickers in view in a real window against a dev server: animated
// GIFs (200 px, 24 frames at 12 per second) against the same list of still GIFs, in
// alternating rounds. Each step lets the event loop run (the animation's steps and the
// repaints of changed bubbles), then repaints the whole list synchronously and times it.
// Goals: no full paint pass over 16 ms with the stickers playing, and their p95 within 1.5x
// of the still list's.
// Run: ctest --test-dir build -L bench -R chat_screen_list_stickers -V   (under with-services.sh)

#include "chat_harness.h"

#include "screens/chat/timeline/message_list_view.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::spinUntil;

namespace {

constexpr int kStickers = 20;
constexpr int kRounds = 3;
constexpr int kStepsPerRound = 120;

QByteArray makeGif(const QString& dir, const QString& name, bool animated)
{
    const QString path = dir + QLatin1Char('/') + name;
    QStringList args{"-v", "error", "-f", "lavfi", "-i", "testsrc=size=200x200:rate=12", "-t", "2"};
    if (!animated)
        args << "-frames:v" << "1";
    args << "-y" << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg could not make %s", qPrintable(name));
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

struct Stats {
    std::vector<std::int64_t> paint;
    std::vector<std::int64_t> loop;
};

std::int64_t at(std::vector<std::int64_t> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[size_t(q * double(v.size() - 1))];
}

void report(const char* name, const Stats& s)
{
    const long over = long(std::count_if(s.paint.begin(), s.paint.end(), [](std::int64_t m) { return m > 16'000; }));
    std::printf("%-9s paint passes %zu  median %.2f ms  p95 %.2f ms  max %.2f ms  over 16 ms: %ld | loop work per step median %.2f ms  p95 %.2f ms  max %.2f ms\n",
                name, s.paint.size(), at(s.paint, 0.5) / 1000.0, at(s.paint, 0.95) / 1000.0, at(s.paint, 1.0) / 1000.0, over,
                at(s.loop, 0.5) / 1000.0, at(s.loop, 0.95) / 1000.0, at(s.loop, 1.0) / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    test::ChatHarness h;
    // Tall enough for every sticker row at once.
    h.window().resize(1280, 4000);
    QTemporaryDir dir;
    const QByteArray animatedGif = makeGif(dir.path(), "animated.gif", true);
    const QByteArray stillGif = makeGif(dir.path(), "still.gif", false);

    auto room = [&](const QByteArray& gif, const QString& prefix) {
        const Chat chat = h.groupChat();
        QJsonArray rows;
        for (int i = 0; i < kStickers; ++i) {
            // One object each, so that every sticker decodes on its own as in a real chat.
            const QUrl url = h.server().putObject("chat_media", QStringLiteral("%1/%2.gif").arg(prefix).arg(i), gif, "image/gif");
            rows.append(QJsonObject{{"profile_id", i % 2 ? h.me().id : h.peer().id},
                                    {"encrypted_content", url.toString()},
                                    {"encrypted_content_type", "sticker"},
                                    {"is_image", true}});
        }
        h.server().insertMessages(chat.id, h.me().id, rows);
        return chat;
    };
    const Chat animatedRoom = room(animatedGif, "a");
    const Chat stillRoom = room(stillGif, "s");

    auto measure = [&](const Chat& chat, Stats& stats, bool expectAnimation) {
        ChatScreen* screen = h.open(chat);
        MessageListView* list = screen->messageList();
        // Every picture in, every sticker row on screen.
        const bool ready = test::spinUntil([&] {
            list->viewport()->repaint();
            for (int i = 0; i < list->rowCount(); ++i) {
                const auto box = list->rowBox(i);
                if (!box || box->top() < 0 || box->bottom() > list->viewport()->height())
                    return false;
            }
            return list->rowCount() == kStickers && list->isAnimating() == expectAnimation;
        }, 30'000);
        if (!ready)
            qFatal("the %d stickers did not all show (rows %d, viewport %d px, animating %d)", kStickers, list->rowCount(),
                   list->viewport()->height(), int(list->isAnimating()));
        for (int step = 0; step < kStepsPerRound; ++step) {
            QThread::msleep(16);
            QElapsedTimer loop;
            loop.start();
            QCoreApplication::processEvents();
            stats.loop.push_back(loop.nsecsElapsed() / 1000);
            QElapsedTimer paint;
            paint.start();
            list->viewport()->repaint();
            stats.paint.push_back(paint.nsecsElapsed() / 1000);
        }
    };

    Stats animated, still;
    for (int round = 0; round < kRounds; ++round) {
        measure(animatedRoom, animated, true);
        measure(stillRoom, still, false);
    }
    report("animated", animated);
    report("still", still);
    const double maxMs = at(animated.paint, 1.0) / 1000.0;
    const double ratio = double(at(animated.paint, 0.95)) / double(std::max<std::int64_t>(1, at(still.paint, 0.95)));
    const bool noneOver = maxMs <= 16.0;
    const bool withinRatio = ratio <= 1.5;
    std::printf("goal: no paint pass over 16 ms with %d stickers playing: max %.2f ms: %s\n", kStickers, maxMs,
                noneOver ? "MET" : "MISSED");
    std::printf("goal: paint p95 with animation at most 1.5x the still list's: %.2fx: %s\n", ratio,
                withinRatio ? "MET" : "MISSED");
    return 0;
}
