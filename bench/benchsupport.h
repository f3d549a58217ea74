#pragma once

// What the benchmarks against the platform simulator share.

#include "testsupport.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Starts the simulator and points the program at it. The simulator prints its
// address line on the standard output it inherits: it gets /dev/null, so that
// only the tables go there.
inline bool start_simulator(Simulator &sim)
{
    QString error;
    std::fflush(stdout);
    const int savedOut = ::dup(1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    const bool started = sim.start(&error);
    ::dup2(savedOut, 1);
    ::close(savedOut);
    ::close(devNull);
    if (!started || !sim.become_platform(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace bench
