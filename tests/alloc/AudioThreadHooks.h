#pragma once

// Counting hooks for the audio thread's rules: linking AudioThreadHooks.cpp into an executable
// replaces its global allocation functions and interposes the POSIX lock calls with counting
// ones. Only calls made on a thread while it counts are counted. The file must be a source
// of the executable itself (not of a library), so that its definitions take the place of the
// C and C++ libraries' own.

namespace kdvhooks
{

struct Counts
{
    long allocations = 0; // operator new in every form; malloc, calloc, realloc, aligned allocs
    long locks = 0;       // pthread mutex, rwlock and spin locks (try-locks too), semaphore waits
};

// The counts of the calls the calling thread makes from here until stopCounting().
void startCounting() noexcept;
Counts stopCounting() noexcept;

// Whether the C allocator and the lock calls are counted in this build: a sanitizer owns those
// functions itself, so its builds count operator new only.
bool countsMalloc() noexcept;
bool countsLocks() noexcept;

template <typename Fn>
Counts countDuring (Fn&& fn)
{
    startCounting();
    fn();
    return stopCounting();
}

} // namespace kdvhooks
