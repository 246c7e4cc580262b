// Editor delta to document tree. The delta may come from the editor after any editing, so nothing is assumed
// about how text is split into ops; only line ends and attributes matter.

#include "Codec.h"
#include "CodecLines.h"
#include "CodecNodes.h"
#include "Model.h"

#include <QHash>

#include <algorithm>
#include <memory>
#include <vector>

using namespace CodecNodes;
using namespace CodecLines;

namespace {

// Turns the editor's ops into lines, groups the lines into blocks, and builds the document nodes
// of each block. A caller takes the lines from paragraphs, asks blockEnd where the block that
// starts at a line stops, and hands that same range to appendBlock, which picks a builder by the
// first line's kind. The builders take preserved block attributes from the line's parsed pa object
// and inline content from inlineNodes. Packed JSON that does not parse, or has the wrong shape,
// counts as absent instead of stopping the conversion. Nothing is remembered between calls, and
// repeated ids are left in the nodes.
const QString kNewline = QStringLiteral("\n");
const QString kType = QStringLiteral("type");
const QString kAttrs = QStringLiteral("attrs");
const QString kContent = QStringLiteral("content");
const QString kText = QStringLiteral("text");

// Null when the key is missing and also when its value is not a string. The text still belongs to
// the map, so the pointer must not outlive it.
const QString* stringAttr(const DeltaAttrs& a, const QString& key) {
    auto it = a.constFind(key);
    return it == a.cend() ? nullptr : it->stringPtr();
}

// A line without a string "k" counts as "body". Neither that nor an unknown kind has a branch of
// its own in appendBlock, so both end up as paragraphs.
QString kindOf(const DeltaAttrs& a) {
    const QString* kind = stringAttr(a, QStringLiteral("k"));
    return kind ? *kind : QStringLiteral("body");
}

std::optional<JSONObject> paObject(const Para& line, const QString& key) {
    const JSON* value = line.pa.find(key);
    const JSONObject* object = value ? value->objectPtr() : nullptr;
    return object ? std::optional<JSONObject>(*object) : std::nullopt;
}

// Empty attributes are left out, so a node with nothing preserved has no attrs key at all.
JSONObject withAttrs(JSONObject node, const std::optional<JSONObject>& attrs) {
    if (attrs && !attrs->isEmpty()) node.set(kAttrs, JSON(*attrs));
    return node;
}

// The least that unpacked JSON must have to be put into the document as a node or mark.
bool typedObject(const JSON& value) {
    return stringField(value, kType) != nullptr;
}

} // namespace

// A line takes its attributes from the op that holds its line feed, while each run keeps those of
// its own op. For example "ab" in one op and "c\nd" in the next give a line with the runs "ab" and
// "c" and the second op's attributes, then an unended line "d".
QList<Para> CodecLines::paragraphs(const QList<DeltaOp>& ops) {
    QList<Para> lines;
    QList<Run> current;
    // Lines of one block share their pa text; parse it once per change.
    QString lastPA;
    JSONObject lastParsed;
    // Text that is not a JSON object gives an empty object, and that result is remembered like any
    // other.
    auto parsePA = [&](const DeltaAttrs& a) {
        const QString* text = stringAttr(a, QStringLiteral("pa"));
        if (!text) return JSONObject();
        if (*text != lastPA) {
            lastPA = *text;
            const std::optional<JSON> parsed = JSON::parse(*text);
            const JSONObject* object = parsed ? parsed->objectPtr() : nullptr;
            lastParsed = object ? *object : JSONObject();
        }
        return lastParsed;
    };
    // A run without a line end shares the op's text; only the pieces of a text that holds one are copied.
    for (const DeltaOp& op : ops) {
        const QString& text = op.i;
        qsizetype from = 0;
        for (qsizetype end = text.indexOf(QLatin1Char('\n')); end >= 0;
             end = text.indexOf(QLatin1Char('\n'), from)) {
            // Two line feeds in a row add no run here but still make a line, so empty paragraphs
            // survive.
            if (end > from) current.append(Run{text.mid(from, end - from), op.a});
            lines.append(Para{std::move(current), op.a, parsePA(op.a)});
            current = QList<Run>();
            from = end + 1;
        }
        if (from < text.size()) current.append(Run{from ? text.mid(from) : text, op.a});
    }
    // A last line without its "\n" keeps its kind but not its preserved attributes.
    if (!current.isEmpty()) lines.append(Para{current, current.last().a, JSONObject(), false});
    return lines;
}

namespace {

// Gives the marks in one settled order whichever attribute they came from. Inlines compares them
// as JSON text, so equal formatting has to come out in equal order for text to join.
JSONArray marksOf(const DeltaAttrs& a) {
    JSONArray marks;
    if (const QString* href = stringAttr(a, QStringLiteral("l")); href && !href->isEmpty())
        marks.append(JSONObject{{kType, "link"}, {kAttrs, JSONObject{{"href", *href}, {"title", JSON()}}}});
    static const std::pair<const char*, const char*> flags[] = {
        {"b", "bold"}, {"i", "italic"}, {"u", "underline"}, {"s", "strike"}};
    for (const auto& [key, name] : flags) {
        auto it = a.constFind(QLatin1String(key));
        // Only a true boolean sets the mark; false or a value of another type leaves it off.
        if (it != a.cend() && it->boolean() == true) marks.append(JSONObject{{kType, name}});
    }
    static const std::pair<const char*, const char*> colours[] = {{"h", "highlight"}, {"f", "textColor"}};
    for (const auto& [key, name] : colours) {
        const QString* color = stringAttr(a, QLatin1String(key));
        // A colour outside the editor's own set makes no mark.
        if (color && Codec::ink().contains(*color))
            marks.append(JSONObject{{kType, name}, {kAttrs, JSONObject{{"color", *color}}}});
    }
    // Marks the editor cannot show travel packed as a JSON array. A bad entry is skipped without
    // losing the others.
    if (const QString* packed = stringAttr(a, QStringLiteral("pm"))) {
        const std::optional<JSON> parsed = JSON::parse(*packed);
        if (const JSONArray* list = parsed ? parsed->arrayPtr() : nullptr)
            for (const JSON& mark : *list)
                if (typedObject(mark)) marks.append(mark);
    }
    std::vector<std::pair<int, JSON>> ranked;
    ranked.reserve(marks.size());
    for (const JSON& mark : std::as_const(marks))
        ranked.emplace_back(markRank(mark), mark);
    // The sort must be stable: marks of equal rank have no other order than the one they were
    // added in.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    JSONArray sorted;
    sorted.reserve(marks.size());
    for (const auto& entry : ranked)
        sorted.append(entry.second);
    return sorted;
}

// Collects the inline nodes of one line; the last text node stays open so that text with equal marks joins
// it.
class Inlines {
public:
    // Text whose marks equal those of the open node is added to it, so a word the editor split
    // over several ops becomes one text node again. Empty text is ignored and does not close the
    // open node.
    void textInto(const QString& text, const DeltaAttrs& a) {
        if (text.isEmpty()) return;
        const JSONArray marks = marksOf(a);
        const QString key = JSON(marks).text();
        if (open && key == openMarks) {
            openText += text;
            grown = true;
            return;
        }
        close();
        JSONObject node{{kType, "text"}, {kText, text}};
        if (!marks.isEmpty()) node.set(QStringLiteral("marks"), JSON(marks));
        keepOpen(node, text, key);
    }

    // Any node given here ends the open text, so text before and after an atom or break never
    // joins across it. A text node becomes the open one itself, and later text with the same marks
    // can extend it while its other fields stay.
    void append(const JSON& node) {
        close();
        if (hasType(node, kText)) {
            const QString* text = stringField(node, kText);
            keepOpen(*node.objectPtr(), text ? *text : QString(),
                     JSON(arrayField(node, QStringLiteral("marks"))).text());
        } else {
            nodes.append(node);
        }
    }

    // The last text node is still open at this point and would be lost without the close.
    JSONArray finish() {
        close();
        return nodes;
    }

private:
    // Replaces whatever is open, so close must have run first.
    void keepOpen(const JSONObject& node, const QString& text, const QString& marksKey) {
        open = node;
        openText = text;
        openMarks = marksKey;
        grown = false;
    }

    void close() {
        if (!open) return;
        // The joined text is written into the node once, here, and not at each join. A node
        // nothing was added to goes out exactly as it came.
        if (grown) open->set(kText, JSON(openText));
        nodes.append(JSON(*open));
        open.reset();
    }

    JSONArray nodes;
    std::optional<JSONObject> open;
    QString openText;
    QString openMarks;
    bool grown = false;
};

// A run's "io" decides its form: a JSON string tells what its line separators stood for, a typed
// object is an inline atom, and anything else leaves the run as plain text.
JSONArray inlineNodes(const QList<Run>& runs) {
    Inlines out;
    for (qsizetype r = 0; r < runs.size();) {
        const Run& run = runs[r];
        const QString* io = stringAttr(run.a, QStringLiteral("io"));
        const std::optional<JSON> node = io ? JSON::parse(*io) : std::nullopt;
        const QString* piece = node ? node->stringPtr() : nullptr;
        if (piece) {
            // A line feed inside a text node, written as a line separator. Each run keeps its own marks, so
            // neighbouring line feeds of differently formatted text do not trade formatting.
            QString text = run.text;
            // With an io string holding a line feed, "a", separator, "b" becomes one text node
            // "a\nb"; without it the same run gives two text nodes with a hardBreak between them.
            text.replace(Codec::line, *piece);
            out.textInto(text, run.a);
            ++r;
            continue;
        }
        if (node && typedObject(*node)) {
            QString group = run.text;
            qsizetype end = r + 1;
            // Neighbouring runs with the same io are taken together before copies are counted,
            // since the atom's text may be split over several runs.
            for (; end < runs.size(); ++end) {
                const QString* next = stringAttr(runs[end].a, QStringLiteral("io"));
                if (!next || !sameText(*next, *io)) break;
                group += runs[end].text;
            }
            // A count of zero drops the atom.
            for (qsizetype k = atomCopies(*node, group); k > 0; --k)
                out.append(*node);
            r = end;
            continue;
        }
        QString text = run.text;
        text.remove(Codec::object);
        const QStringList pieces = text.split(Codec::line);
        for (qsizetype p = 0; p < pieces.size(); ++p) {
            // A break stands between pieces, so "a" followed by a separator gives "a" and a
            // hardBreak; the empty last piece adds nothing.
            if (p > 0) out.append(JSONObject{{kType, "hardBreak"}});
            out.textInto(pieces[p], run.a);
        }
        ++r;
    }
    return out.finish();
}

JSON paragraphNode(const Para& line) {
    JSONObject node = withAttrs(JSONObject{{kType, "paragraph"}}, paObject(line, QStringLiteral("p")));
    JSONArray inlines = inlineNodes(line.runs);
    if (!inlines.isEmpty()) node.set(kContent, JSON(std::move(inlines)));
    return node;
}

// The level is set first and the preserved attributes are laid over it, so a "level" among them
// takes its place.
JSON headingNode(const Para& line, int level) {
    JSONObject attrs{{QStringLiteral("level"), JSON(level)}};
    if (auto p = paObject(line, QStringLiteral("p")))
        for (const auto& [key, value] : p->pairs())
            attrs.set(key, value);
    JSONObject node{{kType, "heading"}, {kAttrs, JSON(attrs)}};
    const JSONArray inlines = inlineNodes(line.runs);
    if (!inlines.isEmpty()) node.set(kContent, JSON(inlines));
    return node;
}

// Marks are dropped and the lines become one text node: "a" and then "b", separator, "c" give
// "a\nb\nc". Only the first line's preserved attributes are read, and a block without text gets no
// content.
JSON codeNode(const QList<Para>& lines, qsizetype from, qsizetype to) {
    QStringList texts;
    for (qsizetype l = from; l < to; ++l) {
        QString text;
        for (const Run& run : lines[l].runs)
            text += run.text;
        text.remove(Codec::object);
        text.replace(Codec::line, QLatin1Char('\n'));
        texts.append(text);
    }
    const QString code = texts.join(QLatin1Char('\n'));
    JSONObject node = withAttrs(JSONObject{{kType, "codeBlock"}}, paObject(lines[from], QStringLiteral("p")));
    if (!code.isEmpty()) node.set(kContent, JSONArray{JSONObject{{kType, "text"}, {kText, code}}});
    return node;
}

// The quote's own attributes come from the first line's "q", while each paragraph keeps its own
// from "p".
JSON quoteNode(const QList<Para>& lines, qsizetype from, qsizetype to) {
    JSONArray paragraphs;
    for (qsizetype l = from; l < to; ++l)
        paragraphs.append(paragraphNode(lines[l]));
    JSONObject node =
        withAttrs(JSONObject{{kType, "blockquote"}}, paObject(lines[from], QStringLiteral("q")));
    node.set(kContent, JSON(std::move(paragraphs)));
    return node;
}

struct ListBox;

struct ItemBox {
    JSONObject node; // the item without its content
    JSON paragraph;  // its first child; the nested lists follow it
    // Shared with the stack in buildLists, which goes on adding items to a nested list after it is
    // attached here.
    std::vector<std::shared_ptr<ListBox>> children;
};

struct ListBox {
    QString kind;
    std::optional<JSONObject> attrs;
    std::vector<ItemBox> items;
};

// A list that can still take items. In the stack the frame at index i has depth i, so there are at
// most four.
struct Frame {
    int depth;
    QString kind;
    std::shared_ptr<ListBox> list;
};

// Depth 0 to 3; anything that is not a finite number counts as 0.
int requestedDepth(const DeltaAttrs& a) {
    // For example 7 gives 3, and -1 gives 0.
    auto it = a.constFind(QStringLiteral("n"));
    const std::optional<double> n = it == a.cend() ? std::nullopt : it->number();
    const std::optional<qint64> whole = n ? wholeNumber(*n) : std::nullopt;
    return int(std::clamp<qint64>(whole.value_or(0), 0, 3));
}

// Runs once all items are in place, because the nodes are copies that later changes to the boxes
// would not reach. Recursion goes no deeper than the four list levels.
JSON freeze(const ListBox& box) {
    JSONArray items;
    for (const ItemBox& item : box.items) {
        JSONArray children{item.paragraph};
        for (const auto& child : item.children)
            children.append(freeze(*child));
        JSONObject node = item.node;
        node.set(kContent, JSON(std::move(children)));
        items.append(JSON(std::move(node)));
    }
    const QString type = Codec::listOf().value(box.kind, QStringLiteral("bulletList"));
    JSONObject node = withAttrs(JSONObject{{kType, type}}, box.attrs);
    node.set(kContent, JSON(std::move(items)));
    return node;
}

// Builds nested lists from flat lines. Bullet at 0, bullet at 1, check at 1, bullet at 0 give one
// bullet list of two items, the first holding a bullet list and then a check list. A change of
// kind at depth 0 gives sibling lists, so the result can hold several nodes.
JSONArray buildLists(const QList<Para>& lines, qsizetype from, qsizetype to) {
    std::vector<Frame> stack;
    std::vector<std::shared_ptr<ListBox>> top;
    for (qsizetype l = from; l < to; ++l) {
        const Para& line = lines[l];
        const QString kind = kindOf(line.a);
        // A line goes at most one level deeper than the one before it.
        const int depth = std::min({requestedDepth(line.a), int(stack.size()), 3});
        // Closes the deeper lists; the last frame is now at this depth or one above it.
        while (int(stack.size()) > depth + 1)
            stack.pop_back();

        std::shared_ptr<ListBox> list;
        if (!stack.empty() && stack.back().depth == depth) {
            if (stack.back().kind == kind)
                list = stack.back().list;
            else
                stack.pop_back(); // a change of kind at one level ends one list and starts another
        }
        if (!list) {
            // The list's attributes come from the line that opens it; "L" on later lines is not
            // read.
            list = std::make_shared<ListBox>(ListBox{kind, paObject(line, QStringLiteral("L")), {}});
            // The parent must be looked up before the new frame is pushed. It has an item to hang
            // the list on, since each list gets one in the same pass that creates it.
            if (depth > 0 && !stack.empty() && !stack.back().list->items.empty())
                stack.back().list->items.back().children.push_back(list);
            else
                top.push_back(list);
            stack.push_back(Frame{depth, kind, list});
        }

        JSONObject li = paObject(line, QStringLiteral("li")).value_or(JSONObject());
        if (kind == QLatin1String("check")) {
            auto c = line.a.constFind(QStringLiteral("c"));
            // The line's present state replaces any preserved "checked", and a missing "c" is
            // written as false.
            li.set(QStringLiteral("checked"), JSON(c != line.a.cend() && c->boolean() == true));
        }
        const QString itemType = Codec::itemOf().value(kind, QStringLiteral("listItem"));
        list->items.push_back(ItemBox{withAttrs(JSONObject{{kType, itemType}}, li), paragraphNode(line), {}});
    }
    JSONArray out;
    for (const auto& list : top)
        out.append(freeze(*list));
    return out;
}

bool isListKind(const QString& kind) {
    return Codec::listOf().contains(kind);
}

// The end of the run of lines starting at from that forms one block: lines of the same family whose group
// number does not differ from the first line's.
template <typename Family> qsizetype groupEnd(const QList<Para>& lines, qsizetype from, Family inFamily) {
    // The group number keeps blocks of one family apart when they touch: lines with 1, 1, 2 end
    // after the second. A line without a number joins, and when the first line has none, numbers
    // separate nothing.
    const JSON* group = lines[from].pa.find(QStringLiteral("g"));
    qsizetype end = from + 1;
    for (; end < lines.size() && inFamily(kindOf(lines[end].a)); ++end) {
        const JSON* own = lines[end].pa.find(QStringLiteral("g"));
        if (group && own && !(*group == *own)) break;
    }
    return end;
}

} // namespace

// Expects a valid index and returns one beyond it, so a caller stepping by the result always moves
// on.
qsizetype CodecLines::blockEnd(const QList<Para>& lines, qsizetype from) {
    const QString kind = kindOf(lines[from].a);
    if (kind == QLatin1String("mono") || kind == QLatin1String("quote"))
        return groupEnd(lines, from, [&](const QString& k) { return k == kind; });
    // All list kinds are one family, so a bullet line followed by a check line stays in one range;
    // buildLists separates them.
    if (isListKind(kind)) return groupEnd(lines, from, isListKind);
    return from + 1;
}

// The range must come from blockEnd: the single-line kinds read only the first line, and any
// others would be lost.
void CodecLines::appendBlock(const QList<Para>& lines, qsizetype from, qsizetype end, JSONArray& blocks) {
    const Para& line = lines[from];
    const QString kind = kindOf(line.a);
    if (kind == QLatin1String("x")) {
        const QString* x = stringAttr(line.a, QStringLiteral("x"));
        const std::optional<JSON> node = x ? JSON::parse(*x) : std::nullopt;
        // When the packed node is unusable the line adds nothing, so a block may give no nodes.
        if (node && typedObject(*node)) blocks.append(*node);
    } else if (kind == QLatin1String("rule")) {
        blocks.append(withAttrs(JSONObject{{kType, "divider"}}, paObject(line, QStringLiteral("p"))));
    } else if (const qsizetype level = Codec::headings().indexOf(kind); level >= 0) {
        // The position in headings gives the level: index 0 is level 1.
        blocks.append(headingNode(line, int(level) + 1));
    } else if (kind == QLatin1String("mono")) {
        blocks.append(codeNode(lines, from, end));
    } else if (kind == QLatin1String("quote")) {
        blocks.append(quoteNode(lines, from, end));
    } else if (isListKind(kind)) {
        blocks.append(buildLists(lines, from, end));
    } else {
        blocks.append(paragraphNode(line));
    }
}
