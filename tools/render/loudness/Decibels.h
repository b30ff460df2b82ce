#pragma once

namespace render
{

/** A level in dBFS for a linear magnitude, -120 for silence. */
float toDb (double magnitude) noexcept;

} // namespace render
