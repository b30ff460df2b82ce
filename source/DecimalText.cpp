#include "DecimalText.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace cp
{
namespace
{
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // For a number from_chars found out of range: whether it lies above the doubles (rather
    // than below them). That is the sign of the power of ten of its first significant digit,
    // which the mantissa's digits and the exponent give without any arithmetic that can
    // overflow (the exponent saturates).
    bool isBeyondLargest (std::string_view number) noexcept
    {
        std::size_t i = 0;
        long long power = -1;
        bool seenSignificant = false;

        for (; i < number.size() && isDigit (number[i]); ++i)
            if (seenSignificant || number[i] != '0')
            {
                seenSignificant = true;
                ++power;
            }

        if (i < number.size() && number[i] == '.')
            for (++i; i < number.size() && isDigit (number[i]); ++i)
            {
                if (seenSignificant)
                    continue;
                if (number[i] != '0')
                    seenSignificant = true;
                else
                    --power;
            }

        long long exponent = 0;
        bool negativeExponent = false;

        if (i < number.size() && (number[i] == 'e' || number[i] == 'E'))
        {
            ++i;
            if (i < number.size() && (number[i] == '+' || number[i] == '-'))
                negativeExponent = number[i++] == '-';

            for (; i < number.size() && isDigit (number[i]); ++i)
                exponent = std::min (exponent * 10 + (number[i] - '0'), 1000000000LL);
        }

        return power + (negativeExponent ? -exponent : exponent) > 0;
    }
} // namespace

std::optional<LeadingDecimal> readLeadingDecimal (std::string_view text) noexcept
{
    std::size_t start = 0;
    bool negative = false;

    if (! text.empty() && (text[0] == '+' || text[0] == '-'))
    {
        negative = text[0] == '-';
        start = 1;
    }

    // from_chars reads neither a '+' nor a leading blank, but does read "inf" and "nan":
    // a number here begins with a digit or a point.
    if (start >= text.size() || ! (isDigit (text[start]) || text[start] == '.'))
        return std::nullopt;

    const char* const first = text.data() + start;
    const char* const last = text.data() + text.size();
    double magnitude = 0.0;
    const auto [end, error] = std::from_chars (first, last, magnitude, std::chars_format::general);

    if (error == std::errc::invalid_argument)
        return std::nullopt;

    if (error == std::errc::result_out_of_range)
        magnitude = isBeyondLargest ({ first, (std::size_t) (end - first) }) ? std::numeric_limits<double>::infinity() : 0.0;

    return LeadingDecimal { negative ? -magnitude : magnitude, (std::size_t) (end - text.data()) };
}

std::optional<double> readDecimal (std::string_view text) noexcept
{
    while (! text.empty() && isBlank (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isBlank (text.back()))
        text.remove_suffix (1);

    const auto number = readLeadingDecimal (text);

    if (! number.has_value() || number->length != text.size())
        return std::nullopt;

    return number->value;
}

} // namespace cp
