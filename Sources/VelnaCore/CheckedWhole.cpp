#include "CheckedWhole.h"

#include <cmath>

std::optional<qint64> checkedWhole(double x, qint64 min, qint64 max) {
    if (!std::isfinite(x)) return std::nullopt;
    const double whole = std::trunc(x);
    // 2^63 is exact as a double; every double below it and at or above -2^63 converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (!(whole < limit && whole >= -limit)) return std::nullopt;
    const auto n = static_cast<qint64>(whole);
    if (n < min || n > max) return std::nullopt;
    return n;
}

std::optional<qint64> checkedWhole(const JSON* value, qint64 min, qint64 max) {
    const std::optional<double> x = value ? value->number() : std::nullopt;
    return x ? checkedWhole(*x, min, max) : std::nullopt;
}
