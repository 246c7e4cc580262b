#pragma once
// What the JSON reader, writer and value share about UTF-16 units. Internal to the JSON files.

#include "JSON.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jsonunits {

constexpr char16_t replacementCharacter = 0xFFFD;

inline bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
inline bool isSurrogate(char16_t u) {
    return (u & 0xF800) == 0xD800;
}

// The two-unit escapes: the letter after the backslash and the unit it stands for.
constexpr char16_t shortEscapes[][2] = {{u'"', u'"'},  {u'\\', u'\\'}, {u'/', u'/'},  {u'b', u'\b'},
                                        {u'f', u'\f'}, {u'n', u'\n'},  {u'r', u'\r'}, {u't', u'\t'}};

// The letter of the two-unit escape the writer uses for a unit, or 0 when it uses none ("/" is written bare).
inline char16_t escapeLetterOf(char16_t unit) {
    for (const auto& e : shortEscapes)
        if (e[1] == unit && e[0] != u'/') return e[0];
    return 0;
}

inline const char16_t* unitsOf(const QString& s) {
    return reinterpret_cast<const char16_t*>(s.constData());
}

// Equal code units; a text shared with the other (an interned key) is found without reading it.
inline bool sameUnits(const QString& a, const QString& b) {
    return a.size() == b.size() &&
           (a.constData() == b.constData() ||
            std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(char16_t)) == 0);
}

// Below U+0300 every character is its own NFC form and none combines with a neighbour, so two such texts
// are canonically equivalent only when their units are equal.
bool allBelowCombining(const QString& s);

// A form of the key under which canonically equivalent keys hash alike.
QString canonicalKey(const QString& key);

// The first pair whose key is canonically equivalent to the key, or -1.
qsizetype indexOfKey(const JSONObject::Pair* pairs, qsizetype count, const QString& key);

// Moves past units that both the reader and the writer copy as they are: anything but a quotation mark, a
// backslash or a surrogate without its partner, and for the writer also a control character. It may stop
// early at a surrogate pair that straddles its blocks; the caller looks at what it stopped on.
template <bool stopAtControls>
[[gnu::always_inline]] inline const char16_t* skipOrdinary(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(0x22);
    const __m128i backslash = _mm_set1_epi16(0x5C);
    const __m128i surrogateMask = _mm_set1_epi16(short(0xFC00));
    const __m128i highSurrogate = _mm_set1_epi16(short(0xD800));
    const __m128i lowSurrogate = _mm_set1_epi16(short(0xDC00));
    const __m128i lastControl = _mm_set1_epi16(0x1F);
    const __m128i zero = _mm_setzero_si128();
    // Two bits per unit: the units to stop at, the high and the low surrogates.
    struct Marks {
        unsigned stop, high, low;
    };
    const auto marks = [&](const char16_t* at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i stop = _mm_or_si128(_mm_cmpeq_epi16(x, quote), _mm_cmpeq_epi16(x, backslash));
        if constexpr (stopAtControls)
            stop = _mm_or_si128(stop, _mm_cmpeq_epi16(_mm_subs_epu16(x, lastControl), zero));
        const __m128i kind = _mm_and_si128(x, surrogateMask);
        return Marks{unsigned(_mm_movemask_epi8(stop)),
                     unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(kind, highSurrogate))),
                     unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(kind, lowSurrogate)))};
    };
    // A high surrogate without a low one after it, or a low one without a high one before it.
    const auto stops = [](const Marks& m) {
        return m.stop | (m.high & ~(m.low >> 2)) | (m.low & ~(m.high << 2));
    };
    while (end - p >= 16) {
        const Marks first = marks(p);
        const Marks second = marks(p + 8);
        const Marks both{first.stop | second.stop << 16, first.high | second.high << 16,
                         first.low | second.low << 16};
        if (const unsigned bits = stops(both)) return p + std::countr_zero(bits) / 2;
        p += 16;
    }
    if (end - p >= 8) {
        if (const unsigned bits = stops(marks(p))) return p + std::countr_zero(bits) / 2;
        p += 8;
    }
#endif
    for (; p < end; ++p) {
        const char16_t u = *p;
        if (u == u'"' || u == u'\\' || isSurrogate(u) || (stopAtControls && u < 0x20)) break;
    }
    return p;
}

} // namespace jsonunits
