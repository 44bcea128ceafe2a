// The reference for the start-up benchmark: the smallest Qt Widgets program with one window that
// draws one line of text. It reports, as the host does with NELVIK_REPORT_FIRST_FRAME, when its
// window is first exposed and when its first frame has been painted, with the resident memory and the libraries mapped then.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {
long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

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

QByteArray mappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> names;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        if (slash < 0 || !line.contains(".so"))
            continue;
        const QByteArray name = line.mid(slash + 1);
        if (!names.contains(name))
            names << name;
    }
    return names.join(' ');
}

class Window : public QWidget {
public:
    // Reported as the host reports them: the first expose, and the turn of the loop after it,
    // by which the expose has painted the window.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && !_exposed && windowHandle()->isExposed()) {
            _exposed = true;
            std::printf("first-window ns=%lld\n", monotonicNs());
            std::fflush(stdout);
            QTimer::singleShot(0, this, [] {
                const long long ns = monotonicNs();
                const long rss = residentKiB();
                std::printf("first-frame ns=%lld rss-kib=%ld\nfirst-frame-libraries %s\n", ns, rss,
                            mappedLibraries().constData());
                std::fflush(stdout);
            });
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xFF0D0A0A));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Nelvik"));
    }

private:
    bool _exposed = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window w;
    w.setWindowTitle(QStringLiteral("minimal"));
    w.setGeometry(10, 10, 1280, 720);
    w.winId();
    w.windowHandle()->installEventFilter(&w);
    w.show();
    return app.exec();
}
