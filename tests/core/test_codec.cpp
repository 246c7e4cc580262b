/*
 * Tests the conversion between a note's JSON document and the flat list of text runs with
 * attributes that the editor works on, and the handling of title, body and plain text built on it.
 * Tables of small examples fix both directions; expected runs are written in a short JSON notation
 * that delta() reads and show() prints back. Property tests then convert generated documents and
 * check what must hold for them, chiefly that a second trip there and back changes nothing more.
 * The last test edits runs at random and compares a conversion that reuses earlier blocks with a
 * fresh one.
 */
#include "Codec.h"
#include "DocGen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Deltas are written in tests as a JSON array of ops: a text alone, or [text, attrs]. The attributes pa, x,
// pm and io hold JSON text in a delta; here they are written as the JSON value itself (an io of the string
// "\n" as "\n"), and compacted on reading.
bool holdsJSONText(const QString& key) {
    // delta() and show() both rely on this set. A key whose value is an object or array has to be
    // listed here, because AttrValue::fromJSON gives nothing for those, and delta() uses its
    // result without asking.
    return key == "pa" || key == "x" || key == "pm" || key == "io";
}

JSON parsed(const QString& text) {
    const auto value = JSON::parse(text);
    EXPECT_TRUE(value) << "test input is not JSON: " << text.toStdString();
    return value.value_or(JSON());
}

// Turns the notation into runs: ["b",{"k":"mono","pa":{"g":1}}] becomes the text b with k as the
// string mono and pa as the string {"g":1}. The notation must be an array of texts and pairs,
// since the pointers are followed unchecked.
NativeDoc delta(const QString& notation) {
    NativeDoc native;
    const JSON list = parsed(notation);
    for (const JSON& entry : *list.arrayPtr()) {
        if (const QString* text = entry.stringPtr()) {
            native.ops.append(DeltaOp(*text));
            continue;
        }
        const JSONArray& pair = *entry.arrayPtr();
        DeltaAttrs attrs;
        // The listed keys get the value's compact text, which is the form they have in a delta;
        // the others become a typed text, number or boolean.
        for (const auto& [key, value] : pair[1].objectPtr()->pairs())
            attrs.insert(key, holdsJSONText(key) ? AttrValue(value.text()) : *AttrValue::fromJSON(value));
        native.ops.append(DeltaOp(*pair[0].stringPtr(), attrs));
    }
    return native;
}

// For runs the notation cannot express, such as attribute text that is not valid JSON or an
// infinite number, and for those put together in code.
NativeDoc ops(const QList<DeltaOp>& list) {
    NativeDoc native;
    native.ops = list;
    return native;
}

// The same notation, for failure messages.
QString show(const NativeDoc& native) {
    JSONArray ops;
    for (const DeltaOp& op : native.ops) {
        if (op.a.isEmpty()) {
            ops.append(op.i);
            continue;
        }
        JSONObject attrs;
        for (auto it = op.a.cbegin(); it != op.a.cend(); ++it) {
            // Packed text is opened up to the value it holds; text that is no JSON is shown as the
            // raw string, so a broken attribute still appears in the message.
            const auto inner = holdsJSONText(it.key()) ? JSON::parse(*it->stringPtr()) : std::nullopt;
            attrs.set(it.key(), inner ? *inner : it->json());
        }
        ops.append(JSONArray{op.i, attrs});
    }
    QString text = JSON(ops).text();
    // The notation has no place for document attributes, so they follow the runs, and only when
    // present.
    if (native.docAttrs) text += " docAttrs " + JSON(*native.docAttrs).text();
    return text;
}

// Equality covers the runs as well as docAttrs, so a test that expects none also fails when some
// turn up.
void expectDelta(const NativeDoc& actual, const NativeDoc& expected) {
    EXPECT_TRUE(actual == expected) << "actual   " << show(actual).toStdString() << "\nexpected "
                                    << show(expected).toStdString();
}

// The expected text is parsed and written again, so its line breaks and indentation do not count.
// Comparing strings makes GoogleTest print both documents readably.
void expectDoc(const JSON& actual, const QString& expected) {
    EXPECT_EQ(actual.text().toStdString(), parsed(expected).text().toStdString());
}

// A table row. The name labels failures; input and expected are a document and delta notation, in
// the order the table's direction needs, or a document and its plain text.
struct Case {
    const char* name;
    const char* input;
    const char* expected;
};

// ---------------------------------------------------------------------------------------------------------
// Delta values

TEST(DeltaValues, AttrValueFromAndToJSON) {
    EXPECT_FALSE(AttrValue::fromJSON(JSON()));
    EXPECT_FALSE(AttrValue::fromJSON(JSON(JSONArray{})));
    EXPECT_FALSE(AttrValue::fromJSON(JSON(JSONObject{})));
    EXPECT_TRUE(AttrValue::fromJSON(JSON(2)) == AttrValue(2.0));
    // The kind of value counts too, so the number 2 does not equal true.
    EXPECT_FALSE(AttrValue::fromJSON(JSON(2)) == AttrValue(true));
    EXPECT_EQ(AttrValue(true).json(), JSON(true));
    EXPECT_EQ(AttrValue("h").string(), QString("h"));
    EXPECT_FALSE(AttrValue("h").number());
    // Texts compare by canonical equivalence.
    EXPECT_TRUE(AttrValue(QString::fromUtf8("\u00e9")) == AttrValue(QString::fromUtf8("e\u0301")));
}

TEST(DeltaValues, Equality) {
    DeltaAttrs ab, ba;
    ab.insert("b", true);
    ab.insert("k", "title");
    ba.insert("k", "title");
    ba.insert("b", true);
    EXPECT_EQ(DeltaOp("x", ab), DeltaOp("x", ba));
    EXPECT_FALSE(DeltaOp("x", ab) == DeltaOp("y", ab));

    // Document attributes keep their order, and the order counts: a before b is not equal to b
    // before a, unlike the attributes of a run above. Once second takes over first's copy, the two
    // are equal.
    NativeDoc first{{DeltaOp("\n")}, JSONObject{{"a", 1}, {"b", 2}}};
    NativeDoc second{{DeltaOp("\n")}, JSONObject{{"b", 2}, {"a", 1}}};
    EXPECT_FALSE(first == second);
    second.docAttrs = first.docAttrs;
    EXPECT_TRUE(first == second);
    second.docAttrs.reset();
    EXPECT_FALSE(first == second);

    EXPECT_EQ(ops({DeltaOp("H"), DeltaOp("i"), DeltaOp("\n")}).plain(), QString("Hi\n"));
}

TEST(DeltaValues, ConstantTables) {
    EXPECT_EQ(Codec::ink().size(), 12);
    // Level 3 sits at index 2, as heading levels count from 1.
    EXPECT_EQ(Codec::headings().at(2), "subheading");
    // Three tables work together: lists() takes a document's list type to a line kind, listOf()
    // takes the kind back to the list type, and itemOf() gives the type of its items. So taskList
    // goes to check, and check to taskItem.
    EXPECT_EQ(Codec::lists().value("taskList"), "check");
    EXPECT_EQ(Codec::listOf().value("number"), "orderedList");
    EXPECT_EQ(Codec::itemOf().value("check"), "taskItem");
    // With link first, a link is written ahead of bold or code when marks are put in order, which
    // the table of the way back relies on.
    EXPECT_EQ(Codec::markOrder().first(), "link");
    EXPECT_EQ(Codec::titlePA, QString(R"({"T":1})"));
}

// ---------------------------------------------------------------------------------------------------------
// Document to delta

const Case toDeltaCases[] = {
    {"not an object", "5", R"(["\n"])"},
    {"no content", R"({"type":"doc"})", R"(["\n"])"},
    {"empty content", R"({"type":"doc","content":[]})", R"(["\n"])"},
    {"empty paragraph", R"({"type":"doc","content":[{"type":"paragraph"}]})", R"(["\n"])"},
    {"two paragraphs",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
        {"type":"paragraph","content":[{"type":"text","text":"b"}]}]})",
     R"(["a","\n","b","\n"])"},
    {"worked example",
     R"({"type":"doc","content":[{"type":"paragraph","attrs":{"id":"p1"},"content":[
        {"type":"text","text":"Hello"},{"type":"text","text":"world","marks":[{"type":"bold"}]},{"type":"hardBreak"}]},
        {"type":"divider"}]})",
     R"([["Hello",{"pa":{"p":{"id":"p1"}}}],["world",{"pa":{"p":{"id":"p1"}},"b":true}],
        ["\u2028",{"pa":{"p":{"id":"p1"}}}],["\n",{"pa":{"p":{"id":"p1"}}}],
        ["\ufffc",{"k":"rule"}],["\n",{"k":"rule"}]])"},
    {"hard break joins the run before it",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hello"},{"type":"hardBreak"}]}]})",
     R"(["Hello\u2028","\n"])"},
    {"heading 3 with an id",
     R"({"type":"doc","content":[{"type":"heading","attrs":{"level":3,"id":"h"},"content":[{"type":"text","text":"T"}]}]})",
     R"([["T",{"k":"subheading","pa":{"p":{"id":"h"}}}],["\n",{"k":"subheading","pa":{"p":{"id":"h"}}}]])"},
    {"heading 0", R"({"type":"doc","content":[{"type":"heading","attrs":{"level":0}}]})",
     R"([["\n",{"k":"title"}]])"},
    {"heading 1", R"({"type":"doc","content":[{"type":"heading","attrs":{"level":1}}]})",
     R"([["\n",{"k":"title"}]])"},
    {"heading 2.9", R"({"type":"doc","content":[{"type":"heading","attrs":{"level":2.9}}]})",
     R"([["\n",{"k":"heading"}]])"},
    {"heading 9", R"({"type":"doc","content":[{"type":"heading","attrs":{"level":9}}]})",
     R"([["\n",{"k":"h6"}]])"},
    {"heading -1e300", R"({"type":"doc","content":[{"type":"heading","attrs":{"level":-1e300}}]})",
     R"([["\n",{"k":"title"}]])"},
    {"heading level as text", R"({"type":"doc","content":[{"type":"heading","attrs":{"level":"3"}}]})",
     R"([["\n",{"k":"title"}]])"},
    {"code block of two lines",
     R"({"type":"doc","content":[{"type":"codeBlock","attrs":{"language":"c"},"content":[{"type":"text","text":"a\nb"}]}]})",
     R"([["a",{"k":"mono","pa":{"g":1,"p":{"language":"c"}}}],["\n",{"k":"mono","pa":{"g":1,"p":{"language":"c"}}}],
        ["b",{"k":"mono","pa":{"g":1,"p":{"language":"c"}}}],["\n",{"k":"mono","pa":{"g":1,"p":{"language":"c"}}}]])"},
    {"code text ending in a line feed",
     R"({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"text","text":"a"},{"type":"text","text":"\n"}]}]})",
     R"([["a",{"k":"mono","pa":{"g":1}}],["\n",{"k":"mono","pa":{"g":1}}],["\n",{"k":"mono","pa":{"g":1}}]])"},
    {"empty code block", R"({"type":"doc","content":[{"type":"codeBlock"}]})",
     R"([["\n",{"k":"mono","pa":{"g":1}}]])"},
    {"code block with a bold run is opaque",
     R"({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"text","text":"a","marks":[{"type":"bold"}]}]}]})",
     R"([["\ufffc",{"k":"x","x":{"type":"codeBlock","content":[{"type":"text","text":"a","marks":[{"type":"bold"}]}]}}],
        ["\n",{"k":"x","x":{"type":"codeBlock","content":[{"type":"text","text":"a","marks":[{"type":"bold"}]}]}}]])"},
    {"code block with a hard break is opaque",
     R"({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"hardBreak"}]}]})",
     R"([["\ufffc",{"k":"x","x":{"type":"codeBlock","content":[{"type":"hardBreak"}]}}],
        ["\n",{"k":"x","x":{"type":"codeBlock","content":[{"type":"hardBreak"}]}}]])"},
    {"group numbers in document order",
     R"({"type":"doc","content":[{"type":"codeBlock"},{"type":"codeBlock"},{"type":"paragraph"},
        {"type":"blockquote","attrs":{"id":"q"},"content":[{"type":"paragraph"},{"type":"paragraph","attrs":{"dir":"rtl"}}]},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]})",
     R"([["\n",{"k":"mono","pa":{"g":1}}],["\n",{"k":"mono","pa":{"g":2}}],"\n",
        ["\n",{"k":"quote","pa":{"g":3,"q":{"id":"q"}}}],["\n",{"k":"quote","pa":{"g":3,"p":{"dir":"rtl"}}}],
        ["\n",{"k":"bullet","pa":{"g":4}}]])"},
    {"blockquote holding a list is opaque",
     R"({"type":"doc","content":[{"type":"blockquote","content":[{"type":"bulletList","content":[]}]}]})",
     R"([["\ufffc",{"k":"x","x":{"type":"blockquote","content":[{"type":"bulletList","content":[]}]}}],
        ["\n",{"k":"x","x":{"type":"blockquote","content":[{"type":"bulletList","content":[]}]}}]])"},
    {"empty blockquote is opaque", R"({"type":"doc","content":[{"type":"blockquote"}]})",
     R"([["\ufffc",{"k":"x","x":{"type":"blockquote"}}],["\n",{"k":"x","x":{"type":"blockquote"}}]])"},
    {"list without items takes a group number and gives no line",
     R"({"type":"doc","content":[{"type":"bulletList"},{"type":"codeBlock"}]})",
     R"([["\n",{"k":"mono","pa":{"g":2}}]])"},
    {"task items",
     R"({"type":"doc","content":[{"type":"taskList","content":[
        {"type":"taskItem","attrs":{"checked":true},"content":[{"type":"paragraph"}]},
        {"type":"taskItem","attrs":{"checked":false,"id":"t"},"content":[{"type":"paragraph"}]},
        {"type":"listItem","content":[{"type":"paragraph"}]}]}]})",
     R"([["\n",{"k":"check","c":true,"pa":{"g":1}}],["\n",{"k":"check","pa":{"g":1,"li":{"id":"t"}}}],
        ["\n",{"k":"check","pa":{"g":1}}]])"},
    {"bullet item with checked",
     R"({"type":"doc","content":[{"type":"bulletList","content":[{"type":"listItem","attrs":{"checked":true},"content":[{"type":"paragraph"}]}]}]})",
     R"([["\n",{"k":"bullet","pa":{"g":1}}]])"},
    {"list attrs on each list's first item",
     R"({"type":"doc","content":[{"type":"orderedList","attrs":{"start":3},"content":[
        {"type":"listItem","content":[{"type":"paragraph","attrs":{"id":"a"},"content":[{"type":"text","text":"a"}]},
          {"type":"bulletList","attrs":{"tight":true},"content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]},
        {"type":"listItem","content":[{"type":"paragraph"}]}]}]})",
     R"([["a",{"k":"number","pa":{"g":1,"L":{"start":3},"p":{"id":"a"}}}],
        ["\n",{"k":"number","pa":{"g":1,"L":{"start":3},"p":{"id":"a"}}}],
        ["\n",{"k":"bullet","n":1,"pa":{"g":1,"L":{"tight":true}}}],["\n",{"k":"number","pa":{"g":1}}]])"},
    {"list four levels deep is simple",
     R"({"type":"doc","content":[{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]}]}]}]}]}]})",
     R"([["\n",{"k":"bullet","pa":{"g":1}}],["\n",{"k":"bullet","n":1,"pa":{"g":1}}],
        ["\n",{"k":"bullet","n":2,"pa":{"g":1}}],["\n",{"k":"bullet","n":3,"pa":{"g":1}}]])"},
    {"list five levels deep is opaque",
     R"({"type":"doc","content":[{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]}]}]}]}]}]}]}]})",
     R"([["\ufffc",{"k":"x","x":{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]}]}]}]}]}]}]}}],
        ["\n",{"k":"x","x":{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]}]}]}]}]}]}]}}]])"},
    {"marks the editor has keys for",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a","marks":[
        {"type":"italic"},{"type":"link","attrs":{"href":"https://v.app","target":null}},
        {"type":"highlight","attrs":{"color":"red"}},{"type":"textColor","attrs":{"color":"teal"}}]}]}]})",
     R"([["a",{"i":true,"l":"https://v.app","h":"red","f":"teal"}],"\n"])"},
    {"marks that ride packed",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a","marks":[
        {"type":"link","attrs":{"href":"h","target":"_blank"}},{"type":"code"},
        {"type":"highlight","attrs":{"color":"#ff0"}},{"type":"textColor","attrs":{"color":"red","x":1}}]}]}]})",
     R"([["a",{"pm":[{"type":"link","attrs":{"href":"h","target":"_blank"}},{"type":"code"},
        {"type":"highlight","attrs":{"color":"#ff0"}},{"type":"textColor","attrs":{"color":"red","x":1}}]}],"\n"])"},
    {"a mark with attributes it cannot show, or a second link, rides packed",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a","marks":[
        {"type":"bold","attrs":{"weight":600}},{"type":"link","attrs":{"href":"1"}},{"type":"link","attrs":{"href":"2"}},
        {"type":"italic","attrs":{}}]}]}]})",
     R"([["a",{"l":"1","i":true,"pm":[{"type":"bold","attrs":{"weight":600}},{"type":"link","attrs":{"href":"2"}}]}],"\n"])"},
    {"line feed inside a bold text node",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a\nb","marks":[{"type":"bold"}]}]}]})",
     R"([["a",{"b":true}],["\u2028",{"b":true,"io":"\n"}],["b",{"b":true}],"\n"])"},
    {"unknown inline nodes",
     R"({"type":"doc","content":[{"type":"paragraph","content":[
        {"type":"mention","attrs":{"label":"Ann","id":"u1"}},{"type":"tag"},{"type":"hardBreak","attrs":{"id":"br"}}]}]})",
     R"([["Ann",{"io":{"type":"mention","attrs":{"label":"Ann","id":"u1"}}}],["tag",{"io":{"type":"tag"}}],
        ["\u2028",{"io":{"type":"hardBreak","attrs":{"id":"br"}}}],"\n"])"},
    {"neighbouring text nodes",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"text","text":"b"},
        {"type":"text","text":"c","marks":[{"type":"strike"}]}]}]})",
     R"(["ab",["c",{"s":true}],"\n"])"},
    {"unknown block and document attrs",
     R"({"type":"doc","attrs":{},"content":[{"type":"image","attrs":{"src":"a.png"}},5]})",
     R"([["\ufffc",{"k":"x","x":{"type":"image","attrs":{"src":"a.png"}}}],["\n",{"k":"x","x":{"type":"image","attrs":{"src":"a.png"}}}],
        ["\ufffc",{"k":"x","x":5}],["\n",{"k":"x","x":5}]])"},
};

// Runs of one line share that line's attributes, its line end included. In the worked example the
// paragraph's id appears as pa on Hello, on world, on the U+2028 for the hard break and on the
// line feed. A block without text of its own, such as a divider, is written as U+FFFC and a line
// end.
TEST(CodecToDelta, Cases) {
    // The number g in pa tells which lines belong to one block. Code blocks, quotes and outermost
    // lists count up from 1 in document order, and nested lists share the number of the list
    // around them. A list without items still uses one up, so the code block after it gets 2. L
    // and q, the attributes of the list or quote itself, sit on its first line alone.
    for (const Case& c : toDeltaCases) {
        // Names the row in failures raised inside the helper, which would otherwise point at the
        // same line for the whole table.
        SCOPED_TRACE(c.name);
        // What the runs cannot express travels whole. A list five levels deep, a code block with a
        // bold run or an unknown block becomes U+FFFC and a line end, both with the full node in
        // x. Marks without a key of their own go into pm, such as a link with a target or the
        // colour #ff0, while a plain link becomes l and the colour red becomes h or f.
        expectDelta(Codec::toDelta(parsed(c.input)), delta(c.expected));
    }
}

TEST(CodecToDelta, DocumentAttrs) {
    // They go into docAttrs and not onto a run; an empty object counts as none.
    EXPECT_EQ(Codec::toDelta(parsed(R"({"type":"doc","attrs":{"lang":"ar"}})")).docAttrs,
              JSONObject({{"lang", "ar"}}));
    EXPECT_FALSE(Codec::toDelta(parsed(R"({"type":"doc","attrs":{}})")).docAttrs);
}

TEST(CodecToDelta, LevelsThatAreNotFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    // JSON text has no way to write infinity or NaN, so these documents are built in code. Levels
    // are cut to whole numbers and held to 1 through 6: 5.999 gives h5, 1e300 gives h6, and NaN
    // falls to the first level, title.
    const std::pair<double, const char*> cases[] = {
        {inf, "h6"}, {-inf, "title"}, {std::nan(""), "title"}, {1e300, "h6"}, {5.999, "h5"}};
    for (const auto& [level, kind] : cases) {
        const JSON doc = JSONObject{
            {"type", "doc"},
            {"content", JSONArray{JSONObject{{"type", "heading"}, {"attrs", JSONObject{{"level", level}}}}}}};
        // An empty heading gives a single run, its line end, and the kind is read from there.
        EXPECT_EQ(Codec::toDelta(doc).ops.first().a.constFind("k")->string(), QString(kind)) << level;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Delta to document

const Case fromDeltaCases[] = {
    {"no ops", "[]", R"({"type":"doc","content":[{"type":"paragraph"}]})"},
    {"two paragraphs", R"(["a","\n","b","\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
        {"type":"paragraph","content":[{"type":"text","text":"b"}]}]})"},
    {"text and line end in one op", R"([["x\n",{"k":"quote"}]])",
     R"({"type":"doc","content":[{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}]}]})"},
    {"heading with an id",
     R"([["T",{"k":"heading","pa":{"p":{"id":"h"}}}],["\n",{"k":"heading","pa":{"p":{"id":"h"}}}]])",
     R"({"type":"doc","content":[{"type":"heading","attrs":{"level":2,"id":"h"},"content":[{"type":"text","text":"T"}]}]})"},
    {"the editor's heading1 is a body line", R"([["T\n",{"k":"heading1"}]])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"T"}]}]})"},
    {"code blocks by group",
     R"([["a\n",{"k":"mono","pa":{"g":1}}],["b\n",{"k":"mono","pa":{"g":1}}],["c\n",{"k":"mono","pa":{"g":2}}],
        ["d\n",{"k":"mono","pa":{"g":2}}]])",
     R"({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"text","text":"a\nb"}]},
        {"type":"codeBlock","content":[{"type":"text","text":"c\nd"}]}]})"},
    {"code lines without pa are one block",
     R"([["a\n",{"k":"mono"}],["b\n",{"k":"mono"}],["c\n",{"k":"mono"}],["d\n",{"k":"mono"}]])",
     R"({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"text","text":"a\nb\nc\nd"}]}]})"},
    {"a line without pa joins the block before it",
     R"([["a\n",{"k":"mono","pa":{"g":1,"p":{"language":"c"}}}],["b\n",{"k":"mono"}],["c\n",{"k":"mono","pa":{"g":2}}]])",
     R"({"type":"doc","content":[{"type":"codeBlock","attrs":{"language":"c"},"content":[{"type":"text","text":"a\nb"}]},
        {"type":"codeBlock","content":[{"type":"text","text":"c"}]}]})"},
    {"code keeps no formatting; a line separator is a line feed",
     R"([["a",{"k":"mono","b":true}],["\u2028b\ufffc",{"k":"mono"}],["\n",{"k":"mono"}]])",
     R"({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"text","text":"a\nb"}]}]})"},
    {"opaque line",
     R"([["\ufffc",{"k":"x","x":{"type":"table","content":[{"type":"tableRow"}]}}],["\n",{"k":"x","x":{"type":"table","content":[{"type":"tableRow"}]}}]])",
     R"({"type":"doc","content":[{"type":"table","content":[{"type":"tableRow"}]}]})"},
    {"opaque line without a typed object", R"([["\ufffc\n",{"k":"x","x":{"content":[]}}]])",
     R"({"type":"doc","content":[{"type":"paragraph"}]})"},
    {"nested bullets",
     R"([["a\n",{"k":"bullet"}],["b\n",{"k":"bullet","n":1}],["c\n",{"k":"bullet","n":1}],["d\n",{"k":"bullet"}]])",
     R"({"type":"doc","content":[{"type":"bulletList","content":[
        {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
          {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]},
            {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"c"}]}]}]}]},
        {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"d"}]}]}]}]})"},
    {"a line goes at most one level deeper",
     R"([["\n",{"k":"bullet"}],["\n",{"k":"bullet","n":3}],["\n",{"k":"bullet","n":3}]])",
     R"({"type":"doc","content":[{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
          {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]}]}]}]})"},
    {"a change of kind starts another list", R"([["\n",{"k":"bullet"}],["\n",{"k":"number"}]])",
     R"({"type":"doc","content":[{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]},
        {"type":"orderedList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]})"},
    {"a deeper list of another kind nests", R"([["\n",{"k":"bullet"}],["\n",{"k":"number","n":1}]])",
     R"({"type":"doc","content":[{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"orderedList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]}]})"},
    {"depths that are negative, fractional, huge or not numbers",
     R"([["\n",{"k":"bullet","n":-4}],["\n",{"k":"bullet","n":1.9}],["\n",{"k":"bullet","n":1e300}],["\n",{"k":"bullet","n":"2"}]])",
     R"({"type":"doc","content":[{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
        {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"},
          {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]}]},
        {"type":"listItem","content":[{"type":"paragraph"}]}]}]})"},
    {"task items",
     R"([["\n",{"k":"check","pa":{"li":{"id":"t","checked":true}}}],["\n",{"k":"check","c":true}]])",
     R"({"type":"doc","content":[{"type":"taskList","content":[{"type":"taskItem","attrs":{"id":"t","checked":false},
        "content":[{"type":"paragraph"}]},{"type":"taskItem","attrs":{"checked":true},"content":[{"type":"paragraph"}]}]}]})"},
    {"list and item attrs",
     R"([["\n",{"k":"number","pa":{"g":1,"L":{"start":3},"li":{"id":"i"},"p":{"id":"p"}}}],["\n",{"k":"number","pa":{"g":1,"L":{"start":9}}}]])",
     R"({"type":"doc","content":[{"type":"orderedList","attrs":{"start":3},"content":[
        {"type":"listItem","attrs":{"id":"i"},"content":[{"type":"paragraph","attrs":{"id":"p"}}]},
        {"type":"listItem","content":[{"type":"paragraph"}]}]}]})"},
    {"repeated ids",
     R"([["\n",{"pa":{"p":{"id":"a"}}}],["\n",{"pa":{"p":{"id":"a"}}}],["\n",{"pa":{"p":{"id":"a","dir":"rtl"}}}]])",
     R"({"type":"doc","content":[{"type":"paragraph","attrs":{"id":"a"}},{"type":"paragraph"},
        {"type":"paragraph","attrs":{"dir":"rtl"}}]})"},
    {"empty link target", R"([["a",{"l":""}],"\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]})"},
    {"built and packed marks in mark order",
     R"([["a",{"b":true,"l":"u","pm":[{"type":"code"},{"type":"link","attrs":{"href":"v"}},5,{"type":"zz"},{"type":"comment"}]}],"\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a","marks":[
        {"type":"link","attrs":{"href":"u","title":null}},{"type":"link","attrs":{"href":"v"}},{"type":"bold"},
        {"type":"code"},{"type":"comment"},{"type":"zz"}]}]}]})"},
    {"colours outside the ink names are dropped", R"([["a",{"h":"#fff","f":"red"}],"\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a","marks":[
        {"type":"textColor","attrs":{"color":"red"}}]}]}]})"},
    {"atom copies",
     R"([["Ann",{"io":{"type":"mention","attrs":{"label":"Ann"}}}],["AnnAnn",{"io":{"type":"mention","attrs":{"label":"Ann"}}}],
        "x",["Annx",{"io":{"type":"mention","attrs":{"label":"Ann"}}}],"\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"mention","attrs":{"label":"Ann"}},
        {"type":"mention","attrs":{"label":"Ann"}},{"type":"mention","attrs":{"label":"Ann"}},{"type":"text","text":"x"},
        {"type":"mention","attrs":{"label":"Ann"}}]}]})"},
    {"an atom run with no text", R"([["",{"io":{"type":"mention"}}],"\n"])",
     R"({"type":"doc","content":[{"type":"paragraph"}]})"},
    {"identical atoms with an empty label come back once",
     R"([["y",{"io":{"type":""}}],["y",{"io":{"type":""}}],"\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":""}]}]})"},
    {"identical hard breaks with attrs each come back",
     R"([["\u2028",{"io":{"type":"hardBreak","attrs":{"id":"b"}}}],["\u2028",{"io":{"type":"hardBreak","attrs":{"id":"b"}}}],"\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"hardBreak","attrs":{"id":"b"}},{"type":"hardBreak"}]}]})"},
    {"line feeds inside a text node", R"(["a",["\u2028",{"io":"\n"}],["\u2028",{"io":"\n"}],"b","\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a\n\nb"}]}]})"},
    {"line feeds keep the marks of their own run",
     R"([["a",{"b":true}],["\u2028",{"b":true,"io":"\n"}],["\u2028",{"i":true,"io":"\n"}],["b",{"i":true}],"\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a\n","marks":[{"type":"bold"}]},
        {"type":"text","text":"\nb","marks":[{"type":"italic"}]}]}]})"},
    {"plain line separators and object characters", R"(["a\u2028\ufffcb\u2028","\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"hardBreak"},
        {"type":"text","text":"b"},{"type":"hardBreak"}]}]})"},
    {"unreadable io is plain text", R"([["a",{"io":[1]}],["b",{"io":5}],"\n"])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"ab"}]}]})"},
    {"last line without a line end", R"(["a\n",["b",{"k":"subheading","pa":{"p":{"id":"h"}}}]])",
     R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
        {"type":"heading","attrs":{"level":3},"content":[{"type":"text","text":"b"}]}]})"},
    {"divider", R"([["\ufffc\n",{"k":"rule","pa":{"p":{"id":"r"}}}]])",
     R"({"type":"doc","content":[{"type":"divider","attrs":{"id":"r"}}]})"},
};

// List depth is limited by the line before. Depths 0, 3, 3 come back as 0, 1, 2, because a line
// may go one level deeper at most. A fraction is cut off, and a negative or non-numeric depth
// counts as 0: -4, 1.9, 1e300 and the text "2" become 0, 1, 2, 0.
TEST(CodecFromDelta, Cases) {
    // Neighbouring code lines join into one block until g changes, and a line without pa joins the
    // block before it. With g of 1, none and 2 on three code lines, the first two form one block
    // and the third starts another.
    for (const Case& c : fromDeltaCases) {
        // An id stays with the first block that carries it and later copies lose theirs, while
        // other attributes stay: the third paragraph with id a keeps its dir. A copied run brings
        // its pa along, so such repeats are ordinary input.
        SCOPED_TRACE(c.name);
        // An atom is recovered by counting its label in the run: AnnAnn gives two mentions, and
        // Annx gives one and drops the x. With an empty label there is nothing to count, so
        // neighbouring runs give one node together. For tasks the c attribute decides: a checked
        // value of true in li gives way to false where c is absent.
        expectDoc(Codec::fromDelta(delta(c.input)), c.expected);
    }
}

TEST(CodecFromDelta, UnreadableAttributes) {
    // Attribute text that is not JSON, or JSON of the wrong shape, is passed over. The opaque line
    // with a broken x gives no block, and the a after it survives as plain text although its pa,
    // pm and io cannot be used.
    NativeDoc native =
        ops({DeltaOp("\ufffc\n", {{"k", "x"}, {"x", "{not json"}}),
             DeltaOp("a", {{"pa", "[1]"}, {"pm", "{}"}, {"io", "{"}}), DeltaOp("\n", {{"pa", "[1]"}})});
    expectDoc(Codec::fromDelta(native),
              R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]})");
    // A numeric kind is no kind, so this line is a plain paragraph, and the infinite depth has no
    // effect on it.
    native.ops.append(DeltaOp("\n", {{"k", 5}, {"n", std::numeric_limits<double>::infinity()}}));
    native.docAttrs = JSONObject{{"id", "a"}, {"lang", "ar"}};
    // The document's own id counts first; the paragraph after it keeps nothing of a repeated id.
    native.ops.append(DeltaOp("\n", {{"pa", R"({"p":{"id":"a"}})"}}));
    // Document attributes are written after the content. The last paragraph has no attrs key left,
    // since the id was the one thing in them.
    expectDoc(Codec::fromDelta(native),
              R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
        {"type":"paragraph"},{"type":"paragraph"}],"attrs":{"id":"a","lang":"ar"}})");
}

TEST(CodecFromDelta, HowOpsAreSplitDoesNotMatter) {
    // An op may hold a text with its line end, or several lines, as well as a part of one; where
    // the cuts fall must not show in the document. The first pair cuts x from its line end, the
    // second cuts two bold lines into four ops.
    const char* lines[][2] = {
        {R"([["x\n",{"k":"bullet","n":1}]])", R"([["x",{"k":"bullet","n":1}],["\n",{"k":"bullet","n":1}]])"},
        {R"([["a\nb\n",{"b":true}]])",
         R"([["a",{"b":true}],["\n",{"b":true}],["b",{"b":true}],["\n",{"b":true}]])"},
    };
    for (const auto& [joined, split] : lines)
        EXPECT_EQ(Codec::fromDelta(delta(joined)).text(), Codec::fromDelta(delta(split)).text()) << joined;
}

TEST(CodecInk, EveryInkNameRidesAsAColourAndOthersArePacked) {
    // Written out by hand instead of taken from Codec::ink(), so a name lost or altered there
    // makes the test fail.
    const QStringList names{"gray", "red",    "orange", "yellow", "lime", "green",
                            "teal", "indigo", "blue",   "purple", "pink", "brown"};
    // The mark and colour are placed in the JSON text unescaped, so they must be plain words.
    const auto paragraph = [](const QString& mark, const QString& color) {
        return R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a","marks":[)"
               R"({"type":")" +
               mark + R"(","attrs":{"color":")" + color + R"("}}]}]}]})";
    };
    for (const QString& name : names) {
        for (const auto& [mark, key] : {std::pair{"highlight", "h"}, std::pair{"textColor", "f"}}) {
            const QString body = paragraph(mark, name);
            expectDelta(Codec::toDelta(parsed(body)),
                        delta(QString(R"([["a",{"%1":"%2"}],"\n"])").arg(key, name)));
            // The body is already in canonical form, so the way back must return it unchanged.
            expectDoc(Codec::fromDelta(Codec::toDelta(parsed(body))), body);
        }
    }
    // Names must match exactly: Red differs by its capital and grey by its spelling, and the empty
    // text is no colour either.
    for (const QString other : {"white", "Red", "grey", "black", ""}) {
        const QString body = paragraph("highlight", other);
        const QString packed = R"([{"type":"highlight","attrs":{"color":")" + other + R"("}}])";
        expectDelta(Codec::toDelta(parsed(body)), delta(R"([["a",{"pm":)" + packed + R"(}],"\n"])"));
        // The same colours put straight into h and f. In pm the mark is kept whole, but here they
        // are dropped and the text stays bare.
        const NativeDoc direct = ops({DeltaOp("a", {{"h", other}, {"f", other}}), DeltaOp("\n")});
        expectDoc(
            Codec::fromDelta(direct),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]})");
    }
}

// ---------------------------------------------------------------------------------------------------------
// Title, body and plain text

const QString titleAttrs = R"({"k":"title","pa":{"T":1}})";

TEST(CodecNote, NoteToNative) {
    // The title becomes the first line, marked by T in pa, and the body's lines follow. A note
    // without a body still gets one empty line after the title.
    expectDelta(Codec::noteToNative("Plan", std::nullopt),
                delta(R"([["Plan",)" + titleAttrs + R"(],["\n",)" + titleAttrs + R"(],"\n"])"));
    // An empty title still takes up its line, here a lone marked line end, so the way back can
    // tell it from the body. The body's attributes pass to the whole delta.
    expectDelta(
        Codec::noteToNative("", parsed(R"({"type":"doc","attrs":{"a":1},"content":[{"type":"divider"}]})")),
        [] {
            NativeDoc d =
                delta(R"([["\n",)" + titleAttrs + R"(],["\ufffc",{"k":"rule"}],["\n",{"k":"rule"}]])");
            d.docAttrs = JSONObject{{"a", 1}};
            return d;
        }());
    // A line feed, paragraph separator or object character inside the title would split the line
    // or pass for an embedded block, so each becomes a space, and the space this leaves at the end
    // is kept. The body has no content and gives one empty line.
    expectDelta(Codec::noteToNative("a\nb\u2029c\ufffc", parsed(R"({"type":"paragraph"})")),
                delta(R"([["a b c ",)" + titleAttrs + R"(],["\n",)" + titleAttrs + R"(],"\n"])"));
}

TEST(CodecNote, NativeToNote) {
    const struct {
        const char* name;
        QString delta;
        // The title without surrounding space. A line separator inside turns into a space and an
        // object character does not survive, so Pl, U+2028, an, U+FFFC gives "Pl an".
        QString title;
        const char* body;
    } cases[] = {
        {"title and body", R"([["Plan",)" + titleAttrs + R"(],["\n",)" + titleAttrs + R"(],"b","\n"])",
         "Plan", R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]})"},
        {"title and body in one op", R"([["  Pl\u2028an\ufffc \nb\n",)" + titleAttrs + R"(]])", "Pl an",
         R"({"type":"doc","content":[{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"b"}]}]})"},
        {"first line not marked", R"([["Plan\n",{"k":"title"}],"b\n"])", "",
         R"({"type":"doc","content":[{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"Plan"}]},
            {"type":"paragraph","content":[{"type":"text","text":"b"}]}]})"},
        {"no line end at all", R"([["Plan",)" + titleAttrs + R"(]])", "",
         R"({"type":"doc","content":[{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"Plan"}]}]})"},
    };
    // The first line is the title when it has both the T mark and a line end. Without the mark, or
    // without a line end, the title is empty and the line stays in the body as a level 1 heading,
    // so its text is not lost. Where one op holds title and body, the second line keeps the op's
    // title kind and becomes a heading too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Codec::NoteParts note = Codec::nativeToNote(delta(c.delta));
        EXPECT_EQ(note.title, c.title);
        expectDoc(note.body, c.body);
    }
}

TEST(CodecNote, TitleIsTrimmedThenCutTo200Units) {
    // Puts the text on a marked title line and reads it back. The line end is needed, as a last
    // line without one is not taken for the title.
    const auto titleOf = [](const QString& text) {
        return Codec::nativeToNote(
                   ops({DeltaOp(text + "\n", {{"k", "title"}, {"pa", Codec::titlePA.toString()}})}))
            .title;
    };
    // Trimming comes first: the two leading spaces do not use up any of the 200 units.
    EXPECT_EQ(titleOf("  " + QString(250, 'a') + "  "), QString(200, 'a'));
    // 195 letters and five spaces fill the 200 units. The cut comes after the trimming, so the
    // spaces it leaves at the end stay.
    EXPECT_EQ(titleOf(QString(195, 'a') + "     " + QString(10, 'b')), QString(195, 'a') + "     ");
    // A pair split by the cut is left out whole.
    const QString face = QString::fromUtf8("\U0001F600");
    // The emoji takes units 200 and 201. Keeping 200 would leave half a surrogate pair, so the
    // title ends at 199 units; with 198 letters before it, the pair fits exactly.
    EXPECT_EQ(titleOf(QString(199, 'a') + face + "b"), QString(199, 'a'));
    EXPECT_EQ(titleOf(QString(198, 'a') + face + "b"), QString(198, 'a') + face);
}

TEST(CodecNote, PlainText) {
    // Lines are joined by line feeds, with empty ones kept between texts and dropped at both ends.
    // A hard break is a line feed, while a mention and a divider add nothing: a, break, Ann, b
    // gives a and b on two lines, and no blank line stands where the divider was.
    const Case cases[] = {
        {"paragraphs",
         R"({"type":"doc","content":[{"type":"paragraph"},{"type":"paragraph","content":[{"type":"text","text":"a"}]},
            {"type":"paragraph"},{"type":"paragraph","content":[{"type":"text","text":"b"}]},{"type":"paragraph"}]})",
         "a\n\nb"},
        {"list items and quote paragraphs are lines",
         R"({"type":"doc","content":[{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"one"}]}]},
            {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"two"}]}]}]},
            {"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"q"}]}]}]})",
         "one\ntwo\nq"},
        {"hard break, atoms and code",
         R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"hardBreak"},
            {"type":"mention","attrs":{"label":"Ann"}},{"type":"text","text":"b"}]},{"type":"divider"},
            {"type":"codeBlock","content":[{"type":"text","text":"x\ny"}]},{"type":"heading","content":[{"type":"text","text":"h"}]}]})",
         "a\nb\nx\ny\nh"},
        {"a divider alone", R"({"type":"doc","content":[{"type":"divider"}]})", ""},
        {"not a document", "[1]", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Codec::plainText(parsed(c.input)), QString(c.expected)) << c.name;
}

// ---------------------------------------------------------------------------------------------------------
// Properties over generated documents

JSON canonical(const JSON& doc) {
    // The document as it looks after one trip to runs and back. It may differ from the input:
    // neighbouring texts are joined, repeated ids dropped and marks sorted.
    return Codec::fromDelta(Codec::toDelta(doc));
}

// The shape every delta the codec writes has: lines closed by single "\n" ops, depths 1 to 3 only.
void expectWellFormed(const NativeDoc& native) {
    // Asserted first, because last() below needs a run to look at.
    ASSERT_FALSE(native.ops.isEmpty());
    EXPECT_EQ(native.ops.last().i, "\n");
    for (const DeltaOp& op : native.ops) {
        EXPECT_TRUE(op.i == "\n" || !op.i.contains('\n')) << show(native).toStdString();
        // Depth 0 is written by leaving n out. A value that is not a number becomes 0 here and
        // fails the check.
        if (auto depth = op.a.constFind("n"); depth != op.a.cend()) {
            const double n = depth->number().value_or(0);
            EXPECT_TRUE(n == 1 || n == 2 || n == 3) << show(native).toStdString();
        }
    }
}

TEST(CodecProperties, CanonicalFormIsAFixedPoint) {
    for (unsigned seed = 0; seed < 400; ++seed) {
        // The two flags have periods of 3 and 2, so their four combinations come up in every six
        // seeds.
        DocGen gen(seed, seed % 3 == 0, seed % 2 == 0);
        const JSON doc = gen.doc();
        const NativeDoc native = Codec::toDelta(doc);
        expectWellFormed(native);
        EXPECT_TRUE(native == Codec::toDelta(doc)) << "toDelta is deterministic";
        // The first result is not compared with doc, since the first trip may rewrite it; from
        // then on the text must stay the same. Otherwise opening and saving an untouched note
        // could change its body again and again.
        const JSON once = Codec::fromDelta(native);
        const JSON twice = canonical(once);
        ASSERT_EQ(once.text().toStdString(), twice.text().toStdString()) << "seed " << seed << "\n"
                                                                         << doc.text().toStdString();
    }
}

// Bodies written by other clients carry marks the editor never writes; the fuzz corpus holds more.
TEST(CodecProperties, CanonicalFormIsAFixedPointForForeignMarksAndTheFuzzCorpus) {
    const auto paragraph = [](const QString& marks) {
        return R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a","marks":)" +
               marks + "}]}]}";
    };
    QStringList bodies = {
        paragraph(R"([{"type":"link","attrs":{"href":""}},{"type":"link","attrs":{"href":"x"}}])"),
        paragraph(R"([{"type":"link","attrs":{"href":"","title":null}},{"type":"link","attrs":{"href":""}},
                      {"type":"link","attrs":{"href":"x","title":null}}])"),
        paragraph(R"([{"type":"link","attrs":{"href":"x"}},{"type":"link","attrs":{"href":""}}])"),
        paragraph(
            R"([{"type":"link","attrs":{"href":"x","title":null}},{"type":"link","attrs":{"href":"y"}}])"),
        paragraph(
            R"([{"type":"highlight","attrs":{"color":"red"}},{"type":"highlight","attrs":{"color":"blue"}},
                      {"type":"textColor","attrs":{"color":""}},{"type":"textColor","attrs":{"color":"red"}}])"),
    };
    // The folder is found in the source tree, through a path set when the tests are built. A
    // missing folder would list no files and raise no error here.
    const QDir corpus(QStringLiteral(VELNA_SOURCE_DIR "/fuzz/corpus/codec"));
    for (const QString& name : corpus.entryList({"*.json"}, QDir::Files)) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        bodies.append(QString::fromUtf8(file.readAll()));
    }
    // Five bodies are written out above, so this holds when the corpus has added at least six
    // files.
    ASSERT_GT(bodies.size(), 10);
    for (const QString& body : bodies) {
        const std::optional<JSON> doc = JSON::parse(body);
        ASSERT_TRUE(doc) << body.toStdString();
        // Doubled mark types must settle on the first trip. With links to x and y, x rides in l
        // and y in pm, and the next trip must not swap them or change their order.
        const JSON once = canonical(*doc);
        ASSERT_EQ(canonical(once).text().toStdString(), once.text().toStdString()) << body.toStdString();
    }
    // A link without a target is kept, and does not push a real one aside.
    EXPECT_EQ(
        canonical(parsed(bodies[0])).text(),
        parsed(
            paragraph(
                R"([{"type":"link","attrs":{"href":"x","title":null}},{"type":"link","attrs":{"href":""}}])"))
            .text());
}

TEST(CodecProperties, OpeningAndSavingANoteGivesTheCanonicalBody) {
    for (unsigned seed = 1000; seed < 1200; ++seed) {
        DocGen gen(seed, seed % 2 == 0, seed % 3 == 0);
        // The exact comparison below holds for titles that are already trimmed, within 200 units
        // and free of line breaks, so the generator has to keep to that.
        const QString title = gen.title();
        const JSON body = gen.doc();
        // The path of a note through the editor with no edit made: title and body into one delta,
        // then apart again. The title line must leave no trace in the body.
        const Codec::NoteParts note = Codec::nativeToNote(Codec::noteToNative(title, body));
        EXPECT_EQ(note.title, title) << "seed " << seed;
        ASSERT_EQ(note.body.text().toStdString(), canonical(body).text().toStdString()) << "seed " << seed;
    }
}

TEST(CodecProperties, UnknownNodesComeBackByteForByte) {
    int seen = 0;
    for (unsigned seed = 2000; seed < 2300; ++seed) {
        DocGen gen(seed, true, false);
        const JSON doc = gen.doc();
        // Nodes are gathered in lists, so their order and repeats count. Marks go into sets,
        // because the codec puts marks in an order of its own.
        QStringList before, after;
        QSet<QString> marksBefore, marksAfter;
        foreign(doc, before, marksBefore);
        foreign(canonical(doc), after, marksAfter);
        seen += before.size();
        ASSERT_EQ(after, before) << "seed " << seed << "\n" << doc.text().toStdString();
        ASSERT_EQ(marksAfter, marksBefore) << "seed " << seed << "\n" << doc.text().toStdString();
    }
    // Guards against an empty success: documents without foreign nodes would pass the comparisons
    // above without testing anything.
    EXPECT_GT(seen, 200);
}

} // namespace

// A conversion that reuses the blocks kept from the last one gives what a fresh conversion gives, after any
// edits: texts changed, lines of any kind moved in, removed and repeated (and with them their ids). The
// body's texts put together from the kept blocks are the texts of the fresh body.
TEST(CodecProperties, KeptBlocksGiveWhatAFreshConversionGives) {
    for (unsigned seed = 0; seed < 150; ++seed) {
        DocGen gen(seed, seed % 3 == 0, seed % 2 == 0);
        NativeDoc native = Codec::toDelta(gen.doc());
        // Seeded like the document, so the edits of a failing seed and step can be run again.
        std::mt19937 rng(seed);
        // Lives through the twelve steps of one seed, so a conversion meets the blocks left by the
        // one before, and starts empty for the next seed.
        Codec::DeltaBlocks kept;
        for (int step = 0; step < 12; ++step) {
            // Uses the blocks kept from the last step and leaves those of this one. A block reused
            // although its lines, ids or neighbours changed would show as a difference from fresh.
            const JSON body = Codec::fromDelta(native, &kept);
            const JSON fresh = Codec::fromDelta(native);
            ASSERT_EQ(body.text().toStdString(), fresh.text().toStdString())
                << "seed " << seed << " step " << step;
            // Has to follow the conversion of the same body, whose blocks kept now holds.
            const Codec::BodyText texts = Codec::bodyText(body, &kept);
            ASSERT_EQ(texts.json.toStdString(), fresh.text().toStdString()) << "seed " << seed << " step " << step;
            ASSERT_EQ(texts.plain.toStdString(), Codec::plainText(fresh).toStdString())
                << "seed " << seed << " step " << step;
            QList<DeltaOp>& ops = native.ops;
            // Removals can use up the runs. The empty delta has then been compared just above, and
            // the remainder by a size of zero below must not be reached.
            if (ops.isEmpty()) break;
            const qsizetype at = qsizetype(rng() % ops.size());
            switch (rng() % 4) {
            case 0:
                // The + 1 allows the end of the text too. Put after the line feed of a line end,
                // the letter starts the next line, so the op then covers parts of two lines.
                ops[at].i.insert(qsizetype(rng() % (ops[at].i.size() + 1)), QStringLiteral("e"));
                break;
            case 1:
                // Taking out a line end joins two lines that may differ in kind, group or id.
                ops.removeAt(at);
                break;
            case 2:
                // A copied op repeats its pa, so an id may now occur twice and the later block has
                // to give its copy up, even if that block was kept with it.
                ops.insert(at, ops[qsizetype(rng() % ops.size())]);
                break;
            default:
                // A line end moved this way can land inside another block and split it.
                ops.move(at, qsizetype(rng() % ops.size()));
            }
        }
    }
}
