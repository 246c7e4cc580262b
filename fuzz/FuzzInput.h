#pragma once
// Shared by the fuzz targets: the input bytes as text, and a broken property reported as a crash, so that
// the fuzzer keeps the input that broke it.

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// UTF-8; or, after the byte-order mark FF FE, UTF-16 in little-endian order, which carries the lone
// surrogates that UTF-8 cannot.
inline QString fuzzText(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        QString text;
        text.reserve(qsizetype(size / 2));
        for (size_t i = 2; i + 1 < size; i += 2)
            text.append(QChar(char16_t(data[i] | data[i + 1] << 8)));
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

[[noreturn]] inline void fuzzFailed(const char* property, const QString& detail) {
    std::fprintf(stderr, "\nProperty broken: %s\n%s\n", property, detail.toUtf8().constData());
    std::abort();
}

// Checks a property; the detail is built only when it is broken.
#define FUZZ_CHECK(property, detail)                                                                         \
    do {                                                                                                     \
        if (!(property)) fuzzFailed(#property, (detail));                                                    \
    } while (0)
