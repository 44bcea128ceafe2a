#pragma once
// Moments of a start for the start-up benchmarks and tests: with NELVIK_REPORT_FIRST_FRAME set,
// reportStartupMoment("name") writes "name ns=<CLOCK_MONOTONIC nanoseconds>" on stdout, once
// per name for the life of the process; without it, it does nothing.

namespace nelvik {

bool startupReportsOn();
void reportStartupMoment(const char* name);

} // namespace nelvik
