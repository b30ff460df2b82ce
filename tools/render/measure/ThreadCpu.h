#pragma once

#include <ctime>

namespace render
{

/** CPU time the calling thread has used so far, in seconds. */
inline double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

} // namespace render
