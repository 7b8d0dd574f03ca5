#pragma once
// Time limits of the program's runs in the tests.  A limit counts the
// processor time the run uses (RLIMIT_CPU, set in the child between fork and
// exec): what a run computes does not grow when the machine is busy, so a
// hang is caught alike on a quiet machine and on one loaded by other builds.
// A wall-clock limit, several times larger, only guards against a run that
// waits without computing (sleeping, blocked on a pipe).
#include <sys/resource.h>
#include <sys/time.h>

#include <cmath>

namespace apptest {

// Wall-clock guard of a run as a multiple of its processor-time limit: a run
// on a machine with five times more runnable threads than processors still
// ends inside it.
constexpr double kWallGuardFactor = 10.0;

// Limits the calling process (a child after fork, before exec; the limit
// survives exec) to seconds of processor time, summed over all its threads:
// it gets SIGXCPU when they are used up and SIGKILL one second later, should
// it ignore SIGXCPU.  False when the limit cannot be set.
inline bool LimitProcessorTime(double seconds) {
    rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(std::ceil(seconds));
    limit.rlim_max = limit.rlim_cur + 1;
    return setrlimit(RLIMIT_CPU, &limit) == 0;
}

// Processor time (user and system) of a resource usage, in seconds.
inline double ProcessorSeconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 +
           double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace apptest
