// What the note text view keeps to so that it never shows what the stored note cannot hold: list lines
// nested no deeper than the note nests them, and a title and code lines of plain text.

#include "NoteTextView.h"

#include "EditorText.h"
#include "JSON.h"
#include "Styler.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>

namespace {

// The run keys the note keeps on text but not in code.
constexpr std::array marks{Prop::bold, Prop::italic, Prop::underline, Prop::strike,
                           Prop::link, Prop::color,  Prop::highlight, Prop::marks};

bool isCode(const QTextBlock& block) {
    return EditorText::kind(block.blockFormat()) == Kind::mono;
}

bool marked(const QTextCharFormat& format) {
    return std::any_of(marks.begin(), marks.end(),
                       [&](int property) { return format.hasProperty(property); });
}

QTextCharFormat plain(QTextCharFormat format) {
    for (const int property : marks)
        format.clearProperty(property);
    format.clearProperty(Prop::atom);
    format.clearProperty(Prop::label);
    format.clearProperty(QTextFormat::ObjectType);
    return format;
}

bool isListLine(const QTextBlock& block) {
    return block.isValid() && EditorText::kind(block.blockFormat()).isList();
}

// The stored list a line came from ("g" of its kept attributes); none for a line the editor made.
std::optional<JSON> groupOf(const QTextBlock& block) {
    const std::optional<QString> extra = EditorText::extra(block.blockFormat());
    if (!extra) return std::nullopt;
    const std::optional<JSON> parsed = JSON::parse(*extra);
    const JSON* group =
        parsed && parsed->objectPtr() ? parsed->objectPtr()->find(QStringLiteral("g")) : nullptr;
    if (!group) return std::nullopt;
    return *group;
}

// Whether the line starts a list of its own in the stored note: nothing of a list before it, or a line
// of another stored list (list lines belong together unless both name their lists and the names differ).
bool startsList(const QTextBlock& block) {
    QTextBlock first = block;
    while (isListLine(first.previous()))
        first = first.previous();
    QTextBlock start = first;
    std::optional<JSON> group = groupOf(first);
    for (QTextBlock line = first.next(); line.isValid() && line.position() <= block.position();
         line = line.next()) {
        const std::optional<JSON> own = groupOf(line);
        if (group && own && !(*group == *own)) {
            start = line;
            group = own;
        }
    }
    return start == block;
}

} // namespace

int NoteTextView::deepestAt(const QTextBlock& block) const {
    if (!isListLine(block) || startsList(block)) return 0;
    return qMin(EditorText::indent(block.previous().blockFormat()) + 1, deepest);
}

bool NoteTextView::depthKept(const QTextBlock& block) const {
    return !isListLine(block) || EditorText::indent(block.blockFormat()) <= deepestAt(block);
}

void NoteTextView::keepDepths(int from, int to) {
    QTextDocument* doc = document();
    const int last = doc->characterCount() - 1;
    QTextBlock block = doc->findBlock(qBound(0, from, last));
    const int through = doc->findBlock(qBound(0, to, last)).position();
    // Past the change, a line that keeps its depth leaves those after it as they were.
    for (; block.isValid(); block = block.next()) {
        if (depthKept(block)) {
            if (block.position() > through) break;
            continue;
        }
        const int most = deepestAt(block);
        QTextCursor(block).setBlockFormat(changed(
            block.blockFormat(),
            {{QStringLiteral("n"), most > 0 ? std::optional(AttrValue(double(most))) : std::nullopt}}));
        // Its look too: the change may reach past the paragraphs the edit restyles.
        QTextCursor(block).setBlockFormat(Styler::blockLook(block));
    }
}

bool NoteTextView::plainKept(const QTextBlock& block) const {
    if (!isCode(block) && !inTitle(block)) return true;
    if (block.text().contains(QChar::LineSeparator)) return false;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.objectType() == EditorObject::atom || marked(format)) return false;
    }
    return true;
}

void NoteTextView::keepPlain(int from, int to) {
    QTextDocument* doc = document();
    const int last = doc->characterCount() - 1;
    QTextBlock block = doc->findBlock(qBound(0, from, last));
    if (block.previous().isValid()) block = block.previous();
    QTextCursor stop(doc);
    stop.setPosition(qBound(0, to, last));
    if (const QTextBlock after = doc->findBlock(stop.position()).next(); after.isValid())
        stop.setPosition(after.position());
    QTextCursor cursor(doc);
    for (; block.isValid() && block.position() <= stop.position(); block = block.next()) {
        if (plainKept(block)) continue;
        const int at = block.position();
        // Read first (an edit moves the fragments), then changed from the end, so that the places before
        // stay where they are.
        struct Piece {
            int start;
            int end;
            QTextCharFormat format;
        };
        QList<Piece> pieces;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            pieces.append(
                {fragment.position(), fragment.position() + fragment.length(), fragment.charFormat()});
        }
        for (auto piece = pieces.crbegin(); piece != pieces.crend(); ++piece) {
            const bool atom = piece->format.objectType() == EditorObject::atom;
            if (!atom && !marked(piece->format)) continue;
            if (atom) {
                // Written after the atom, then the atom goes: a caret before it stays before the label.
                cursor.setPosition(piece->end);
                cursor.insertText(EditorText::atomLabel(piece->format).repeated(piece->end - piece->start),
                                  plain(piece->format));
                cursor.setPosition(piece->start);
                cursor.setPosition(piece->end, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } else {
                cursor.setPosition(piece->start);
                cursor.setPosition(piece->end, QTextCursor::KeepAnchor);
                cursor.setCharFormat(plain(piece->format));
            }
        }
        block = doc->findBlock(at);
        const bool code = isCode(block);
        for (int i = int(block.text().indexOf(QChar::LineSeparator)); i >= 0;
             i = int(block.text().indexOf(QChar::LineSeparator))) {
            // After the break, then the break goes: a caret before it stays where it was.
            const int at = block.position() + i;
            cursor.setPosition(at + 1);
            if (code)
                // Where the next code line starts.
                cursor.insertBlock(afterBreak(block.blockFormat(), true, false), QTextCharFormat());
            else
                cursor.insertText(QStringLiteral(" "), plain(cursor.charFormat()));
            cursor.setPosition(at);
            cursor.deleteChar();
            block = doc->findBlock(code ? at + 1 : at);
        }
    }
}
