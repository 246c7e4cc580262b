#pragma once
// Decoding a text that holds escapes, in one pass that copies while it scans: note bodies carry tabs,
// quotation marks and backslashes in nearly every run of text, so this path is as hot as the plain one.
// Internal to the JSON reader.

#include "JSONUnits.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jsonescapes {

// The unit a two-unit escape stands for, by its letter (below 128), or 0 when the letter makes none.
struct EscapeTable {
    char16_t units[128] = {};
    constexpr EscapeTable() {
        for (const auto& e : jsonunits::shortEscapes)
            units[e[0]] = e[1];
    }
};
inline constexpr EscapeTable escapeTable;

inline int hexValue(char16_t u) {
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

struct Decoded {
    const char16_t* next = nullptr; // past the closing quotation mark; null when the text is malformed
    qsizetype length = 0;           // units written to the buffer
    bool loneSurrogate = false;     // a surrogate came from an escape or stands without its partner
};

// The text from start to its closing quotation mark, whose units up to at (a backslash) are plain. The units
// go to buffer, which grows as needed; its size is its room.
inline Decoded decode(const char16_t* start, const char16_t* at, const char16_t* end,
                      std::vector<char16_t>& buffer, bool loneSurrogate) {
    constexpr qsizetype block = 8;
    const qsizetype head = at - start;
    if (qsizetype(buffer.size()) < head + 4 * block)
        buffer.resize(std::max(buffer.size() * 2, size_t(head + 4 * block)));
    char16_t* base = buffer.data();
    char16_t* limit = base + buffer.size();
    std::memcpy(base, start, size_t(head) * sizeof(char16_t));
    char16_t* w = base + head;
    const char16_t* p = at;
    Decoded result;

    const auto grow = [&] {
        const qsizetype written = w - base;
        buffer.resize(buffer.size() * 2);
        base = buffer.data();
        limit = base + buffer.size();
        w = base + written;
    };

#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(0x22);
    const __m128i backslash = _mm_set1_epi16(0x5C);
    const __m128i surrogateMask = _mm_set1_epi16(short(0xF800));
    const __m128i surrogate = _mm_set1_epi16(short(0xD800));
#endif
    for (;;) {
#if defined(__SSE2__)
        // Blocks are stored whole and the write moves only past their ordinary units. A surrogate pair inside
        // a block is ordinary; one that straddles two blocks is taken apart below.
        while (end - p >= block) {
            if (limit - w < 2 * block) grow();
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), x);
            const __m128i stop =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, quote), _mm_cmpeq_epi16(x, backslash)),
                             _mm_cmpeq_epi16(_mm_and_si128(x, surrogateMask), surrogate));
            if (const unsigned bits = unsigned(_mm_movemask_epi8(stop))) {
                const int k = std::countr_zero(bits) / 2;
                p += k;
                w += k;
                break;
            }
            p += block;
            w += block;
        }
#endif
        if (limit - w < 2 * block) grow();
        if (p >= end) return result;
        const char16_t u = *p;
        if (u == u'"') {
            result.next = p + 1;
            result.length = w - base;
            result.loneSurrogate = loneSurrogate;
            return result;
        }
        if (u == u'\\') {
            if (end - p < 2) return result;
            const char16_t letter = p[1];
            if (letter == u'u') {
                if (end - p < 6) return result;
                int unit = 0;
                for (int i = 2; i < 6; ++i) {
                    const int h = hexValue(p[i]);
                    if (h < 0) return result;
                    unit = unit * 16 + h;
                }
                loneSurrogate |= jsonunits::isSurrogate(char16_t(unit));
                *w++ = char16_t(unit);
                p += 6;
            } else {
                const char16_t unit = letter < 128 ? escapeTable.units[letter] : 0;
                if (!unit) return result;
                *w++ = unit;
                p += 2;
            }
        } else if (jsonunits::isSurrogate(u)) {
            if (jsonunits::isHighSurrogate(u) && end - p >= 2 && jsonunits::isLowSurrogate(p[1])) {
                *w++ = u;
                *w++ = p[1];
                p += 2;
            } else {
                loneSurrogate = true;
                *w++ = u;
                ++p;
            }
        } else {
            *w++ = u; // the tail, shorter than a block
            ++p;
        }
    }
}

} // namespace jsonescapes
