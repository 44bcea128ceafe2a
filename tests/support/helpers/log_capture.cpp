/*
 * Catches the messages of one logging category in a single global record while a LogCapture lives,
 * and still passes every message on to the handler that was installed before it. The record is one
 * pointer, so only one capture can exist at a time. The destructor restores the earlier handler
 * and clears the logging filter rules.
 */
#include "nelvik/test/log_capture.h"

#include <QLoggingCategory>
#include <QMutex>

namespace nelvik::test {

namespace {
struct Captured {
    QByteArray category;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};
Captured* g_capture = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The category is matched by its name's contents, so messages of any type from that category
    // are kept, not only debug lines.
    if (g_capture && context.category && g_capture->category == context.category)
        g_capture->lines << message;
    if (g_capture && g_capture->previous)
        g_capture->previous(type, context, message);
}
} // namespace

LogCapture::LogCapture(const char* category)
{
    g_capture = new Captured{category, {}, nullptr};
    g_capture->previous = qInstallMessageHandler(handler);
    // Debug lines are off by default; the captured category's are wanted here.
    QLoggingCategory::setFilterRules(QString::fromLatin1(category) + QStringLiteral(".debug=true"));
}

LogCapture::~LogCapture()
{
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(g_capture->previous);
    delete g_capture;
    g_capture = nullptr;
}

QStringList LogCapture::lines() const
{
    return g_capture->lines;
}

bool LogCapture::contains(const QString& text) const
{
    for (const QString& l : g_capture->lines)
        if (l.contains(text))
            return true;
    return false;
}

void LogCapture::clear()
{
    g_capture->lines.clear();
}

} // namespace nelvik::test
