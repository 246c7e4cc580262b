#pragma once
// Reading ink chunks: the binary file that holds the handwriting of one notebook page. The app never writes
// one. A chunk is "VK", version 1, a counted list of items and a CRC-32 of every byte before it.
//
// decode never fails: a damaged chunk gives the items before the damage and ok false. The colour helpers of
// the same namespace live in InkColors.h.

#include "Ink.h"

#include <QByteArrayView>
#include <QList>
#include <QStringView>
#include <QtGlobal>

#include <array>

namespace InkCodec {

struct Result {
    QList<InkItem> items; // in chunk order
    bool ok = false;      // the CRC matched and reading stopped exactly before it
};

Result decode(QByteArrayView chunk);

// The items to draw: tombs dropped (a tomb removes only itself), the rest stably ordered by c, then by id.
QList<InkItem> live(const QList<InkItem>& items);

// CRC-32 as zlib and PNG compute it, of the first `end` bytes (clamped to the size); 0 for none.
quint32 crc32(QByteArrayView bytes, qsizetype end);
const std::array<quint32, 256>& crcTable();

// Orders texts by Unicode code point (a supplementary character sorts after every BMP one, unlike UTF-16
// units). Negative, zero or positive.
int compareCodePoints(QStringView a, QStringView b);

// Bounds of what one chunk may claim before it counts as damaged.
inline constexpr qint64 maxBytes = 4'000'000;  // one byte string
inline constexpr qint64 maxPoints = 2'000'000; // one stroke
inline constexpr qint64 minPointBytes = 5;     // the shortest point record

} // namespace InkCodec
