/*
 * Converts a note between delta ops and a QTextDocument, in both directions. document() cuts the
 * ops into lines, stores their keys as properties on block and character formats, inserts the
 * text, and leaves the look to Styler and AtomChip. ops() reads the same properties back and
 * ignores everything else in a format, so styling never leaks into what is saved. The small
 * readers of kind, indent and flags give both sides the same defaults for absent or odd values.
 */
#include "EditorText.h"

#include "AtomChip.h"
#include "Codec.h"
#include "CodecNodes.h"
#include "Fonts.h"
#include "Styler.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <utility>

namespace {

const QString kKind = QStringLiteral("k");
const QString kDepth = QStringLiteral("n");
const QString kAtom = QStringLiteral("io");

// The column's inset above the first line and below the last.
constexpr qreal columnInset = 30;
// The width of one list level; block indents count in it, and it mirrors for right-to-left paragraphs.
constexpr qreal indentWidth = 26;

// The keys are borrowed from the ops given to lines(), so runs are valid only while that list
// lives unchanged. A Line holds its own copy of the line's keys.
struct Run {
    QString text;
    const DeltaAttrs* a;
};

struct Line {
    QList<Run> runs;
    DeltaAttrs a;
};

QList<Line> lines(const QList<DeltaOp>& ops) {
    QList<Line> out;
    QList<Run> current;
    for (const DeltaOp& op : ops) {
        const QStringList pieces = op.i.split(QLatin1Char('\n'));
        for (qsizetype p = 0; p < pieces.size(); ++p) {
            // Each piece after the first means a line end was passed, and the op holding that line
            // end gives the line its keys. For "ab\ncd" the line "ab" is closed here and "cd"
            // stays in current for the next op; a text ending in a line end leaves nothing over.
            if (p > 0) out.append({std::exchange(current, {}), op.a});
            if (!pieces[p].isEmpty()) current.append({pieces[p], &op.a});
        }
    }
    // Text after the last line end is a line of its own, with the keys of its last run.
    if (!current.isEmpty()) {
        // Copied before the move below, which empties the list it is read from.
        const DeltaAttrs last = *current.last().a;
        out.append({std::move(current), last});
    }
    return out;
}

void setKeys(QTextFormat& format, const DeltaAttrs& attrs, bool block) {
    for (auto it = attrs.cbegin(); it != attrs.cend(); ++it) {
        if (Keys::isBlockKey(it.key()) != block) continue;
        const int property = Keys::property(it.key());
        // A key without a property is dropped here, so it does not come back from ops().
        if (property >= 0) format.setProperty(property, EditorText::variant(it.value()));
    }
}

QTextCharFormat runFormat(const DeltaAttrs& attrs) {
    QTextCharFormat format;
    setKeys(format, attrs, false);
    return format;
}

// The inline atom an io text stands for: an object with a type, other than a hard break (which stays the
// line separator it is written as).
std::optional<JSON> atomNode(const DeltaAttrs& attrs) {
    const auto io = attrs.constFind(kAtom);
    const QString* text = io == attrs.cend() ? nullptr : io->stringPtr();
    if (!text) return std::nullopt;
    std::optional<JSON> node = JSON::parse(*text);
    // Text that does not parse or names no type makes no atom; insertRuns() then inserts the run
    // as ordinary text.
    if (!node || !CodecNodes::stringField(*node, QStringLiteral("type"))) return std::nullopt;
    if (CodecNodes::hasType(*node, QStringLiteral("hardBreak"))) return std::nullopt;
    return node;
}

// Inserts a line's runs; an atom's label runs become one object character per atom, counted by the codec's
// own rule. Returns the text inserted.
QString insertRuns(QTextCursor& cursor, const QList<Run>& runs) {
    QString text;
    for (qsizetype r = 0; r < runs.size();) {
        const Run& run = runs[r];
        if (const std::optional<JSON> node = atomNode(*run.a)) {
            // Needs no check: atomNode() has just found this key holding a string.
            const QString* io = run.a->constFind(kAtom)->stringPtr();
            QString group = run.text;
            qsizetype end = r + 1;
            // Neighbouring runs with the same io text are joined before counting, because a label
            // may be split over several runs. The whole group takes the format of its first run.
            for (; end < runs.size(); ++end) {
                const auto next = runs[end].a->constFind(kAtom);
                const QString* nextIO = next == runs[end].a->cend() ? nullptr : next->stringPtr();
                if (!nextIO || !sameText(*nextIO, *io)) break;
                group += runs[end].text;
            }
            QTextCharFormat format = runFormat(*run.a);
            format.setObjectType(EditorObject::atom);
            // ops() writes this label back in place of the object character, so it must be set on
            // every atom.
            format.setProperty(Prop::label, CodecNodes::atomText(*node));
            const QString atoms(CodecNodes::atomCopies(*node, group), Codec::object);
            cursor.insertText(atoms, format);
            text += atoms;
            r = end;
            continue;
        }
        // A stray object character has no atom behind it; the codec drops it on saving anyway.
        QString plain = run.text;
        plain.remove(Codec::object);
        if (!plain.isEmpty()) {
            cursor.insertText(plain, runFormat(*run.a));
            text += plain;
        }
        ++r;
    }
    return text;
}

void setUp(QTextDocument& document) {
    // Setting the document margin also rewrites the root frame's margins, so it has to come before
    // the column inset is set.
    document.setDocumentMargin(0);
    document.setIndentWidth(indentWidth);
    document.setDefaultFont(Fonts::text(16.5));
    QTextFrameFormat root = document.rootFrame()->frameFormat();
    root.setTopMargin(columnInset);
    root.setBottomMargin(columnInset);
    root.setLeftMargin(0);
    root.setRightMargin(0);
    document.rootFrame()->setFrameFormat(root);
}

bool isNumber(const QVariant& value) {
    // Bool is left out on purpose of the callers: attrs() and attrValue() must keep true apart
    // from the number 1.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace EditorText {

Kind kind(const DeltaAttrs& attrs) {
    const auto k = attrs.constFind(kKind);
    const QString* raw = k == attrs.cend() ? nullptr : k->stringPtr();
    // A missing key, a value that is not text and an unknown kind all read as body.
    return raw ? Kind::fromRawValue(*raw).value_or(Kind(Kind::body)) : Kind(Kind::body);
}

Kind kind(const QTextFormat& block) {
    const QVariant value = block.property(Prop::kind);
    if (value.typeId() != QMetaType::QString) return Kind::body;
    return Kind::fromRawValue(value.toString()).value_or(Kind(Kind::body));
}

int indent(const DeltaAttrs& attrs) {
    const auto n = attrs.constFind(kDepth);
    const std::optional<double> depth = n == attrs.cend() ? std::nullopt : n->number();
    // The clamp keeps the conversion to int within range, and a value that is not finite becomes
    // 0. Fractions are cut off, so 2.7 gives 2; negative depths pass through.
    return depth && std::isfinite(*depth) ? int(qBound(-1e9, *depth, 1e9)) : 0;
}

int indent(const QTextFormat& block) {
    const QVariant value = block.property(Prop::depth);
    if (!isNumber(value)) return 0;
    const double depth = value.toDouble();
    return std::isfinite(depth) ? int(qBound(-1e9, depth, 1e9)) : 0;
}

bool flag(const QTextFormat& format, int property) {
    const QVariant value = format.property(property);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // Any number but 0 counts as on; text never does, not even "true".
    return isNumber(value) && value.toDouble() != 0;
}

bool ticked(const QTextFormat& block) {
    return flag(block, Prop::ticked);
}

std::optional<QString> extra(const QTextFormat& block) {
    const QVariant value = block.property(Prop::extra);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

QVariant variant(const AttrValue& value) {
    if (const QString* text = value.stringPtr()) return *text;
    if (const std::optional<bool> on = value.boolean()) return *on;
    // Relies on a value that is neither text nor bool being a number; the result is dereferenced
    // unchecked.
    return *value.number();
}

std::optional<AttrValue> attrValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return AttrValue(value.toString());
    if (value.typeId() == QMetaType::Bool) return AttrValue(value.toBool());
    // Whole numbers widen to double, so an int property of 2 comes back as 2.0.
    if (isNumber(value)) return AttrValue(value.toDouble());
    return std::nullopt;
}

DeltaAttrs attrs(const QTextFormat& format, const QStringList& keys) {
    DeltaAttrs out;
    // Values that mean the default are left out: empty text, the kind body, false and a depth of
    // 0. A paragraph set back to body thus equals one that never had a kind, which lets ops()
    // merge their text. Zero under any other key is kept.
    for (const QString& key : keys) {
        const QVariant value = format.property(Keys::property(key));
        if (value.typeId() == QMetaType::QString) {
            const QString text = value.toString();
            if (!text.isEmpty() && !(key == kKind && text == QLatin1String("body"))) out.insert(key, text);
        } else if (value.typeId() == QMetaType::Bool) {
            if (value.toBool()) out.insert(key, true);
        } else if (isNumber(value)) {
            const double number = value.toDouble();
            if (!(key == kDepth && number == 0)) out.insert(key, number);
        }
    }
    return out;
}

QString atomLabel(const QTextFormat& format) {
    return format.stringProperty(Prop::label);
}

std::unique_ptr<QTextDocument> document(const NativeDoc& native, ThemeID theme) {
    auto document = std::make_unique<QTextDocument>();
    // Undo is off while the note is built, so undoing cannot take away the loaded text; it is
    // switched on again at the end.
    document->setUndoRedoEnabled(false);
    setUp(*document);

    const QList<Line> all = lines(native.ops);
    // All block formats are made before any text goes in, because the look of a line also depends
    // on the format of the line after it.
    QList<QTextBlockFormat> formats(all.size());
    for (qsizetype l = 0; l < all.size(); ++l)
        setKeys(formats[l], all[l].a, true);
    QTextCursor cursor(document.get());
    for (qsizetype l = 0; l < all.size(); ++l) {
        // A new document already has one empty block, which takes the first line. The later ones
        // start from blank formats, or they would inherit those of the line before.
        if (l > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        QString text;
        if (EditorText::kind(formats[l]).isObject()) {
            // An object paragraph is exactly one object character, whatever text the line held.
            QTextCharFormat object;
            object.setObjectType(EditorObject::block);
            text = QString(Codec::object);
            cursor.insertText(text, object);
        } else {
            text = insertRuns(cursor, all[l].runs);
        }
        const QTextBlockFormat* next = l + 1 < all.size() ? &formats[l + 1] : nullptr;
        cursor.setBlockFormat(Styler::withBlockLook(formats[l], text, next));
    }
    // A note without lines still shows that one block, which gets the look of an empty paragraph.
    if (all.isEmpty()) cursor.setBlockFormat(Styler::withBlockLook(QTextBlockFormat(), QString(), nullptr));
    Styler::restyle(*document, 0, document->characterCount(), theme);
    // The layout comes last: one made earlier would follow every insertion.
    AtomChip::install(*document);
    document->setUndoRedoEnabled(true);
    return document;
}

QList<DeltaOp> ops(const QTextDocument& document) {
    QList<DeltaOp> out;
    // A document that never held anything has no lines.
    if (document.blockCount() == 1 && document.firstBlock().length() == 1 &&
        attrs(document.firstBlock().blockFormat(), Keys::block()).isEmpty())
        return out;

    QHash<int, DeltaAttrs> runKeys;
    auto append = [&out](const QString& text, DeltaAttrs&& a) {
        // Neighbouring pieces with equal keys become one op: two paragraphs "a" and "b" without
        // keys give the single op "a\nb\n".
        if (!out.isEmpty() && out.last().a == a)
            out.last().i += text;
        else
            out.append(DeltaOp(text, std::move(a)));
    };
    int lastBlockFormat = -1;
    DeltaAttrs blockKeys;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Paragraphs in a row often share a format, so the keys are read again only when the index
        // changes; -1 makes the first block read them.
        if (block.blockFormatIndex() != lastBlockFormat) {
            lastBlockFormat = block.blockFormatIndex();
            blockKeys = attrs(block.blockFormat(), Keys::block());
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int index = fragment.charFormatIndex();
            auto found = runKeys.constFind(index);
            // Fragments with the same format index have the same keys, so each format is read once
            // per call.
            if (found == runKeys.cend())
                found = runKeys.insert(index, attrs(fragment.charFormat(), Keys::inlines()));
            // Text carries its paragraph's keys as well as its own, and an inline key wins over a
            // block key of the same name.
            DeltaAttrs a = blockKeys;
            for (auto k = found->cbegin(); k != found->cend(); ++k)
                a.insert(k.key(), k.value());
            QString text = fragment.text();
            const QTextCharFormat format = fragment.charFormat();
            // Equal atoms side by side share one fragment, so the label is repeated per object
            // character: two labelled "@Ann" give "@Ann@Ann". The character of an object paragraph
            // is written as it is.
            if (format.objectType() == EditorObject::atom) text = atomLabel(format).repeated(text.size());
            append(text, std::move(a));
        }
        // Every paragraph ends in a line end, the last one too; lines() makes no extra line of it.
        // The keys are copied since the next block may reuse them.
        append(QStringLiteral("\n"), DeltaAttrs(blockKeys));
    }
    return out;
}

} // namespace EditorText
