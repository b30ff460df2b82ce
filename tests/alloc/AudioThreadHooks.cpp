#include "AudioThreadHooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define KDV_SANITIZED_RUNTIME 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KDV_SANITIZED_RUNTIME 1
#endif

#if ! defined(KDV_SANITIZED_RUNTIME) && defined(__GLIBC__)
 #define KDV_HOOKS_LIBC 1
 #include <dlfcn.h>
 #include <pthread.h>
 #include <semaphore.h>
#endif

namespace
{
// Plain per-thread counters: the hooks run inside the allocator and the lock calls, where
// nothing may allocate or lock.
thread_local bool countingThisThread = false;
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

inline void noteAllocation() noexcept
{
    if (countingThisThread)
        ++allocationCount;
}

[[maybe_unused]] inline void noteLock() noexcept
{
    if (countingThisThread)
        ++lockCount;
}

void* allocateOrThrow (std::size_t size)
{
    noteAllocation();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    void* p = nullptr;
    if (posix_memalign (&p, std::max (sizeof (void*), (std::size_t) alignment), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace kdvhooks
{
void startCounting() noexcept
{
    allocationCount = 0;
    lockCount = 0;
    countingThisThread = true;
}

Counts stopCounting() noexcept
{
    countingThisThread = false;
    return { allocationCount, lockCount };
}

bool countsMalloc() noexcept
{
#if KDV_HOOKS_LIBC
    return true;
#else
    return false;
#endif
}

bool countsLocks() noexcept { return countsMalloc(); }
} // namespace kdvhooks

// Every form of operator new ends up here. (JUCE's HeapBlock and juce::AudioBuffer use malloc
// directly; those are counted below where the C allocator can be replaced.)
void* operator new (std::size_t size)                                          { return allocateOrThrow (size); }
void* operator new[] (std::size_t size)                                        { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept          { noteAllocation(); return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept        { noteAllocation(); return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a)                      { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)                    { return allocateAlignedOrThrow (size, a); }
void operator delete (void* p) noexcept                                        { std::free (p); }
void operator delete[] (void* p) noexcept                                      { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                           { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                         { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                      { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                    { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept         { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept       { std::free (p); }

#if KDV_HOOKS_LIBC
// glibc lets an executable replace the C allocator; the originals stay reachable under their
// __libc_ names.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)                   { noteAllocation(); return __libc_malloc (size); }
void* calloc (std::size_t n, std::size_t size)    { noteAllocation(); return __libc_calloc (n, size); }
void* realloc (void* p, std::size_t size)         { noteAllocation(); return __libc_realloc (p, size); }
void* aligned_alloc (std::size_t a, std::size_t size) { noteAllocation(); return __libc_memalign (a, size); }

int posix_memalign (void** out, std::size_t a, std::size_t size)
{
    noteAllocation();
    auto* p = __libc_memalign (a, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace
{
// The C library's own function behind an interposed name, looked up on first use. (dlsym
// itself uses the loader's internal lock, not these functions.)
template <typename Fn>
Fn realFunction (std::atomic<Fn>& cache, const char* name) noexcept
{
    auto fn = cache.load (std::memory_order_acquire);
    if (fn == nullptr)
    {
        fn = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
        cache.store (fn, std::memory_order_release);
    }
    return fn;
}
} // namespace

// The lock calls: counted, then passed on. std::mutex, juce::CriticalSection and
// juce::ReadWriteLock's inner lock come through these; a condition wait needs its mutex locked
// first. (The condition calls themselves are left alone: glibc versions them, and a plain
// lookup would find the old ABI's.)
#define KDV_INTERPOSE(ret, name, params, args)                                              \
    extern "C" ret name params                                                              \
    {                                                                                       \
        static std::atomic<ret (*) params> real { nullptr };                                \
        noteLock();                                                                         \
        return realFunction (real, #name) args;                                             \
    }

KDV_INTERPOSE (int, pthread_mutex_lock, (pthread_mutex_t* m), (m))
KDV_INTERPOSE (int, pthread_mutex_trylock, (pthread_mutex_t* m), (m))
KDV_INTERPOSE (int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t))
KDV_INTERPOSE (int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
KDV_INTERPOSE (int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
KDV_INTERPOSE (int, pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l))
KDV_INTERPOSE (int, pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l))
KDV_INTERPOSE (int, pthread_spin_lock, (pthread_spinlock_t* l), (l))
KDV_INTERPOSE (int, sem_wait, (sem_t* s), (s))
KDV_INTERPOSE (int, sem_timedwait, (sem_t* s, const struct timespec* t), (s, t))
KDV_INTERPOSE (int, sem_trywait, (sem_t* s), (s))

#undef KDV_INTERPOSE
#endif
