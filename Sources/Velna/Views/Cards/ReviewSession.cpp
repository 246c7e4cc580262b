/*
 * Keeps the queue of one study session, whose first card is the one being asked. start() fills it
 * once; after that answer(), takeBack() and follow() adjust it against the library, which stays
 * the authority on whether a card exists. Whenever another card comes first, its answer must be
 * hidden.
 */
#include "ReviewSession.h"

#include "StudyDay.h"

ReviewSession::ReviewSession(Library& library, std::optional<QString> deckId)
    : library(library), deckId(std::move(deckId)) {}

void ReviewSession::start(double now) {
    if (started_) return;
    started_ = true;
    queue_ = library.queue(deckId, now);
    shownAt = now;
}

bool ReviewSession::reveal() {
    if (queue_.isEmpty() || shown) return false;
    shown = true;
    return true;
}

void ReviewSession::drop(const QString& id, double now) {
    const bool first = !queue_.isEmpty() && queue_.first().id == id;
    queue_.removeIf([&](const Flashcard& card) { return card.id == id; });
    if (first) {
        shown = false;
        // The next card's answering time starts now, not when the dropped card appeared.
        shownAt = now;
    }
}

bool ReviewSession::answer(Grade grade, double now) {
    if (queue_.isEmpty()) return false;
    const QString id = queue_.first().id;
    if (!library.card(id)) {
        drop(id, now);
        return false;
    }
    const std::optional<GradeResult> graded = library.grade(id, grade, now - shownAt);
    // Nothing has been changed yet, so the same card can be graded again.
    if (!graded) return false;
    taken.append({graded->before, graded->review});
    ++done_;
    shown = false;
    shownAt = now;
    QList<Flashcard> rest = queue_.mid(1);
    if (const std::optional<Flashcard> after = library.card(id)) {
        // A card still being learned and due before the study day ends goes to the back: [A, B]
        // becomes [B, A]. Otherwise it leaves the queue.
        const qint64 state = after->schedule.state;
        if (after->schedule.due < StudyDay::endOf(now) &&
            (state == Schedule::learning || state == Schedule::relearning))
            rest.append(*after);
    }
    queue_ = std::move(rest);
    return true;
}

bool ReviewSession::takeBack() {
    if (taken.isEmpty()) return false;
    const Taken last = taken.last();
    // Refused by the store (the library says so): the grade stands, and so does everything on the page.
    if (library.undo(last.before, last.review) == SaveOutcome::failed) return false;
    taken.removeLast();
    const bool wasFirst = !queue_.isEmpty() && queue_.first().id == last.before.id;
    // Removes the copy that answer() may have put at the back, so that [B, A] becomes [A, B] and
    // not [A, B, A].
    queue_.removeIf([&](const Flashcard& card) { return card.id == last.before.id; });
    done_ = std::max<qint64>(0, done_ - 1);
    // A card gone meanwhile is not asked again.
    if (const std::optional<Flashcard> card = library.card(last.before.id)) {
        queue_.prepend(*card);
        shown = true;
    } else if (wasFirst) {
        shown = false;
    }
    return true;
}

bool ReviewSession::follow(double now) {
    bool changed = false;
    for (qsizetype i = 0; i < queue_.size();) {
        const QString id = queue_[i].id;
        const std::optional<Flashcard> live = library.card(id);
        if (!live) {
            drop(id, now);
            // The index stays, because the next card has moved into this place. Only a change to
            // the first card is reported.
            changed = changed || i == 0;
            continue;
        }
        if (live->front != queue_[i].front || live->back != queue_[i].back) {
            queue_[i].front = live->front;
            queue_[i].back = live->back;
            changed = changed || i == 0;
        }
        ++i;
    }
    return changed;
}
