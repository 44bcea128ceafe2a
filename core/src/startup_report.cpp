/*
 * Prints named startup moments to stdout with a monotonic nanosecond timestamp, each name only
 * once, and only when NELVIK_REPORT_FIRST_FRAME is set.
 */
#include "nelvik/core/startup_report.h"

#include <QByteArray>
#include <QSet>
#include <QtGlobal>

#include <cstdio>
#include <ctime>

namespace nelvik {

bool startupReportsOn()
{
    // Read once, so later changes to the environment have no effect.
    static const bool on = qEnvironmentVariableIsSet("NELVIK_REPORT_FIRST_FRAME");
    return on;
}

void reportStartupMoment(const char* name)
{
    if (!startupReportsOn())
        return;
    static QSet<QByteArray> reported;
    if (reported.contains(name))
        return;
    reported.insert(name);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%s ns=%lld\n", name, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
}

} // namespace nelvik
