#pragma once
// Qt Multimedia 6.4 closes its PulseAudio connection from an exit handler of its own, without
// taking the lock of the connection's main loop while that loop's thread still runs. Now and
// then the two threads then update libpulse's event lists at the same moment, and libpulse
// aborts the process ("io_events_please_scan == 0") after the program has done all its work.
// Once a module uses Qt Multimedia, the process therefore ends in the handler registered here,
// with the exit code it was given: it runs before the library's handlers, which were
// registered earlier, when the library loaded. By then main has returned and the app's own
// objects are gone; what is left is the libraries' own teardown of a process that is ending.

#if defined(__GLIBC__)
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#endif

namespace nelvik::plugins::internal {

// Called by the code that makes Qt Multimedia objects (the library is loaded by then); a
// second call does nothing.
inline void endProcessBeforeMediaTeardown()
{
#if defined(__GLIBC__)
    static const bool registered = [] {
        return on_exit(
                   [](int status, void*) {
                       std::fflush(nullptr);
                       _exit(status);
                   },
                   nullptr)
               == 0;
    }();
    (void)registered;
#endif
}

} // namespace nelvik::plugins::internal
