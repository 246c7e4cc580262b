#pragma once
// Writes ink chunks the way the other clients do: for the local server's demo notebook, tests, benchmarks and
// fuzz seeds. Its CRC is computed bit by bit, independently of the table the reader uses, so a wrong table
// cannot hide behind a matching writer.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <cstdint>

namespace InkChunk {

inline quint32 bitwiseCrc32(QByteArrayView bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Little-endian fixed widths, LEB128 varints and byte strings, appended in call order.
struct Bytes {
    QByteArray b;

    Bytes& u8(quint32 v) {
        b.append(char(quint8(v)));
        return *this;
    }
    Bytes& u16(quint32 v) { return u8(v).u8(v >> 8); }
    Bytes& u32(quint32 v) { return u16(v).u16(v >> 16); }
    Bytes& varint(quint64 v) {
        while (v >= 0x80) {
            u8(quint32(v & 0x7f) | 0x80);
            v >>= 7;
        }
        return u8(quint32(v));
    }
    Bytes& zigzag(qint64 v) { return varint(v < 0 ? (quint64(-(v + 1)) << 1) | 1 : quint64(v) << 1); }
    Bytes& string(QByteArrayView s) {
        varint(quint64(s.size()));
        b.append(s);
        return *this;
    }
    Bytes& raw(QByteArrayView s) {
        b.append(s);
        return *this;
    }
};

// An item's tag and header. A 16-byte id given as `uuid` takes the raw form (tag bit 7).
inline Bytes header(int kind, QByteArrayView id, quint64 c, quint64 l, bool uuid = false) {
    Bytes out;
    out.u8(quint32(kind) | (uuid ? 0x80 : 0));
    if (uuid)
        out.raw(id);
    else
        out.string(id);
    out.varint(c).varint(l);
    return out;
}

struct Point {
    qint64 dx = 0, dy = 0; // 1/32 pt
    quint8 pressure = 0;
    qint8 a = 0, b = 0;
    quint64 dt = 0;
};

struct Stroke {
    QByteArray id = "s";
    bool uuid = false; // id holds 16 raw bytes
    quint64 c = 0, l = 0;
    quint8 tool = 0, multiply = 0;
    quint32 color = 0x01000000;
    quint16 width = 32;
    quint8 opacity = 255;
    quint64 t0 = 0;
    QList<Point> points;
};

inline QByteArray stroke(const Stroke& s) {
    Bytes out = header(0, s.id, s.c, s.l, s.uuid);
    out.u8(s.tool).u8(s.multiply).u32(s.color).u16(s.width).u8(s.opacity).varint(s.t0);
    out.varint(quint64(s.points.size()));
    for (const Point& p : s.points)
        out.zigzag(p.dx).zigzag(p.dy).u8(p.pressure).u8(quint8(p.a)).u8(quint8(p.b)).varint(p.dt);
    return out.b;
}

// Box sides in 1/32 pt, the shown text, then the formatted text the reader skips.
inline QByteArray text(QByteArrayView id, quint64 c, qint64 x, qint64 y, qint64 w, qint64 h,
                       QByteArrayView plain, QByteArrayView rich = "{}") {
    return header(1, id, c, 0).zigzag(x).zigzag(y).zigzag(w).zigzag(h).string(plain).string(rich).b;
}

inline QByteArray tomb(QByteArrayView id, quint64 c, quint64 l = 0) {
    return header(2, id, c, l).b;
}

// "VK", version 1, the spare byte, the item count, the items and the CRC of all of it.
inline QByteArray chunk(quint64 count, QByteArrayView items, quint8 spare = 0) {
    Bytes out;
    out.raw("VK").u8(1).u8(spare).varint(count).raw(items);
    return out.u32(bitwiseCrc32(out.b)).b;
}

inline QByteArray chunk(const QList<QByteArray>& items) {
    QByteArray joined;
    for (const QByteArray& item : items)
        joined += item;
    return chunk(quint64(items.size()), joined);
}

} // namespace InkChunk
