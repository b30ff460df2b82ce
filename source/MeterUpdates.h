#pragma once

#include <atomic>

namespace cp
{

// How the audio thread moves a meter value that the editor takes and resets between its ticks:
// lock-free, and safe against the editor swapping its reset value in at the same moment.

/** Raises the meter to `value` unless it already holds more (a level's loudest block). */
inline void raiseMeter (std::atomic<float>& meter, float value) noexcept
{
    auto held = meter.load();
    while (held < value && ! meter.compare_exchange_weak (held, value))
    {
    }
}

/** Lowers the meter to `value` unless it already holds less (the deepest gain reduction). */
inline void lowerMeter (std::atomic<float>& meter, float value) noexcept
{
    auto held = meter.load();
    while (held > value && ! meter.compare_exchange_weak (held, value))
    {
    }
}

} // namespace cp
