// What the note text view keeps to so that it never shows what the stored note cannot hold: list lines
// nested no deeper than the note nests them.

#include "NoteTextView.h"

#include "EditorText.h"
#include "JSON.h"
#include "Styler.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {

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
