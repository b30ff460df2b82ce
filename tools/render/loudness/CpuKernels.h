#pragma once

namespace render
{
/** Whether this build has the loudness room's AVX kernels (built with -mavx, no FMA) and
    this CPU can run them. */
bool avxKernelsAvailable() noexcept;

/** Whether this build has its AVX-512F kernels and this CPU can run them. */
bool avx512KernelsAvailable() noexcept;
} // namespace render
