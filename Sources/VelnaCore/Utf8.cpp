#include "Utf8.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Utf8 {

namespace {

constexpr char16_t replacement = 0xfffd;

// Lead bytes by what they allow next: the number of continuation bytes and the range of the first one, which
// is narrower for some leads so that overlong forms, surrogates and values past U+10FFFF are never
// well-formed.
struct Lead {
    unsigned char need, low, high;
};

constexpr Lead leadOf(unsigned char b) {
    if (b >= 0xc2 && b <= 0xdf) return {1, 0x80, 0xbf};
    if (b == 0xe0) return {2, 0xa0, 0xbf};
    if (b == 0xed) return {2, 0x80, 0x9f};
    if (b >= 0xe1 && b <= 0xef) return {2, 0x80, 0xbf};
    if (b == 0xf0) return {3, 0x90, 0xbf};
    if (b >= 0xf1 && b <= 0xf3) return {3, 0x80, 0xbf};
    if (b == 0xf4) return {3, 0x80, 0x8f};
    return {0, 0, 0}; // never leads
}

} // namespace

QString decode(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    // Every byte gives at most one UTF-16 unit: a four-byte character gives two.
    QString out(n, Qt::Uninitialized);
    char16_t* const start = reinterpret_cast<char16_t*>(out.data());
    char16_t* w = start;
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            // A run of ASCII: sixteen or eight bytes at a time where it is long enough, then byte by byte.
#if defined(__SSE2__)
            while (i + 16 <= n) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                if (_mm_movemask_epi8(chunk)) break;
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(chunk, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(chunk, zero));
                w += 16;
                i += 16;
            }
#endif
            while (i + 8 <= n) {
                quint64 word;
                std::memcpy(&word, s + i, 8);
                if (word & 0x8080808080808080u) break;
                for (int k = 0; k < 8; ++k)
                    w[k] = s[i + k];
                w += 8;
                i += 8;
            }
            while (i < n && s[i] < 0x80)
                *w++ = s[i++];
            continue;
        }
        // The common well-formed two- and three-byte characters first.
        if (b >= 0xc2 && b <= 0xdf && i + 1 < n && (s[i + 1] & 0xc0) == 0x80) {
            *w++ = char16_t((b & 0x1f) << 6 | (s[i + 1] & 0x3f));
            i += 2;
            continue;
        }
        const Lead lead = leadOf(b);
        if (lead.need == 2 && i + 2 < n && s[i + 1] >= lead.low && s[i + 1] <= lead.high &&
            (s[i + 2] & 0xc0) == 0x80) {
            *w++ = char16_t((b & 0x0f) << 12 | (s[i + 1] & 0x3f) << 6 | (s[i + 2] & 0x3f));
            i += 3;
            continue;
        }
        if (lead.need == 0) {
            *w++ = replacement;
            ++i;
            continue;
        }
        char32_t code = b & (0x7f >> (lead.need + 1));
        unsigned char low = lead.low, high = lead.high;
        qsizetype j = i + 1;
        for (int k = 0; k < lead.need && j < n && s[j] >= low && s[j] <= high; ++k, ++j) {
            code = code << 6 | (s[j] & 0x3f);
            low = 0x80;
            high = 0xbf;
        }
        if (j - i != lead.need + 1) {
            // The maximal subpart: the lead and the continuations that fitted, one replacement for all.
            *w++ = replacement;
        } else if (code >= 0x10000) {
            *w++ = char16_t(0xd800 + ((code - 0x10000) >> 10));
            *w++ = char16_t(0xdc00 + (code & 0x3ff));
        } else {
            *w++ = char16_t(code);
        }
        i = j;
    }
    out.truncate(w - start);
    return out;
}

} // namespace Utf8
