#include "NoteRow.h"
#include "Model.h"

#include <QString>
#include <QVarLengthArray>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The span is found by a walk over the bytes that follows JSON's structure only as far as a valid row needs:
// wherever the row stops being valid JSON, the parser stops there too, before the search text or after it,
// so whatever the walk decides past that point changes nothing the parser gives.

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Rows are written compact: the byte at hand is nearly always past any space.
const char* pastSpace(const char* p, const char* end) {
    while (p < end && static_cast<unsigned char>(*p) <= ' ' && isSpace(*p))
        ++p;
    return p;
}

// The first quotation mark or backslash from p on, or a control character when asked; end when none.
template <bool orControl> const char* stopIn(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    const __m128i zero = _mm_setzero_si128();
    const auto stops = [&](const char* at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash));
        if constexpr (orControl)
            stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_subs_epu8(x, lastControl), zero));
        return unsigned(_mm_movemask_epi8(stop));
    };
    // Thirty-two bytes a step: most of a row is one long string.
    for (; end - p >= 32; p += 32)
        if (const unsigned bits = stops(p) | stops(p + 16) << 16) return p + __builtin_ctz(bits);
    if (end - p >= 16) {
        if (const unsigned bits = stops(p)) return p + __builtin_ctz(bits);
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (*p == '"' || *p == '\\' || (orControl && static_cast<unsigned char>(*p) < 0x20)) break;
    return p;
}

// The closing quotation mark of the key that starts at p, when every byte before it is plain ASCII: a key
// with an escape or a wider character might be equivalent to the name. Null otherwise, or when the key does
// not end.
const char* keyEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; end - p >= 16; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned quotes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, quote)));
        const unsigned odd = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, backslash), x)));
        if (quotes) {
            const int at = __builtin_ctz(quotes);
            return odd & ((1u << at) - 1) ? nullptr : p + at;
        }
        if (odd) return nullptr;
    }
#endif
    for (; p < end; ++p) {
        if (*p == '"') return p;
        if (*p == '\\' || static_cast<unsigned char>(*p) >= 0x80) return nullptr;
    }
    return nullptr;
}

// Past the string whose opening quotation mark is at p; null when it does not end.
const char* pastString(const char* p, const char* end) {
    for (++p;;) {
        p = stopIn<false>(p, end);
        if (p >= end) return nullptr;
        if (*p == '"') return p + 1;
        p += 2; // a backslash and what it escapes
    }
}

// Past the value that starts at p; null when it does not end.
const char* pastValue(const char* p, const char* end) {
    if (*p == '"') return pastString(p, end);
    if (*p == '{' || *p == '[') {
        int depth = 0;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                p = pastString(p, end);
                if (!p) return nullptr;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return p + 1;
            }
            ++p;
        }
        return nullptr;
    }
    // A number or a word: up to what may follow a value (or a control character, which nothing valid holds).
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == ',' || c == '}' || c == ']') break;
    }
    return p;
}

} // namespace

std::optional<NoteRow::Span> NoteRow::searchText(QByteArrayView row) {
    static constexpr char name[] = "searchText";
    constexpr qsizetype nameLength = sizeof name - 1;
    const char* const begin = row.data();
    const char* const end = begin + row.size();
    const char* p = pastSpace(begin, end);
    if (p == end || *p != '{') return std::nullopt;
    ++p;
    std::optional<Span> found;
    for (;;) {
        p = pastSpace(p, end);
        if (p == end || *p != '"') return std::nullopt;
        const char* const key = ++p;
        p = keyEnd(key, end);
        if (!p) return std::nullopt;
        const bool isName = p - key == nameLength && std::memcmp(key, name, nameLength) == 0;
        p = pastSpace(p + 1, end);
        if (p == end || *p != ':') return std::nullopt;
        p = pastSpace(p + 1, end);
        if (p == end) return std::nullopt;
        if (isName) {
            if (found || *p != '"') return std::nullopt;
            const char* const close = stopIn<true>(p + 1, end);
            if (close == end || *close != '"') return std::nullopt;
            found = Span{p + 1 - begin, close - begin};
            p = close + 1;
        } else {
            p = pastValue(p, end);
            if (!p) return std::nullopt;
        }
        p = pastSpace(p, end);
        if (p == end) return std::nullopt;
        if (*p == '}') return found;
        if (*p != ',') return std::nullopt;
        ++p;
    }
}

// The row without its search text's bytes reads as the whole row would, but for that text, which is then
// taken as its bytes stand: the 2 KB or so of it are neither widened, nor scanned by the parser, nor packed
// again.
std::optional<Note> Note::fromRow(QByteArrayView row) {
    if (const auto span = NoteRow::searchText(row)) {
        if (auto text = PackedText::fromUtf8(row.sliced(span->from, span->to - span->from))) {
            QVarLengthArray<char, 1024> rest;
            rest.append(row.data(), span->from);
            rest.append(row.data() + span->to, row.size() - span->to);
            const auto json = JSON::parse(QString::fromUtf8(rest.constData(), rest.size()));
            auto note = json ? fromJSON(*json) : std::nullopt;
            if (note) note->searchText = std::move(*text);
            return note;
        }
    }
    const auto json = JSON::parse(QString::fromUtf8(row));
    return json ? fromJSON(*json) : std::nullopt;
}
