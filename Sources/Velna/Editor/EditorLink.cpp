/*
 * Stores what the app sees of the open editor and emits changed() when a value differs, while
 * reload() signals on every call. read() walks the view's paragraphs and stores the outline, and
 * follow() then compares those stored positions with the scroll bar, so after an edit follow() is
 * only right once read() has run. Nothing is saved here: flush() runs a function installed from
 * outside, and refused text waits in a map keyed by note id.
 */
#include "EditorLink.h"

#include "EditorText.h"
#include "Observable.h"

#include <QAbstractTextDocumentLayout>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The outline level of a paragraph kind; none for the kinds the outline leaves out.
std::optional<int> level(Kind kind) {
    switch (kind) {
    case Kind::title:
        return 1;
    case Kind::heading:
        return 2;
    case Kind::subheading:
        return 3;
    case Kind::h4:
        return 4;
    case Kind::h5:
        return 5;
    case Kind::h6:
        return 6;
    default:
        return std::nullopt;
    }
}

bool isSpaceOrTab(QChar c) {
    // Separator_Space covers the no-break space but not the line separator, so a line break at
    // either end of a heading survives the trimming.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedOfSpaces(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isSpaceOrTab(text.at(from)))
        ++from;
    while (to > from && isSpaceOrTab(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// Pieces of text between white space and line breaks.
int wordsIn(const QString& text) {
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        // Only the step from space to non-space counts, so a run of spaces adds nothing: "one
        // two" gives 2.
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

// Where a paragraph's first line starts, in the document's coordinates (those of the scroll position).
qreal topOf(const QTextEdit& view, int location) {
    const QTextDocument* document = view.document();
    // A stored location can lie past the end once text was deleted, so it is clamped to the last
    // valid position; characterCount() includes the closing paragraph separator and is at least 1.
    const QTextBlock block = document->findBlock(qBound(0, location, document->characterCount() - 1));
    return document->documentLayout()->blockBoundingRect(block).top();
}

} // namespace

EditorLink::EditorLink(QObject* parent) : QObject(parent) {}

void EditorLink::setStatus(Status status) {
    if (Observable::set(status_, status)) Q_EMIT changed();
}

void EditorLink::setHeadings(const QList<Heading>& headings) {
    if (Observable::set(headings_, headings)) Q_EMIT changed();
}

void EditorLink::setCurrent(std::optional<int> current) {
    if (Observable::set(current_, current)) Q_EMIT changed();
}

void EditorLink::setPastTitle(bool pastTitle) {
    if (Observable::set(pastTitle_, pastTitle)) Q_EMIT changed();
}

void EditorLink::setWords(int words) {
    if (Observable::set(words_, words)) Q_EMIT changed();
}

void EditorLink::setLoadedJSON(const std::optional<QString>& loadedJSON) {
    if (Observable::set(loadedJSON_, loadedJSON)) Q_EMIT changed();
}

void EditorLink::setLoadedTitle(const std::optional<QString>& loadedTitle) {
    if (Observable::set(loadedTitle_, loadedTitle)) Q_EMIT changed();
}

void EditorLink::setSelection(Range selection) {
    if (Observable::set(selection_, selection)) Q_EMIT changed();
}

void EditorLink::setText(QTextEdit* text) {
    if (text_ == text) return;
    // The pointer turns null by itself when the view is destroyed, so a later setText(nullptr)
    // returns early above and emits nothing.
    text_ = text;
    Q_EMIT changed();
}

void EditorLink::setShownNote(const std::optional<QString>& noteId) {
    if (Observable::set(shownNote_, noteId)) Q_EMIT changed();
}

void EditorLink::reload() {
    Range caret;
    if (text_) {
        const QTextCursor cursor = text_->textCursor();
        caret = {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }
    // The caret is stored before the epoch grows, so whoever rebuilds the editor on the new epoch
    // finds it already there.
    setSelection(caret);
    ++epoch_;
    Q_EMIT changed();
}

void EditorLink::read() {
    const QTextEdit* view = text_;
    if (!view) return;
    QList<Heading> found;
    int words = 0;
    // The first paragraph is the note's title: neither a heading of the outline nor words of the body.
    for (QTextBlock block = view->document()->begin().next(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        words += wordsIn(text);
        // An empty paragraph gets no entry even if it is a heading, so ids stay equal to the index
        // in the list.
        if (text.isEmpty()) continue;
        if (const std::optional<int> at = level(EditorText::kind(block.blockFormat())))
            found.append(Heading{int(found.size()), trimmedOfSpaces(text), *at, block.position()});
    }
    setHeadings(found);
    setWords(words);
    follow();
}

void EditorLink::follow() {
    const QTextEdit* view = text_;
    if (!view) return;
    const qreal top = view->verticalScrollBar()->value();
    std::optional<int> at;
    for (const Heading& heading : headings_) {
        // Headings are in document order, so the first one too far down ends the search. With the
        // scroll at 200 the limit is 280: a heading at 270 is reached, one at 300 is not.
        if (topOf(*view, heading.location) > top + reachedBelowTop) break;
        at = heading.id;
    }
    setCurrent(at);
    setPastTitle(top > titleGoneAfter);
}

void EditorLink::scroll(const Heading& heading) {
    QTextEdit* view = text_;
    if (!view) return;
    QScrollBar* bar = view->verticalScrollBar();
    const int from = bar->value();
    // The room above can push the target below zero near the start: a heading at 10 gives -14,
    // which becomes 0.
    const int to = qMax(0, qRound(topOf(*view, heading.location) - headingRoom));
    // Placing the caret would jump to it; the motion starts from where the reader was.
    QTextCursor caret(view->document());
    caret.setPosition(qBound(0, heading.location, view->document()->characterCount() - 1));
    view->setTextCursor(caret);
    auto* motion = new QPropertyAnimation(bar, "value", bar);
    motion->setDuration(scrollMs);
    motion->setEasingCurve(QEasingCurve::InOutCubic);
    motion->setStartValue(from);
    // A heading close to the end of the note cannot come up to its usual place; the motion stops
    // at the bar's maximum.
    motion->setEndValue(qMin(to, bar->maximum()));
    motion->start(QAbstractAnimation::DeleteWhenStopped);
    view->setFocus(Qt::OtherFocusReason);
}

void EditorLink::setFlusher(QObject* owner, std::function<bool()> flush) {
    flushOwner = owner;
    flush_ = std::move(flush);
}

bool EditorLink::flush() {
    // With no owner left there is no editor holding text, which counts as success.
    if (!flushOwner || !flush_) return true;
    // A copy: the flush may replace it.
    const std::function<bool()> run = flush_;
    return run();
}

std::optional<Codec::NoteParts> EditorLink::unsaved(const QString& noteId) const {
    const auto found = unsaved_.constFind(noteId);
    if (found == unsaved_.cend()) return std::nullopt;
    return *found;
}

void EditorLink::keepUnsaved(const QString& noteId, const Codec::NoteParts& parts) {
    unsaved_.insert(noteId, parts);
}

void EditorLink::dropUnsaved(const QString& noteId) {
    unsaved_.remove(noteId);
}
