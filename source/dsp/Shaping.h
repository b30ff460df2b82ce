#pragma once

#include <cmath>

namespace dyn
{

// The colour stage's two saturation curves at a drive gain g (linear). Both pass through 0
// with slope 1. The scalar functions are the reference formulas in single precision; the
// block functions apply the same curves to a whole oversampled block.
namespace shaping
{

// Tape: odd-symmetric arctangent, approaching +-1/g.
inline float tape (float x, float g) noexcept
{
    constexpr float halfPi = 1.57079632679489661923f;
    constexpr float twoOverPi = 0.636619772367581343076f;
    return twoOverPi * std::atan (halfPi * g * x) / g;
}

// Warm: tanh biased by 0.25, so positive peaks flatten sooner than negative ones.
inline float warm (float x, float g) noexcept
{
    const float t0 = std::tanh (0.25f);
    return (std::tanh (g * x + 0.25f) - t0) / (g * (1.0f - t0 * t0));
}

// How the block versions evaluate the curves: glibc's vector atanf/tanhf four or eight lanes
// at a time; sixteen lanes through our transcription of glibc's eight-lane functions, bit for
// bit their results (sixteenLanesExact); sixteen through glibc's own AVX-512 functions, which
// differ in the last place (sixteenLanes, only in a build with KDV_AVX512_SHAPING on); or the
// scalar formulas above. Listed from the narrowest.
enum class Kernel
{
    scalar,
    fourLanes,
    eightLanes,
    sixteenLanesExact,
    sixteenLanes
};

// The widest kernel this build and this CPU run: glibc's sixteen lanes where the build asks for
// them and the CPU has AVX-512F; else the exact sixteen lanes with AVX-512F, AVX2 and FMA (the
// CPUs whose glibc runs the eight-lane functions it transcribes); else eight lanes with AVX2,
// four with SSE on glibc's vector maths library, scalar elsewhere. Fixed for the life of the
// process.
Kernel cpuKernel() noexcept;

// In-place block versions (any length, no alignment needed). Every sample goes through the
// same kernel whatever its place in the block (a block's tail is shaped in a padded copy), so
// the result does not depend on how a stream is cut into blocks. The kernel asked for is used
// when the CPU runs it, otherwise the next narrower one.
void shapeTape (float* samples, int numSamples, float g, Kernel kernel = cpuKernel()) noexcept;
void shapeWarm (float* samples, int numSamples, float g, Kernel kernel = cpuKernel()) noexcept;

// The bare vector functions, for the tests that hold the kernels to each other: tanhf or atanf
// of `in` into `out` (numSamples a multiple of 16) on `kernel`, eightLanes or
// sixteenLanesExact. False, with nothing written, where this build or CPU lacks that kernel.
enum class VectorFunction { tanh, atan };
bool evaluate (VectorFunction function, Kernel kernel, const float* in, float* out, int numSamples) noexcept;

} // namespace shaping
} // namespace dyn
