// The reference for the start-up benchmark: the smallest Qt Widgets program with one window,
// which reports its first painted frame and its resident memory then.

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace {
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(0xFF0D0A0A));
        if (!_reported) {
            _reported = true;
            std::printf("first-frame rss-kib=%ld\n", residentKiB());
            std::fflush(stdout);
        }
    }

private:
    bool _reported = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window w;
    w.resize(1280, 720);
    w.show();
    return app.exec();
}
