// The edits the note text view makes itself: the one edit wrapper, the invariants it keeps, and the keys
// that reach across paragraphs (Return, Backspace, Delete, typing over a selection or into an object).

#include "NoteTextView.h"

#include "Codec.h"
#include "EditorText.h"
#include "Styler.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

bool isObject(const QTextBlock& block) {
    return block.isValid() && EditorText::kind(block.blockFormat()).isObject();
}

int objectTypeAt(const QTextBlock& block, int position) {
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().contains(position)) return it.fragment().charFormat().objectType();
    return 0;
}

// Whether the paragraph is exactly the one object character it should be.
bool wholeObject(const QTextBlock& block) {
    return block.length() == 2 && block.text().at(0) == Codec::object &&
           objectTypeAt(block, block.position()) == EditorObject::block;
}

bool holdsObjectCharacter(const QTextBlock& block) {
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().objectType() == EditorObject::block) return true;
    return false;
}

bool isTitleLine(const QTextBlock& block) {
    return !block.previous().isValid() && EditorText::extra(block.blockFormat()) == Codec::titlePA.toString();
}

QTextCharFormat objectCharacter() {
    QTextCharFormat format;
    format.setObjectType(EditorObject::block);
    return format;
}

// The format new text takes: that of the text it follows, never part of an atom.
QTextCharFormat withoutAtom(QTextCharFormat format) {
    format.clearProperty(Prop::atom);
    format.clearProperty(Prop::label);
    format.clearProperty(QTextFormat::ObjectType);
    return format;
}

QTextBlockFormat withoutKeys(QTextBlockFormat format) {
    for (const QString& key : Keys::block())
        format.clearProperty(Keys::property(key));
    return format;
}

} // namespace

bool NoteTextView::edit(const std::function<void(QTextCursor&)>& operation) {
    const QTextCursor cursor = textCursor();
    return edit(cursor.selectionStart(), cursor.selectionEnd(), operation);
}

bool NoteTextView::edit(int from, int to, const std::function<void(QTextCursor&)>& operation) {
    if (isReadOnly()) return false;
    QTextDocument* doc = document();
    auto clamp = [doc](int position) { return qBound(0, position, doc->characterCount() - 1); };
    QTextCursor low(doc), high(doc);
    low.setPosition(clamp(qMin(from, to)));
    low.setKeepPositionOnInsert(true);
    high.setPosition(clamp(qMax(from, to)));
    const bool outermost = editDepth_++ == 0;
    if (outermost) {
        touchedLow_ = low;
        touchedHigh_ = high;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    operation(cursor);
    const int lowest = std::min({low.position(), cursor.selectionStart(), touchedLow_.position()});
    const int highest = std::max({high.position(), cursor.selectionEnd(), touchedHigh_.position()});
    touchedLow_.setPosition(clamp(lowest));
    touchedHigh_.setPosition(clamp(highest));
    if (outermost) normalise(touchedLow_.position(), touchedHigh_.position());
    cursor.endEditBlock();
    --editDepth_;
    if (outermost) {
        touchedLow_ = touchedHigh_ = QTextCursor();
        decorations_.forget();
        // Numbers further down may have changed.
        viewport()->update();
    }
    return true;
}

void NoteTextView::normalise(int from, int to) {
    QTextDocument* doc = document();
    // The end of the change, followed through the text the rules below add.
    QTextCursor end(doc);
    end.setPosition(qBound(0, to, doc->characterCount() - 1));
    keepPlain(from, end.position());
    keepTitle(from, end.position());
    keepDepths(from, end.position());
    to = end.position();
    const int last = doc->characterCount() - 1;
    QTextBlock first = doc->findBlock(qBound(0, from, last));
    if (first.previous().isValid()) first = first.previous();
    QTextCursor start(doc), stop(doc);
    start.setPosition(first.position());
    start.setKeepPositionOnInsert(true);
    stop.setPosition(qBound(0, to, last));
    // Up to and including the paragraph after the last one touched.
    auto beyond = [&](const QTextBlock& block) {
        const QTextBlock after = doc->findBlock(stop.position()).next();
        return after.isValid() && block.position() > after.position();
    };
    for (QTextBlock block = first; block.isValid() && !beyond(block);)
        block = keepObjectWhole(block).next();
    for (QTextBlock block = doc->findBlock(start.position()); block.isValid() && !beyond(block);
         block = block.next()) {
        const QTextBlockFormat look = Styler::blockLook(block);
        if (look != block.blockFormat()) QTextCursor(block).setBlockFormat(look);
    }
}

bool NoteTextView::settled(int from, int to) const {
    const QTextDocument* doc = document();
    const int last = doc->characterCount() - 1;
    QTextBlock block = doc->findBlock(qBound(0, from, last));
    if (block.previous().isValid()) block = block.previous();
    QTextBlock end = doc->findBlock(qBound(0, to, last));
    if (end.next().isValid()) end = end.next();
    for (; block.isValid() && block.position() <= end.position(); block = block.next()) {
        if (isObject(block) ? !wholeObject(block) : holdsObjectCharacter(block)) return false;
        if (!titleKept(block) || !depthKept(block) || !plainKept(block)) return false;
        if (Styler::blockLook(block) != block.blockFormat()) return false;
    }
    return true;
}

void NoteTextView::settle() {
    settleQueued_ = false;
    // Never while an input method composes: its text is not in the document yet.
    if (unsettledFrom_ < 0 || composing_) return;
    const int from = unsettledFrom_;
    const int to = unsettledTo_;
    unsettledFrom_ = unsettledTo_ = -1;
    if (!settled(from, to)) edit(from, to, [](QTextCursor&) {});
}

QTextBlock NoteTextView::keepObjectWhole(const QTextBlock& block) {
    QTextDocument* doc = document();
    const int at = block.position();
    QTextCursor cursor(doc);
    auto removeObjectCharacters = [&](int from, int to) { // within the block, from the end
        const QString text = doc->findBlock(at).text();
        int removed = 0;
        for (int i = to - 1; i >= from; --i) {
            if (text.at(i) != Codec::object ||
                objectTypeAt(doc->findBlock(at), at + i) != EditorObject::block)
                continue;
            cursor.setPosition(at + i);
            cursor.deleteChar();
            ++removed;
        }
        return removed;
    };

    if (!isObject(block)) {
        // An object character outside its paragraph is left over from a join; it stands for nothing.
        if (holdsObjectCharacter(block)) removeObjectCharacters(0, block.length() - 1);
        return doc->findBlock(at);
    }
    if (wholeObject(block)) return block;
    const QString text = block.text();
    // The object is its own character when it is still there, else any object character left in its place.
    int keep = -1;
    for (int i = 0; i < text.size() && keep < 0; ++i)
        if (text.at(i) == Codec::object && objectTypeAt(block, at + i) == EditorObject::block) keep = i;
    if (keep < 0) keep = int(text.indexOf(Codec::object));
    if (keep < 0) {
        // The object's character is gone; what is left is an ordinary paragraph.
        QTextCursor(block).setBlockFormat(withoutKeys(block.blockFormat()));
        return doc->findBlock(at);
    }
    // The first object character stays the object; any other goes, and the text before and after it becomes
    // paragraphs of its own.
    removeObjectCharacters(keep + 1, int(text.size()));
    keep -= removeObjectCharacters(0, keep);
    const QTextBlockFormat object = doc->findBlock(at).blockFormat();
    const int length = doc->findBlock(at).length() - 1;
    cursor.setPosition(at + keep);
    cursor.setPosition(at + keep + 1, QTextCursor::KeepAnchor);
    cursor.setCharFormat(objectCharacter());
    const bool after = keep + 1 < length;
    if (after) {
        cursor.setPosition(at + keep + 1);
        cursor.insertBlock(withoutKeys(object), QTextCharFormat());
    }
    int objectAt = at + keep;
    if (keep > 0) {
        cursor.setPosition(objectAt);
        cursor.insertBlock(object, QTextCharFormat());
        QTextCursor(doc->findBlock(at)).setBlockFormat(withoutKeys(object));
        ++objectAt;
    }
    const QTextBlock kept = doc->findBlock(objectAt);
    return after ? kept.next() : kept;
}

void NoteTextView::removeParagraphs(QTextCursor& cursor, const QTextBlock& first, const QTextBlock& last,
                                    bool keepBefore) {
    const QTextBlock before = first.previous();
    const QTextBlock after = last.next();
    const int end = last.position() + last.length() - 1;
    QTextBlockFormat survivor;
    if (before.isValid() && (keepBefore || !after.isValid())) {
        // The paragraph before takes the place, with the caret at its end.
        survivor = before.blockFormat();
        cursor.setPosition(before.position() + before.length() - 1);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
    } else if (after.isValid()) {
        survivor = after.blockFormat();
        cursor.setPosition(first.position());
        cursor.setPosition(after.position(), QTextCursor::KeepAnchor);
    } else {
        // Nothing else is left: one empty paragraph.
        cursor.setPosition(first.position());
        cursor.setPosition(end, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    cursor.setBlockFormat(survivor);
}

void NoteTextView::removeSelection(QTextCursor& cursor) {
    QTextDocument* doc = document();
    int start = cursor.selectionStart();
    int end = cursor.selectionEnd();
    if (start == end) return;
    const QTextBlock a = doc->findBlock(start);
    const QTextBlock b = doc->findBlock(end);
    const bool objectA = isObject(a);
    const bool objectB = isObject(b);
    if (a == b && !objectA) {
        cursor.removeSelectedText();
        return;
    }
    if (objectA && (a == b || objectB)) {
        removeParagraphs(cursor, a, b, false);
        return;
    }
    // A rule or carried block at either end goes whole.
    if (objectA) start = a.position();
    if (objectB) end = b.position() + b.length() - 1;
    // The line end that survives is the second paragraph's, and with it its keys; but a second paragraph
    // with nothing left to join leaves the first one as it was, and the note's title line stays the title.
    const bool tailEmpty = b.position() + b.length() - 1 == end;
    QTextBlockFormat survivor = b.blockFormat();
    if (objectB || (!objectA && (tailEmpty || isTitleLine(a)))) survivor = a.blockFormat();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockFormat(survivor);
}

void NoteTextView::insertParagraphBreak() {
    edit([this](QTextCursor& cursor) {
        removeSelection(cursor);
        const QTextBlock block = cursor.block();
        if (isObject(block)) {
            if (cursor.position() == block.position()) {
                // Return before a rule or carried block opens an empty line above it.
                cursor.insertBlock(block.blockFormat(), QTextCharFormat());
                QTextCursor(cursor.block().previous()).setBlockFormat(QTextBlockFormat());
            } else {
                cursor.setPosition(block.position() + block.length() - 1);
                cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
            }
        } else if (!returnInPlace(cursor)) {
            const bool split = cursor.position() < block.position() + block.length() - 1;
            cursor.insertBlock(afterBreak(block.blockFormat(), split, inTitle(block)),
                               withoutAtom(cursor.charFormat()));
        }
        setTextCursor(cursor);
    });
}

bool NoteTextView::deleteBackwardAcross() {
    QTextCursor caret = textCursor();
    const QTextBlock block = caret.block();
    if (caret.hasSelection())
        return edit([this](QTextCursor& cursor) {
            removeSelection(cursor);
            setTextCursor(cursor);
        });
    if (isObject(block))
        return edit([this, block](QTextCursor& cursor) {
            removeParagraphs(cursor, block, block, true);
            setTextCursor(cursor);
        });
    if (caret.position() != block.position()) return false;
    // Nothing comes before the first paragraph; the platform would take a list level off it behind our back.
    if (!block.previous().isValid()) return true;
    const QTextBlock previous = block.previous();
    return edit(previous.position(), caret.position(), [this, previous](QTextCursor& cursor) {
        if (isObject(previous)) {
            // Measured before it goes: a removed paragraph has no length to read.
            const int keep = cursor.position() - previous.length();
            removeParagraphs(cursor, previous, previous, true);
            cursor.setPosition(keep);
        } else {
            cursor.setPosition(cursor.position() - 1, QTextCursor::KeepAnchor);
            removeSelection(cursor);
        }
        setTextCursor(cursor);
    });
}

bool NoteTextView::deleteForwardAcross() {
    QTextCursor caret = textCursor();
    const QTextBlock block = caret.block();
    if (caret.hasSelection()) return deleteBackwardAcross();
    if (isObject(block))
        return edit([this, block](QTextCursor& cursor) {
            removeParagraphs(cursor, block, block, false);
            setTextCursor(cursor);
        });
    const QTextBlock next = block.next();
    if (caret.position() != block.position() + block.length() - 1 || !next.isValid()) return false;
    return edit(caret.position(), next.position(), [this, next](QTextCursor& cursor) {
        if (isObject(next)) {
            const int keep = cursor.position();
            removeParagraphs(cursor, next, next, true);
            cursor.setPosition(keep);
        } else {
            cursor.setPosition(cursor.position() + 1, QTextCursor::KeepAnchor);
            removeSelection(cursor);
        }
        setTextCursor(cursor);
    });
}

void NoteTextView::deleteBackward() {
    if (isReadOnly() || stepOutAtStart() || deleteBackwardAcross()) return;
    QTextCursor cursor = textCursor();
    cursor.deletePreviousChar();
    setTextCursor(cursor);
}

void NoteTextView::deleteForward() {
    if (deleteForwardAcross() || isReadOnly()) return;
    QTextCursor cursor = textCursor();
    cursor.deleteChar();
    setTextCursor(cursor);
}

void NoteTextView::insertTyped(const QString& text) {
    QString clean = text;
    clean.remove(Codec::object);
    edit([this, &clean](QTextCursor& cursor) {
        removeSelection(cursor);
        const QTextBlock block = cursor.block();
        if (isObject(block)) {
            // Nothing goes into a rule or carried block: the text starts a new line below it.
            cursor.setPosition(block.position() + block.length() - 1);
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        }
        cursor.insertText(clean, withoutAtom(cursor.charFormat()));
        setTextCursor(cursor);
    });
}

void NoteTextView::cutSelection() {
    if (!textCursor().hasSelection() || isReadOnly()) return;
    copy();
    deleteSelection();
}

void NoteTextView::deleteSelection() {
    if (!textCursor().hasSelection()) return;
    edit([this](QTextCursor& cursor) {
        removeSelection(cursor);
        setTextCursor(cursor);
    });
}

void NoteTextView::clearTypingAtom() {
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) return;
    const QTextCharFormat format = cursor.charFormat();
    if (format.hasProperty(Prop::atom) || format.hasProperty(Prop::label) || format.objectType() != 0)
        setCurrentCharFormat(withoutAtom(format));
}

void NoteTextView::keyPressEvent(QKeyEvent* event) {
    if (handleMark(event)) return;
    if (event->matches(QKeySequence::Find)) return openFind();
    if (isReadOnly()) return QTextEdit::keyPressEvent(event);
    const QTextCursor caret = textCursor();
    if (event->matches(QKeySequence::InsertParagraphSeparator)) return insertParagraphBreak();
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        // The title is one line: there a line break is a new paragraph.
        if (inTitle(caret.block())) return insertParagraphBreak();
        return insertTyped(QString(QChar::LineSeparator));
    }
    if (event->matches(QKeySequence::Cut)) return cutSelection();
    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (indent()) return;
    } else if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && plain)) {
        if (outdent()) return;
    }
    if (event->key() == Qt::Key_Backspace && plain) {
        if (stepOutAtStart() || deleteBackwardAcross()) return;
    } else if (event->matches(QKeySequence::Delete)) {
        if (deleteForwardAcross()) return;
    } else if (event->matches(QKeySequence::DeleteStartOfWord) ||
               event->matches(QKeySequence::DeleteEndOfWord) ||
               event->matches(QKeySequence::DeleteEndOfLine) ||
               event->matches(QKeySequence::DeleteCompleteLine)) {
        // These reach across paragraphs the platform's way; take the same span and remove it as ours.
        const QKeySequence::StandardKey which =
            event->matches(QKeySequence::DeleteStartOfWord) ? QKeySequence::DeleteStartOfWord
            : event->matches(QKeySequence::DeleteEndOfWord) ? QKeySequence::DeleteEndOfWord
            : event->matches(QKeySequence::DeleteEndOfLine) ? QKeySequence::DeleteEndOfLine
                                                            : QKeySequence::DeleteCompleteLine;
        edit([this, which](QTextCursor& cursor) {
            if (!cursor.hasSelection()) {
                if (which == QKeySequence::DeleteStartOfWord)
                    cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
                else if (which == QKeySequence::DeleteEndOfWord)
                    cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
                else if (which == QKeySequence::DeleteEndOfLine)
                    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                else {
                    cursor.movePosition(QTextCursor::StartOfBlock);
                    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                }
            }
            removeSelection(cursor);
            setTextCursor(cursor);
        });
        return;
    } else {
        const QString text = event->text();
        // By its first character, not its first unit: an emoji is two.
        const char32_t first = text.isEmpty() ? 0 : QStringView(text).toUcs4().value(0);
        const bool typed = !text.isEmpty() && (QChar::isPrint(first) || first == U'\t') &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        if (typed && (caret.hasSelection() || isObject(caret.block()))) return insertTyped(text);
        if (typed && inTitle(caret.block()) && caret.block().length() - 1 + text.size() > titleLimit) return;
        if (typed) clearTypingAtom();
        if (typed && text == QLatin1String(" ")) {
            QTextEdit::keyPressEvent(event);
            return typedShortcut();
        }
    }
    QTextEdit::keyPressEvent(event);
}

void NoteTextView::inputMethodEvent(QInputMethodEvent* event) {
    const bool inserts = !event->commitString().isEmpty() || !event->preeditString().isEmpty();
    if (inserts && !isReadOnly() && !composing_) {
        // Make room before the composition starts: it must not change the document while it runs.
        const QTextCursor caret = textCursor();
        if (caret.hasSelection()) deleteSelection();
        if (isObject(textCursor().block()))
            edit([this](QTextCursor& cursor) {
                const QTextBlock block = cursor.block();
                cursor.setPosition(block.position() + block.length() - 1);
                cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
                setTextCursor(cursor);
            });
        clearTypingAtom();
    }
    composing_ = !event->preeditString().isEmpty();
    composingOnly_ = event->commitString().isEmpty() && event->replacementLength() == 0;
    QTextEdit::inputMethodEvent(event);
    composingOnly_ = false;
    // Qt lays the composition's own formats over the whole block; the looks go back around it.
    const QTextBlock block = textCursor().block();
    Styler::restyle(*document(), block.position(), block.position(), theme_);
    if (!composing_ && unsettledFrom_ >= 0 && !settleQueued_) {
        settleQueued_ = true;
        QMetaObject::invokeMethod(this, &NoteTextView::settle, Qt::QueuedConnection);
    }
    if (!composing_ && event->commitString() == QLatin1String(" ")) typedShortcut();
}
