#pragma once
// The text of a number, shared by the writers of UTF-16 and of UTF-8 JSON text so that both give the same
// digits. Internal to the JSON writers.

#include <charconv>
#include <cmath>
#include <cstdint>

namespace jsonnumbers {

inline constexpr char hexDigits[] = "0123456789abcdef";

inline constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of n ending just before end; gives where they start.
template <class Unit> Unit* writeDigitsBackwards(std::uint64_t n, Unit* end) {
    while (n >= 100) {
        const unsigned pair = unsigned(n % 100) * 2;
        n /= 100;
        *--end = Unit(digitPairs[pair + 1]);
        *--end = Unit(digitPairs[pair]);
    }
    if (n >= 10) {
        *--end = Unit(digitPairs[n * 2 + 1]);
        *--end = Unit(digitPairs[n * 2]);
    } else {
        *--end = Unit('0' + n);
    }
    return end;
}

inline int digitCount(std::uint64_t n) {
    int count = 1;
    for (; n >= 10000; n /= 10000)
        count += 4;
    return count + (n >= 10) + (n >= 100) + (n >= 1000);
}

inline constexpr int maxNumberLength = 32;

// The text of a number into out (room for maxNumberLength units); gives its end. Whole numbers below 2^53
// are written digit by digit; every other number by the shortest round-trip text of std::to_chars.
template <class Unit> Unit* formatNumber(double x, Unit* out) {
    if (!std::isfinite(x)) {
        for (const char c : {'n', 'u', 'l', 'l'})
            *out++ = Unit(c);
        return out;
    }
    const double magnitude = std::fabs(x);
    if (magnitude < 9007199254740992.0) {
        const auto whole = static_cast<std::int64_t>(x);
        if (double(whole) == x) { // -0 too, as 0
            if (whole < 0) *out++ = Unit('-');
            const std::uint64_t n = whole < 0 ? std::uint64_t(-whole) : std::uint64_t(whole);
            Unit* const last = out + digitCount(n);
            writeDigitsBackwards(n, last);
            return last;
        }
    }
    char buffer[maxNumberLength] = {};
    char* const limit = buffer + sizeof buffer;
    std::to_chars_result r;
    if (magnitude >= 9007199254740992.0 && magnitude < 1e21) { // whole, as every double of this size
        if (magnitude < 9e18)
            r = std::to_chars(buffer, limit, static_cast<long long>(x));
        else
            r = std::to_chars(buffer, limit, x, std::chars_format::fixed);
    } else if (magnitude >= 0.0001 && magnitude < 1e21) {
        r = std::to_chars(buffer, limit, x, std::chars_format::fixed);
    } else {
        r = std::to_chars(buffer, limit, x, std::chars_format::scientific);
    }
    const char* end = r.ptr;
    if (end - buffer >= 2 && end[-2] == '.' && end[-1] == '0') end -= 2;
    for (const char* c = buffer; c < end; ++c)
        *out++ = Unit(*c);
    return out;
}

} // namespace jsonnumbers
