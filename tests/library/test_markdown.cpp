#include "InlineReference.h"
#include "Markdown.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A text that does not parse is reported and replaced by a default value, so the test goes on to
// its comparison. A fatal ASSERT would not compile here, since the function returns a value.
JSON parsed(const QString& text) {
    auto json = JSON::parse(text);
    EXPECT_TRUE(json.has_value()) << text.toStdString();
    return json.value_or(JSON());
}

// VELNA_TEST_DATA must be a string literal, because it is joined to the path at compile time. A
// file that does not open fails the test and gives an empty text.
QString fixture(const QString& name) {
    QFile file(QStringLiteral(VELNA_TEST_DATA "/markdown/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// A document of the given blocks, written as JSON text.
QString doc(const QString& blocks) {
    // Takes blocks already joined with commas. An empty text gives a document with no blocks, a
    // different input from having no body at all.
    return uR"({"type":"doc","content":[)"_s + blocks + u"]}"_s;
}
// The text lands between JSON quotes as it is, so a quote or backslash must come escaped: "x\\ry"
// in C++ reaches the parser as the escape \r and stands for a carriage return.
QString p(const QString& text) {
    return uR"({"type":"paragraph","content":[{"type":"text","text":")"_s + text + u"\"}]}"_s;
}
// An empty argument gives an item with no blocks, which the export leaves without a marker; an
// item holding an empty paragraph does get one.
QString item(const QString& blocks) {
    return uR"({"type":"listItem","content":[)"_s + blocks + u"]}"_s;
}

std::string show(const QString& text) {
    return text.toStdString();
}

// ---- Export

struct ExportCase {
    const char* name;
    QString title;
    QString body; // JSON text; empty for no body
    QString markdown;
};

// Blocks are joined by a blank line, then the whole is trimmed and closed with one line end. An
// empty block still counts as a part: "a", nothing and "b" give "a", four line ends and "b". A
// heading gets one sign more than its level, the single sign being the title's: level 3 gives
// four, 5 gives six, and 9 stops at six. A fraction is cut off, so 6.9 counts as 6; a missing
// level, or one given as text, counts as 1.
TEST(MarkdownExport, WritesBlocksAndInlineText) {
    const QString bold = uR"({"type":"text","marks":[{"type":"bold"}],"text":"b"})"_s;
    // In a list item the marker goes with the first block, and later blocks are indented by two
    // spaces. Underlines and marks that are not objects leave no sign. The first link mark
    // decides: without an href the text stays plain, even if a second link has one. Characters
    // with a meaning in Markdown are written without escaping. A hard break is two spaces and a
    // line end, so the trim removes one that ends the document.
    const ExportCase cases[] = {
        {"title only", u"Plan"_s, {}, u"# Plan\n"_s},
        {"nothing", {}, {}, u"\n"_s},
        {"title is written unchanged", u" *Plan* "_s, doc({}), u"#  *Plan*\n"_s},
        {"leading spaces of the first block fall to the trim", {}, doc(p(u"   x"_s)), u"x\n"_s},
        {"heading levels",
         {},
         doc(uR"({"type":"heading","attrs":{"level":3},"content":[{"type":"text","text":"c"}]},)"
             uR"({"type":"heading","attrs":{"level":5},"content":[{"type":"text","text":"e"}]},)"
             uR"({"type":"heading","attrs":{"level":6.9},"content":[{"type":"text","text":"f"}]},)"
             uR"({"type":"heading","attrs":{"level":9},"content":[{"type":"text","text":"i"}]},)"
             uR"({"type":"heading","attrs":{"level":0},"content":[{"type":"text","text":"z"}]},)"
             uR"({"type":"heading","attrs":{"level":"2"},"content":[{"type":"text","text":"s"}]},)"
             uR"({"type":"heading","content":[{"type":"text","text":"n"}]})"_s),
         u"#### c\n\n###### e\n\n###### f\n\n###### i\n\n# z\n\n## s\n\n## n\n"_s},
        {"ordered list numbered from one",
         {},
         doc(uR"({"type":"orderedList","attrs":{"start":5},"content":[)"_s + item(p(u"a"_s)) + u","_s +
             item(p(u"b"_s)) + u","_s + item(p(u"c"_s)) + u"]}"_s),
         u"1. a\n2. b\n3. c\n"_s},
        {"task list: only true checks",
         {},
         doc(uR"({"type":"taskList","content":[{"type":"taskItem","attrs":{"checked":true},"content":[)"_s +
             p(u"a"_s) + uR"(]},{"type":"taskItem","attrs":{"checked":"true"},"content":[)"_s + p(u"b"_s) +
             uR"(]},{"type":"taskItem","content":[)"_s + p(u"c"_s) + u"]}]}"_s),
         u"- [x] a\n- [ ] b\n- [ ] c\n"_s},
        {"nested list",
         {},
         doc(uR"({"type":"bulletList","content":[)"_s +
             item(p(u"a"_s) + uR"(,{"type":"bulletList","content":[)"_s + item(p(u"b"_s)) + u","_s +
                  item(p(u"c"_s)) + u"]}"_s) +
             u"]}"_s),
         u"- a\n  - b\n  - c\n"_s},
        {"item with two paragraphs",
         {},
         doc(uR"({"type":"bulletList","content":[)"_s + item(p(u"a"_s) + u","_s + p(u"b"_s)) + u"]}"_s),
         u"- a\n  b\n"_s},
        {"item whose first block writes nothing",
         {},
         doc(uR"({"type":"bulletList","content":[)"_s + item(uR"({"type":"image"},)"_s + p(u"b"_s)) + u","_s +
             item({}) + u","_s + item(p(u"c"_s)) + u"]}"_s),
         u"b\n\n- c\n"_s},
        {"empty paragraph in an item leaves the bare marker",
         {},
         doc(uR"({"type":"orderedList","content":[)"_s + item(uR"({"type":"paragraph"})"_s) + u"]}"_s),
         u"1.\n"_s},
        {"quote of two paragraphs, empty quote",
         {},
         doc(uR"({"type":"blockquote","content":[)"_s + p(u"a"_s) + u","_s + p(u"b"_s) +
             uR"(]},)"
             uR"({"type":"blockquote"})"_s),
         u"> a\n> \n> b\n\n>\n"_s},
        {"quote inside a list item and a list inside a quote",
         {},
         doc(uR"({"type":"bulletList","content":[)"_s +
             item(p(u"a"_s) + uR"(,{"type":"blockquote","content":[)"_s + p(u"q"_s) + u"]}"_s) +
             uR"(]},{"type":"blockquote","content":[{"type":"bulletList","content":[)"_s + item(p(u"x"_s)) +
             u","_s + item(p(u"y"_s)) + u"]}]}"_s),
         u"- a\n  > q\n\n> - x\n> - y\n"_s},
        {"empty list leaves an empty part",
         {},
         doc(p(u"a"_s) + uR"(,{"type":"bulletList"},)"_s + p(u"b"_s)),
         u"a\n\n\n\nb\n"_s},
        {"code block as the first block of an item",
         {},
         doc(uR"({"type":"bulletList","content":[)"_s +
             item(
                 uR"({"type":"codeBlock","attrs":{"language":"py"},"content":[{"type":"text","text":"x = 1\n"},)"
                 uR"(7,{"type":"text","text":"y = 2"}]})"_s) +
             u"]}"_s),
         u"- ```py\nx = 1\ny = 2\n  ```\n"_s},
        {"code block without language",
         {},
         doc(uR"({"type":"codeBlock","attrs":{"language":null}})"_s),
         u"```\n\n```\n"_s},
        {"divider and horizontal rule",
         {},
         doc(uR"({"type":"divider"},{"type":"horizontalRule"})"_s),
         u"---\n\n---\n"_s},
        {"hard break, mid text and last",
         {},
         doc(uR"({"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"hardBreak"}]},)"_s +
             uR"({"type":"paragraph","content":[{"type":"text","text":"b"},{"type":"hardBreak"},)"
             uR"({"type":"text","text":"c"},{"type":"hardBreak"}]})"_s),
         u"a  \n\n\nb  \nc\n"_s},
        {"empty paragraph between two",
         {},
         doc(p(u"a"_s) + uR"(,{"type":"paragraph"},)"_s + p(u"b"_s)),
         u"a\n\n\n\nb\n"_s},
        {"marks",
         {},
         doc(uR"({"type":"paragraph","content":[)"
             uR"({"type":"text","marks":[{"type":"bold"},{"type":"underline"}],"text":"a"},)"
             uR"({"type":"text","marks":[{"type":"italic"},{"type":"bold"}],"text":"b"},)"
             uR"({"type":"text","marks":[{"type":"link","attrs":{"href":"u"}},{"type":"code"}],"text":"c"},)"
             uR"({"type":"text","marks":[{"type":"strike"},"bold",{"type":7}],"text":"d"},)"
             uR"({"type":"text","marks":[{"type":"link","attrs":{"title":"t"}}],"text":"e"},)"
             uR"({"type":"text","marks":[{"type":"link"},{"type":"link","attrs":{"href":"v"}}],"text":"f"},)"
             uR"({"type":"mention","marks":[{"type":"bold"}],"text":"@g"},)"
             uR"({"type":"emoji","attrs":{"name":"smile"}},)"
             uR"({"type":"text","text":"*_`#>[h]"}]})"_s),
         u"**a*****b***[`c`](u)~~d~~ef**@g***_`#>[h]\n"_s},
        {"blocks of other types give their plain text or nothing",
         {},
         doc(p(u"a"_s) + uR"(,{"type":"image","attrs":{"src":"x.png"}},5,)"_s +
             uR"({"type":"table","content":[{"type":"tableRow","content":[)"_s +
             uR"({"type":"tableCell","content":[)"_s + p(u"c1"_s) +
             uR"(]},{"type":"tableCell","content":[)"_s + p(u"c2"_s) + uR"(]}]}]},)"_s + p(u"b"_s)),
         u"a\n\nc1\nc2\n\nb\n"_s},
        {"plain text of another block inside an item is indented on its first line only",
         {},
         doc(uR"({"type":"bulletList","content":[)"_s +
             item(p(u"a"_s) + uR"(,{"type":"details","content":[)"_s + p(u"x"_s) + u","_s + p(u"y"_s) +
                  u"]}"_s) +
             u"]}"_s),
         u"- a\n  x\ny\n"_s},
        {"heading in a quote and a bold item",
         {},
         doc(uR"({"type":"blockquote","content":[{"type":"heading","attrs":{"level":2},"content":[)"_s +
             bold +
             uR"(]}]},{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[)"_s +
             bold + u"]}]}]}"_s),
         u"> ### **b**\n\n- **b**\n"_s},
        {"body that is not an object", u"T"_s, uR"(["paragraph"])"_s, u"# T\n"_s},
    };
    for (const ExportCase& c : cases) {
        // An empty case body stands for no body and is passed as nullopt; an empty text would not
        // parse as JSON.
        const std::optional<JSON> body = c.body.isEmpty() ? std::nullopt : std::optional(parsed(c.body));
        EXPECT_EQ(show(Markdown::from(c.title, body)), show(c.markdown)) << c.name;
    }
}

// A level is a JSON number and need not be whole or finite. NaN and the infinities count as
// missing and give two signs. Others are cut toward zero, then limited: -0.5 becomes 0 and gives
// one sign, while -1 gives none and leaves the space. 9.3e18 lies beyond the largest signed 64-bit
// integer, about 9.22e18, and must still end at six.
TEST(MarkdownExport, HeadingLevelsFromOtherDevicesStayInRange) {
    const struct {
        double level;
        const char* line;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "## x"},
        {std::numeric_limits<double>::infinity(), "## x"},
        {-std::numeric_limits<double>::infinity(), "## x"},
        {1e300, "###### x"},
        {9.3e18, "###### x"},
        {-1, " x"},
        {-1e300, " x"},
        {-0.5, "# x"},
    };
    for (const auto& c : cases) {
        // Built from values, as JSON text has no way to write NaN or infinity.
        const JSON heading =
            JSONObject{{u"type"_s, "heading"},
                       {u"attrs"_s, JSONObject{{u"level"_s, c.level}}},
                       {u"content"_s, JSONArray{JSONObject{{u"type"_s, "text"}, {u"text"_s, "x"}}}}};
        // The paragraph in front keeps the heading from being the first block, where the trim
        // would take the leading space of " x".
        const JSON body =
            JSONObject{{u"type"_s, "doc"}, {u"content"_s, JSONArray{parsed(p(u"a"_s)), heading}}};
        EXPECT_EQ(show(Markdown::from({}, body)), "a\n\n" + std::string(c.line) + "\n") << c.level;
    }
}

TEST(MarkdownExport, EnglishSampleNote) {
    // Compares a whole note, title line included, with a stored Markdown file, so an intended
    // change of the output has to be made in that file too.
    EXPECT_EQ(show(Markdown::from(u"Cell biology, chapter four"_s, parsed(fixture(u"sample-en.json"_s)))),
              show(fixture(u"sample-en.md"_s)));
}

// ---- Import

struct ImportCase {
    const char* name;
    QString markdown;
    // Empty when the first line with text is no title; a title found there is left out of the
    // body.
    QString title;
    QString body; // compact JSON text
};

// What the import gives when no block is found, as after a title alone: one empty paragraph, not
// an empty list.
const QString emptyDoc = uR"({"type":"doc","content":[{"type":"paragraph"}]})"_s;

QString ul(const QString& items) {
    return uR"({"type":"bulletList","content":[)"_s + items + u"]}"_s;
}
QString ol(const QString& items) {
    return uR"({"type":"orderedList","content":[)"_s + items + u"]}"_s;
}
QString task(bool checked, const QString& text) {
    return uR"({"type":"taskItem","attrs":{"checked":)"_s + (checked ? u"true"_s : u"false"_s) +
           uR"(},"content":[)"_s + p(text) + u"]}"_s;
}
// The level is the one in the document, not the number of signs: "### c" is read as level 2.
QString h(int level, const QString& text) {
    return uR"({"type":"heading","attrs":{"level":)"_s + QString::number(level) +
           uR"(},"content":[{"type":"text","text":")"_s + text + u"\"}]}"_s;
}

// The first line with text is the title if it starts, without indent, with one sign and a space;
// indented, it is a heading. Elsewhere a heading's level is its signs less one, kept between 1 and
// 3: one sign and two both give 1, six give 3, and seven make a paragraph. One space after the
// signs is taken, so "#  two" keeps a space before its text.
TEST(MarkdownImport, ReadsTitleAndBlocks) {
    // An open paragraph takes in lines that would otherwise start a numbered list, a plus item or
    // a divider, but ends at a dash or star item, a "#", a ">" or a fence. So "#b" after "a"
    // begins a new paragraph, though without a space it is no heading, and then takes in "c". A
    // list ends at a blank line or when the kind of item changes. Quoted lines with text become a
    // paragraph each, and a fence left open still gives a code block.
    const ImportCase cases[] = {
        {"empty text", {}, {}, emptyDoc},
        {"title only", u"# Plan  \n\n"_s, u"Plan"_s, emptyDoc},
        {"blank lines before the title", u"\n \t\n# Plan\nx"_s, u"Plan"_s, doc(p(u"x"_s))},
        {"no space after the sign", u"#Plan"_s, {}, doc(p(u"#Plan"_s))},
        {"indented title line is a heading", u"  # Plan"_s, {}, doc(h(1, u"Plan"_s))},
        {"no title when the first line is text",
         u"x\n# Plan"_s,
         {},
         doc(p(u"x"_s) + u","_s + h(1, u"Plan"_s))},
        {"heading levels", u"# T\n# a\n## b\n### c\n#### d\n###### f\n####### g\n#  two"_s, u"T"_s,
         doc(h(1, u"a"_s) + u","_s + h(1, u"b"_s) + u","_s + h(2, u"c"_s) + u","_s + h(3, u"d"_s) + u","_s +
             h(3, u"f"_s) + u","_s + p(u"####### g"_s) + u","_s + h(1, u" two"_s))},
        {"bare sign", u"x\n#\n#"_s, {}, doc(p(u"x"_s) + u","_s + p(u"#"_s) + u","_s + p(u"#"_s))},
        {"empty task box is a bullet item", u"- [ ] "_s, {}, doc(ul(item(p(u"[ ]"_s))))},
        {"task lists",
         u"- [x] a\n* [X] b\n- [ ] c\n+ [x] d"_s,
         {},
         doc(uR"({"type":"taskList","content":[)"_s + task(true, u"a"_s) + u","_s + task(true, u"b"_s) +
             u","_s + task(false, u"c"_s) + u"]},"_s + ul(item(p(u"[x] d"_s))))},
        {"a numbered line ends a bullet list",
         u"- a\n1. b\n7. c\n9) d"_s,
         {},
         doc(ul(item(p(u"a"_s))) + u","_s +
             ol(item(p(u"b"_s)) + u","_s + item(p(u"c"_s)) + u","_s + item(p(u"d"_s))))},
        {"a task line ends a bullet list",
         u"- a\n- [ ] b"_s,
         {},
         doc(ul(item(p(u"a"_s))) + uR"(,{"type":"taskList","content":[)"_s + task(false, u"b"_s) + u"]}"_s)},
        {"a blank line between items makes two lists",
         u"- a\n\n- b"_s,
         {},
         doc(ul(item(p(u"a"_s))) + u","_s + ul(item(p(u"b"_s))))},
        {"indented items join one flat list",
         u"- a\n    - b\n\t+ c"_s,
         {},
         doc(ul(item(p(u"a"_s)) + u","_s + item(p(u"b"_s)) + u","_s + item(p(u"c"_s))))},
        {"digits of any script", u"١. a"_s, {}, doc(ol(item(p(u"a"_s))))},
        {"paragraph takes in numbered, plus and divider lines",
         u"text\n1. a\n+ b\n---\n***\n  more  \n- c"_s,
         {},
         doc(uR"({"type":"paragraph","content":[{"type":"text","text":"text 1. a + b --- "},)"
             uR"({"type":"text","marks":[{"type":"italic"}],"text":"*"},{"type":"text","text":" more"}]},)"_s +
             ul(item(p(u"c"_s))))},
        {"paragraph stops at heading, quote, fence and star lines",
         u"a\n#b\nc\n>d\ne\n```\nf\n```\ng\n* h"_s,
         {},
         doc(p(u"a"_s) + u","_s + p(u"#b c"_s) + uR"(,{"type":"blockquote","content":[)"_s + p(u"d"_s) +
             u"]},"_s + p(u"e"_s) +
             uR"(,{"type":"codeBlock","attrs":{"language":null},"content":[{"type":"text","text":"f"}]},)"_s +
             p(u"g"_s) + u","_s + ul(item(p(u"h"_s))))},
        {"hard break of two trailing spaces is lost", u"a  \nb"_s, {}, doc(p(u"a b"_s))},
        {"dividers",
         u"---\n ***\n- - -"_s,
         {},
         doc(uR"({"type":"divider"},{"type":"divider"},)"_s + ul(item(p(u"- -"_s))))},
        {"quotes",
         u"> a\n>\n  >b\n>> c\nd\n\n>"_s,
         {},
         doc(uR"({"type":"blockquote","content":[)"_s + p(u"a"_s) + u","_s + p(u"b"_s) + u","_s +
             p(u"> c"_s) + uR"(]},)"_s + p(u"d"_s) +
             uR"(,{"type":"blockquote","content":[{"type":"paragraph"}]})"_s)},
        {"code fences",
         u"  ```js \n  x\n\n\ty\n  ```trailing\n```\n```\n```c"_s,
         {},
         doc(uR"({"type":"codeBlock","attrs":{"language":"js"},"content":[{"type":"text","text":"  x\n\n\ty"}]},)"
             uR"({"type":"codeBlock","attrs":{"language":null}},)"
             uR"({"type":"codeBlock","attrs":{"language":"c"}})"_s)},
        {"line ends", u"# T\r\n- a\r\n\r\nx\ry"_s, u"T"_s, doc(ul(item(p(u"a"_s))) + u","_s + p(u"x\\ry"_s))},
        {"a lone carriage return ends an item's text", u"- a\r"_s, {}, doc(ul(item(p(u"a"_s))))},
        {"a line separator inside an item is no item", u"- a\u2028b"_s, {}, doc(p(u"- a\u2028b"_s))},
        {"no-break space is trimmed", u"\u00a0# T\u00a0"_s, {}, doc(h(1, u"T"_s))},
    };
    for (const ImportCase& c : cases) {
        const Codec::NoteParts result = Markdown::toDoc(c.markdown);
        EXPECT_EQ(show(result.title), show(c.title)) << c.name;
        EXPECT_EQ(show(result.body.text()), show(parsed(c.body).text())) << c.name;
    }
}

// An unpaired surrogate can stand in a QString but has no valid UTF-8 form, so the documents
// themselves are compared; as text, the character could be replaced and a difference hidden.
TEST(MarkdownImport, LoneSurrogatesDoNotHideItems) {
    const QString text = u"a"_s + QChar(0xD800) + u"b"_s;
    auto nodeOf = [](const char* type, const JSON& child) {
        return JSON(JSONObject{{u"type"_s, type}, {u"content"_s, JSONArray{child}}});
    };
    const JSON textNode = JSONObject{{u"type"_s, "text"}, {u"text"_s, text}};
    const JSON expected =
        nodeOf("doc", nodeOf("bulletList", nodeOf("listItem", nodeOf("paragraph", textNode))));
    EXPECT_TRUE(Markdown::toDoc(u"- "_s + text).body == expected);
}

struct InlineCase {
    QString text;
    QString nodes; // compact JSON text of the node list
};

// The scan goes from left to right and takes the nearest end that leaves at least one character
// inside. In "***word***" bold opens at the first two stars and closes at the first two after the
// word, giving "*word" and a star left over. In "**a*" there is no end for bold, so italic runs
// from the first star to the last and holds "*a". Text inside bold is not scanned again, so "_i_"
// stays as typed. A link's address ends at the first closing bracket, which leaves one behind
// after "f(x".
TEST(MarkdownImport, ParsesInlineSpans) {
    const InlineCase cases[] = {
        {{}, u"[]"_s},
        {u"plain"_s, uR"([{"type":"text","text":"plain"}])"_s},
        {u"a **b** ~~c~~ `d` [e](f) *g* _h_"_s,
         uR"([{"type":"text","text":"a "},{"type":"text","marks":[{"type":"bold"}],"text":"b"},)"
         uR"({"type":"text","text":" "},{"type":"text","marks":[{"type":"strike"}],"text":"c"},)"
         uR"({"type":"text","text":" "},{"type":"text","marks":[{"type":"code"}],"text":"d"},)"
         uR"({"type":"text","text":" "},)"
         uR"({"type":"text","marks":[{"type":"link","attrs":{"href":"f","title":null}}],"text":"e"},)"
         uR"({"type":"text","text":" "},{"type":"text","marks":[{"type":"italic"}],"text":"g"},)"
         uR"({"type":"text","text":" "},{"type":"text","marks":[{"type":"italic"}],"text":"h"}])"_s},
        {u"snake_case_name"_s,
         uR"([{"type":"text","text":"snake"},{"type":"text","marks":[{"type":"italic"}],"text":"case"},)"
         uR"({"type":"text","text":"name"}])"_s},
        {u"![alt](x.png)"_s,
         uR"([{"type":"text","text":"!"},)"
         uR"({"type":"text","marks":[{"type":"link","attrs":{"href":"x.png","title":null}}],"text":"alt"}])"_s},
        {u"[a](b c)"_s, uR"j([{"type":"text","text":"[a](b c)"}])j"_s},
        {u"[a](b\u00a0c)"_s, uR"j([{"type":"text","text":"[a](b\u00a0c)"}])j"_s},
        {u"[a](b\u0085c)"_s, uR"j([{"type":"text","text":"[a](b\u0085c)"}])j"_s},
        {u"[a](f(x))"_s,
         uR"([{"type":"text","marks":[{"type":"link","attrs":{"href":"f(x","title":null}}],"text":"a"},)"
         uR"j({"type":"text","text":")"}])j"_s},
        {u"[[a]](b)[](c)[d]()"_s, uR"j([{"type":"text","text":"[[a]](b)[](c)[d]()"}])j"_s},
        {u"\\*a*"_s,
         uR"([{"type":"text","text":"\\"},{"type":"text","marks":[{"type":"italic"}],"text":"a"}])"_s},
        {u"***word***"_s,
         uR"([{"type":"text","marks":[{"type":"bold"}],"text":"*word"},{"type":"text","text":"*"}])"_s},
        {u"**a*"_s, uR"([{"type":"text","marks":[{"type":"italic"}],"text":"*a"}])"_s},
        {u"**"_s, uR"([{"type":"text","text":"**"}])"_s},
        {u"``"_s, uR"([{"type":"text","text":"``"}])"_s},
        {u"**b _i_ b**"_s, uR"([{"type":"text","marks":[{"type":"bold"}],"text":"b _i_ b"}])"_s},
        {u"*a\u2028b* `c\rd` _e\u0085f_ [g\u2028h](i)"_s,
         uR"([{"type":"text","text":"*a\u2028b* `c\rd` _e\u0085f_ "},)"
         uR"({"type":"text","marks":[{"type":"link","attrs":{"href":"i","title":null}}],"text":"g\u2028h"}])"_s},
        {u"*😀*"_s, uR"([{"type":"text","marks":[{"type":"italic"}],"text":"😀"}])"_s},
    };
    for (const InlineCase& c : cases)
        EXPECT_EQ(show(JSON(Markdown::parseInline(c.text)).text()), show(parsed(c.nodes).text()))
            << show(c.text);
}

// Holds parseInline to inlineByPattern on 10,000 texts of 0 to 13 characters. The seed is fixed,
// so a text that fails comes back on the next run.
TEST(MarkdownImport, InlineScannerAgreesWithThePattern) {
    // Star and tilde are listed twice, which makes the pairs that open bold and strike more
    // frequent. The last three characters are ones that can break a span or an address.
    const QString alphabet = u"**~~`[]()_ a\u2028\r\u00a0"_s;
    QRandomGenerator random(20240611);
    for (int round = 0; round < 10000; ++round) {
        QString text;
        for (int k = random.bounded(14); k > 0; --k)
            text += alphabet[random.bounded(int(alphabet.size()))];
        ASSERT_EQ(show(JSON(Markdown::parseInline(text)).text()), show(JSON(inlineByPattern(text)).text()))
            << show(text);
    }
}

// A quadratic scan would show as a run that takes very long, since 200,000 characters squared are
// 4e10 steps.
TEST(MarkdownImport, HostileLinesStayLinear) {
    // Each of these would cost a quadratic number of steps in a backtracking search.
    const QString lines[] = {QString(200000, u'['), u"[a]("_s.repeated(50000), u"*"_s + QString(200000, u'a'),
                             u"**a\u2028"_s.repeated(50000)};
    for (const QString& line : lines) {
        const JSONArray nodes = Markdown::parseInline(line);
        // Openers that find no end stay in the result as plain text, so these lines cannot give an
        // empty list.
        ASSERT_FALSE(nodes.isEmpty());
        // The line is tried behind an item marker and again as a line of its own, so the search
        // for items has to cope with its length too. U+2028 keeps the fourth line from being an
        // item.
        const Codec::NoteParts imported = Markdown::toDoc(u"- "_s + line + u"\n"_s + line);
        EXPECT_TRUE(imported.body.isObject());
    }
}

// ---- Writing and reading back

TEST(MarkdownRoundTrip, SupportedBlocksComeBackUnchanged) {
    // Uses shapes that Markdown can carry whole: heading levels 1 to 3, one paragraph per item,
    // spans with a single mark, links whose title is null. Level 1 is written with two signs and
    // read back as two less one, so the shifts cancel. The lists that follow each other are of
    // different kinds, and the blank line between blocks keeps neighbouring paragraphs from
    // joining.
    const QString body = doc(
        h(1, u"One"_s) + u","_s + h(2, u"Two"_s) + u","_s + h(3, u"Three"_s) + u","_s + p(u"Plain text."_s) +
        uR"(,{"type":"paragraph","content":[{"type":"text","text":"a "},)"
        uR"({"type":"text","marks":[{"type":"bold"}],"text":"bold"},{"type":"text","text":", "},)"
        uR"({"type":"text","marks":[{"type":"italic"}],"text":"it"},{"type":"text","text":", "},)"
        uR"({"type":"text","marks":[{"type":"strike"}],"text":"gone"},{"type":"text","text":", "},)"
        uR"({"type":"text","marks":[{"type":"code"}],"text":"x < y"},{"type":"text","text":" and "},)"
        uR"({"type":"text","marks":[{"type":"link","attrs":{"href":"https://velna.app/a","title":null}}],"text":"a link"}]},)"_s +
        ul(item(p(u"b1"_s)) + u","_s + item(p(u"b2"_s))) + u","_s +
        ol(item(p(u"o1"_s)) + u","_s + item(p(u"o2"_s))) + uR"(,{"type":"taskList","content":[)"_s +
        task(true, u"t1"_s) + u","_s + task(false, u"t2"_s) + u"]},"_s +
        uR"({"type":"blockquote","content":[)"_s + p(u"q1"_s) + u","_s + p(u"q2"_s) + u"]},"_s +
        uR"({"type":"codeBlock","attrs":{"language":"js"},"content":[{"type":"text","text":"if (a) {\n  b();\n}"}]},)"
        uR"({"type":"codeBlock","attrs":{"language":null},"content":[{"type":"text","text":"plain"}]},)"
        uR"({"type":"divider"})"_s);
    const Codec::NoteParts back = Markdown::toDoc(Markdown::from(u"Title"_s, parsed(body)));
    EXPECT_EQ(show(back.title), "Title");
    EXPECT_EQ(show(back.body.text()), show(parsed(body).text()));
}

// Level 4 is written with five signs and level 6 with six, and both are read as 3. An indented "-
// b" joins the list above it, while an indented "b" without a marker ends the list and becomes a
// paragraph. A task item without text is written "- [ ]", and the task form needs text after the
// box. Bold with italic is written "***bi***", which is read as bold "*bi" and a star.
TEST(MarkdownRoundTrip, LossyShapesComeBackAsDocumented) {
    const struct {
        const char* name;
        QString body;
        QString back;
    } cases[] = {
        {"deep headings come back as level 3", doc(h(4, u"d"_s) + u","_s + h(6, u"f"_s)),
         doc(h(3, u"d"_s) + u","_s + h(3, u"f"_s))},
        {"horizontal rule comes back as divider", doc(uR"({"type":"horizontalRule"})"_s),
         doc(uR"({"type":"divider"})"_s)},
        {"nested lists flatten", doc(ul(item(p(u"a"_s) + u","_s + ul(item(p(u"b"_s)))))),
         doc(ul(item(p(u"a"_s)) + u","_s + item(p(u"b"_s))))},
        {"an item's second paragraph follows the list", doc(ul(item(p(u"a"_s) + u","_s + p(u"b"_s)))),
         doc(ul(item(p(u"a"_s))) + u","_s + p(u"b"_s))},
        {"an empty task item comes back as a bullet item",
         doc(uR"({"type":"taskList","content":[{"type":"taskItem","attrs":{"checked":false},"content":[{"type":"paragraph"}]}]})"_s),
         doc(ul(item(p(u"[ ]"_s))))},
        {"a list in a quote comes back as quote paragraphs",
         doc(uR"({"type":"blockquote","content":[)"_s + ul(item(p(u"a"_s))) + u"]}"_s),
         doc(uR"({"type":"blockquote","content":[)"_s + p(u"- a"_s) + u"]}"_s)},
        {"marks combined or dropped",
         doc(uR"({"type":"paragraph","content":[{"type":"text","marks":[{"type":"underline"}],"text":"u"},)"
             uR"({"type":"text","marks":[{"type":"bold"},{"type":"italic"}],"text":"bi"}]})"_s),
         doc(uR"({"type":"paragraph","content":[{"type":"text","text":"u"},)"
             uR"({"type":"text","marks":[{"type":"bold"}],"text":"*bi"},{"type":"text","text":"*"}]})"_s)},
    };
    for (const auto& c : cases) {
        const Codec::NoteParts back = Markdown::toDoc(Markdown::from({}, parsed(c.body)));
        // No title was given, so no line of the export may be taken for one; even the heading that
        // opens the first case has five signs, not one.
        EXPECT_EQ(show(back.title), "") << c.name;
        EXPECT_EQ(show(back.body.text()), show(parsed(c.back).text())) << c.name;
    }
}

} // namespace
