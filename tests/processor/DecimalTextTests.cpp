// Numbers read from typed values and saved states: the same in every locale, and never
// undefined whatever the exponent.

#include "DecimalText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

TEST (DecimalText, ReadsPlainDecimalsAndNothingElse)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::optional<double> none;

    struct Case
    {
        const char* text;
        std::optional<double> value;
    };

    // Mantissa and exponent count together, not one by one. 1e309 alone overflows, yet
    // 0.000001e309 is 1e303 and must survive, while 100000e-330 is 1e-325, under half the smallest
    // subnormal, and becomes zero. The very long exponents fit no built-in integer type, so they
    // must saturate rather than wrap.
    const Case cases[] {
        { "2.5", 2.5 }, { "-18.5", -18.5 }, { "+3", 3.0 }, { ".5", 0.5 }, { "-.5", -0.5 }, { "5.", 5.0 },
        { " 12 ", 12.0 }, { "1e3", 1000.0 }, { "1E-3", 0.001 }, { "1e300", 1e300 },
        // Beyond the doubles: an infinity of the number's sign; below them: zero.
        { "1e400", inf }, { "-1e400", -inf }, { "1e-400", 0.0 },
        { "8.0221e-4522222222222222222222222222222", 0.0 }, { "-8e+4522222222222222222222222222222", -inf },
        { "123456789012345678901234567890e-340", 1.2345678901234568e-311 }, { "0.000001e309", 1e303 },
        { "0.000001e320", inf }, { "100000e-330", 0.0 },
        { "", none }, { ".", none }, { "-", none }, { "e5", none }, { "inf", none }, { "-inf", none },
        { "nan", none }, { "0x10", none }, { "2,5", none }, { "+-1", none }, { "1 2", none }, { "5 dB", none },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto value = cp::readDecimal (c.text);
        // Stops the test on a mismatch, which keeps the dereference below from reaching an empty
        // optional.
        ASSERT_EQ (value.has_value(), c.value.has_value());

        if (value.has_value())
        {
            // Exact equality on purpose: a result one rounding step off fails, and an infinity
            // equals only one of the same sign.
            EXPECT_EQ (*value, *c.value);
        }
    }
}

TEST (DecimalText, LeadingNumberLeavesTheUnit)
{
    const auto number = cp::readLeadingDecimal ("-20.5dB");
    ASSERT_TRUE (number.has_value());
    EXPECT_EQ (number->value, -20.5);
    // The sign and the point count towards the length, so "-20.5" takes five characters and the
    // unit starts at index 5.
    EXPECT_EQ (number->length, 5u);

    EXPECT_FALSE (cp::readLeadingDecimal (" 1").has_value()) << "nothing before the number is skipped";
}
