// Ink chunks from outside (downloaded for notebook pages) through the decoder: nothing is read past the
// input, no sum overflows, and what comes out keeps the decoder's promises: ok only with a matching CRC,
// strokes of whole points, colours the page drawing can resolve, and a drawing order without tombs that is
// sorted by order, then id.
//
// Each input is decoded as it is and, so that the fuzzer also reaches chunks whose CRC matches, once more
// with its own CRC appended.

#include "FuzzInput.h"
#include "InkCodec.h"
#include "InkColors.h"

#include <QByteArray>

namespace {

QString describe(const InkItem& item) {
    return QStringLiteral("kind %1 id %2 c %3").arg(int(item.kind())).arg(item.id()).arg(item.c());
}

bool knownColor(const QString& color) {
    if (InkCodec::palette().contains(color)) return true;
    if (!InkCodec::plainColor(color)) return false;
    for (QChar ch : color)
        if (ch.isUpper()) return false; // the decoder writes lowercase digits
    return true;
}

void check(QByteArrayView chunk) {
    const InkCodec::Result r = InkCodec::decode(chunk);
    const qsizetype s = chunk.size();
    if (r.ok) {
        const auto* b = reinterpret_cast<const uchar*>(chunk.data());
        const quint32 trailer =
            quint32(b[s - 4]) | quint32(b[s - 3]) << 8 | quint32(b[s - 2]) << 16 | quint32(b[s - 1]) << 24;
        FUZZ_CHECK(s > 8 && InkCodec::crc32(chunk, s - 4) == trailer, QStringLiteral("ok without its CRC"));
    }
    FUZZ_CHECK(r.items.size() <= s / 5, QStringLiteral("%1 items from %2 bytes").arg(r.items.size()).arg(s));
    qsizetype tombs = 0;
    for (const InkItem& item : r.items) {
        FUZZ_CHECK(!item.id().isEmpty() && item.c() >= 0, describe(item));
        if (const InkStroke* stroke = item.stroke()) {
            FUZZ_CHECK(stroke->pts.size() % 6 == 0 && stroke->count() <= InkCodec::maxPoints, describe(item));
            FUZZ_CHECK(knownColor(stroke->color), describe(item) + " colour " + stroke->color);
            FUZZ_CHECK(stroke->width >= 0 && stroke->width <= 65535 / 32.0, describe(item));
            FUZZ_CHECK(stroke->opacity >= 0 && stroke->opacity <= 1, describe(item));
            FUZZ_CHECK(stroke->l >= 0 && stroke->t0 >= 0, describe(item));
        } else if (item.kind() == InkItem::Kind::tomb) {
            ++tombs;
        }
    }

    const QList<InkItem> drawn = InkCodec::live(r.items);
    FUZZ_CHECK(drawn.size() == r.items.size() - tombs, QStringLiteral("live kept %1 of %2 items, %3 tombs")
                                                           .arg(drawn.size())
                                                           .arg(r.items.size())
                                                           .arg(tombs));
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        FUZZ_CHECK(drawn[i].kind() != InkItem::Kind::tomb, describe(drawn[i]));
        if (i == 0) continue;
        const InkItem &a = drawn[i - 1], &b = drawn[i];
        FUZZ_CHECK(a.c() < b.c() || (a.c() == b.c() && InkCodec::compareCodePoints(a.id(), b.id()) <= 0),
                   describe(a) + " before " + describe(b));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    check(input);
    if (size >= 5 && input.startsWith("VK")) {
        QByteArray sealed = input.toByteArray();
        const quint32 crc = InkCodec::crc32(sealed, sealed.size());
        for (int i = 0; i < 4; ++i)
            sealed.append(char(crc >> (8 * i)));
        check(sealed);
    }
    return 0;
}
