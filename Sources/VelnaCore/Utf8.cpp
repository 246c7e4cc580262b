#include "Utf8.h"

namespace Utf8 {

namespace {

constexpr char16_t replacement = 0xfffd;

// Byte by byte, for text that Qt's decoder would change: a leading mark, or an ill-formed sequence.
QString exact(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    // Every byte gives at most one UTF-16 unit: a four-byte character gives two.
    QString out(n, Qt::Uninitialized);
    char16_t* w = reinterpret_cast<char16_t*>(out.data());
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            *w++ = b;
            ++i;
            continue;
        }
        // The continuation bytes a lead byte allows (the first one narrower for some leads, so that overlong
        // forms, surrogates and values past U+10FFFF are never well-formed).
        int need;
        unsigned char low = 0x80, high = 0xbf;
        if (b >= 0xc2 && b <= 0xdf) {
            need = 1;
        } else if (b >= 0xe0 && b <= 0xef) {
            need = 2;
            if (b == 0xe0) low = 0xa0;
            if (b == 0xed) high = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            need = 3;
            if (b == 0xf0) low = 0x90;
            if (b == 0xf4) high = 0x8f;
        } else {
            *w++ = replacement;
            ++i;
            continue;
        }
        char32_t code = b & (0x7f >> (need + 1));
        qsizetype j = i + 1;
        for (int k = 0; k < need && j < n && s[j] >= low && s[j] <= high; ++k, ++j) {
            code = code << 6 | (s[j] & 0x3f);
            low = 0x80;
            high = 0xbf;
        }
        if (j - i != need + 1) {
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
    out.truncate(w - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}

} // namespace

QString decode(QByteArrayView bytes) {
    // Qt's decoder is exact on well-formed text that does not begin with a mark, and much faster.
    if (!bytes.startsWith("\xef\xbb\xbf") && bytes.isValidUtf8()) return QString::fromUtf8(bytes);
    return exact(bytes);
}

} // namespace Utf8
