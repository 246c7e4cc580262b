#pragma once
// One visit of the review page: the cards still to ask (the first is on screen), whether its answer shows,
// how many were answered, and the grades that can be taken back, newest last. Cards are asked by id: one that
// is no longer live (deleted or purged, here or by a sync) leaves the queue and is never graded.

#include "Library.h"

#include <QList>
#include <QString>

#include <optional>

class ReviewSession {
public:
    ReviewSession(Library& library, std::optional<QString> deckId);

    // Loads the queue, once per visit; later calls do nothing.
    void start(double now);
    bool started() const { return started_; }

    const QList<Flashcard>& queue() const { return queue_; }
    bool isShown() const { return shown; }
    // Cards answered on this visit, less those taken back.
    qint64 done() const { return done_; }
    bool canTakeBack() const { return !taken.isEmpty(); }

    // Shows the first card's answer; false when there is none or it already shows.
    bool reveal();
    // Grades the first card and moves on. A learning or relearning card due again before the end of today
    // comes back at the end of the queue. False when nothing was graded.
    bool answer(Grade grade, double now);
    // Takes the newest grade back: the card first again with its answer shown. False with nothing to take
    // back, or when the library refuses the write (the grade then stays and can be taken back later).
    bool takeBack();
    // After the library changed: cards no longer live leave the queue, the others take their stored texts.
    // True when what is on screen changed.
    bool follow(double now);

private:
    struct Taken {
        Flashcard before;
        QString review;
    };

    // Drops every copy of a card; a new first card starts hidden.
    void drop(const QString& id, double now);

    Library& library;
    std::optional<QString> deckId;
    QList<Flashcard> queue_;
    bool shown = false;
    double shownAt = 0;
    qint64 done_ = 0;
    QList<Taken> taken;
    bool started_ = false;
};
