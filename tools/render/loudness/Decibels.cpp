/*
 * Turns a linear magnitude into decibels; NaN also gives -120.
 */
#include "loudness/Decibels.h"

#include <cmath>

namespace render
{

float toDb (double magnitude) noexcept
{
    return magnitude > 1.0e-6 ? (float) (20.0 * std::log10 (magnitude)) : -120.0f;
}

} // namespace render
