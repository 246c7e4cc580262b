// Text from outside read from its bytes: byte-order marks kept, ill-formed sequences replaced one per maximal
// subpart.
#include "QtPrint.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>

namespace {

struct Case {
    const char* name;
    QByteArray bytes;
    QString text;
};

// Builds the expected text from UTF-16 units with no decoder involved, so a mark, a nul or the two
// halves of a surrogate pair can be written down as they stand.
QString units(std::initializer_list<char16_t> list) {
    QString out;
    for (char16_t u : list)
        out.append(QChar(u));
    return out;
}

constexpr char16_t R = 0xfffd; // the replacement character
constexpr char16_t M = 0xfeff; // the byte-order mark

} // namespace

TEST(Utf8, DecodesEveryByte) {
    // The nul case passes its length, since a plain C string would end at the nul. Replacements
    // count maximal subparts: f0 9f 98 is a good start cut short and gives one, while in e0 80 af
    // the 80 cannot follow e0, so the three bytes are replaced singly. The literal split before
    // "b" keeps that letter from being read as another hex digit after \x82.
    const QList<Case> cases = {
        {"empty", "", ""},
        {"ascii with nul", QByteArray("a\0b", 3), units({'a', 0, 'b'})},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", QString::fromUtf8("é€😀")},
        {"largest scalar and a noncharacter", "\xf4\x8f\xbf\xbf\xef\xbf\xbf",
         units({0xdbff, 0xdfff, 0xffff})},
        {"a mark alone", "\xef\xbb\xbf", units({M})},
        {"a mark before text", "\xef\xbb\xbfx", units({M, 'x'})},
        {"two marks", "\xef\xbb\xbf\xef\xbb\xbf", units({M, M})},
        {"a mark inside", "a\xef\xbb\xbf", units({'a', M})},
        {"a mark then a bad byte", "\xef\xbb\xbf\xff", units({M, R})},
        {"a cut-off mark", "\xef\xbb", units({R})},
        {"three bytes cut after two",
         "a\xe2\x82"
         "b",
         units({'a', R, 'b'})},
        {"four bytes cut after three", "\xf0\x9f\x98", units({R})},
        {"four bytes cut at the end of text", "ok\xf0\x9f", units({'o', 'k', R})},
        {"lone continuations", "\x80\xbf", units({R, R})},
        {"bytes that never lead", "\xc0\xc1\xf5\xff", units({R, R, R, R})},
        {"overlong slash", "\xc0\xaf", units({R, R})},
        {"overlong three-byte", "\xe0\x80\xaf", units({R, R, R})},
        {"surrogate", "\xed\xa0\x80", units({R, R, R})},
        {"past the last scalar", "\xf4\x90\x80\x80", units({R, R, R, R})},
        {"lead followed by a lead", "\xe2\xe2\x82\xac", units({R, 0x20ac})},
        // The standard's own example of maximal subparts.
        {"standard example", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
         units({'a', R, R, R, 'b', R, 'c', R, R, 'd'})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8::decode(c.bytes), c.text) << c.name;
}

TEST(Utf8, WellFormedTextComesBackWholeWithOrWithoutAMark) {
    // A fixed seed gives the same texts on every run, so the round number in a failure is enough
    // to find its text again.
    QRandomGenerator random(29);
    for (int round = 0; round < 500; ++round) {
        QString text;
        const int length = random.bounded(1, 40);
        for (int i = 0; i < length; ++i) {
            char32_t code;
            do {
                // Even rounds stay below 0x800, in one- and two-byte sequences; odd rounds draw
                // from the whole range up to 0x10ffff. Surrogates are drawn again because UTF-8
                // has no form for them and they would not come back.
                code = char32_t(random.bounded(round % 2 ? 0x110000 : 0x800));
            } while (code >= 0xd800 && code <= 0xdfff);
            text.append(QString::fromUcs4(&code, 1));
        }
        const QByteArray bytes = text.toUtf8();
        ASSERT_EQ(Utf8::decode(bytes), text) << "round " << round;
        ASSERT_EQ(Utf8::decode("\xef\xbb\xbf" + bytes), QChar(M) + text) << "round " << round;
        // A bad byte after it adds one replacement and changes nothing before it.
        ASSERT_EQ(Utf8::decode("\xef\xbb\xbf" + bytes + "\xf0\x9f"), QChar(M) + text + QChar(R)) << round;
    }
}
