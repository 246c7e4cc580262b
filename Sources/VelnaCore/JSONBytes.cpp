/*
 * Appends JSON text as UTF-8 to a buffer that starts inside the object and moves to the heap when
 * it runs out. Each writer first lets separate() look at the last byte to decide on a comma, then
 * reserves room for the longest output it can give and writes through the cursor without further
 * checks. No nesting is tracked, so the caller must pair opening and closing calls and follow each
 * key with one value.
 */
#include "JSONBytes.h"

#include "JSONNumbers.h"
#include "JSONUnits.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace jsonnumbers;
using namespace jsonunits;

void JSONBytes::grow(qsizetype n) {
    const qsizetype used = at - start;
    // At least doubles: with 1000 of 1024 bytes used and 100 more asked for, the new capacity is
    // 2048. Views taken from bytes() before this no longer hold.
    const qsizetype capacity = std::max(used + n, qsizetype(2 * (limit - start)));
    auto bytes = std::make_unique_for_overwrite<char[]>(size_t(capacity));
    // Must come before the new block is stored, because start may point into the old heap block,
    // which that assignment frees.
    std::memcpy(bytes.get(), start, size_t(used));
    heap = std::move(bytes);
    start = heap.get();
    at = start + used;
    limit = start + capacity;
}

void JSONBytes::key(std::string_view name) {
    separate();
    // Two quotes and the colon. The colon left as the last byte keeps separate() from putting a
    // comma before the value.
    room(qsizetype(name.size()) + 3);
    *at++ = '"';
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    *at++ = '"';
    *at++ = ':';
}

void JSONBytes::null() {
    separate();
    room(4);
    std::memcpy(at, "null", 4);
    at += 4;
}

void JSONBytes::number(double x) {
    separate();
    // formatNumber writes straight into the buffer and returns the new end, so the longest number
    // must fit beforehand.
    room(maxNumberLength);
    at = formatNumber(x, at);
}

void JSONBytes::string(const QString& s) {
    separate();
    const char16_t* p = unitsOf(s);
    const char16_t* const end = p + s.size();
    // A unit gives at most six bytes (a control character's escape); a pair of units four.
    room(6 * s.size() + 2);
    *at++ = '"';
    while (p < end) {
#if defined(__SSE2__)
        // Eight units at a time while they are ASCII that needs no escape: the ids and most words.
        const __m128i lastControl = _mm_set1_epi16(0x1F);
        const __m128i quote = _mm_set1_epi16(0x22);
        const __m128i backslash = _mm_set1_epi16(0x5C);
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // The subtraction stops at zero, so it gives zero exactly for units up to 0x1F, the
            // control characters.
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, quote), _mm_cmpeq_epi16(x, backslash)),
                             _mm_cmpeq_epi16(_mm_subs_epu16(x, lastControl), zero));
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(short(0xFF80))), zero);
            // Any special unit or any unit from 0x80 up sends the group to the code below, which
            // writes one character before eight units are tried again.
            if (_mm_movemask_epi8(special) != 0 || _mm_movemask_epi8(ascii) != 0xFFFF) break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(x, x));
            at += 8;
            p += 8;
        }
        // The eight-unit loop may have used up the text, and the read below would then pass its
        // end.
        if (p == end) break;
#endif
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *at++ = char(u);
            } else if (const char16_t letter = escapeLetterOf(u)) {
                *at++ = '\\';
                *at++ = char(letter);
            } else {
                std::memcpy(at, "\\u00", 4);
                at[4] = hexDigits[u >> 4];
                at[5] = hexDigits[u & 0xF];
                at += 6;
            }
        } else if (u < 0x800) {
            *at++ = char(0xC0 | (u >> 6));
            *at++ = char(0x80 | (u & 0x3F));
        } else if (!isSurrogate(u) || !isHighSurrogate(u) || p == end || !isLowSurrogate(*p)) {
            // A surrogate without its partner is written as the replacement character.
            const char32_t c = isSurrogate(u) ? replacementCharacter : u;
            *at++ = char(0xE0 | (c >> 12));
            *at++ = char(0x80 | ((c >> 6) & 0x3F));
            *at++ = char(0x80 | (c & 0x3F));
        } else {
            // Joins the pair and steps past its second half: D83D and DE00 give 0x1F600, written
            // as F0 9F 98 80.
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            *at++ = char(0xF0 | (c >> 18));
            *at++ = char(0x80 | ((c >> 12) & 0x3F));
            *at++ = char(0x80 | ((c >> 6) & 0x3F));
            *at++ = char(0x80 | (c & 0x3F));
        }
    }
    *at++ = '"';
}

void JSONBytes::field(std::string_view name, const QStringList& texts) {
    key(name);
    openArray();
    // The first text follows the bracket and takes no comma; an empty list gives [].
    for (const QString& text : texts)
        string(text);
    closeArray();
}
