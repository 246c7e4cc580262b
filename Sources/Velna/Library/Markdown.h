#pragma once
// Markdown export of a note and import of Markdown text as a note. Both sides are our own small fixed
// grammar, so that the bytes written and the tree read back are fully under our control.

#include "Codec.h"
#include "JSON.h"

#include <QString>
#include <optional>

namespace Markdown {

// The note as Markdown text: lines separated by line feeds, ending in exactly one line feed.
QString from(const QString& title, const std::optional<JSON>& body);

// A title (the first non-blank line when it starts with "# ", else empty) and a "doc" tree of at least one
// block.
Codec::NoteParts toDoc(const QString& text);

// The text nodes of one block's text: bold, strike, code, link and italic spans, each with one mark.
JSONArray parseInline(const QString& text);

} // namespace Markdown
