#include "loudness/CpuKernels.h"

namespace render
{
// The CPU model is initialised explicitly: these may be asked from static initialisers.
bool avxKernelsAvailable() noexcept
{
   #if KDV_RENDER_AVX_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
   #else
    return false;
   #endif
}

bool avx512KernelsAvailable() noexcept
{
   #if KDV_RENDER_AVX_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") != 0;
   #else
    return false;
   #endif
}
} // namespace render
