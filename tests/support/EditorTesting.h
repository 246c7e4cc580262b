/*
 * Reads a note view's document into plain values that compare and print, and builds the same kind
 * of values by hand for the expected side. The reading helpers walk the view's QTextDocument block
 * by block, while doc goes the other way and turns paragraph values into delta operations. The
 * caret helpers work in document positions, so a test can name a paragraph by number and select
 * inside it.
 */
#pragma once
// Small helpers for tests of the note text view: lines of a delta, paragraphs as the view holds them, and the
// caret.

#include "Codec.h"
#include "EditorText.h"
#include "NoteTextView.h"

#include <QTextBlock>
#include <QTextDocument>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of DeltaOp,
// outside EditorTesting.
inline void PrintTo(const DeltaOp& op, std::ostream* out) {
    *out << "\"" << op.i.toStdString() << "\"";
    for (auto it = op.a.cbegin(); it != op.a.cend(); ++it)
        *out << " " << it.key().toStdString() << "=" << it.value().json().text().toStdString();
}

namespace EditorTesting {

inline const QString object(1, Codec::object);
inline const DeltaAttrs title{{"k", "title"}, {"pa", Codec::titlePA.toString()}};

inline DeltaOp line(const QString& text, const DeltaAttrs& attrs = {}) {
    return DeltaOp(text + "\n", attrs);
}

// A paragraph as the view holds it: its text and its keys.
struct Para {
    QString text;
    DeltaAttrs keys;
    bool operator==(const Para&) const = default;
    friend void PrintTo(const Para& p, std::ostream* out) {
        *out << "\"" << p.text.toStdString() << "\"";
        for (auto it = p.keys.cbegin(); it != p.keys.cend(); ++it) {
            *out << " " << it.key().toStdString() << "=" << it.value().json().text().toStdString();
        }
    }
};

inline QList<Para> paras(const NoteTextView& view) {
    QList<Para> out;
    // A QTextDocument has at least one block, so an empty view gives one Para with empty text, not
    // an empty list.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        out.append({block.text(), view.blockAttrs(block.position())});
    return out;
}

// The runs of one paragraph with their run keys, neighbours with the same keys joined.
inline QList<DeltaOp> runs(const NoteTextView& view, int paragraph) {
    QList<DeltaOp> out;
    const QTextBlock block = view.document()->findBlockByNumber(paragraph);
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const DeltaAttrs keys = EditorText::attrs(it.fragment().charFormat(), Keys::inlines());
        // Qt starts a new fragment wherever the character format differs, even in a property that
        // gives no key. Joining hides such splits: "ab" and "cd" with equal keys become one
        // "abcd".
        if (!out.isEmpty() && out.last().a == keys)
            out.last().i += it.fragment().text();
        else
            out.append(DeltaOp(it.fragment().text(), keys));
    }
    return out;
}

inline NativeDoc doc(const QList<Para>& lines) {
    NativeDoc native;
    for (const Para& p : lines)
        native.ops.append(line(p.text, p.keys));
    return native;
}

inline int start(const NoteTextView& view, int paragraph) {
    return view.document()->findBlockByNumber(paragraph).position();
}

inline int end(const NoteTextView& view, int paragraph) {
    const QTextBlock block = view.document()->findBlockByNumber(paragraph);
    // The block's length counts its separator. "abc" at position 4 has length 4 and ends at 4 + 4
    // - 1 = 7.
    return block.position() + block.length() - 1;
}

inline void placeCaret(NoteTextView& view, int position, int anchor = -1) {
    QTextCursor cursor = view.textCursor();
    // The anchor goes first and the caret is then moved away from it, so a selection can also run
    // backwards.
    cursor.setPosition(anchor < 0 ? position : anchor);
    if (anchor >= 0) cursor.setPosition(position, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
}

} // namespace EditorTesting
