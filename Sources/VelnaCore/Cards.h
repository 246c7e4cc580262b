#pragma once
// Flashcards in note text, and the study queue. Pure functions: safe on any thread.

#include "Decks.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace Cards {
// The cards written in a text: a line "question :: answer" gives a basic card; a line with cloze deletions
// ("{{c1::Paris}} is the capital of {{c2::France}}") one cloze card per deletion number. In order found,
// without two drafts of the same key.
QList<DraftCard> extract(QStringView text);

// Every run of white space as one space, none at either end.
QString norm(QStringView text);

// A 14-character content key (digits and lower-case letters) over the text's UTF-16 units.
QString stableHash(QStringView text);

// Whether one card id comes before another where the queue breaks a tie: by code point.
bool idBefore(QStringView a, QStringView b);

// The cards due for study, head first: learning and relearning cards due by now, review cards due by the
// cutoff (now when absent), then the oldest new cards while the day's allowance lasts. Each part by due time
// (new cards by age), then by id, then in the order given.
QList<Flashcard> queue(const QList<Flashcard>& cards, double now, qint64 newPerDay, qint64 newSeenToday,
                       std::optional<double> reviewCutoff = std::nullopt);
// The same, moving the queued records out of a list the caller gives up instead of copying them.
QList<Flashcard> queue(QList<Flashcard>&& cards, double now, qint64 newPerDay, qint64 newSeenToday,
                       std::optional<double> reviewCutoff = std::nullopt);
} // namespace Cards
