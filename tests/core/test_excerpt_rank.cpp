/*
 * Checks how a text is reduced to a preview, a search text and a word count, and how ordering keys
 * are made between two neighbours. The fields from Excerpt::of() are compared with what squeeze()
 * and cut() give, so those two serve as the reference once their own cases hold. Lengths are in
 * UTF-16 units. Rank::between() takes two optional bounds, a missing one being open on that side,
 * and the last tests feed its results back in as later bounds.
 */
#include "Excerpt.h"
#include "Rank.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace {

const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units

TEST(Excerpt, SqueezeCollapsesGaps) {
    // A run of white space becomes one space, and runs at either end vanish: "  a  b\t\tc  " gives
    // "a b c". The no-break space, the ideographic space, the line separator and U+FEFF count as
    // gaps; the zero-width space U+200B and the object mark U+FFFC don't and stay in the text.
    const struct {
        QString text;
        QString squeezed;
    } cases[] = {
        {"", ""},
        {" \t\n\r ", ""},
        {"  a  b\t\tc  ", "a b c"},
        {QString("a") + QChar(0x00A0) + QChar(0x3000) + QChar(0x2028) + "b", "a b"},
        {QString(QChar(0xFEFF)) + "a" + QChar(0xFEFF) + "b", "a b"},
        {QString("a") + QChar(0x200B) + "b", QString("a") + QChar(0x200B) + "b"},
        {QString("a ") + QChar(0xFFFC) + " b", QString("a ") + QChar(0xFFFC) + " b"},
        {QString("\x0B\x0C") + QChar(0x85) + QChar(0x1680) + QChar(0x2000) + QChar(0x200A) + QChar(0x202F) +
             QChar(0x205F) + QChar(0x2029) + "x",
         "x"},
        {" " + emoji + "  " + emoji + " ", emoji + " " + emoji},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Excerpt::squeeze(c.text), c.squeezed) << c.text.toStdString();
}

TEST(Excerpt, DerivedFields) {
    // The expected fields are preview, search text and word count. The preview squeezes each line
    // by itself, drops blank lines and keeps a line feed between the others, while the search text
    // turns line breaks into spaces too.
    const struct {
        QString text;
        Excerpt::Fields fields;
    } cases[] = {
        {"", {"", "", 0}},
        {"  \n\n \t\n", {"", "", 0}},
        {"one  two\t three\n\nfour   five", {"one two three\nfour five", "one two three four five", 5}},
        {"\n  lead\n", {"lead", "lead", 1}},
        {QString("a") + QChar(0x200B) + "b",
         {QString("a") + QChar(0x200B) + "b", QString("a") + QChar(0x200B) + "b", 1}},
        {"x\r\ny", {"x\ny", "x y", 2}}, // only a line feed splits lines; the return is a gap
    };
    for (const auto& c : cases)
        EXPECT_EQ(Excerpt::of(c.text), c.fields) << c.text.toStdString();
}

TEST(Excerpt, LongTextsAreCutToTheirLimits) {
    const QString line = QString("word ").repeated(100); // 500 units
    const Excerpt::Fields fields = Excerpt::of(line + "\n" + line);
    const QString squeezed = Excerpt::squeeze(line + "\n" + line);
    // The first line alone is longer than the preview, so the cut comes before the line break and
    // the preview equals the start of the squeezed text.
    EXPECT_EQ(fields.preview, squeezed.left(Excerpt::previewMax));
    // Words are counted over the whole text, 100 in each line, not over the part that is kept.
    EXPECT_EQ(fields.wordCount, 200);

    const QString huge = QString("abcd ").repeated(5000); // squeezed: 24999 units
    const Excerpt::Fields big = Excerpt::of(huge);
    EXPECT_EQ(big.searchText, Excerpt::squeeze(huge).left(Excerpt::searchTextMax));
    EXPECT_EQ(big.wordCount, 5000);

    // A text of exactly the limit is kept whole, which catches a cut made one unit early.
    const QString exact = QString("y").repeated(Excerpt::previewMax);
    EXPECT_EQ(Excerpt::of(exact).preview, exact);
}

// The search text and word count are taken in one pass; they are what the squeezed text gives, for texts
// whose squeezed form ends just before, at or after the cut, with gaps and surrogate pairs around it.
TEST(Excerpt, SearchTextAndWordsAreTheSqueezedTexts) {
    const QString pieces[] = {"a", "bc", " ", "\t\n", QString(QChar(0x3000)), emoji, "d" + emoji, "\n\n"};
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        // Joins randomly picked pieces, so gaps can touch each other and merge across piece
        // borders.
        const auto some = [&](int count) {
            QString made;
            for (int n = 0; n < count; ++n)
                made += pieces[rng() % std::size(pieces)];
            return made;
        };
        // The run of x is 40 units short of the limit. Thirty pieces before it and forty after it
        // add varying lengths, which moves the end of the squeezed text around the cut.
        const QString text = some(30) + QString("x").repeated(Excerpt::searchTextMax - 40) + some(40);
        const QString squeezed = Excerpt::squeeze(text);
        const Excerpt::Fields fields = Excerpt::of(text);
        ASSERT_EQ(fields.searchText, Excerpt::cut(squeezed, Excerpt::searchTextMax)) << round;
        // Squeezed words are separated by exactly one space, so there is one more word than there
        // are spaces; the empty text needs its own case, or it would count as 1.
        ASSERT_EQ(fields.wordCount, squeezed.isEmpty() ? 0 : squeezed.count(u' ') + 1) << round;
    }
}

TEST(Excerpt, CutsNeverSplitASurrogatePair) {
    // Pairs at odd offsets put a high surrogate at the last unit the limit allows.
    const QString preview = "x" + emoji.repeated(100);
    // After the x, 79 pairs end at unit 159. The next pair would need units 160 and 161 with a
    // limit of 160, so it is left out whole.
    EXPECT_EQ(Excerpt::of(preview).preview, "x" + emoji.repeated(79)); // 159 units
    // Without the x the pairs start at even offsets, and 80 of them fill the 160 units exactly.
    EXPECT_EQ(Excerpt::of(emoji.repeated(100)).preview, emoji.repeated(80));

    const QString search = "x" + emoji.repeated(10'000);
    EXPECT_EQ(Excerpt::of(search).searchText.size(), Excerpt::searchTextMax - 1);
    EXPECT_FALSE(Excerpt::of(search).searchText.back().isHighSurrogate());

    // The text has three units. A limit of 2 falls between the halves of the pair, so the cut
    // steps back to 1; a lone pair under a limit of 1 leaves nothing.
    EXPECT_EQ(Excerpt::cut("x" + emoji, 2), "x");
    EXPECT_EQ(Excerpt::cut("x" + emoji, 3), "x" + emoji);
    EXPECT_EQ(Excerpt::cut(emoji, 1), "");
    EXPECT_EQ(Excerpt::cut("abc", 0), "");
    EXPECT_EQ(Excerpt::cut("abc", 2), "ab");
}

TEST(Rank, WorkedValues) {
    const std::optional<QString> none;
    // The results fit digits ordered 0-9, A-Z, a-z and valued 0 to 61, with an open end counting
    // as 0 below and 62 above. V is 31, the middle; V to the open end gives (31 + 62) / 2 = 46,
    // which is k. Neighbouring digits leave no middle, so the lower key gets a V appended: V and W
    // give VV. Equal or reversed bounds don't fail but give a key after the lower one.
    const struct {
        std::optional<QString> lower, upper;
        const char* result;
    } cases[] = {
        {none, none, "V"},
        {"V", none, "k"},
        {none, "V", "F"},
        {"V", "W", "VV"},
        {"Vz", "W", "VzV"},
        {none, "1", "0V"},
        {"y", none, "z"},
        {"z", none, "zV"},
        {"V", "k", "c"},
        {"a", "a", "aV"},
        {"b", "a", "bV"},
        {none, "00", "00V"},
        {"a", "a00", "a00V"}, // no room: the key lands after the upper bound
        {"a-", "b", "aV"},
        {"-x", "0y", "0xV"},                         // a character outside the digits counts as 0
        {QString::fromUtf8("e\xCC\x81"), none, "V"}, // one character, not the digit e
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rank::between(c.lower, c.upper).toStdString(), c.result)
            << c.lower.value_or("<none>").toStdString() << " .. " << c.upper.value_or("<none>").toStdString();
}

// Always placing first halves the digit: 31, 15, 7, 3, 1. Then there is no whole number left
// between 0 and 1, so the key grows to 0V. Placing last climbs 31, 46, 54, 58, 60, 61 and then
// grows to zV, so keys lengthen once in several placements and not each time.
TEST(Rank, RepeatedFirstAndLastPlacements) {
    std::optional<QString> first, last;
    QStringList firsts, lasts;
    for (int i = 0; i < 11; ++i) {
        first = Rank::between(std::nullopt, first);
        last = Rank::between(last, std::nullopt);
        firsts << *first;
        lasts << *last;
    }
    EXPECT_EQ(firsts, QStringList({"V", "F", "7", "3", "1", "0V", "0F", "07", "03", "01", "00V"}));
    EXPECT_EQ(lasts.mid(0, 8), QStringList({"V", "k", "s", "w", "y", "z", "zV", "zk"}));
}

TEST(Rank, KeysBetweenMadeKeysStayBetweenAndNeverEndInZero) {
    // Repeatedly insert between random neighbours: every key lands strictly inside its bounds.
    QStringList keys{Rank::between(std::nullopt, std::nullopt)};
    std::uint32_t state = 7;
    for (int i = 0; i < 2000; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on each run and
        // platform.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted away.
        // The position runs from 0 to the list's size, both ends included.
        const qsizetype at = qsizetype(state >> 8) % (keys.size() + 1);
        // Position 0 has no lower neighbour and the position after the last has no upper one, so
        // these become the open ends.
        const std::optional<QString> lower = at > 0 ? std::optional(keys[at - 1]) : std::nullopt;
        const std::optional<QString> upper = at < keys.size() ? std::optional(keys[at]) : std::nullopt;
        const QString key = Rank::between(lower, upper);
        if (lower) {
            ASSERT_LT(*lower, key);
        }
        if (upper) {
            ASSERT_LT(key, *upper);
        }
        // A key ending in 0 would leave no room before it: no key of these digits sorts strictly
        // between a and a0.
        ASSERT_NE(key.back(), QChar('0')) << key.toStdString();
        // Inserting at the chosen position keeps the list sorted, which is what makes neighbouring
        // entries valid bounds in the next round.
        keys.insert(at, key);
    }
}

} // namespace
