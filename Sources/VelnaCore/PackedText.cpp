#include "PackedText.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Both ways, runs of ASCII go eight or sixteen at a time: notes are mostly that, and every note row read
// packs its text.

QByteArray PackedText::pack(QStringView text) {
    const char16_t* from = text.utf16();
    const qsizetype length = text.size();
    // Measured first: texts are kept, and a buffer cut short keeps its whole size.
    qsizetype size = length;
    qsizetype at = 0;
#if defined(__SSE2__)
    {
        const __m128i high = _mm_set1_epi16(short(0xFF80));
        const __m128i wide = _mm_set1_epi16(short(0xF800));
        const __m128i zero = _mm_setzero_si128();
        for (; at + 8 <= length; at += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
            // A bit for each unit below U+0080, and one for each below U+0800; each bit missing is a byte
            // more. Few are missing.
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, high), zero);
            if (_mm_movemask_epi8(ascii) == 0xFFFF) continue;
            const __m128i narrow = _mm_cmpeq_epi16(_mm_and_si128(units, wide), zero);
            for (unsigned missing = ~unsigned(_mm_movemask_epi8(_mm_packs_epi16(ascii, narrow))) & 0xFFFF;
                 missing; missing &= missing - 1)
                ++size;
        }
    }
#endif
    for (; at < length; ++at)
        size += qsizetype(from[at] >= 0x80) + qsizetype(from[at] >= 0x800);
    QByteArray out(size, Qt::Uninitialized);
    char* to = out.data();
    qsizetype i = 0;
    while (i < length) {
#if defined(__SSE2__)
        const __m128i high = _mm_set1_epi16(short(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (i + 8 <= length) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            const unsigned ascii =
                unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), zero)));
            // All eight are written: eight units take eight bytes at least, and bytes past the ASCII ones are
            // written again by what follows.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(units, units));
            if (ascii != 0xFFFF) {
                // The ASCII units before the first other one are taken here, that one below.
                const int taken = __builtin_ctz(~ascii) / 2;
                to += taken;
                i += taken;
                break;
            }
            to += 8;
            i += 8;
        }
        if (i >= length) break;
#endif
        const char16_t u = from[i++];
        if (u < 0x80) {
            *to++ = char(u);
        } else if (u < 0x800) {
            *to++ = char(0xC0 | u >> 6);
            *to++ = char(0x80 | (u & 0x3F));
        } else {
            *to++ = char(0xE0 | u >> 12);
            *to++ = char(0x80 | (u >> 6 & 0x3F));
            *to++ = char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

QString PackedText::unpack(QByteArrayView bytes) {
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    // Only what pack writes is read: a lead byte tells how many follow. Counted first, as for pack.
    qsizetype count = 0;
    for (qsizetype i = 0; i < size; ++i)
        count += qsizetype((from[i] & 0xC0) != 0x80);
    if (count == size) return QString::fromLatin1(reinterpret_cast<const char*>(from), size);
    QString out(count, Qt::Uninitialized);
    char16_t* const start = reinterpret_cast<char16_t*>(out.data());
    char16_t* const end = start + count;
    char16_t* to = start;
    qsizetype i = 0;
    while (i < size && to < end) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= size && end - to >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            if (_mm_movemask_epi8(chunk)) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(chunk, zero));
            to += 16;
            i += 16;
        }
        if (i >= size || to >= end) break;
#endif
        const unsigned char b = from[i];
        if (b < 0x80) {
            *to++ = b;
            i += 1;
        } else if (b < 0xE0) {
            *to++ = char16_t((b & 0x1F) << 6 | (i + 1 < size ? from[i + 1] & 0x3F : 0));
            i += 2;
        } else {
            *to++ = char16_t((b & 0x0F) << 12 | (i + 1 < size ? (from[i + 1] & 0x3F) << 6 : 0) |
                             (i + 2 < size ? from[i + 2] & 0x3F : 0));
            i += 3;
        }
    }
    out.truncate(to - start);
    return out;
}

namespace {

// The length of the character at the start of the bytes when it is one that pack() writes as UTF-8 does (one
// to three bytes, shortest form, no surrogate), else 0.
int sequenceLength(const unsigned char* at, qsizetype left) {
    const unsigned char lead = at[0];
    if (lead < 0x80) return 1;
    if (lead < 0xC2 || lead > 0xEF)
        return 0; // a continuation, a longer form of ASCII, or four bytes and more
    if (lead < 0xE0) return left >= 2 && (at[1] & 0xC0) == 0x80 ? 2 : 0;
    if (left < 3 || (at[2] & 0xC0) != 0x80) return 0;
    const unsigned char lowest = lead == 0xE0 ? 0xA0 : 0x80;  // below: a longer form of a two-byte character
    const unsigned char highest = lead == 0xED ? 0x9F : 0xBF; // above: a surrogate
    return at[1] >= lowest && at[1] <= highest ? 3 : 0;
}

bool isPackedForm(QByteArrayView bytes) {
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time while they are ASCII and two-byte characters: the Latin and Arabic texts of
    // notes. Compared as signed bytes, continuations are those below 0xC0 and two-byte leads lie between.
    const __m128i continuationEnd = _mm_set1_epi8(char(0xC0));
    const __m128i beforeLead = _mm_set1_epi8(char(0xC1));
    const __m128i threeByteLead = _mm_set1_epi8(char(0xE0));
    while (i + 16 <= size) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const unsigned wide = unsigned(_mm_movemask_epi8(chunk));
        if (!wide) {
            i += 16;
            continue;
        }
        const unsigned continuations = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(chunk, continuationEnd)));
        const unsigned leads = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpgt_epi8(chunk, beforeLead), _mm_cmplt_epi8(chunk, threeByteLead))));
        // Each lead followed by one continuation and nothing else wide; a lead in the last byte is read
        // again with the next sixteen.
        if ((wide & ~(continuations | leads)) == 0 && ((leads << 1) & 0xFFFF) == continuations) {
            i += (leads & 0x8000) ? 15 : 16;
            continue;
        }
        for (const qsizetype stop = i + 16; i < stop;) {
            const int length = sequenceLength(from + i, size - i);
            if (!length) return false;
            i += length;
        }
    }
#endif
    while (i < size) {
        const int length = sequenceLength(from + i, size - i);
        if (!length) return false;
        i += length;
    }
    return true;
}

} // namespace

std::optional<PackedText> PackedText::fromUtf8(QByteArrayView utf8) {
    if (!isPackedForm(utf8)) return std::nullopt;
    PackedText text;
    text.packed = QByteArray(utf8.data(), utf8.size());
    return text;
}
