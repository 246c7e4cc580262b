#pragma once
// Conversion between a note body in the editor delta and the document the editor edits. Every paragraph key
// of a line becomes a property of its block's format, every run key a property of its characters' format;
// going back, a few values are dropped (false, depth 0, the kind body, empty texts) and equal neighbours
// merge.

#include "Delta.h"
#include "EditorVocabulary.h"
#include "Theme.h"

#include <QList>
#include <QTextFormat>
#include <QVariant>

#include <memory>
#include <optional>

class QTextDocument;

namespace EditorText {

// The kind named by "k"; body when it is absent, not a text or no kind's raw value.
Kind kind(const DeltaAttrs& attrs);
Kind kind(const QTextFormat& block);
// The depth named by "n" when it is a number (its whole part); otherwise 0.
int indent(const DeltaAttrs& attrs);
int indent(const QTextFormat& block);
// "c" is on.
bool ticked(const QTextFormat& block);
// The "pa" text; none when it is absent or not a text.
std::optional<QString> extra(const QTextFormat& block);
// A run key is on: a boolean true or a number other than 0.
bool flag(const QTextFormat& format, int property);

QVariant variant(const AttrValue& value);
std::optional<AttrValue> attrValue(const QVariant& value);
// The keys of `keys` that the format carries, with the values the delta keeps of them.
DeltaAttrs attrs(const QTextFormat& format, const QStringList& keys);

// A new document holding the body, with its paragraph looks and run looks for `theme`, and no undo history.
std::unique_ptr<QTextDocument> document(const NativeDoc& native, ThemeID theme);

// The delta ops of a whole document: blocks, then their fragments, one "\n" per block; an atom writes its
// label back.
QList<DeltaOp> ops(const QTextDocument& document);

// The label text of an atom character.
QString atomLabel(const QTextFormat& format);

} // namespace EditorText
