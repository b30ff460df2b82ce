#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if defined(__SSE2__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace cp
{

/** Flushes denormals to zero (FTZ and DAZ) while it lives, as juce::ScopedNoDenormals does,
    but writes the control register only when those bits are not already set, and then
    restores it. Writing MXCSR (ldmxcsr) waits for the floating-point work in flight; hosts
    run their audio threads with FTZ and DAZ on, so on most calls this is one read. The mode
    during processing is the same either way, so are the results. */
class NoDenormalsIfNeeded
{
public:
   #if defined(__SSE2__) || defined(_M_X64)
    static constexpr unsigned int flushBits = 0x8040; // FTZ (bit 15) and DAZ (bit 6)

    NoDenormalsIfNeeded() noexcept : saved (_mm_getcsr())
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved | flushBits);
    }

    ~NoDenormalsIfNeeded()
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved);
    }

    NoDenormalsIfNeeded (const NoDenormalsIfNeeded&) = delete;
    NoDenormalsIfNeeded& operator= (const NoDenormalsIfNeeded&) = delete;

private:
    unsigned int saved;
   #else
    // Elsewhere JUCE's guard, unconditionally.
private:
    juce::ScopedNoDenormals guard;
   #endif
};

} // namespace cp
