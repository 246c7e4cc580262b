/*
 * Drives InkCodec with chunks that the InkChunk helpers build byte by byte, from the checksum and
 * the frame through the three item kinds to the filtered, ordered list that live returns. A chunk
 * is "VK", a version byte of 1, a spare byte, a varint item count, the items, and a CRC over all
 * the bytes before it. Every decode goes through decodeExact. Its result has two parts that are
 * checked apart: damage or a wrong CRC clears ok, yet the items read before the damage are still
 * expected.
 */
#include "InkChunkWriter.h"
#include "InkCodec.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <limits>
#include <memory>

// Readable failures: kind, id, c and l.
inline void PrintTo(const InkItem& item, std::ostream* out) {
    *out << "{kind " << int(item.kind()) << " id " << item.id().toStdString() << " c " << item.c() << "}";
}

namespace {

using namespace InkChunk;

InkCodec::Result decodeExact(QByteArrayView bytes) {
    // A heap block of exactly this size, so AddressSanitizer sees any read past its end.
    std::unique_ptr<char[]> copy(new char[size_t(bytes.size()) + (bytes.isEmpty() ? 1 : 0)]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return InkCodec::decode(QByteArrayView(copy.get(), bytes.size()));
}

// The CRC field replaced by a wrong value.
QByteArray badCrc(QByteArray chunk) {
    // XOR with a nonzero value changes the byte whatever it was, so the stored CRC cannot match by
    // chance.
    chunk[chunk.size() - 1] = char(chunk[chunk.size() - 1] ^ 0x5a);
    return chunk;
}

// Points are stored as steps from the one before and positions in 1/32 units: x goes 32, then 32 -
// 16 = 16, which reads as 1.0 and 0.5, while t goes 10, then 15.
QByteArray twoPointStroke(QByteArrayView id, quint64 c) {
    Stroke s;
    s.id = id.toByteArray();
    s.c = c;
    s.points = {{32, 64, 128, -3, 4, 10}, {-16, 0, 255, 0, 0, 5}};
    return stroke(s);
}

// Only id, c and l are set, since the ordering tests look at nothing else; textItem gives the same
// keys under another kind.
InkItem penItem(const QString& id, qint64 c, qint64 l = 0) {
    InkStroke s;
    s.id = id;
    s.c = c;
    s.l = l;
    return s;
}

InkItem textItem(const QString& id, qint64 c, qint64 l = 0) {
    InkText t;
    t.id = id;
    t.c = c;
    t.l = l;
    return t;
}

// Mixes the three kinds, both id forms (counted text and 16 raw bytes) and a stroke without
// points, so that cutting it at each length lands inside many different fields.
QByteArray sampleChunk() {
    Stroke marker;
    marker.id = QByteArray(16, '\x11');
    marker.uuid = true;
    marker.c = 4;
    marker.tool = 1;
    marker.multiply = 1;
    marker.color = 0x01000006;
    marker.width = 320;
    marker.opacity = 96;
    marker.t0 = 7;
    return chunk(
        {twoPointStroke("a", 3), text("t", 1, 64, 96, 3200, 640, "Hello"), tomb("a", 9, 2), stroke(marker)});
}

// A stroke's tag, id, c, l, fixed fields and t0: what comes before its point count.
Bytes strokeHead() {
    return header(0, "s", 0, 0).raw(QByteArray(9, '\0')).varint(0);
}

// The length argument alone decides how much is read: 0 gives a CRC of 0, and "xyz" after the
// ninth byte changes nothing. The table version is then held against the plain bitwise one.
TEST(InkCrc, StandardCheckValueTableAgreesWithBitwise) {
    EXPECT_EQ(InkCodec::crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(bitwiseCrc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(InkCodec::crc32("123456789", 0), 0u);
    EXPECT_EQ(InkCodec::crc32("123456789xyz", 9), 0xCBF43926u);
    QByteArray random(4096, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failing length can be reproduced.
    QRandomGenerator generator(7);
    for (char& b : random)
        b = char(generator.generate());
    for (qsizetype n : {1, 3, 255, 4096})
        EXPECT_EQ(InkCodec::crc32(random, n), bitwiseCrc32(QByteArrayView(random).first(n))) << n;
}

TEST(InkDecode, ChunkFrameTable) {
    const QByteArray empty = chunk(0, "");
    QByteArray tail = "VK\x01\x00\x00\x00"; // one stray byte after a count of 0
    tail = Bytes{tail}.u32(bitwiseCrc32(tail)).b;
    const struct {
        const char* name;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"nine bytes, no items", empty, true},
        {"spare byte may hold anything", chunk(0, "", 0xff), true},
        {"a byte between the items and the CRC", tail, false},
        {"wrong CRC", badCrc(empty), false},
        {"eight bytes", empty.left(8), false},
        {"nothing", QByteArray(), false},
        {"wrong magic", QByteArray("VL") + empty.mid(2), false},
        {"version 2",
         Bytes{QByteArray("VK\x02\x00\x00", 5)}.u32(bitwiseCrc32(QByteArray("VK\x02\x00\x00", 5))).b, false},
        {"count cut off", Bytes{"VK\x01\x00\x80\x80\x80\x80\x80"}.b, false},
        {"count larger than the chunk", chunk(10, QByteArray(4, '\0')), false},
        {"count of ten varint bytes", chunk(0, "").left(4) + QByteArray(9, '\x80') + "\x01" + "xxxx", false},
    };
    // No row holds a complete item, so the list has to be empty for accepted and refused frames
    // alike.
    for (const auto& c : cases) {
        const InkCodec::Result r = decodeExact(c.bytes);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_TRUE(r.items.isEmpty()) << c.name;
    }
}

TEST(InkDecode, StrokeFields) {
    Stroke s;
    s.id = "pen-1";
    s.c = 5;
    s.l = 6;
    // A tool number outside the known ones reads as pen, and multiply is on only for exactly 1, so
    // 2 counts as off.
    s.tool = 7;
    s.multiply = 2;
    s.color = 0xFF00FF00;
    s.width = 48;
    s.opacity = 255;
    s.t0 = 1234567890123;
    // The y steps 32, -64, 0 sum to 32, -32, -32, which is 1, -1, -1 after dividing by 32.
    // Pressure is a byte over 255, so 51 gives 0.2. The two tilt bytes are signed and are neither
    // summed nor scaled.
    s.points = {{32, 32, 255, -128, 127, 100}, {1, -64, 0, 1, -1, 20}, {-1, 0, 51, 0, 0, 0}};
    const InkCodec::Result r = decodeExact(chunk({stroke(s)}));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.items.size(), 1);
    const InkStroke& got = *r.items[0].stroke();
    EXPECT_EQ(got.id, "pen-1");
    EXPECT_EQ(got.c, 5);
    EXPECT_EQ(got.l, 6);
    EXPECT_EQ(got.tool, InkStroke::Tool::pen);
    EXPECT_FALSE(got.multiply);
    EXPECT_EQ(got.color, "#00ff00");
    EXPECT_EQ(got.width, 1.5);
    EXPECT_EQ(got.opacity, 1.0);
    EXPECT_EQ(got.t0, 1234567890123);
    // dx 32, 1, -1 (varints 64, 2, 1) are 1.0, 1.03125, 1.0 once summed; t is summed and not scaled.
    const QList<float> pts{1.0f, 1.0f, 1.0f, -128, 127,   100,  1.03125f, -1.0f, 0.0f,
                           1,    -1,   120,  1.0f, -1.0f, 0.2f, 0,        0,     120};
    EXPECT_EQ(got.pts, pts);
    EXPECT_EQ(got.count(), 3);
}

// A top byte of 0x01 makes the low 24 bits a palette index: 0x01000003 is entry 3, "@green", and
// an index past the last entry, such as 0x0A, falls back to "@ink". With another top byte the low
// 24 bits are a plain colour, padded to six digits, so 0x00012345 gives "#012345".
TEST(InkDecode, ToolMultiplyAndColourWords) {
    const struct {
        quint8 tool, multiply;
        quint32 color;
        InkStroke::Tool expectTool;
        bool expectMultiply;
        const char* expectColor;
    } cases[] = {
        {1, 1, 0x01000003, InkStroke::Tool::highlighter, true, "@green"},
        {2, 0, 0x01000000, InkStroke::Tool::pencil, false, "@ink"},
        {0, 1, 0x01000009, InkStroke::Tool::pen, true, "@hl-blue"},
        {3, 255, 0x0100000A, InkStroke::Tool::pen, false, "@ink"},
        {0, 0, 0x01FFFFFF, InkStroke::Tool::pen, false, "@ink"},
        {0, 0, 0x00000000, InkStroke::Tool::pen, false, "#000000"},
        {0, 0, 0x02abcdef, InkStroke::Tool::pen, false, "#abcdef"},
        {0, 0, 0x00012345, InkStroke::Tool::pen, false, "#012345"},
    };
    for (const auto& c : cases) {
        Stroke s;
        s.tool = c.tool;
        s.multiply = c.multiply;
        s.color = c.color;
        const InkCodec::Result r = decodeExact(chunk({stroke(s)}));
        ASSERT_EQ(r.items.size(), 1) << c.color;
        const InkStroke& got = *r.items[0].stroke();
        EXPECT_EQ(got.tool, c.expectTool) << int(c.tool);
        EXPECT_EQ(got.multiply, c.expectMultiply) << int(c.multiply);
        EXPECT_EQ(got.color, c.expectColor) << std::hex << c.color;
        EXPECT_TRUE(got.pts.isEmpty()); // a stroke of no points is a valid item
    }
}

TEST(InkDecode, TextBoxesTombsAndIds) {
    // Box numbers are in 1/32 units too: -2, 64, 320 and 96 become -0.0625, 2, 10 and 3. The
    // second text has to be read past but does not appear in the item, and the invalid byte 0xff
    // turns into U+FFFD. The 16 raw id bytes come out as a dashed lowercase UUID.
    const InkCodec::Result r = decodeExact(
        chunk({text("box", 2, -2 /* zigzag 3 */, 64, 320, 96, "caf\xc3\xa9 \xff!", "<b>rich</b>"),
               tomb("gone", 8, 4),
               header(2, QByteArray::fromHex("00ff10ab23cd45ef6789aabbccddeeff"), 1, 0, true).b}));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.items.size(), 3);
    EXPECT_EQ(r.items[0],
              InkItem(InkText{"box", 2, 0, -0.0625, 2, 10, 3, QString::fromUtf8("café \xEF\xBF\xBD!")}));
    EXPECT_EQ(r.items[1], InkItem(InkTomb{"gone", 8, 4}));
    EXPECT_EQ(r.items[2].id(), "00ff10ab-23cd-45ef-6789-aabbccddeeff");
    EXPECT_EQ(r.items[2].kind(), InkItem::Kind::tomb);
}

TEST(InkDecode, TextsKeepEveryByte) {
    // A byte-order mark is a character like any other: an id of only a mark is not empty, and a box keeps it.
    const InkCodec::Result r =
        decodeExact(chunk({tomb("\xef\xbb\xbf", 1), text("t", 2, 0, 0, 0, 0, "\xef\xbb\xbfx"),
                           text("u", 3, 0, 0, 0, 0, "caf\xc3 \xe2\x82!")}));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.items.size(), 3);
    EXPECT_EQ(r.items[0], InkItem(InkTomb{QStringLiteral("\uFEFF"), 1, 0}));
    EXPECT_EQ(r.items[1], InkItem(InkText{"t", 2, 0, 0, 0, 0, 0, QStringLiteral("\uFEFFx")}));
    // A cut-off character is one replacement, however many of its bytes came.
    EXPECT_EQ(r.items[2], InkItem(InkText{"u", 3, 0, 0, 0, 0, 0, QStringLiteral("caf\uFFFD \uFFFD!")}));
}

TEST(InkDecode, VarintLimits) {
    // Nine bytes carry 63 bits: the largest c there is. A tenth byte is damage, not a wrapped value.
    const QByteArray nine = QByteArray(8, '\xff') + '\x7f';
    const QByteArray ten = QByteArray(9, '\xff') + '\x01';
    const QByteArray good = Bytes{}.u8(2).string("x").raw(nine).varint(0).b;
    const QByteArray bad = Bytes{}.u8(2).string("x").raw(ten).varint(0).b;
    const InkCodec::Result r = decodeExact(chunk(1, good));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.items[0].c(), std::numeric_limits<qint64>::max());
    const InkCodec::Result r2 = decodeExact(chunk(2, tomb("first", 1) + bad));
    EXPECT_FALSE(r2.ok);
    EXPECT_EQ(r2.items, (QList<InkItem>{InkTomb{"first", 1, 0}}));
}

TEST(InkDecode, DamageKeepsTheItemsBeforeIt) {
    const QByteArray a = tomb("a", 1), b = tomb("b", 2);
    // This is 2^62 - 1. Two of them sum to 2^63 - 2, which fits a qint64, and a third overflows.
    // On the negative side -top - 1 is -2^62, so two reach exactly the lowest qint64. The unsigned
    // t step can be twice as large, so two of those are already too many.
    const qint64 top = std::numeric_limits<qint64>::max() / 2; // the largest zigzag value
    const auto points = [](QList<Point> p) {
        Stroke s;
        s.points = std::move(p);
        return stroke(s);
    };
    // Each item is placed third, after two good tombs. Lengths and counts have to be checked
    // against what is left before they are used: three points need at least 18 bytes at six each,
    // and the row that claims them has only 14.
    const struct {
        const char* name;
        QByteArray item;
    } cases[] = {
        {"kind 3", header(3, "d", 0, 0).b},
        {"kind 3 with more tag bits", header(0x7f, "d", 0, 0).b},
        {"empty id", header(2, "", 0, 0).b},
        {"cut inside the id", Bytes{}.u8(2).varint(5).raw("ab").b},
        {"16-byte id cut short", Bytes{}.u8(0x82).raw("0123456789").b},
        {"text longer than 4,000,000 bytes", Bytes{}.u8(2).varint(4'000'001).b},
        {"text length near 2^63", Bytes{}.u8(2).varint(quint64(std::numeric_limits<qint64>::max())).b},
        {"second text past the end",
         header(1, "t", 0, 0).zigzag(0).zigzag(0).zigzag(0).zigzag(0).string("p").varint(100).b},
        {"points claim more bytes than are left", strokeHead().varint(3).raw(QByteArray(14, '\0')).b},
        {"x sum overflows", points({{top, 0}, {top, 0}, {top, 0}})},
        {"y sum overflows below", points({{0, -top - 1}, {0, -top - 1}, {0, -top - 1}})},
        {"t sum overflows", points({{.dt = quint64(top) * 2}, {.dt = quint64(top) * 2}})},
        {"ten-byte dx", strokeHead().varint(1).raw(QByteArray(9, '\x80')).raw(QByteArray(8, '\x01')).b},
    };
    // The CRC is computed over the damaged bytes, so ok turns false because of the item itself and
    // not the checksum.
    for (const auto& c : cases) {
        const InkCodec::Result r = decodeExact(chunk(3, a + b + c.item));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.items, (QList<InkItem>{InkTomb{"a", 1, 0}, InkTomb{"b", 2, 0}})) << c.name;
    }
    // The largest sums that still fit are read.
    const InkCodec::Result fits = decodeExact(chunk({points({{top, -top - 1}, {top, -top - 1}})}));
    ASSERT_TRUE(fits.ok);
    // Index 6 is the x of the second point, after the six floats of the first. The sum is taken as
    // an integer and converted to double before the division, and only the result is narrowed to
    // float.
    EXPECT_EQ(fits.items[0].stroke()->pts[6], float(double(2 * top) / 32));
}

TEST(InkDecode, AtMostTwoMillionPointsWhateverFollows) {
    for (const qint64 n : {2'000'000, 2'000'001}) {
        // All the bytes for n points are really there, so the larger case can fail only on the
        // point limit and not on missing data.
        const QByteArray points = QByteArray(n * 6, '\0'); // every field 0: six bytes a point
        const InkCodec::Result r = decodeExact(chunk(1, strokeHead().varint(quint64(n)).raw(points).b));
        EXPECT_EQ(r.ok, n == 2'000'000) << n;
        EXPECT_EQ(r.items.size(), n == 2'000'000 ? 1 : 0) << n;
    }
}

// A shortened chunk may yield fewer items but never a changed one, so each item that comes back
// must equal the one at the same index in the whole chunk.
TEST(InkDecode, EveryTruncationGivesAPrefixNeverOk) {
    const QByteArray full = sampleChunk();
    const InkCodec::Result whole = decodeExact(full);
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(whole.items.size(), 4);
    for (qsizetype n = 0; n < full.size(); ++n) {
        const InkCodec::Result r = decodeExact(QByteArrayView(full).first(n));
        EXPECT_FALSE(r.ok) << n;
        // Has to be an ASSERT: the loop below indexes whole.items with positions taken from
        // r.items.
        ASSERT_LE(r.items.size(), whole.items.size()) << n;
        for (qsizetype i = 0; i < r.items.size(); ++i)
            EXPECT_EQ(r.items[i], whole.items[i]) << n << " item " << i;
    }
}

TEST(InkDecode, CrcMismatchStillReadsTheItems) {
    const QByteArray full = sampleChunk();
    const InkCodec::Result r = decodeExact(badCrc(full));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.items, decodeExact(full).items);
    // The items of a chunk with a wrong CRC may run into its last four bytes.
    const QByteArray item = tomb("abcdef", 1);
    // The tomb is ten bytes: tag, length 6, "abcdef", c and l. Its last four, "ef", 1 and 0, sit
    // where the CRC belongs, so they are read both as a checksum, which fails, and as the end of
    // the item, which succeeds.
    QByteArray overlap = QByteArray("VK\x01\x00\x01", 5) + item.left(item.size() - 4);
    overlap += item.right(4);
    const InkCodec::Result r2 = decodeExact(overlap);
    EXPECT_FALSE(r2.ok);
    EXPECT_EQ(r2.items, (QList<InkItem>{InkTomb{"abcdef", 1, 0}}));
}

TEST(InkLive, DropsTombsAndOrdersByOrderThenIdCodePoints) {
    const InkItem b5 = penItem("b", 5);
    const InkItem a5 = textItem("a", 5);
    const InkItem s2 = penItem("z", 2);
    // The item with c 2 comes first, and the two with c 5 are then settled by id, "a" before "b",
    // whatever their kind.
    EXPECT_EQ(InkCodec::live({b5, InkTomb{"t", 1, 0}, a5, s2}), (QList<InkItem>{s2, a5, b5}));

    // A tomb removes only itself; equal keys keep their chunk order.
    const InkItem first = penItem("same", 1, 10), second = textItem("same", 1, 20);
    // The items differ in l, 20 before 10, and keep their given order, so l is no sort key and the
    // sort has to be stable.
    EXPECT_EQ(InkCodec::live({second, InkTomb{"same", 0, 0}, first}), (QList<InkItem>{second, first}));

    // U+FF5E is below U+1F600 although its UTF-16 unit is above the surrogates'.
    const InkItem bmp = penItem(QString(QChar(0xFF5E)), 0);
    const InkItem astral = penItem(QString::fromUcs4(U"\U0001F600"), 0);
    const InkItem prefix = penItem("\uFF5E", -1);
    // U+1F600 starts with the surrogate 0xD83D, so comparing UTF-16 units would put it before
    // U+FF5E. The item with c -1 leads because c is compared before the id.
    EXPECT_EQ(InkCodec::live({astral, bmp, prefix}), (QList<InkItem>{prefix, bmp, astral}));
    EXPECT_LT(InkCodec::compareCodePoints(u"\U0001F600", u"\U0001F601"), 0);
    EXPECT_GT(InkCodec::compareCodePoints(u"\U0001F600", u"\uE000"), 0);
    EXPECT_EQ(InkCodec::compareCodePoints(u"ab", u"ab"), 0);
    EXPECT_LT(InkCodec::compareCodePoints(u"ab", u"abc"), 0);
}

} // namespace
