#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace cp
{

/** A decimal number at the start of some text, and how many bytes of the text it took. */
struct LeadingDecimal
{
    double value = 0.0;
    std::size_t length = 0;
};

/** Reads a decimal number from the start of UTF-8 text the same way in every locale (the
    decimal separator is always '.'): an optional sign, digits with at most one point, an
    optional exponent. Nothing before it is skipped, and hex, "inf" and "nan" are no numbers.
    The value is the nearest double: beyond the double range it is an infinity of the number's
    sign, below it a zero (a finite text never ends in undefined behaviour). */
std::optional<LeadingDecimal> readLeadingDecimal (std::string_view text) noexcept;

/** The whole text (blanks around it aside) as a decimal number, or nothing. */
std::optional<double> readDecimal (std::string_view text) noexcept;

} // namespace cp
