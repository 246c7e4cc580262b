// The paragraph rules of the note text view: shortcuts typed at a paragraph's start, what Return, Backspace,
// Tab and Shift+Tab do to list items, quotes and headings, and the title line's own rules.

#include "NoteTextView.h"

#include "Codec.h"
#include "EditorText.h"

#include <QTextBlock>
#include <QTextDocument>

#include <array>

namespace {

// In a BlockChange, each of these keys maps to the new value it should have, or to nullopt to take
// the key off the paragraph.
const QString kindKey = QStringLiteral("k");
const QString depthKey = QStringLiteral("n");
const QString tickKey = QStringLiteral("c");
const QString extraKey = QStringLiteral("pa");
const QString carriedKey = QStringLiteral("x");

// What a paragraph's text up to the caret turns it into, when that is all of it.
struct Shortcut {
    QStringView typed;
    Kind kind;
    bool ticked = false;
};

// Every entry ends in a space because typedShortcut runs only after a space goes in. The
// comparison is with the whole text before the caret, so "## " can't match "# " and the order of
// entries doesn't matter.
constexpr std::array shortcuts{
    Shortcut{u"- ", Kind::bullet},  Shortcut{u"* ", Kind::bullet},      Shortcut{u"1. ", Kind::number},
    Shortcut{u"[] ", Kind::check},  Shortcut{u"[ ] ", Kind::check},     Shortcut{u"[x] ", Kind::check, true},
    Shortcut{u"# ", Kind::heading}, Shortcut{u"## ", Kind::subheading}, Shortcut{u"### ", Kind::h4},
    Shortcut{u"> ", Kind::quote},   Shortcut{u"``` ", Kind::mono},
};

// Level zero is stored as no key at all, so 1 gives 1.0 while 0 and anything below give nullopt.
std::optional<AttrValue> depthValue(int depth) {
    if (depth <= 0) return std::nullopt;
    return AttrValue(double(depth));
}

QTextCharFormat objectCharacter() {
    QTextCharFormat format;
    format.setObjectType(EditorObject::block);
    return format;
}

bool isTitleMark(const QTextBlockFormat& format) {
    const std::optional<QString> extra = EditorText::extra(format);
    return extra && *extra == Codec::titlePA;
}

} // namespace

// Position alone decides, not the format, so this holds even while the first paragraph's title
// keys are missing.
bool NoteTextView::inTitle(const QTextBlock& block) const {
    return hasTitle_ && block.isValid() && !block.previous().isValid();
}

// The first paragraph must carry the mark and the title kind, with no depth, tick or carried key;
// any other need only lack the mark. Both keepTitle and settled rely on this, so a condition added
// here needs its repair in keepTitle, or settle would find the same paragraph unsettled again.
bool NoteTextView::titleKept(const QTextBlock& block) const {
    if (!hasTitle_) return true;
    const QTextBlockFormat format = block.blockFormat();
    if (block.previous().isValid()) return !isTitleMark(format);
    return isTitleMark(format) && EditorText::kind(format) == Kind::title &&
           !format.hasProperty(Prop::depth) && !format.hasProperty(Prop::ticked) &&
           !format.hasProperty(Prop::carried);
}

void NoteTextView::keepTitle(int from, int to) {
    if (!hasTitle_) return;
    QTextDocument* doc = document();
    // The count includes the final paragraph separator, so the last position a cursor can take is
    // one less.
    const int last = doc->characterCount() - 1;
    // A paragraph that took the title's keys with it (a line split or pasted out of the title) is body.
    QTextBlock block = doc->findBlock(qBound(0, from, last));
    if (block.previous().isValid()) block = block.previous();
    // Through the paragraph after the last one touched, or to the end (a block past the end is at 0).
    const QTextBlock after = doc->findBlock(qBound(0, to, last)).next();
    const int through = after.isValid() ? after.position() : -1;
    for (; block.isValid() && (through < 0 || block.position() <= through); block = block.next()) {
        // The first paragraph is skipped here because it is repaired after the loop. Changing a
        // block format moves no text, so the end position worked out above stays right.
        if (!block.previous().isValid() || titleKept(block)) continue;
        QTextCursor(block).setBlockFormat(
            changed(block.blockFormat(), {{kindKey, std::nullopt}, {extraKey, std::nullopt}}));
    }

    QTextBlock title = doc->begin();
    if (!titleKept(title)) {
        QTextBlockFormat format = title.blockFormat();
        // The block keys are cleared first and the title's two set afterwards, so nothing from a
        // paragraph that has become the first one lingers in the title.
        for (const QString& key : Keys::block())
            format.clearProperty(Keys::property(key));
        format.setProperty(Prop::kind, Kind(Kind::title).rawValue());
        format.setProperty(Prop::extra, Codec::titlePA.toString());
        QTextCursor(title).setBlockFormat(format);
    }
    // Plain text (the title is saved as text alone) is kept by keepPlain.
    // What goes past the longest title starts the body.
    title = doc->begin();
    // A block's length counts its separator, hence the one taken off. The limit is in UTF-16
    // units, not visible characters.
    if (title.length() - 1 > titleLimit) {
        int cut = titleLimit;
        // A cut between the halves of a surrogate pair would break the character. With a limit of
        // 10 and a pair at 9 and 10, the cut moves to 9 and the whole pair goes to the body.
        if (title.text().at(cut).isLowSurrogate()) --cut;
        QTextCursor cursor(doc);
        cursor.setPosition(title.position() + cut);
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
}

// Returns true when Return has been dealt with here; on false, insertParagraphBreak goes on to
// split the paragraph. It works on the cursor of an edit already running, after any selection has
// been removed.
bool NoteTextView::returnInPlace(QTextCursor& cursor) {
    const QTextBlock block = cursor.block();
    if (inTitle(block)) return false;
    const QTextBlockFormat format = block.blockFormat();
    const Kind kind = EditorText::kind(format);
    const QString text = block.text();
    if ((kind == Kind::quote || kind.isList()) && text.isEmpty()) {
        // An empty item ends its list a level at a time; an empty quote ends at once.
        const int depth = EditorText::indent(format);
        // An empty bullet at depth 2 takes three Returns to become body: to 1, to 0, then out of
        // the list.
        if (kind.isList() && depth > 0)
            cursor.setBlockFormat(changed(format, {{depthKey, depthValue(depth - 1)}}));
        else
            cursor.setBlockFormat(changed(format, {{kindKey, std::nullopt},
                                                   {depthKey, std::nullopt},
                                                   {tickKey, std::nullopt},
                                                   {extraKey, std::nullopt}}));
        return true;
    }
    if (kind == Kind::body && text == QLatin1String("---")) {
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + int(text.size()), QTextCursor::KeepAnchor);
        // The character needs the object type as well as the rule kind set next: without the type,
        // wholeObject would not accept the paragraph when the edit is normalised.
        cursor.insertText(QString(Codec::object), objectCharacter());
        cursor.setBlockFormat(changed(format, {{kindKey, AttrValue(Kind(Kind::rule).rawValue())}}));
        cursor.movePosition(QTextCursor::EndOfBlock);
        // A rule takes no text, so the caret moves on to a fresh body paragraph below it.
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        return true;
    }
    return false;
}

// Works out the format of the paragraph that Return creates; split means text follows the caret.
// Return in the middle of a heading gives two headings, at its end a body paragraph. The title
// always gives body, and a check item gives an unticked one.
QTextBlockFormat NoteTextView::afterBreak(const QTextBlockFormat& from, bool split, bool fromTitle) const {
    const Kind kind = EditorText::kind(from);
    const BlockChange plain{{kindKey, std::nullopt},
                            {depthKey, std::nullopt},
                            {tickKey, std::nullopt},
                            {extraKey, std::nullopt},
                            {carriedKey, std::nullopt}};
    QTextBlockFormat next = from;
    if (fromTitle)
        next = changed(next, plain);
    else if (!split && (kind == Kind::title || kind.isHeading() || kind.isObject()))
        next = changed(next, plain);
    else if (kind == Kind::check)
        next = changed(next, {{tickKey, std::nullopt}});
    // A new paragraph is a new node: it never repeats the ids of the one it came from.
    if (const std::optional<QString> extra = EditorText::extra(next);
        extra && extra->contains(QLatin1String("\"id\""))) {
        const std::optional<QString> kept = withoutId(*extra);
        // When withoutId gives nothing back, the key itself is taken off rather than left empty.
        next = changed(next, {{extraKey, kept ? std::optional(AttrValue(*kept)) : std::nullopt}});
    }
    return next;
}

// Backspace tries this before joining paragraphs, so a bullet at depth 1 first goes to 0, then to
// body, and only a third press joins it to the line above. Objects return false so that
// deleteBackwardAcross can remove them whole.
bool NoteTextView::stepOutAtStart() {
    const QTextCursor caret = textCursor();
    if (caret.hasSelection() || !caret.atBlockStart()) return false;
    const QTextBlock block = caret.block();
    const QTextBlockFormat format = block.blockFormat();
    const Kind kind = EditorText::kind(format);
    if (kind == Kind::title || kind == Kind::body || kind.isObject()) return false;
    const int depth = EditorText::indent(format);
    if (kind.isList() && depth > 0)
        setBlock(block.position(), block.length(), {{depthKey, depthValue(depth - 1)}});
    else
        setBlock(block.position(), block.length(),
                 {{kindKey, std::nullopt}, {depthKey, std::nullopt}, {tickKey, std::nullopt}});
    return true;
}

// Returns true for a list item even at its deepest level, so that Tab there never falls through to
// being typed as a character. Only the paragraph where the selection starts is moved.
bool NoteTextView::indent() {
    const QTextBlock block = document()->findBlock(textCursor().selectionStart());
    const QTextBlockFormat format = block.blockFormat();
    if (!EditorText::kind(format).isList()) return false;
    const int most = deepestAt(block);
    const int depth = EditorText::indent(format);
    if (depth < most) setBlock(block.position(), block.length(), {{depthKey, depthValue(depth + 1)}});
    return true;
}

// As with indent, a list item at level zero still uses up the key, though nothing changes.
bool NoteTextView::outdent() {
    const QTextBlock block = document()->findBlock(textCursor().selectionStart());
    const QTextBlockFormat format = block.blockFormat();
    if (!EditorText::kind(format).isList()) return false;
    const int depth = EditorText::indent(format);
    if (depth > 0) setBlock(block.position(), block.length(), {{depthKey, depthValue(depth - 1)}});
    return true;
}

// Must run after the space is in the document, since it reads the paragraph's text back. Only what
// stands before the caret counts: typing "- " in front of "milk" makes a bullet holding "milk".
void NoteTextView::typedShortcut() {
    const QTextCursor caret = textCursor();
    if (caret.hasSelection() || isReadOnly()) return;
    const QTextBlock block = caret.block();
    if (inTitle(block) || EditorText::kind(block.blockFormat()) != Kind::body) return;
    const int start = block.position();
    const QString typed = block.text().left(caret.position() - start);
    for (const Shortcut& shortcut : shortcuts) {
        if (typed != shortcut.typed) continue;
        // The operation runs before edit returns, so capturing the locals by reference holds. The
        // typed characters go and the kind arrives in one edit, and the rules are applied once, to
        // the result.
        edit(start, caret.position(), [&](QTextCursor& cursor) {
            cursor.setPosition(start);
            cursor.setPosition(start + int(typed.size()), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            BlockChange change{{kindKey, AttrValue(shortcut.kind.rawValue())}};
            if (shortcut.ticked) change.insert(tickKey, AttrValue(true));
            cursor.setBlockFormat(changed(cursor.blockFormat(), change));
            setTextCursor(cursor);
        });
        return;
    }
}

// Body is stored as the absence of a kind. The tick goes with any call, even one that sets the
// check kind again, while the depth is left alone.
void NoteTextView::setBlockKind(const QString& kind) {
    const QTextBlock block = textCursor().block();
    const std::optional<AttrValue> value =
        kind == Kind(Kind::body).rawValue() ? std::nullopt : std::optional(AttrValue(kind));
    setBlock(block.position(), block.length(), {{kindKey, value}, {tickKey, std::nullopt}});
}
