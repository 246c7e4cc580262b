#include "InkCodec.h"

#include "InkColors.h"
#include "Utf8.h"

#include <algorithm>
#include <vector>

namespace InkCodec {
namespace {

// Raised by the reader at the first byte it cannot accept; caught by decode alone.
struct Damaged {};

// A cursor over one chunk. Every check compares a width with the bytes left (end - pos, never negative), so
// no check can overflow whatever a length claims.
struct Reader {
    const uchar* bytes;
    qsizetype end;
    qsizetype pos;

    qsizetype left() const { return end - pos; }
    void need(qint64 width) const {
        if (width > left()) [[unlikely]]
            throw Damaged{};
    }
    quint8 u8() {
        need(1);
        return bytes[pos++];
    }
    qint8 i8() { return qint8(u8()); }
    quint16 u16() {
        need(2);
        const quint16 v = quint16(bytes[pos] | bytes[pos + 1] << 8);
        pos += 2;
        return v;
    }
    quint32 u32() {
        need(4);
        const quint32 v = quint32(bytes[pos]) | quint32(bytes[pos + 1]) << 8 | quint32(bytes[pos + 2]) << 16 |
                          quint32(bytes[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    // Unsigned LEB128 of at most nine bytes: 63 value bits, so the result is never negative. A ninth byte
    // that still asks for a tenth is damage.
    qint64 varint() {
        qint64 value = 0;
        for (int shift = 0; shift < 63; shift += 7) {
            if (pos >= end) [[unlikely]]
                throw Damaged{};
            const quint8 b = bytes[pos++];
            value |= qint64(b & 0x7f) << shift;
            if (!(b & 0x80)) return value;
        }
        throw Damaged{};
    }
    qint64 zigzag() {
        const qint64 v = varint();
        return v & 1 ? -(v >> 1) - 1 : v >> 1;
    }
    const uchar* take(qint64 n) {
        if (n > maxBytes) throw Damaged{};
        need(n);
        const uchar* at = bytes + pos;
        pos += qsizetype(n);
        return at;
    }
    QString text() {
        const qint64 n = varint();
        const uchar* at = take(n);
        return Utf8::decode(QByteArrayView(at, qsizetype(n)));
    }
};

qint64 add(qint64 a, qint64 b) {
    qint64 sum;
    if (__builtin_add_overflow(a, b, &sum)) [[unlikely]]
        throw Damaged{};
    return sum;
}

QString uuid(const uchar* b) {
    static constexpr char digits[] = "0123456789abcdef";
    QString s(36, Qt::Uninitialized);
    QChar* out = s.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = QLatin1Char('-');
        *out++ = QLatin1Char(digits[b[i] >> 4]);
        *out++ = QLatin1Char(digits[b[i] & 15]);
    }
    return s;
}

QString color(quint32 w) {
    if (w >> 24 == 0x01) {
        const quint32 index = w & 0xffffff;
        const QStringList& tokens = palette();
        return index < quint32(tokens.size()) ? tokens[index] : tokens[0];
    }
    static constexpr char digits[] = "0123456789abcdef";
    QString s(7, Qt::Uninitialized);
    QChar* out = s.data();
    out[0] = QLatin1Char('#');
    for (int i = 0; i < 6; ++i)
        out[1 + i] = QLatin1Char(digits[(w >> (20 - 4 * i)) & 15]);
    return s;
}

InkStroke strokeBody(Reader& r, QString id, qint64 c, qint64 l) {
    InkStroke s;
    s.id = std::move(id);
    s.c = c;
    s.l = l;
    const quint8 tool = r.u8();
    s.tool = tool == 1   ? InkStroke::Tool::highlighter
             : tool == 2 ? InkStroke::Tool::pencil
                         : InkStroke::Tool::pen;
    s.multiply = r.u8() == 1;
    s.color = color(r.u32());
    s.width = r.u16() / 32.0;
    s.opacity = r.u8() / 255.0;
    s.t0 = r.varint();
    const qint64 n = r.varint();
    // Checked before the buffer exists, so a damaged count cannot ask for a huge allocation.
    if (n > maxPoints || n * minPointBytes > r.left()) throw Damaged{};
    s.pts = QList<float>(qsizetype(n) * 6);
    float* out = s.pts.data();
    qint64 x = 0, y = 0, t = 0;
    for (qint64 i = 0; i < n; ++i, out += 6) {
        x = add(x, r.zigzag());
        y = add(y, r.zigzag());
        const quint8 pressure = r.u8();
        const qint8 a = r.i8();
        const qint8 b = r.i8();
        t = add(t, r.varint());
        out[0] = float(double(x) / 32);
        out[1] = float(double(y) / 32);
        out[2] = float(pressure / 255.0);
        out[3] = a;
        out[4] = b;
        out[5] = float(t);
    }
    return s;
}

InkText textBody(Reader& r, QString id, qint64 c, qint64 l) {
    InkText box;
    box.id = std::move(id);
    box.c = c;
    box.l = l;
    box.x = double(r.zigzag()) / 32;
    box.y = double(r.zigzag()) / 32;
    box.w = double(r.zigzag()) / 32;
    box.h = double(r.zigzag()) / 32;
    box.plain = r.text();
    r.take(r.varint()); // the formatted form, which this app does not show
    return box;
}

InkItem item(Reader& r) {
    const quint8 tag = r.u8();
    QString id = tag & 0x80 ? uuid(r.take(16)) : r.text();
    const qint64 c = r.varint();
    const qint64 l = r.varint();
    if (id.isEmpty()) throw Damaged{};
    switch (tag & 3) {
    case 0:
        return strokeBody(r, std::move(id), c, l);
    case 1:
        return textBody(r, std::move(id), c, l);
    case 2:
        return InkTomb{std::move(id), c, l};
    default:
        throw Damaged{};
    }
}

} // namespace

const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 v = i;
            for (int k = 0; k < 8; ++k)
                v = v & 1 ? 0xEDB88320u ^ (v >> 1) : v >> 1;
            t[i] = v;
        }
        return t;
    }();
    return table;
}

quint32 crc32(QByteArrayView bytes, qsizetype end) {
    end = std::clamp<qsizetype>(end, 0, bytes.size());
    if (end == 0) return 0;
    const auto& table = crcTable();
    const auto* b = reinterpret_cast<const uchar*>(bytes.data());
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < end; ++i)
        crc = table[(crc ^ b[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

Result decode(QByteArrayView chunk) {
    const qsizetype s = chunk.size();
    const auto* b = reinterpret_cast<const uchar*>(chunk.data());
    if (s <= 8 || b[0] != 'V' || b[1] != 'K' || b[2] != 1) return {};
    const quint32 trailer =
        quint32(b[s - 4]) | quint32(b[s - 3]) << 8 | quint32(b[s - 2]) << 16 | quint32(b[s - 1]) << 24;
    const bool crcMatched = crc32(chunk, s - 4) == trailer;
    // A chunk whose CRC does not match is still read, over all its bytes.
    Reader r{b, crcMatched ? s - 4 : s, 4};
    qint64 count;
    try {
        count = r.varint();
    } catch (const Damaged&) {
        return {};
    }
    if (count > s) return {};

    Result result;
    // Every item takes at least five bytes, so the bytes left bound the list whatever the count says.
    result.items.reserve(qsizetype(std::min<qint64>(count, r.left() / 5)));
    try {
        for (qint64 i = 0; i < count; ++i)
            result.items.append(item(r));
    } catch (const Damaged&) {
        return result;
    }
    result.ok = crcMatched && r.pos == s - 4;
    return result;
}

int compareCodePoints(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        // Surrogates stand for code points above U+FFFF: move them above the rest of the BMP.
        const auto lift = [](char16_t u) -> int {
            return u < 0xD800 ? u : u < 0xE000 ? u + 0x2000 : u - 0x800;
        };
        return lift(x) - lift(y);
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

QList<InkItem> live(const QList<InkItem>& items) {
    struct Key {
        qint64 c;
        const QString* id;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].kind() != InkItem::Kind::tomb) keys.push_back({items[i].c(), &items[i].id(), i});
    // The index as the last key keeps equal items in chunk order.
    const auto before = [](const Key& a, const Key& b) {
        if (a.c != b.c) return a.c < b.c;
        if (const int order = compareCodePoints(*a.id, *b.id)) return order < 0;
        return a.index < b.index;
    };
    if (!std::is_sorted(keys.begin(), keys.end(), before)) std::sort(keys.begin(), keys.end(), before);
    QList<InkItem> out;
    out.reserve(qsizetype(keys.size()));
    for (const Key& k : keys)
        out.append(items[k.index]);
    return out;
}

} // namespace InkCodec
