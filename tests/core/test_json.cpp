/*
 * Checks that JSON text is read into values, and values written back to text, exactly as fixed
 * tables say, and then that the two directions undo each other. Most tests run through JSON::parse
 * and text(), so an expectation is often the compact text of a value rather than its inner
 * structure. Tests on sharing copy parts out of a parsed value, destroy the value and use the
 * parts, on several threads too. JSONBytes output is compared byte for byte with the same value's
 * text encoded as UTF-8. ValueMaker supplies seeded random values for the round trip at the end,
 * where a null or a failed parse must not be confused.
 */
#include "JSON.h"
#include "JSONBytes.h"
#include "RandomJSONInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// What a parse gives, as the compact text of the value, or "<nothing>".
QString parsed(const QString& text) {
    // The parse result is an optional: empty means the text was rejected, while an accepted "null"
    // is a full value whose text is "null". The marker for a rejection is not JSON itself, so it
    // can't be mistaken for the text of a value.
    const auto value = JSON::parse(text);
    return value ? value->text() : QStringLiteral("<nothing>");
}

// Both members are UTF-8 bytes. The expected one is what the writer makes of the parsed value, so
// it shows the normal form and not the input: "01" is accepted and comes back as "1".
struct ParseCase {
    const char* text;
    const char* expected;
};

const ParseCase parseCases[] = {
    // the whole text and whitespace
    {"", "<nothing>"},
    {"   ", "<nothing>"},
    {" 7 ", "7"},
    {"\t\r\n7\n", "7"},
    {"\f7", "<nothing>"},
    {"\xC2\xA0\x37", "<nothing>"}, // a no-break space is not whitespace
    {"1 2", "<nothing>"},
    {"[1]x", "<nothing>"},
    // literals
    {"null", "null"},
    {"true", "true"},
    {" false ", "false"},
    {"nul", "<nothing>"},
    {"truex", "<nothing>"},
    {"True", "<nothing>"},
    // arrays and objects
    {"[]", "[]"},
    {"{}", "{}"},
    {"[ ]", "[]"},
    {"{ }", "{}"},
    {"[1,]", "<nothing>"},
    {"[,1]", "<nothing>"},
    {"[true false]", "<nothing>"},
    {"[1", "<nothing>"},
    {"[1,", "<nothing>"},
    {" [ 1 , [ 2 , { } ] ] ", "[1,[2,{}]]"},
    {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
    {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
    {"{\"type\":1,\"text\":2,\"ty\\u0070e\":3,\"text\":4}", "{\"type\":3,\"text\":4}"},
    {"{ \"a\" : [ ] , \"b\" : null }", "{\"a\":[],\"b\":null}"},
    {"{\"a\":1,}", "<nothing>"},
    {"{,}", "<nothing>"},
    {"{\"a\" 1}", "<nothing>"},
    {"{\"a\":}", "<nothing>"},
    {"{1:2}", "<nothing>"},
    {"{a:2}", "<nothing>"},
    {"{\"a\":1", "<nothing>"},
    {"{\"a\":1 \"b\":2}", "<nothing>"},
    // strings
    {"\"\\u00e9\"", "\"\xC3\xA9\""},
    {"\"\\u00E9\"", "\"\xC3\xA9\""},
    {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
    {"\"\\ud83d\"", "\"\xEF\xBF\xBD\""},
    {"\"\\ude00x\"", "\"\xEF\xBF\xBDx\""},
    {"\"\\ude00\\ud83d\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"\"a\tb\nc\"", "\"a\\tb\\nc\""},
    {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"\\\"/\\\\\\b\\f\\n\\r\\t\""},
    {"\"\\x\"", "<nothing>"},
    {"\"\\u12\"", "<nothing>"},
    {"\"\\u12G4\"", "<nothing>"},
    {"\"\\", "<nothing>"},
    {"\"abc", "<nothing>"},
    {"\"abc\\\"", "<nothing>"},
    // numbers: the strtod syntax, nothing more
    {"01", "1"},
    {"+1", "1"},
    {"1.", "1"},
    {".5", "0.5"},
    {"-.5", "-0.5"},
    {"+.5e1", "5"},
    {"1E5", "100000"},
    {"1e+2", "100"},
    {"25e-1", "2.5"},
    {"-0", "0"},
    {"0.1", "0.1"},
    {"1e", "<nothing>"},
    {"1e+", "<nothing>"},
    {"-", "<nothing>"},
    {"+", "<nothing>"},
    {".", "<nothing>"},
    {".e1", "<nothing>"},
    {"1.2.3", "<nothing>"},
    {"--1", "<nothing>"},
    {"1-2", "<nothing>"},
    {"1e2e3", "<nothing>"},
    {"0x10", "<nothing>"},
    {"Infinity", "<nothing>"},
    {"nan", "<nothing>"},
    {"[1e]", "<nothing>"},
    {"[-1,+2]", "[-1,2]"},
};

TEST(JSONParse, TableOfTexts) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // input tells which row failed.
    for (const ParseCase& c : parseCases)
        EXPECT_EQ(parsed(QString::fromUtf8(c.text)).toStdString(), c.expected) << "input: " << c.text;
    EXPECT_FALSE(JSON::parse(QChar(0xFEFF) + QString("7"))); // a byte-order mark is not whitespace
}

TEST(JSONParse, NumbersOutsideTheDoubleRange) {
    // Too large a number is accepted as an infinity and too small a one as zero, each keeping its
    // sign. For example -0.000001e-330 is -1e-336, below the smallest double of about 4.9e-324, so
    // it must read as -0.0.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e9999999999999999999", HUGE_VAL},
        {"1e-400", 0.0},
        {"-0.000001e-330", -0.0},
        {"4.9e-324", 4.9e-324},
        {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const auto& c : cases) {
        const auto value = JSON::parse(QString::fromLatin1(c.text));
        // Stops the test here on failure, because the lines below dereference both the parse
        // result and the number in it.
        ASSERT_TRUE(value && value->number()) << c.text;
        EXPECT_EQ(*value->number(), c.expected) << c.text;
        // 0.0 and -0.0 compare equal, so the line above can't tell them apart; the sign bit can.
        EXPECT_EQ(std::signbit(*value->number()), std::signbit(c.expected)) << c.text;
    }
}

TEST(JSONParse, NullIsAValueNotNothing) {
    const auto value = JSON::parse("null");
    // An optional that holds a null value must be told apart from an empty optional, which would
    // mean a rejected text.
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(value->isNull());
    EXPECT_EQ(*value, JSON());
}

TEST(JSONParse, DepthIsLimited) {
    // arrays(3) builds "[[[]]]", so the argument is exactly the number of nested containers.
    const auto arrays = [](int depth) { return QString("[").repeated(depth) + QString("]").repeated(depth); };
    // objects(2) builds {"a":{"a":1}}. The number in the middle adds no level: with maxDepth
    // objects around it the text must still be accepted.
    const auto objects = [](int depth) {
        return QString("{\"a\":").repeated(depth) + "1" + QString("}").repeated(depth);
    };
    EXPECT_TRUE(JSON::parse(arrays(JSON::maxDepth)));
    // One level past the limit is refused although the text is well formed, so the pair of checks
    // pins the limit from both sides.
    EXPECT_FALSE(JSON::parse(arrays(JSON::maxDepth + 1)));
    EXPECT_TRUE(JSON::parse(objects(JSON::maxDepth)));
    EXPECT_FALSE(JSON::parse(objects(JSON::maxDepth + 1)));
    // Depth is nesting, not a count of containers.
    EXPECT_TRUE(JSON::parse("[" + QString("[],").repeated(10'000) + "[]]"));
    // Hostile input, far past the limit and unterminated.
    EXPECT_FALSE(JSON::parse(QString("[").repeated(1'000'000)));
    // Alternates the two container kinds, opening 400,000 levels, so a limit kept separately for
    // arrays or objects inside their own code would not be enough to look right here.
    EXPECT_FALSE(JSON::parse(QString("{\"a\":[").repeated(200'000)));
}

TEST(JSONParse, ManyKeysStayUniqueByEquivalence) {
    // Past the small-object scan the parser finds repeated keys through a hash; both must agree.
    for (const int count : {4, 40, 4000}) {
        // The text holds k0 to k(count-1), then a precomposed é, k0 once more and a decomposed é.
        // That is count + 3 members but count + 1 distinct keys: with a count of 4 there are 7
        // members and 5 keys.
        QString text = "{";
        for (int i = 0; i < count; ++i)
            text += QString("\"k%1\":%1,").arg(i);
        // The two spellings of é differ in their code units but are canonically equivalent, so a
        // hash of the raw units alone would miss that they are the same key.
        text += QString::fromUtf8("\"\xC3\xA9\":1,\"k0\":\"again\",\"e\xCC\x81\":2}");
        const auto value = JSON::parse(text);
        ASSERT_TRUE(value) << count;
        const JSONObject& o = *value->objectPtr();
        EXPECT_EQ(o.count(), count + 1) << count;
        // A repeated key keeps the position of its first appearance and takes the value of its
        // last, so k0 is still at the front but now holds "again".
        EXPECT_EQ(o.pairs().first().second, JSON("again")) << count;
        // The key keeps the spelling met first, here the precomposed one, even though the value 2
        // came with the other spelling.
        EXPECT_EQ(o.pairs().last().first, QString::fromUtf8("\xC3\xA9")) << count;
        EXPECT_EQ(o.pairs().last().second, JSON(2)) << count;
    }
}

// The reader shares short texts and small containers it has met before; what it gives back must still be
// exactly what each text says, on every thread, however often the same pieces come by.
TEST(JSONParse, RepeatedPiecesReadBackExactly) {
    // The rows are near misses of each other: keys that are prefixes of one another, the same key
    // with and without an escape, strings of 24 and 25 letters with a common start, and containers
    // that differ in order or in the type of one item. Sharing that compared too little would hand
    // back a neighbour's piece.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{\"type\":\"text\"}", "{\"type\":\"text\"}"},
        {"{\"typeface\":\"te\"}", "{\"typeface\":\"te\"}"},
        {"{\"ty\":\"t\",\"\":\"\"}", "{\"ty\":\"t\",\"\":\"\"}"},
        {"{\"\\u0074ype\":\"tex\\\"t\"}", "{\"type\":\"tex\\\"t\"}"},
        {"{\"type\":\"te\xCC\x81xt\"}", "{\"type\":\"te\xCC\x81xt\"}"},
        {"[\"abcdefghijklmnopqrstuvwx\",\"abcdefghijklmnopqrstuvwxy\"]",
         "[\"abcdefghijklmnopqrstuvwx\",\"abcdefghijklmnopqrstuvwxy\"]"},
        {"[\"\\ud83d\\ude00\",\"\\ud83d\",\"ab\\ud83d\"]",
         "[\"\xF0\x9F\x98\x80\",\"\xEF\xBF\xBD\",\"ab\xEF\xBF\xBD\"]"},
        {"[[1],[2],[\"1\"],[true],[null],[[]],[{}],[-0],[0.1]]",
         "[[1],[2],[\"1\"],[true],[null],[[]],[{}],[0],[0.1]]"},
        {"[{\"a\":1,\"b\":2},{\"b\":2,\"a\":1},{\"a\":1},{\"a\":\"1\"},{\"a\":[1]},{\"a\":[{\"a\":1}]}]",
         "[{\"a\":1,\"b\":2},{\"b\":2,\"a\":1},{\"a\":1},{\"a\":\"1\"},{\"a\":[1]},{\"a\":[{\"a\":1}]}]"},
        {"{\"marks\":[{\"type\":\"bold\"}],\"a\":1,\"a\":2}", "{\"marks\":[{\"type\":\"bold\"}],\"a\":2}"},
        {"{\"marks\":[{\"type\":\"italic\"}]}", "{\"marks\":[{\"type\":\"italic\"}]}"},
    };
    // Counts mismatches instead of asserting, so the same code serves the main thread and the
    // workers, which add up their results. It only reads the captured table, so threads can run it
    // at the same time.
    const auto readAll = [&cases](int rounds) {
        int wrong = 0;
        for (int round = 0; round < rounds; ++round)
            for (const auto& c : cases) {
                const auto value = JSON::parse(QString::fromUtf8(c.text));
                // An empty result counts as wrong without being dereferenced, since the right side
                // of || is then skipped.
                wrong += !value || value->text() != QString::fromUtf8(c.expected);
            }
        return wrong;
    };
    // The repetition matters: the first round meets the pieces fresh, and later rounds can be
    // given what earlier ones left behind.
    EXPECT_EQ(readAll(40), 0);
    // QString tells a null string from an empty one, although they compare equal. An empty JSON
    // string must come back empty but not null on every repetition.
    for (int round = 0; round < 40; ++round)
        EXPECT_FALSE(JSON::parse("{\"\":\"\"}")->objectPtr()->pairs().first().second.stringPtr()->isNull());
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] { wrong += readAll(40); });
    // All threads are joined before the total is read, and before the locals they captured by
    // reference go away.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

// A parsed value's containers share one block of memory; whatever part is copied out must outlive the whole
// it came from, change without touching it, and be shared between threads safely.
TEST(JSONParse, PartsOutliveTheirWholeAndChangeAlone) {
    // Written without any spaces and with its members in order, because whole.text() is compared
    // with this very string further down.
    const QString text = QStringLiteral(
        R"({"doc":{"content":[{"type":"p","content":[{"text":"a fairly long text that is not short","n":1}]},)"
        R"({"type":"q","content":[]}],"attrs":{"k":[1,2,3]}},"tail":[[["deep"]]]})");
    JSONArray blocks;
    JSONObject attrs;
    JSON deep;
    QString longText;
    {
        // The whole dies at the end of this block. What is kept for later is assigned by value to
        // the variables declared outside; the pointer doc stays inside, as it would dangle
        // afterwards.
        const JSON whole = *JSON::parse(text);
        const JSON* doc = whole.objectPtr()->find("doc");
        blocks = *(*doc)["content"]->arrayPtr();
        attrs = *(*doc)["attrs"]->objectPtr();
        // Takes the inner [["deep"]] out of [[["deep"]]], a part with containers of its own below
        // it.
        deep = (*whole["tail"]->arrayPtr())[0];
        longText = *(*blocks[0]["content"]->arrayPtr())[0]["text"]->stringPtr();
        // A second copy is changed twice, once in its length and once in an existing item. Neither
        // change may show in blocks or in the whole, so 2 items plus one appended give 3 here
        // only.
        JSONArray changed = blocks;
        changed.append(JSON(7));
        changed[0] = JSON("replaced");
        EXPECT_EQ(changed.size(), 3);
        EXPECT_EQ(whole.text(), text); // the whole is untouched by changes to a copy
    }
    // Read after the whole is gone, and after its sibling copy was changed: both original items
    // must still be there.
    EXPECT_EQ(JSON(blocks).text(),
              QStringLiteral(R"([{"type":"p","content":[{"text":"a fairly long text that is not short","n":1}]},)"
                             R"({"type":"q","content":[]}])"));
    EXPECT_EQ(longText, QStringLiteral("a fairly long text that is not short"));
    // Replacing k keeps its place and m goes to the end, which gives {"k":"v","m":true}.
    attrs.set("k", JSON("v"));
    attrs.set("m", JSON(true));
    EXPECT_EQ(JSON(attrs).text(), QStringLiteral(R"({"k":"v","m":true})"));
    // Removes the item of type p and adds the array from the other branch, so the list now mixes
    // parts that came from different places in the destroyed value.
    blocks.removeAt(0);
    blocks.append(deep);
    EXPECT_EQ(JSON(blocks).text(), QStringLiteral(R"([{"type":"q","content":[]},[["deep"]]])"));

    // Many threads copy and drop parts of one value while its last owner lets go.
    for (int round = 0; round < 20; ++round) {
        // Held by pointer so that the test decides when the whole is released, while part keeps
        // its own hold on the "doc" branch.
        auto whole = std::make_unique<JSON>(*JSON::parse(text));
        const JSON part = *(*whole)["doc"];
        std::vector<std::thread> threads;
        std::atomic<int> wrong = 0;
        // part is captured by reference and must outlive the threads, which the joins below
        // ensure. Each thread makes and drops its own copies, so what is exercised is the sharing
        // behind them.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&part, &wrong] {
                for (int i = 0; i < 200; ++i) {
                    const JSON copy = *part["attrs"];
                    wrong += copy.text() != QStringLiteral(R"({"k":[1,2,3]})");
                    const QString text = *(*(*part["content"]->arrayPtr())[0]["content"]->arrayPtr())[0]["text"]->stringPtr();
                    // The long text has 36 units; its size is enough to notice a string that was
                    // cut or lost.
                    wrong += text.size() != 36;
                }
            });
        // Let go before the joins on purpose: the workers may still be copying, and after the
        // joins there would be no overlap left to test.
        whole.reset();
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(wrong, 0);
    }

    // Texts of one parse share blocks: the last one left may grow in place or move, and still ends in a zero.
    QString alone;
    {
        // Only the first string is kept, so when this block ends it is the last one left of the
        // two that were parsed together.
        const JSON w = *JSON::parse(QStringLiteral(R"(["twenty-six units of text!","and another text to pack"])"));
        alone = *(*w.arrayPtr())[0].stringPtr();
        EXPECT_EQ(alone.utf16()[alone.size()], 0);
    }
    alone.append(QStringLiteral("+more"));
    // Growing at the front and at the back asks for room on both sides of a text that was read
    // from the middle of a larger input.
    alone.prepend(QStringLiteral("-"));
    EXPECT_EQ(alone, QStringLiteral("-twenty-six units of text!+more"));
    alone.append(QString(5000, u'x'));
    // The kept string has 25 units, "-" and "+more" add 6, and 5000 more make 5031. The big append
    // is meant to exceed any spare room, and the zero after the end must survive the move.
    EXPECT_EQ(alone.size(), 5031);
    EXPECT_EQ(alone.utf16()[alone.size()], 0);

    // A text that fails late leaves nothing behind (the sanitizer build checks for leaks).
    EXPECT_FALSE(JSON::parse(text.chopped(1)));
    // The value before the comma is complete, so this failure comes after everything has been
    // built; the line above fails just before the last brace.
    EXPECT_FALSE(JSON::parse(text + QStringLiteral(",")));
}

// Texts are read and written in blocks of units; a surrogate pair or a lone surrogate may fall anywhere in
// them, also across two blocks.
TEST(JSONText, SurrogatesAtEveryPosition) {
    const QString pair = QString::fromUtf8("\xF0\x9F\x93\x9A");
    // These are the two halves of the pair above: U+1F4DA is 0xD83D followed by 0xDCDA. The same
    // units therefore count as one character when adjacent and as two errors when parted.
    const QChar high(0xD83D), low(0xDCDA), replacement(0xFFFD);
    for (int offset = 0; offset < 40; ++offset) {
        // The run before and the run after add up to 40 units at each offset, so the total length
        // stays fixed and just the position of the pair moves.
        const QString before = QString("a").repeated(offset), after = QString("b").repeated(40 - offset);
        const QString tail = QString("d").repeated(20);
        // Covers a high half before a letter, a low half after a letter and directly before a
        // pair, a low half directly after a pair, and a high half before the tail. A reader that
        // paired units greedily or backwards would damage the intact pair between the two low
        // halves.
        const QString raw = before + pair + after + high + "c" + low + pair + low + tail + high + tail;
        const QString repaired = before + pair + after + replacement + "c" + replacement + pair +
                                 replacement + tail + replacement + tail;
        // The lone halves stand in the text as raw units, not as escapes, and the parse repairs
        // them instead of failing.
        const auto value = JSON::parse("\"" + raw + "\"");
        ASSERT_TRUE(value) << offset;
        EXPECT_EQ(*value->stringPtr(), repaired) << offset;
        // Now the writer meets the unrepaired string and must make the same replacements on its
        // own.
        EXPECT_EQ(JSON(raw).text(), "\"" + repaired + "\"") << offset;
        // Puts a unit that needs an escape right in front of the pair, so that leaving the plain
        // copying path and returning to it must not split the pair.
        EXPECT_EQ(JSON(before + "\t" + pair + after).text(), "\"" + before + "\\t" + pair + after + "\"")
            << offset;
    }
}

// Escapes are decoded in blocks of units too, into a buffer that grows with the text.
TEST(JSONText, EscapesAtEveryPosition) {
    const QString pair = QString::fromUtf8("\xF0\x9F\x93\x9A");
    const QChar high(0xD83D), replacement(0xFFFD);
    // Long enough that each of the two runs forces far more output than the short pieces around
    // it.
    const QString longRun = QString("x").repeated(300);
    for (int offset = 0; offset < 40; ++offset) {
        const QString before = QString("a").repeated(offset), after = QString("b").repeated(40 - offset);
        // A raw high half followed by an escaped low half must join into one character. The
        // escaped high half before the run of x, and the raw one before an escaped A, have no
        // partner and become U+FFFD.
        const QString text = "\"" + before + "\\t" + pair + "\\\"" + high + "\\udcda" + after + "\\ud83d" +
                             longRun + "\\\\" + high + "\\u0041" + longRun + "\\/" + pair + "\"";
        const QString expected = before + "\t" + pair + "\"" + pair + after + replacement + longRun + "\\" +
                                 replacement + "A" + longRun + "/" + pair;
        const auto value = JSON::parse(text);
        ASSERT_TRUE(value) << offset;
        EXPECT_EQ(*value->stringPtr(), expected) << offset;
        EXPECT_FALSE(JSON::parse(text.left(text.size() - 1))) << offset; // unterminated
        // Index offset + 3 is just after the opening quote, the leading letters and the two units
        // of \t, so the unknown escape \q lands between that escape and the pair. The text is
        // copied first because insert changes the string it is called on.
        EXPECT_FALSE(JSON::parse(QString(text).insert(offset + 3, "\\q"))) << offset;
    }
}

TEST(JSONWrite, NumberText) {
    // Plain digits are used up to 1e20 and for 0.0001, while 1e21 and 0.00001 take an exponent of
    // at least two digits. Negative zero loses its sign and a number that isn't finite becomes
    // null. 9007199254740993 lies halfway between two doubles and is already rounded to ...992
    // when the literal is compiled, so that is what must be written.
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {3, "3"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {-0.5, "-0.5"},
        {-123.25, "-123.25"},
        {0.30000000000000004, "0.30000000000000004"},
        {1234567, "1234567"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {1e-7, "1e-07"},
        {2.5e-7, "2.5e-07"},
        {5e-324, "5e-324"},
        {1e20, "100000000000000000000"},
        {9223372036854775808.0, "9223372036854775808"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {9007199254740993.0, "9007199254740992"},
        {1e21, "1e+21"},
        {-1e21, "-1e+21"},
        {1.5e300, "1.5e+300"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {HUGE_VAL, "null"},
        {-HUGE_VAL, "null"},
        {std::nan(""), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSON::format(c.x), QString::fromLatin1(c.text)) << c.text;
        EXPECT_EQ(JSON(c.x).text(), QString::fromLatin1(c.text)) << c.text;
    }
}

TEST(JSONWrite, StringText) {
    const struct {
        QString s;
        const char* text;
    } cases[] = {
        {QString("a") + QChar(0x0001), "\"a\\u0001\""},
        {QString(QChar(0x001B)), "\"\\u001b\""},
        {QString(QChar(0x0000)), "\"\\u0000\""},
        {"/", "\"/\""},
        {"\b\t\n\f\r\"\\", "\"\\b\\t\\n\\f\\r\\\"\\\\\""},
        {QString(QChar(0x007F)) + QChar(0x2028) + QChar(0x2029), "\"\x7F\xE2\x80\xA8\xE2\x80\xA9\""},
        {QString::fromUtf8("\xD8\xB3\xF0\x9F\x98\x80"), "\"\xD8\xB3\xF0\x9F\x98\x80\""},
        {QString(QChar(0xD83D)), "\"\xEF\xBF\xBD\""},
        {QString("x") + QChar(0xDE00) + QChar(0xD83D), "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        // The text already in the string must survive, which shows that quote appends and doesn't
        // overwrite.
        QString out = "prefix";
        JSON::quote(c.s, out);
        EXPECT_EQ(out, "prefix" + QString::fromUtf8(c.text)) << c.text;
    }
}

namespace {
// One field of each value written straight as UTF-8, beside the same object's text encoded.
template <typename Value> void expectSameBytes(const Value& value, const char* what) {
    // The value goes through field() on one side and through a JSON object with the same single
    // key on the other. Comparing the two means no expected bytes need to be listed, but an error
    // common to both would not show here; the tables above cover the text itself.
    JSONBytes bytes;
    bytes.open();
    bytes.field("v", value);
    bytes.close();
    const QByteArray expected = JSON(JSONObject{{"v", JSON(value)}}).text().toUtf8();
    EXPECT_EQ(bytes.bytes().toByteArray(), expected) << what;
}
} // namespace

TEST(JSONBytes, TheValueTextInUtf8) {
    const double numbers[] = {0,
                              -0.0,
                              3,
                              -7,
                              0.1,
                              -0.5,
                              1500.5,
                              0.30000000000000004,
                              1.2345678901234567,
                              1710072000000.123,
                              9007199254740991,
                              9007199254740993.0,
                              123456789012345678.0,
                              9223372036854775808.0,
                              -9223372036854775808.0,
                              1e20,
                              1e21,
                              -1e21,
                              1.5e300,
                              1.7976931348623157e308,
                              0.0001,
                              0.00012,
                              1e-5,
                              -2.5e-7,
                              5e-324,
                              HUGE_VAL,
                              -HUGE_VAL,
                              std::nan("")};
    // 17 significant digits are enough to tell any two different doubles apart, so the label names
    // the exact number that failed.
    for (const double x : numbers)
        expectSameBytes(x, QString::number(x, 'g', 17).toUtf8().constData());

    const QString strings[] = {
        "",
        "plain",
        "\"\\/",
        "\b\f\n\r\t",
        QString(QChar(0)) + QChar(0x1F) + QChar(0x7F),
        QString::fromUtf8("caf\u00e9 \u00df \u0633\u0644\u0627\u0645 \u0800\uFFFD\uFFFF\uFEFF"),
        QString::fromUtf8("\xF0\x9F\x98\x80"),
        QString("a") + QChar(0xD83D),                           // a high surrogate at the end
        QString("a") + QChar(0xD83D) + "b",                     // ... and before another character
        QString(QChar(0xDE00)) + QChar(0xD83D),                 // a low one before a high one
        QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00), // a high one, then a pair
        "0123456\"89abcdef\\",                                  // escapes at the edges of eight-unit blocks
        QString("01234567") + QChar(0xD83D) + QChar(0xDE00) + "89abcdef",
        QString(300, u'x') + "\n" + QString(900, QChar(0x0633)), // past the writer's own room
    };
    // The label is in hex because some of these strings hold zero or control characters that would
    // garble or cut a printed message.
    for (const QString& s : strings)
        expectSameBytes(s, s.toUtf8().toHex().constData());

    // Nesting, empty containers, nulls and lists of texts.
    JSONBytes bytes;
    bytes.open();
    bytes.field("a", QStringList{"x", "", "\u00e9"});
    bytes.field("b", QStringList{});
    // A nested object is written as a key followed by its own open and close; with nothing between
    // them, as for "f" below, the result is {}.
    bytes.key("c");
    bytes.open();
    // An empty optional is written as null and its key is kept, which is why the expected object
    // has a null under "d".
    bytes.field("d", std::optional<QString>());
    bytes.field("e", std::optional<double>(2.5));
    bytes.close();
    bytes.key("f");
    bytes.open();
    bytes.close();
    // This is -(2^53 + 1), which a double can't hold exactly. Both sides are given the same
    // integer, so the check asks for agreement on how it is written.
    bytes.field("g", qint64(-9007199254740993));
    bytes.close();
    const JSONObject value{{"a", JSONArray{"x", "", "\u00e9"}},
                           {"b", JSONArray{}},
                           {"c", JSONObject{{"d", JSON()}, {"e", 2.5}}},
                           {"f", JSONObject{}},
                           {"g", qint64(-9007199254740993)}};
    EXPECT_EQ(bytes.bytes().toByteArray(), JSON(value).text().toUtf8());

    // The fixed seed makes the engine give the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937 random(20261218);
    for (int i = 0; i < 3000; ++i) {
        expectSameBytes(randomJSONText(random, 40), "random text");
        expectSameBytes(randomJSONNumber(random), "random number");
    }
}

TEST(JSONWrite, ObjectsKeepInsertionOrder) {
    // "b" comes before "a" so that sorting the keys would be noticed.
    const JSONObject o{{"b", 1}, {"a", JSONArray{true, JSON(), "x"}}, {"c", JSONObject{}}};
    EXPECT_EQ(JSON(o).text(), "{\"b\":1,\"a\":[true,null,\"x\"],\"c\":{}}");
}

// Only where a comma-decimal locale is installed: numbers must not follow the C library's locale.
TEST(JSONWrite, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because the storage behind the returned pointer may be overwritten by
    // the setlocale calls below.
    const std::string saved = previous ? previous : "C";
    bool found = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            // The first locale that can be set stays active for the checks; in it the C library
            // would print 0.5 as "0,5".
            found = true;
            break;
        }
    // Nothing needs restoring on this path, since a failed setlocale leaves the current locale
    // unchanged.
    if (!found) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(JSON::format(0.5), "0.5");
    EXPECT_EQ(JSON::parse("[0.5,1e-7]")->text(), "[0.5,1e-07]");
    // The locale belongs to the whole process, so it is put back for the tests that run later. The
    // checks above use EXPECT, which lets a mismatch still reach this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(JSONEquality, CasesAndPayloads) {
    const QString composed = QString::fromUtf8("caf\xC3\xA9");
    const QString decomposed = QString::fromUtf8("cafe\xCC\x81");
    EXPECT_EQ(JSON(composed), JSON(decomposed));
    EXPECT_NE(JSON("cafe"), JSON(composed));
    EXPECT_EQ(JSON(0.0), JSON(-0.0));
    // Follows the rule for doubles that NaN is unequal even to itself, so a value that holds one
    // isn't equal to its own copy.
    EXPECT_NE(JSON(std::nan("")), JSON(std::nan("")));
    // Values of different kinds are never converted to each other for a comparison: 1 is not true,
    // null is not false and "1" is not 1.
    EXPECT_NE(JSON(1), JSON(true));
    EXPECT_NE(JSON(), JSON(false));
    EXPECT_NE(JSON("1"), JSON(1));
    EXPECT_NE(JSON(JSONArray{1, 2}), JSON(JSONArray{1}));
    EXPECT_NE(JSON(JSONArray{1, 2}), JSON(JSONArray{2, 1}));
    EXPECT_NE(JSON(JSONArray{}), JSON(JSONObject{}));
}

TEST(JSONEquality, SameTextIsCanonicalEquivalence) {
    // The rows include pairs of different lengths that are the same text, such as one unit against
    // two for é, so a shortcut that compares sizes first would fail.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"\xC3\xA9", "e\xCC\x81", true},                    // é, precomposed and decomposed
        {"\xC3\xA9", "e", false},                           // U+00E9 is below U+0300 and still not "e"
        {"\xC3\x85", "\xE2\x84\xAB", true},                 // Å and the angstrom sign
        {"q\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87", true},   // combining marks in either order
        {"\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", true}, // a Hangul syllable and its jamo
        {"\xD9\x84\xD8\xA7", "\xD8\xA7\xD9\x84", false},
    };
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        // Tested in both directions, as the comparison must not depend on which argument holds the
        // composed form.
        EXPECT_EQ(sameText(a, b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(sameText(b, a), c.same) << c.b << " / " << c.a;
    }
}

TEST(JSONObject, KeySetterAndLookup) {
    // The list is applied from left to right like repeated sets: the second "a" changes the value
    // to 3 and leaves the key in front of "b".
    JSONObject o{{"a", 1}, {"b", 2}, {"a", 3}};
    EXPECT_EQ(o.keys(), QStringList({"a", "b"}));
    EXPECT_EQ(o["a"], JSON(3));

    // A null JSON value is stored like any other, whereas std::nullopt below removes the key.
    // Lookup keeps the two apart as well: a stored null is a value, a missing key is nullopt.
    o.set("c", JSON());
    EXPECT_EQ(o.keys(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(o["c"], JSON());
    o.set("a", std::nullopt);
    EXPECT_EQ(o.keys(), QStringList({"b", "c"}));
    EXPECT_EQ(o["a"], std::nullopt);
    // Removing a key that isn't there changes nothing.
    o.set("missing", std::nullopt);
    EXPECT_EQ(o.count(), 2);
    o.set("b", JSON("x"));
    EXPECT_EQ(JSON(o).text(), "{\"b\":\"x\",\"c\":null}");

    // Keys compare by canonical equivalence; the first spelling stays.
    JSONObject accents{{QString::fromUtf8("\xC3\xA9t\xC3\xA9"), 1}};
    accents.set(QString::fromUtf8("e\xCC\x81te\xCC\x81"), 2);
    EXPECT_EQ(accents.count(), 1);
    EXPECT_EQ(accents.pairs().first().first, QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    // A third spelling, decomposed at the front and composed at the end, finds the same entry.
    EXPECT_EQ(accents[QString::fromUtf8("e\xCC\x81t\xC3\xA9")], JSON(2));

    const JSON value(o);
    EXPECT_EQ(value["b"], JSON("x"));
    // Looking up a key in something that isn't an object gives nothing instead of failing.
    EXPECT_EQ(JSON(JSONArray{})["b"], std::nullopt);
    EXPECT_TRUE(value.isObject());
    EXPECT_EQ(value.string(), std::nullopt);
    EXPECT_EQ(JSON("s").string(), QString("s"));
    EXPECT_EQ(JSON(2.5).number(), 2.5);
    EXPECT_EQ(JSON(false).boolean(), false);
    // The typed getters don't convert: a number has no boolean and an object has no string.
    EXPECT_EQ(JSON(1).boolean(), std::nullopt);
}

TEST(JSONObject, OrderMattersExceptForSameContentAtTheTop) {
    const JSONObject ab{{"a", 1}, {"b", JSONObject{{"x", 1}, {"y", 2}}}};
    const JSONObject ba{{"b", JSONObject{{"x", 1}, {"y", 2}}}, {"a", 1}};
    // Differs from ba just in the order inside "b". sameContent ignores order among the top keys
    // but compares their values with the ordinary ordered equality, so this one must not match.
    const JSONObject nestedSwapped{{"b", JSONObject{{"y", 2}, {"x", 1}}}, {"a", 1}};
    EXPECT_FALSE(ab == ba);
    EXPECT_TRUE(ab.sameContent(ba));
    EXPECT_TRUE(ba.sameContent(ab));
    EXPECT_FALSE(ab.sameContent(nestedSwapped));
    EXPECT_FALSE(ab.sameContent(JSONObject{{"a", 1}}));
    // The same number of keys is not enough; "c" has no partner in ab.
    EXPECT_FALSE(ab.sameContent(JSONObject{{"a", 1}, {"c", 2}}));
    EXPECT_TRUE(ab == JSONObject(ab.pairs()));
}

// MARK: - Round trip over generated values

class ValueMaker {
public:
    // The seed fixes the engine's sequence, and every draw below advances that one engine, so
    // adding or moving a draw changes all the values made after it.
    explicit ValueMaker(unsigned seed) : random(seed) {}

    JSON value(int depth) {
        // Numbers 4 and 5 are the containers. Past depth 4 the draw is limited to 0 to 3, the
        // plain values, which ends the recursion: starting at depth 0, at most five containers are
        // nested.
        switch (pick(depth > 4 ? 4 : 6)) {
        case 0:
            return JSON(pick(2) == 1);
        case 1:
            return JSON(number());
        case 2:
            return JSON(text());
        case 3:
            return JSON();
        case 4: {
            JSONArray items;
            // The count is drawn once, before the loop, and gives 0 to 4 items, so empty arrays
            // come up too.
            for (int i = pick(5); i > 0; --i)
                items.append(value(depth + 1));
            return JSON(items);
        }
        default: {
            JSONObject o;
            // Up to five sets, but a key that repeats, which short or empty texts make likely,
            // replaces the earlier value, so the object may end up smaller.
            for (int i = pick(6); i > 0; --i)
                o.set(text(), value(depth + 1));
            return JSON(o);
        }
        }
    }

private:
    std::mt19937_64 random;
    // Gives 0 to n - 1; n must be above zero, as it is the divisor.
    int pick(int n) { return int(random() % unsigned(n)); }

    double number() {
        // Gathers edges of the number format: both zeros, values just below and at the switches to
        // an exponent (0.0001 and 1e21), the smallest and largest doubles, and integers around
        // 2^53 and 2^63.
        static const double tricky[] = {0.0,
                                        -0.0,
                                        0.1,
                                        0.0001,
                                        0.00009999999999999999,
                                        1e-7,
                                        5e-324,
                                        2.2250738585072014e-308,
                                        9007199254740991.0,
                                        9007199254740993.0,
                                        9223372036854775807.0,
                                        -9223372036854775808.0,
                                        999999999999999900000.0,
                                        1e21,
                                        1.7976931348623157e308,
                                        -1.5e-300,
                                        123456.789};
        switch (pick(4)) {
        case 0:
            return tricky[pick(int(std::size(tricky)))];
        case 1:
            // The random shift spreads the integers over all magnitudes; without it nearly all
            // would be huge. A shift of 63 leaves 0 or -1.
            return double(std::int64_t(random()) >> pick(64));
        case 2: {
            double x;
            // Random bits reach doubles of every exponent. Infinities and NaN are drawn again
            // because they are written as null and could not come back equal. The copy through
            // memcpy reads the bits as a double without breaking the aliasing rules.
            do {
                const std::uint64_t bits = random();
                std::memcpy(&x, &bits, sizeof x);
            } while (!std::isfinite(x));
            return x;
        }
        default:
            return std::uniform_real_distribution<double>(-1e6, 1e6)(random);
        }
    }

    QString text() {
        // Mixes characters that need escapes, characters that must stay plain and a combining
        // accent, which can attach to the letter before it. There is no lone surrogate here, since
        // writing would replace it and the round trip would no longer be equal.
        static const char16_t pieces[] = {u'a', u'Z',   u'"',   u'\\',  u'/',   0x00,  0x01,
                                          0x08, 0x09,   0x0A,   0x0C,   0x0D,   0x1F,  0x7F,
                                          0xE9, 0x0301, 0x0627, 0x2028, 0xFEFF, 0xFFFD};
        QString s;
        for (int i = pick(12); i > 0; --i) {
            if (pick(6) == 0) {
                // Ranges from 0x10000 to 0x10FFFE, above the surrogates, so each one becomes a
                // proper pair in the string.
                const char32_t scalar = 0x10000 + char32_t(random() % 0xFFFFF);
                s += QString::fromUcs4(&scalar, 1);
            } else {
                s += QChar(pieces[pick(int(std::size(pieces)))]);
            }
        }
        return s;
    }
};

TEST(JSONRoundTrip, WrittenTextParsesBackToAnEqualValueAndTheSameText) {
    ValueMaker maker(20240611);
    for (int i = 0; i < 3000; ++i) {
        const JSON value = maker.value(0);
        const QString text = value.text();
        const auto back = JSON::parse(text);
        ASSERT_TRUE(back) << text.toStdString();
        // Equality alone is lenient, accepting 0.0 for -0.0 and canonically equivalent strings, so
        // the next check also demands the same text unit for unit.
        EXPECT_EQ(*back, value) << text.toStdString();
        EXPECT_EQ(back->text(), text);
        // Whitespace around the whole text must not alter the result.
        EXPECT_EQ(JSON::parse("\t" + text + "\n")->text(), text);
    }
}

TEST(JSONRoundTrip, NonFiniteNumbersComeBackAsNull) {
    // The one case where writing loses information: both numbers become null, so the text read
    // back is [null,null] and the result is compared with nulls, not with the original value.
    const JSON value(JSONArray{HUGE_VAL, std::nan("")});
    EXPECT_EQ(JSON::parse(value.text()), JSON(JSONArray{JSON(), JSON()}));
}

} // namespace
