// The note as the editor shows it: a title line in front of the body's delta; and the plain text of a body.

#include "Codec.h"
#include "CodecNodes.h"
#include "Excerpt.h"

using namespace CodecNodes;

namespace {

// Handed to Excerpt::cut when a title is read back in nativeToNote; noteToNative does not shorten
// the title it shows.
constexpr qsizetype titleLimit = 200;

// Put on both the title's text and its line end. The pa value is what isTitleLine looks for later;
// k plays no part in that test.
DeltaAttrs titleLine() {
    return DeltaAttrs{{QStringLiteral("k"), "title"}, {QStringLiteral("pa"), Codec::titlePA.toString()}};
}

bool isTitleLine(const DeltaAttrs& a) {
    auto pa = a.constFind(QStringLiteral("pa"));
    const QString* text = pa == a.cend() ? nullptr : pa->stringPtr();
    return text && *text == Codec::titlePA;
}

// Looks at direct children only, so a list whose text sits deeper, inside its paragraphs, does not
// count.
bool hasInlineChildren(const JSON& node) {
    for (const JSON& child : content(node))
        if (hasType(child, QStringLiteral("text")) || hasType(child, QStringLiteral("hardBreak")))
            return true;
    return false;
}

// Walks depth first and adds to one string. A hard break becomes a line feed inside it, so one
// entry of appendPlainLines can span several lines of the final text.
void textOf(const JSON& node, QString& into) {
    if (hasType(node, QStringLiteral("text"))) {
        if (const QString* s = stringField(node, QStringLiteral("text"))) into += *s;
    } else if (hasType(node, QStringLiteral("hardBreak"))) {
        into += QLatin1Char('\n');
    }
    for (const JSON& child : content(node))
        textOf(child, into);
}

} // namespace

void CodecNodes::appendPlainLines(const JSON& node, QStringList& lines) {
    const QString name = type(node);
    // The walk stops at such a node, so its text is taken once. A block of another type with
    // direct text also makes a line, and an empty paragraph makes an empty one.
    if (hasInlineChildren(node) || name == QLatin1String("paragraph") || name == QLatin1String("heading") ||
        name == QLatin1String("codeBlock")) {
        QString line;
        textOf(node, line);
        lines.append(line);
        return;
    }
    for (const JSON& child : content(node))
        appendPlainLines(child, lines);
}

NativeDoc Codec::noteToNative(const QString& title, const std::optional<JSON>& body) {
    // Stands in for a body that is missing or is not a doc, so the editor still gets an empty line
    // below the title.
    static const JSON empty =
        JSONObject{{QStringLiteral("type"), "doc"},
                   {QStringLiteral("content"), JSONArray{JSONObject{{"type", "paragraph"}}}}};
    const bool isDoc = body && hasType(*body, QStringLiteral("doc"));
    const NativeDoc converted = toDelta(isDoc ? *body : empty);

    const QString text = oneLine(title);
    const DeltaAttrs attrs = titleLine();
    NativeDoc native;
    native.ops.reserve(converted.ops.size() + 2);
    // The text op is left out for an empty title but the line end is always written, so
    // nativeToNote still finds a title line and does not take the first body line for it.
    if (!text.isEmpty()) native.ops.append(DeltaOp(text, attrs));
    native.ops.append(DeltaOp(QStringLiteral("\n"), attrs));
    native.ops.append(converted.ops);
    native.docAttrs = converted.docAttrs;
    return native;
}

Codec::NoteParts Codec::nativeToNote(const NativeDoc& native, DeltaBlocks* kept) {
    QString head;
    // Gathers text up to the first line feed; the attributes of the op holding that line feed
    // decide whether there is a title at all.
    for (qsizetype o = 0; o < native.ops.size(); ++o) {
        const DeltaOp& op = native.ops[o];
        const qsizetype end = op.i.indexOf(QLatin1Char('\n'));
        if (end < 0) {
            head += op.i;
            continue;
        }
        // Only the preserved attributes decide: a level-1 heading in the body is never the title.
        if (!isTitleLine(op.a)) break;
        // The op may hold text on both sides of the line feed. "Plan\nMilk" adds "Plan" to the
        // title, and "Milk" goes in front of the remaining ops with the same attributes.
        head += op.i.left(end);
        NativeDoc rest;
        rest.docAttrs = native.docAttrs;
        const QString after = op.i.mid(end + 1);
        if (!after.isEmpty()) rest.ops.append(DeltaOp(after, op.a));
        rest.ops.append(native.ops.mid(o + 1));

        // Separators and object characters become spaces before the trim, so those at either end
        // vanish and a title made only of them comes out empty.
        head.replace(Codec::line, QLatin1Char(' '));
        head.replace(Codec::object, QLatin1Char(' '));
        return NoteParts{Excerpt::cut(head.trimmed(), titleLimit), fromDelta(rest, kept)};
    }
    // Reached when the first line is not the title line or no line feed exists. The whole delta is
    // then the body, including any text gathered in head.
    return NoteParts{QString(), fromDelta(native, kept)};
}

QString Codec::plainText(const JSON& doc) {
    QStringList lines;
    for (const JSON& node : content(doc))
        appendPlainLines(node, lines);
    // The trim also removes empty lines at both ends, so a document of empty paragraphs gives an
    // empty text.
    return lines.join(QLatin1Char('\n')).trimmed();
}
