/*
 * Checks the conversion of a double, or of a JSON value that may be absent, to a whole number: the
 * fraction is cut toward zero, and a result outside the bounds, or a value that is no finite
 * number, gives an empty optional.
 */
#include "CheckedWhole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 top = std::numeric_limits<qint64>::max();
constexpr qint64 bottom = std::numeric_limits<qint64>::min();

// The bounds apply after the fraction is dropped: with 0 to 10, -0.5 becomes 0 and 10.9 becomes
// 10, while 11 is refused.
TEST(CheckedWhole, DropsTheFractionAndRefusesWhatDoesNotFit) {
    const struct {
        double x;
        qint64 min, max;
        std::optional<qint64> expected;
    } cases[] = {
        {0, bottom, top, 0},
        {2.7, bottom, top, 2},
        {-2.7, bottom, top, -2},
        {-0.5, 0, 10, 0},
        {1e9, bottom, top, 1'000'000'000},
        {9223372036854774784.0, bottom, top, 9223372036854774784LL}, // the largest double below 2^63
        {9223372036854775808.0, bottom, top, std::nullopt},          // 2^63
        {-9223372036854775808.0, bottom, top, bottom},
        {-9223372036854777856.0, bottom, top, std::nullopt},
        {1e300, bottom, top, std::nullopt},
        {HUGE_VAL, bottom, top, std::nullopt},
        {-HUGE_VAL, bottom, top, std::nullopt},
        {std::nan(""), bottom, top, std::nullopt},
        {-1, 0, 10, std::nullopt},
        {10.9, 0, 10, 10},
        {11, 0, 10, std::nullopt},
        {2147483648.0, 0, 2147483647, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkedWhole(c.x, c.min, c.max), c.expected) << c.x << " in " << c.min << ".." << c.max;
}

TEST(CheckedWhole, JSONValues) {
    const JSON number(41.9), text("41"), null;
    // 41.9 gives 41 without bounds, but nothing for 0 to 40. The text "41" is not read as a
    // number.
    EXPECT_EQ(checkedWhole(&number), 41);
    EXPECT_EQ(checkedWhole(&number, 0, 40), std::nullopt);
    EXPECT_EQ(checkedWhole(&text), std::nullopt);
    EXPECT_EQ(checkedWhole(&null), std::nullopt);
    EXPECT_EQ(checkedWhole(static_cast<const JSON*>(nullptr)), std::nullopt);
}

} // namespace
