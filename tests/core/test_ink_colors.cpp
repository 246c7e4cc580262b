/*
 * Pins down the colour rules of InkCodec: the palette order, how a stored colour becomes the one
 * drawn on a light or dark page, and the parsing and luminance beneath that. A colour is either a
 * palette token or "#" with exactly six hex digits. Anything else resolves to the page's ink
 * colour and measures a luminance of 0, so bad input needs no error path.
 */
#include "InkColors.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

namespace {

// Chunks store the position and not the name, so moving an entry would recolour strokes already
// saved. New tokens can only go at the end.
TEST(InkColors, PaletteOrderIsTheChunkIndex) {
    EXPECT_EQ(InkCodec::palette(), (QStringList{"@ink", "@blue", "@red", "@green", "@orange", "@violet",
                                                "@hl-yellow", "@hl-green", "@hl-pink", "@hl-blue"}));
}

TEST(InkColors, ResolveOnLightAndDarkPages) {
    // The plain colours mark out when one is replaced by ink. "#3b3b3b", luminance 0.0437, is too
    // dark for a dark page, "#f2efe8" at 0.8644 is too light for a light one, and "#7f7f7f" at
    // 0.2122 stays on both.
    const struct {
        const char* color;
        const char* light;
        const char* dark;
    } cases[] = {
        {"@ink", "#1a1712", "#f2efe8"},
        {"@blue", "#1d4ed8", "#7aa2ff"},
        {"@red", "#c8281a", "#ff7b6b"},
        {"@green", "#15803d", "#5fd08a"},
        {"@orange", "#c2570c", "#ffa05c"},
        {"@violet", "#7c3aed", "#b794ff"},
        {"@hl-yellow", "#ffd60a", "#ffd60a"},
        {"@hl-green", "#34d399", "#34d399"},
        {"@hl-pink", "#f472b6", "#f472b6"},
        {"@hl-blue", "#60a5fa", "#60a5fa"},
        // Unknown tokens and malformed plain colours draw as ink.
        {"@gold", "#1a1712", "#f2efe8"},
        {"@Blue", "#1a1712", "#f2efe8"},
        {"", "#1a1712", "#f2efe8"},
        {"#abc", "#1a1712", "#f2efe8"},
        {"#zzzzzz", "#1a1712", "#f2efe8"},
        {"#-12345", "#1a1712", "#f2efe8"},
        {"#+12345", "#1a1712", "#f2efe8"},
        {"#0x1234", "#1a1712", "#f2efe8"},
        {"# 12345", "#1a1712", "#f2efe8"},
        {"#12345 ", "#1a1712", "#f2efe8"},
        {"#\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96", "#1a1712", "#f2efe8"},
        {"123456", "#1a1712", "#f2efe8"},
        // Plain colours stay unless they would vanish on the page; the text is returned as given.
        {"#000000", "#000000", "#f2efe8"},
        {"#FFFFFF", "#1a1712", "#FFFFFF"},
        {"#3b3b3b", "#3b3b3b", "#f2efe8"},
        {"#7f7f7f", "#7f7f7f", "#7f7f7f"},
        {"#f2efe8", "#1a1712", "#f2efe8"},
        {"#1D4ed8", "#1D4ed8", "#1D4ed8"},
    };
    for (const auto& c : cases) {
        const QString color = QString::fromUtf8(c.color);
        EXPECT_EQ(InkCodec::resolve(color, false), c.light) << c.color;
        EXPECT_EQ(InkCodec::resolve(color, true), c.dark) << c.color;
    }
}

// Channels are made linear before they are weighted, so the mid grey "#7f7f7f" gives 0.2122 and
// not 127/255, about 0.498.
TEST(InkColors, Luminance) {
    const struct {
        const char* color;
        double expected;
    } cases[] = {
        {"#ffffff", 1},
        {"#FFFFFF", 1},
        {"#000000", 0},
        {"#3b3b3b", 0.0437},
        {"#7f7f7f", 0.2122},
        {"#f2efe8", 0.8644},
        {"#ff0000", 0.2126},
        {"#00ff00", 0.7152},
        {"#0000ff", 0.0722},
        // Anything but "#" and exactly six digits measures 0.
        {"ffffff", 0},
        {"#ffffffff", 0},
        {"#fff", 0},
        {"#-fffff", 0},
        {"#0xffff", 0},
        {"@ink", 0},
        {"", 0},
    };
    // The expected values have four decimals, and 5e-5 is half of the last one.
    for (const auto& c : cases)
        EXPECT_NEAR(InkCodec::luminance(QString::fromUtf8(c.color)), c.expected, 5e-5) << c.color;
}

// hexLow24 takes any number of digits and keeps the last six, so "123456789" gives 0x456789, while
// no digits or one wrong character gives nullopt. Signs, "0x" and spaces, which general number
// parsers may accept, are refused.
TEST(InkColors, DigitByDigitParsing) {
    const struct {
        const char* text;
        std::optional<quint32> plain; // plainColor
        std::optional<quint32> low24; // hexLow24 of the text after its first character
    } cases[] = {
        {"#1a2B3c", 0x1a2b3c, 0x1a2b3c},
        {"#000000", 0, 0},
        {"#fff", std::nullopt, 0xfff},
        {"#123456789", std::nullopt, 0x456789},
        {"#ffffffffffffffffffffffff", std::nullopt, 0xffffff},
        {"#", std::nullopt, std::nullopt},
        {"#-12345", std::nullopt, std::nullopt},
        {"#+12345", std::nullopt, std::nullopt},
        {"#0x1234", std::nullopt, std::nullopt},
        {"# 12345", std::nullopt, std::nullopt},
        {"#12g456", std::nullopt, std::nullopt},
        {"#\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6", std::nullopt,
         std::nullopt}, // Arabic-Indic digits
        {"x123456", std::nullopt, 0x123456},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(InkCodec::plainColor(text), c.plain) << c.text;
        EXPECT_EQ(InkCodec::hexLow24(QStringView(text).mid(1)), c.low24) << c.text;
    }
}

} // namespace
