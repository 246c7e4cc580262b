#pragma once
// Seeded random texts and numbers weighted toward what a JSON writer treats apart: escapes, control
// characters, characters of every UTF-8 length, surrogate pairs and surrogates without their partner; whole,
// large, tiny, negative-zero and non-finite numbers.

#include <QString>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

inline QString randomJSONText(std::mt19937& random, int maxLength) {
    QString text;
    const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
    const auto in = [&random](int from, int to) {
        return char16_t(std::uniform_int_distribution<int>(from, to)(random));
    };
    for (int i = 0; i < length; ++i) {
        switch (std::uniform_int_distribution<int>(0, 9)(random)) {
        case 0:
            text += QChar(in(0, 0x1F));
            break;
        case 1:
            text += QChar(u"\"\\/\x7F"[in(0, 3)]);
            break;
        case 2:
            text += QChar(in(0x80, 0x7FF));
            break;
        case 3:
            text += QChar(in(0x800, 0xD7FF));
            break;
        case 4:
            text += QChar(in(0xE000, 0xFFFF));
            break;
        case 5: // a pair
            text += QChar(in(0xD800, 0xDBFF));
            text += QChar(in(0xDC00, 0xDFFF));
            break;
        case 6: // a surrogate of either half, alone unless the next unit happens to pair with it
            text += QChar(in(0xD800, 0xDFFF));
            break;
        default: // runs of plain ASCII, long enough to fill a block
            for (int n = in(1, 12); n > 0; --n)
                text += QChar(in(0x20, 0x7E));
        }
    }
    return text;
}

inline double randomJSONNumber(std::mt19937& random) {
    switch (std::uniform_int_distribution<int>(0, 7)(random)) {
    case 0:
        return double(std::uniform_int_distribution<std::int64_t>(-1000, 1000)(random));
    case 1: // whole, up to and past 2^53 and 2^63
        return std::ldexp(
            double(std::uniform_int_distribution<std::int64_t>(-(1LL << 53), 1LL << 53)(random)),
            std::uniform_int_distribution<int>(0, 20)(random));
    case 2: // a time with a fraction
        return 1.7e12 + std::uniform_real_distribution<double>(0, 1e10)(random);
    case 3: // a few decimal places
        return double(std::uniform_int_distribution<int>(-99999, 99999)(random)) / 100;
    case 4: {
        const double special[] = {-0.0,
                                  0.0,
                                  5e-324,
                                  1e-7,
                                  0.0001,
                                  1e21,
                                  -1e21,
                                  1.7976931348623157e308,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
        return special[std::uniform_int_distribution<size_t>(0, std::size(special) - 1)(random)];
    }
    default: // any bits: every exponent, 17-digit fractions, NaNs
        return std::bit_cast<double>(std::uniform_int_distribution<std::uint64_t>()(random));
    }
}
