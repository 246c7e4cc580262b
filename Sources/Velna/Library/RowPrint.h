#pragma once
// The fingerprint of a row text: 64 bits that stay the same from run to run and machine to machine, since
// the store keeps records by it. Eight bytes at a time.

#include <QByteArrayView>

#include <cstring>

inline quint64 rowPrint(QByteArrayView bytes) {
    constexpr quint64 k1 = 0x9E3779B97F4A7C15ull;
    constexpr quint64 k2 = 0xC2B2AE3D27D4EB4Full;
    const auto mix = [](quint64 x) {
        x ^= x >> 32;
        x *= k1;
        x ^= x >> 29;
        return x;
    };
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    quint64 h = k2 ^ (quint64(left) * k1);
    while (left >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        h = (h ^ mix(word * k2)) * k1;
        h = (h << 27) | (h >> 37);
        p += 8;
        left -= 8;
    }
    quint64 tail = 0;
    std::memcpy(&tail, p, size_t(left));
    h = (h ^ mix(tail * k2 + quint64(left))) * k1;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    return h;
}
