#include "LibrarySearch.h"

#include "PackedText.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Places from `from` on where the query could start, checked one by one.
bool containsFrom(const char* text, size_t size, size_t from, const char* query, size_t length) {
    for (size_t i = from; i + length <= size; ++i)
        if (text[i] == query[0] && std::memcmp(text + i + 1, query + 1, length - 1) == 0) return true;
    return false;
}
} // namespace

QByteArray LibrarySearch::bytes(QStringView text) {
    return PackedText::pack(text);
}

bool LibrarySearch::contains(QByteArrayView text, QByteArrayView query) {
    const size_t size = size_t(text.size());
    const size_t length = size_t(query.size());
    if (length == 0) return true;
    if (length > size) return false;
    const char* t = text.data();
    const char* q = query.data();
    size_t i = 0;
#if defined(__SSE2__)
    if (length == 1) return std::memchr(t, q[0], size) != nullptr;
    // The first, middle and last bytes of the query, tested at sixteen places at once; only places where all
    // three agree are compared in full.
    const size_t middle = length / 2;
    const __m128i first = _mm_set1_epi8(q[0]);
    const __m128i centre = _mm_set1_epi8(q[middle]);
    const __m128i last = _mm_set1_epi8(q[length - 1]);
    for (; i + length - 1 + 16 <= size; i += 16) {
        const auto at = [&](size_t offset) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + offset));
        };
        const __m128i hits =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(at(0), first), _mm_cmpeq_epi8(at(middle), centre)),
                          _mm_cmpeq_epi8(at(length - 1), last));
        unsigned mask = unsigned(_mm_movemask_epi8(hits));
        while (mask) {
            const size_t place = i + size_t(__builtin_ctz(mask));
            if (length <= 3 || std::memcmp(t + place + 1, q + 1, length - 2) == 0) return true;
            mask &= mask - 1;
        }
    }
#endif
    return containsFrom(t, size, i, q, length);
}
