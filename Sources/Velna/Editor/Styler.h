#pragma once
// The look of the note text, computed from its paragraph and run keys and the colour theme. The look of runs
// (fonts, colours, marks) goes into each block's layout as layout-only formats: outside the undo history and
// never saved. The look of paragraphs (line height, spacing, indents) lives in the block formats and is
// written only by loading and by the edits that change it.

#include "EditorVocabulary.h"
#include "Theme.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <optional>

class QTextDocument;

// The twelve colour names of text colours and highlights, each with a light-theme and a dark-theme value.
namespace InkName {
// Opaque; none for a name outside the table (names compare exactly).
std::optional<QColor> color(const QString& name, bool dark);
} // namespace InkName

// Line height, spacing and indents of one paragraph, in logical pixels.
struct ParagraphStyle {
    qreal lineHeight = 0; // every line of the paragraph is exactly this tall
    qreal spacingBefore = 0;
    qreal spacingAfter = 0;
    qreal headIndent = 0; // from the edge where lines start
    qreal tailIndent = 0; // from the edge where lines end
    bool rtl = false;

    bool operator==(const ParagraphStyle&) const = default;
};

namespace Styler {

// The nominal size of a kind's font.
qreal fontSize(Kind kind);
QFont baseFont(Kind kind);
ParagraphStyle paragraphStyle(Kind kind, int indent, bool rtl);
// The spacing after a paragraph of `kind` when a paragraph of `next` (as stored) follows: more room where one
// group of paragraphs (lists, quotes, code, everything else) gives way to another, except before headings.
qreal spacingAfter(Kind kind, qreal own, std::optional<Kind> next);

// Whether a paragraph with this text and kept paragraph attributes is written right to left: "dir" in the
// attributes decides, else the first letter that decides.
bool direction(QStringView text, const QString* extra);

// The kind a paragraph looks like: a title paragraph that is not the note's title line looks like heading1.
Kind lookKind(const QTextBlockFormat& format);

// The look of one run with the run keys of `run` in a paragraph of `kind`. Strikethrough is drawn by the
// decorations (Qt strikes in the text colour), so the look carries its colour under strikeColor instead.
QTextCharFormat runLook(Kind kind, const QTextCharFormat& run, bool ticked, ThemeID theme, bool rtl);
inline constexpr int strikeColor = Prop::label + 1;

// `format` with the paragraph look of its own keys written in, for a paragraph with this text followed by a
// paragraph with the keys of `next` (none for the last). Qt does not add neighbouring margins as the look
// wants, so every top margin is 0 and each bottom margin holds this paragraph's spacing after plus the next
// one's spacing before.
QTextBlockFormat withBlockLook(QTextBlockFormat format, QStringView text, const QTextBlockFormat* next);
// The same for a block of a document, reading the block that follows it.
QTextBlockFormat blockLook(const QTextBlock& block);

// Lays the run looks of every block that overlaps the characters from..to (inclusive) into their layouts.
void restyle(QTextDocument& document, int from, int to, ThemeID theme);

} // namespace Styler
