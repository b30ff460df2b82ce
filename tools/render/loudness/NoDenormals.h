#pragma once

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace render
{

/** Flushes denormals to zero while it lives (as JUCE's ScopedNoDenormals does), and restores
    the caller's floating-point mode after. */
class NoDenormals
{
public:
   #if defined(__SSE2__)
    NoDenormals() noexcept : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040); } // FTZ and DAZ
    ~NoDenormals() { _mm_setcsr (saved); }

private:
    unsigned int saved;
   #elif defined(__aarch64__)
    NoDenormals() noexcept
    {
        asm volatile ("mrs %0, fpcr" : "=r"(saved));
        asm volatile ("msr fpcr, %0" : : "r"(saved | (1ull << 24))); // FZ
    }
    ~NoDenormals() { asm volatile ("msr fpcr, %0" : : "r"(saved)); }

private:
    unsigned long long saved;
   #endif
};

} // namespace render
