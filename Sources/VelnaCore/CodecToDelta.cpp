// Document tree to editor delta. Deterministic: the library compares fromDelta(toDelta(stored)) with what the
// editor saves to decide whether a save changed anything.

#include "Codec.h"
#include "CodecNodes.h"

#include <algorithm>
#include <cmath>

using namespace CodecNodes;

namespace {

// Attribute keys of the delta. Those for kind, depth, tick, preserved attributes and opaque nodes
// describe a line; pm, io, l, h and f describe a run inside it. A run starts from a copy of its
// line's attributes, so the two sets must not share a key.
const QString kKind = QStringLiteral("k");
const QString kDepth = QStringLiteral("n");
const QString kTicked = QStringLiteral("c");
const QString kPreserved = QStringLiteral("pa");
const QString kOpaque = QStringLiteral("x");
const QString kOtherMarks = QStringLiteral("pm");
const QString kInlineNode = QStringLiteral("io");
const QString kLink = QStringLiteral("l");
const QString kHighlight = QStringLiteral("h");
const QString kTextColor = QStringLiteral("f");
const QString kNewline = QStringLiteral("\n");

QString compact(const JSONObject& object) {
    return JSON(object).text();
}

// The io of a line feed inside a text node: the JSON text of the string "\n".
const QString& lineFeedIO() {
    static const QString text = JSON(kNewline).text();
    return text;
}

// Body is the default kind and is written without k, and an empty pa is left out, so a paragraph
// without attributes gets a line with no attributes at all.
DeltaAttrs block(const QString& kind, DeltaAttrs extra, const JSONObject& pa) {
    if (kind != QLatin1String("body")) extra.insert(kKind, kind);
    if (!pa.isEmpty()) extra.insert(kPreserved, compact(pa));
    return extra;
}

// Marks outside this shape (extra keys, attrs that are not an object) ride packed, so nothing of them is
// lost.
bool plainShape(const JSONObject& mark) {
    for (const auto& [key, value] : mark.pairs()) {
        if (key == QLatin1String("type")) continue;
        if (key == QLatin1String("attrs") && value.isObject()) continue;
        return false;
    }
    return true;
}

// The run attribute l holds nothing but the target, so any other attribute with a value makes the
// link unfit. An href of "a" with a null title fits; with the title "b" it does not, and the mark
// is packed whole. A missing or non-text href never fits.
bool linkFits(const JSONObject& attrs) {
    bool hasHref = false;
    for (const auto& [key, value] : attrs.pairs()) {
        if (key == QLatin1String("href")) {
            if (!value.stringPtr()) return false;
            hasHref = true;
        } else if (!value.isNull()) {
            return false;
        }
    }
    return hasHref;
}

const QString* inkColor(const JSONObject& attrs) {
    // The count is tested first, so first() is never called on an empty object. A colour outside
    // Codec::ink() gives null, and the mark then rides in pm.
    if (attrs.count() != 1 || attrs.pairs().first().first != QLatin1String("color")) return nullptr;
    const QString* color = attrs.pairs().first().second.stringPtr();
    return color && Codec::ink().contains(*color) ? color : nullptr;
}

// Sets the run attribute a mark stands for; false when the mark must ride in pm instead. A second link,
// highlight or colour on the same text also rides in pm, rather than overwrite the first.
bool takeMark(const JSON& mark, DeltaAttrs& run) {
    const JSONObject* object = mark.objectPtr();
    if (!object || !plainShape(*object)) return false;
    // Lets a mark without attrs be read through the same reference as one with them.
    static const JSONObject none;
    const JSONObject* own = attrs(mark);
    const JSONObject& markAttrs = own ? *own : none;
    const QString name = type(mark);

    static const QHash<QString, QString> flags{
        {"bold", "b"}, {"italic", "i"}, {"underline", "u"}, {"strike", "s"}};
    if (auto flag = flags.constFind(name); flag != flags.cend()) {
        // A flag can only say true, so a bold mark that carries attributes is packed instead of
        // losing them.
        if (!markAttrs.isEmpty()) return false;
        run.insert(*flag, true);
        return true;
    }
    if (name == QLatin1String("link")) {
        // An empty l reads back as no link at all, so a link without a target rides packed too: it then
        // neither vanishes nor sends a later link with a target aside.
        if (run.contains(kLink) || !linkFits(markAttrs)) return false;
        const QString& href = *markAttrs.find(QStringLiteral("href"))->stringPtr();
        if (href.isEmpty()) return false;
        run.insert(kLink, href);
        return true;
    }
    const bool highlight = name == QLatin1String("highlight");
    if (highlight || name == QLatin1String("textColor")) {
        const QString& key = highlight ? kHighlight : kTextColor;
        const QString* color = inkColor(markAttrs);
        if (run.contains(key) || !color) return false;
        run.insert(key, *color);
        return true;
    }
    return false;
}

// Turns one text node into runs. Marks are sorted out first, because each piece of the text must
// carry the same marks.
void textRuns(const JSON& node, const DeltaAttrs& lineAttrs, QList<DeltaOp>& out) {
    DeltaAttrs run = lineAttrs;
    JSONArray others;
    // Marks that takeMark refuses keep their order in the packed array.
    for (const JSON& mark : arrayField(node, QStringLiteral("marks")))
        if (!takeMark(mark, run)) others.append(mark);
    if (!others.isEmpty()) run.insert(kOtherMarks, JSON(others).text());

    const QString* chars = stringField(node, QStringLiteral("text"));
    if (!chars) return;
    // A raw line feed in an op would read as a line end, so the text is cut there and each feed
    // becomes a line separator marked by its io. "a\nb" gives "a", the separator and "b"; "\n"
    // alone gives two empty pieces, so just the separator is written.
    const QStringList pieces = chars->split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < pieces.size(); ++p) {
        if (p > 0) {
            DeltaAttrs feed = run;
            feed.insert(kInlineNode, lineFeedIO());
            out.append(DeltaOp(QString(Codec::line), feed));
        }
        if (!pieces[p].isEmpty()) out.append(DeltaOp(pieces[p], run));
    }
}

void runs(const JSONArray& inlines, const DeltaAttrs& lineAttrs, QList<DeltaOp>& out) {
    for (const JSON& node : inlines) {
        if (hasType(node, QStringLiteral("text"))) {
            textRuns(node, lineAttrs, out);
        } else if (hasType(node, QStringLiteral("hardBreak"))) {
            DeltaAttrs run = lineAttrs;
            // A hard break without attributes is a bare line separator. With attributes the whole
            // node travels in io, which also keeps merge from joining it to its neighbours.
            if (nonEmptyAttrs(node)) run.insert(kInlineNode, node.text());
            out.append(DeltaOp(QString(Codec::line), run));
        } else {
            DeltaAttrs run = lineAttrs;
            // The label is only what the editor shows; io holds the whole node, so attributes that
            // are not in the label are kept.
            run.insert(kInlineNode, node.text());
            out.append(DeltaOp(atomText(node), run));
        }
    }
}

// The code method keeps only the text of the children, so a marked or non-text child would be lost
// there; such a block goes to opaque instead. A block without children passes.
bool isCodeSimple(const JSON& code) {
    for (const JSON& child : content(code)) {
        if (!hasType(child, QStringLiteral("text")) || !arrayField(child, QStringLiteral("marks")).isEmpty())
            return false;
    }
    return true;
}

bool isQuoteSimple(const JSON& quote) {
    const JSONArray& children = content(quote);
    // Without this test all_of would accept an empty quote, and quote, which writes one line per
    // child, would then leave no trace of it.
    if (children.isEmpty()) return false;
    return std::all_of(children.cbegin(), children.cend(),
                       [](const JSON& child) { return hasType(child, QStringLiteral("paragraph")); });
}

bool isList(const JSON& node) {
    return Codec::lists().contains(type(node));
}

// A simple list nests at most four levels (depths 0 to 3); each item is a paragraph followed by lists.
bool isListSimple(const JSON& list, int depth) {
    // A fifth level is reached at depth 4 and makes every level above it fail too, so blockLines
    // stores the outermost list whole as one opaque line rather than splitting it.
    if (depth > 3) return false;
    for (const JSON& item : content(list)) {
        const JSONArray& children = content(item);
        if (children.isEmpty() || !hasType(children.first(), QStringLiteral("paragraph"))) return false;
        for (qsizetype c = 1; c < children.size(); ++c)
            if (!isList(children[c]) || !isListSimple(children[c], depth + 1)) return false;
    }
    return true;
}

// Collects the ops of one document, block by block. Every block ends its lines with a line feed op
// carrying the same line attributes as its runs. The group number goes up for each code block,
// quote and outermost list, so two neighbouring blocks of the same kind stay distinguishable by
// the g in their pa.
struct Emitter {
    QList<DeltaOp> ops;
    int group = 0;

    void lineEnd(const DeltaAttrs& lineAttrs) { ops.append(DeltaOp(kNewline, lineAttrs)); }

    void objectLine(const DeltaAttrs& lineAttrs) {
        ops.append(DeltaOp(QString(Codec::object), lineAttrs));
        lineEnd(lineAttrs);
    }

    // The paragraph's own attributes travel under p in pa. The line end is written even when there
    // are no runs, so an empty paragraph is still a line.
    void paragraph(const JSON& node) {
        JSONObject pa;
        if (const JSONObject* own = nonEmptyAttrs(node)) pa.set(QStringLiteral("p"), JSON(*own));
        const DeltaAttrs lineAttrs = block(QStringLiteral("body"), {}, pa);
        runs(content(node), lineAttrs, ops);
        lineEnd(lineAttrs);
    }

    void heading(const JSON& node) {
        const JSONObject* own = attrs(node);
        JSONObject rest = own ? *own : JSONObject();
        double level = 1;
        // A missing, non-numeric or NaN level leaves 1. NaN has to be kept out here, since clamp
        // would let it through and its conversion to int is undefined.
        if (const JSON* value = rest.find(QStringLiteral("level")))
            if (auto number = value->number(); number && !std::isnan(*number)) level = *number;
        // The kind of the line already tells the level, so only the other attributes are preserved
        // under p.
        rest.set(QStringLiteral("level"), std::nullopt);
        // Clamped before truncation, so an infinite or huge level is never converted out of range.
        const int kind = int(std::clamp(level, 1.0, 6.0)) - 1;
        JSONObject pa;
        if (!rest.isEmpty()) pa.set(QStringLiteral("p"), JSON(rest));
        const DeltaAttrs lineAttrs = block(Codec::headings().at(kind), {}, pa);
        runs(content(node), lineAttrs, ops);
        lineEnd(lineAttrs);
    }

    // Writes one delta line per line of code. All of them share one pa, so the block's attributes
    // are repeated on each line along with its group number.
    void code(const JSON& node) {
        JSONObject pa{{QStringLiteral("g"), JSON(++group)}};
        if (const JSONObject* own = nonEmptyAttrs(node)) pa.set(QStringLiteral("p"), JSON(*own));
        const DeltaAttrs lineAttrs = block(QStringLiteral("mono"), {}, pa);
        // The children are joined before the split because a line of code may run across two text
        // nodes; splitting each node by itself would break it in two.
        QString text;
        for (const JSON& child : content(node))
            if (const QString* s = stringField(child, QStringLiteral("text"))) text += *s;
        // Empty pieces still get a line end: "a\n\nb" makes three lines, and an empty code block
        // makes one, since splitting an empty text yields one empty piece.
        for (const QString& piece : text.split(QLatin1Char('\n'))) {
            if (!piece.isEmpty()) ops.append(DeltaOp(piece, lineAttrs));
            lineEnd(lineAttrs);
        }
    }

    // Writes one line per paragraph, all with the same group number. The quote's own attributes go
    // under q on the first line only, while each paragraph's go under p on its own line.
    void quote(const JSON& node) {
        const int g = ++group;
        const JSONArray& children = content(node);
        for (qsizetype j = 0; j < children.size(); ++j) {
            JSONObject pa{{QStringLiteral("g"), JSON(g)}};
            if (j == 0)
                if (const JSONObject* own = nonEmptyAttrs(node)) pa.set(QStringLiteral("q"), JSON(*own));
            if (const JSONObject* own = nonEmptyAttrs(children[j])) pa.set(QStringLiteral("p"), JSON(*own));
            const DeltaAttrs lineAttrs = block(QStringLiteral("quote"), {}, pa);
            runs(content(children[j]), lineAttrs, ops);
            lineEnd(lineAttrs);
        }
    }

    // Flattens a list into lines, parents before their children. Nested lists get the same g as
    // the outermost one, so the group marks the whole tree and the depth marks the level.
    void list(const JSON& node, int depth, int g) {
        const QString kind = Codec::lists().value(type(node), QStringLiteral("bullet"));
        const JSONArray& items = content(node);
        for (qsizetype j = 0; j < items.size(); ++j) {
            const JSONArray& children = content(items[j]);
            JSONObject pa{{QStringLiteral("g"), JSON(g)}};
            // Written once per list, on its first item; a nested list likewise puts its own
            // attributes on its own first line.
            if (j == 0)
                if (const JSONObject* own = nonEmptyAttrs(node)) pa.set(QStringLiteral("L"), JSON(*own));
            const JSONObject* own = attrs(items[j]);
            JSONObject item = own ? *own : JSONObject();
            const JSON* checked = item.find(QStringLiteral("checked"));
            // Read before the key is removed from item below, because checked points into that
            // object. Only a check list with a true value is ticked.
            const bool ticked = kind == QLatin1String("check") && checked && checked->boolean() == true;
            item.set(QStringLiteral("checked"), std::nullopt);
            // Three owners share one line, so each has its own key in pa: L for the list, li for
            // the item and p for the item's paragraph.
            if (!item.isEmpty()) pa.set(QStringLiteral("li"), JSON(item));
            const JSON first = children.isEmpty() ? JSON() : children.first();
            if (const JSONObject* p = nonEmptyAttrs(first)) pa.set(QStringLiteral("p"), JSON(*p));

            DeltaAttrs extra;
            // Depth 0 and an unticked item are the defaults and are written by leaving the key
            // out.
            if (depth > 0) extra.insert(kDepth, depth);
            if (ticked) extra.insert(kTicked, true);
            const DeltaAttrs lineAttrs = block(kind, extra, pa);
            runs(content(first), lineAttrs, ops);
            lineEnd(lineAttrs);
            // The children after the first are lists, as isListSimple has checked. An item A
            // holding a nested B, followed by an item C, gives the lines A, B with n = 1, and C.
            for (qsizetype c = 1; c < children.size(); ++c)
                list(children[c], depth + 1, g);
        }
    }

    void divider(const JSON& node) {
        JSONObject pa;
        if (const JSONObject* own = nonEmptyAttrs(node)) pa.set(QStringLiteral("p"), JSON(*own));
        // The attributes sit on the object character and on the line end alike.
        objectLine(block(QStringLiteral("rule"), {}, pa));
    }

    // A block the editor cannot show: one line holding the whole node as JSON text.
    void opaque(const JSON& node) { objectLine(DeltaAttrs{{kKind, kOpaque}, {kOpaque, node.text()}}); }

    // Chooses the form by type and, for code, quotes and lists, by shape. Whatever the line forms
    // cannot carry falls through to opaque as a whole node, so the shape tests must stay as strict
    // as the methods they guard: loosening one would drop content without notice.
    void blockLines(const JSON& node) {
        const QString name = type(node);
        if (name == QLatin1String("paragraph")) {
            paragraph(node);
        } else if (name == QLatin1String("heading")) {
            heading(node);
        } else if (name == QLatin1String("codeBlock") && isCodeSimple(node)) {
            code(node);
        } else if (name == QLatin1String("blockquote") && isQuoteSimple(node)) {
            quote(node);
        } else if (Codec::lists().contains(name) && isListSimple(node, 0)) {
            // Only the outermost list takes a new number; list passes it on unchanged.
            list(node, 0, ++group);
        } else if (name == QLatin1String("divider")) {
            divider(node);
        } else {
            opaque(node);
        }
    }
};

// Joins neighbouring runs of one line with equal attributes; line ends and io runs always stay single ops.
QList<DeltaOp> merge(const QList<DeltaOp>& ops) {
    QList<DeltaOp> out;
    out.reserve(ops.size());
    for (const DeltaOp& op : ops) {
        if (!out.isEmpty()) {
            DeltaOp& last = out.last();
            // The previous op is checked too, so text never joins a line end or an atom. "ab" and
            // "cd", both bold, become "abcd", while two equal atoms stay two ops. A hard break
            // without io has no such guard and joins text with equal attributes.
            if (op.i != kNewline && !last.i.endsWith(QLatin1Char('\n')) && !op.a.contains(kInlineNode) &&
                !last.a.contains(kInlineNode) && last.a == op.a) {
                last.i += op.i;
                continue;
            }
        }
        out.append(op);
    }
    return out;
}

} // namespace

NativeDoc Codec::toDelta(const JSON& doc) {
    Emitter emitter;
    for (const JSON& node : content(doc))
        emitter.blockLines(node);
    // A document without blocks still gives one bare line end, so the delta is never empty.
    if (emitter.ops.isEmpty()) emitter.lineEnd({});
    NativeDoc native;
    // Merging can run over all blocks at once, because the line ends between them are never
    // joined.
    native.ops = merge(emitter.ops);
    if (const JSONObject* own = nonEmptyAttrs(doc)) native.docAttrs = *own;
    return native;
}
