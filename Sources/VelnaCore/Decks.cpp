/*
 * Turns schedules, flashcards, decks and review logs into JSON rows and back. Each type has two
 * writers with the same keys in the same order: json builds a tree, and write puts the fields
 * straight into a JSONBytes. The matching fromJSON gives nothing when a required field is missing
 * and fills the other fields with defaults. A flashcard calls its schedule's method in all three.
 * A new field therefore has to be added to both writers, the reader and the type's comparison.
 */
#include "Decks.h"

#include "JSONBytes.h"
#include "Model.h"
#include "RowFields.h"

std::optional<Grade> gradeFromRaw(qint64 raw) {
    // Checked before the cast, because a cast would turn any number into a Grade: 1 and 4 pass, 0
    // and 5 give none.
    if (raw < 1 || raw > 4) return std::nullopt;
    return Grade(raw);
}

QString rawValue(Flashcard::Kind kind) {
    // These two texts are what cardKindFromRaw accepts, so the pairs must change together or
    // stored cards would read back with another kind.
    return kind == Flashcard::Kind::cloze ? QStringLiteral("cloze") : QStringLiteral("basic");
}

std::optional<Flashcard::Kind> cardKindFromRaw(const QString& raw) {
    if (raw == QLatin1String("basic")) return Flashcard::Kind::basic;
    if (raw == QLatin1String("cloze")) return Flashcard::Kind::cloze;
    // An unknown text is reported rather than replaced; the choice of a fallback is left to the
    // caller, and Flashcard::fromJSON takes basic.
    return std::nullopt;
}

// MARK: Schedule

JSON Schedule::json() const {
    // An absent lastReview goes through orNull, so the row keeps its key instead of dropping it.
    return JSONObject{{"due", due},
                      {"stability", stability},
                      {"difficulty", difficulty},
                      {"scheduledDays", scheduledDays},
                      {"learningSteps", learningSteps},
                      {"reps", reps},
                      {"lapses", lapses},
                      {"state", state},
                      {"lastReview", orNull(lastReview)}};
}

// Must list the same fields as json, so that a row does not depend on which of the two wrote it.
void Schedule::write(JSONBytes& into) const {
    into.open();
    into.field("due", due);
    into.field("stability", stability);
    into.field("difficulty", difficulty);
    into.field("scheduledDays", scheduledDays);
    into.field("learningSteps", learningSteps);
    into.field("reps", reps);
    into.field("lapses", lapses);
    into.field("state", state);
    into.field("lastReview", lastReview);
    into.close();
}

std::optional<Schedule> Schedule::fromJSON(const JSON& json) {
    const JSONObject* o = json.objectPtr();
    if (!o) return std::nullopt;
    const RowReader row{*o};
    const auto due = row.number("due");
    // The due time is the only field a schedule cannot do without. A row holding just a due of 5
    // reads as due 5, zero in every other number and no last review.
    if (!due) return std::nullopt;
    Schedule s;
    s.due = *due;
    s.stability = row.number("stability").value_or(0);
    s.difficulty = row.number("difficulty").value_or(0);
    s.scheduledDays = row.whole("scheduledDays").value_or(0);
    s.learningSteps = row.whole("learningSteps").value_or(0);
    s.reps = row.whole("reps").value_or(0);
    s.lapses = row.whole("lapses").value_or(0);
    s.state = row.whole("state").value_or(0);
    s.lastReview = row.number("lastReview");
    return s;
}

// MARK: Flashcard

JSON Flashcard::json() const {
    // Tags are wrapped one by one, in their stored order, since the tree needs an array of JSON
    // values.
    JSONArray tagValues;
    tagValues.reserve(tags.size());
    for (const QString& tag : tags)
        tagValues.append(JSON(tag));
    return JSONObject{{"id", id},
                      {"noteId", orNull(noteId)},
                      {"deckId", orNull(deckId)},
                      {"kind", rawValue(kind)},
                      {"front", front},
                      {"back", back},
                      {"tags", tagValues},
                      {"schedule", schedule.json()},
                      {"rev", rev},
                      {"createdAt", createdAt},
                      {"updatedAt", updatedAt},
                      {"deletedAt", orNull(deletedAt)}};
}

void Flashcard::write(JSONBytes& into) const {
    into.open();
    into.field("id", id);
    into.field("noteId", noteId);
    into.field("deckId", deckId);
    into.field("kind", rawValue(kind));
    into.field("front", front);
    into.field("back", back);
    into.field("tags", tags);
    // The key and the nested object are written by two calls: Schedule::write opens and closes its
    // own object, which becomes the value of this key. Nothing may be written between them.
    into.key("schedule");
    schedule.write(into);
    into.field("rev", rev);
    into.field("createdAt", createdAt);
    into.field("updatedAt", updatedAt);
    into.field("deletedAt", deletedAt);
    into.close();
}

std::optional<Flashcard> Flashcard::fromJSON(const JSON& json) {
    const JSONObject* o = json.objectPtr();
    if (!o) return std::nullopt;
    const RowReader row{*o};
    auto id = row.text("id");
    auto front = row.text("front");
    auto back = row.text("back");
    const JSON* scheduleValue = o->find(QStringLiteral("schedule"));
    // A missing schedule and an unreadable one end the same way, as none, and the card is then
    // refused; a card whose schedule lacks its due time is therefore not read at all.
    auto schedule = scheduleValue ? Schedule::fromJSON(*scheduleValue) : std::nullopt;
    const auto createdAt = row.number("createdAt");
    const auto updatedAt = row.number("updatedAt");
    // Every optional dereferenced below without a check is tested here, so a new required field
    // has to join this line.
    if (!id || !front || !back || !schedule || !createdAt || !updatedAt) return std::nullopt;

    Flashcard card;
    card.id = std::move(*id);
    card.noteId = row.text("noteId");
    card.deckId = row.text("deckId");
    // A missing kind becomes an empty text, which matches neither name, so missing and unknown
    // kinds both end as basic and the card is still read.
    card.kind = cardKindFromRaw(row.text("kind").value_or(QString())).value_or(Kind::basic);
    card.front = std::move(*front);
    card.back = std::move(*back);
    // Tags never make a card fail. A value that is not an array leaves the list empty, and entries
    // that are not texts are skipped: "a", 3, "b" gives "a" and "b".
    if (const JSON* tags = o->find(QStringLiteral("tags")); tags && tags->arrayPtr()) {
        for (const JSON& tag : *tags->arrayPtr())
            if (const QString* s = tag.stringPtr()) card.tags.append(*s);
    }
    card.schedule = *schedule;
    card.rev = row.whole("rev").value_or(0);
    card.createdAt = *createdAt;
    card.updatedAt = *updatedAt;
    card.deletedAt = row.number("deletedAt");
    return card;
}

bool operator==(const Flashcard& a, const Flashcard& b) {
    // Texts are compared through the sameText helpers, not with the string operator. The revision
    // and the times count too, so two cards with the same content but different updatedAt are not
    // equal.
    return sameText(a.id, b.id) && sameOptionalText(a.noteId, b.noteId) &&
           sameOptionalText(a.deckId, b.deckId) && a.kind == b.kind && sameText(a.front, b.front) &&
           sameText(a.back, b.back) && sameTexts(a.tags, b.tags) && a.schedule == b.schedule &&
           a.rev == b.rev && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.deletedAt == b.deletedAt;
}

// A draft is compared by its kind, both sides and its key.
bool operator==(const DraftCard& a, const DraftCard& b) {
    return a.kind == b.kind && sameText(a.front, b.front) && sameText(a.back, b.back) &&
           sameText(a.key, b.key);
}

// MARK: Deck

JSON Deck::json() const {
    return JSONObject{{"id", id},
                      {"name", name},
                      {"color", orNull(color)},
                      {"newPerDay", newPerDay},
                      {"createdAt", createdAt},
                      {"updatedAt", updatedAt},
                      {"deletedAt", orNull(deletedAt)}};
}

// Keeps to the keys and order of json above; color and deletedAt are the fields that may have no
// value.
void Deck::write(JSONBytes& into) const {
    into.open();
    into.field("id", id);
    into.field("name", name);
    into.field("color", color);
    into.field("newPerDay", newPerDay);
    into.field("createdAt", createdAt);
    into.field("updatedAt", updatedAt);
    into.field("deletedAt", deletedAt);
    into.close();
}

std::optional<Deck> Deck::fromJSON(const JSON& json) {
    const JSONObject* o = json.objectPtr();
    if (!o) return std::nullopt;
    const RowReader row{*o};
    auto id = row.text("id");
    auto name = row.text("name");
    const auto createdAt = row.number("createdAt");
    const auto updatedAt = row.number("updatedAt");
    // Identity, name and both times are required. A missing color or deletedAt just stays without
    // a value.
    if (!id || !name || !createdAt || !updatedAt) return std::nullopt;

    Deck deck;
    deck.id = std::move(*id);
    deck.name = std::move(*name);
    deck.color = row.text("color");
    // A missing limit takes the default rather than zero, unlike the counters of a schedule.
    deck.newPerDay = row.whole("newPerDay").value_or(newPerDayDefault);
    deck.createdAt = *createdAt;
    deck.updatedAt = *updatedAt;
    deck.deletedAt = row.number("deletedAt");
    return deck;
}

bool operator==(const Deck& a, const Deck& b) {
    // The times take part, so a deck that was only saved again with a new updatedAt differs from
    // its earlier copy.
    return sameText(a.id, b.id) && sameText(a.name, b.name) && sameOptionalText(a.color, b.color) &&
           a.newPerDay == b.newPerDay && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.deletedAt == b.deletedAt;
}

// MARK: ReviewLog

JSON ReviewLog::json() const {
    // Only deckId can be absent here, and it is then written through orNull so the key stays in
    // the row.
    return JSONObject{{"id", id}, {"cardId", cardId}, {"deckId", orNull(deckId)},
                      {"at", at}, {"grade", grade},   {"prevState", prevState},
                      {"ms", ms}};
}

// Same keys and order as json above.
void ReviewLog::write(JSONBytes& into) const {
    into.open();
    into.field("id", id);
    into.field("cardId", cardId);
    into.field("deckId", deckId);
    into.field("at", at);
    into.field("grade", grade);
    into.field("prevState", prevState);
    into.field("ms", ms);
    into.close();
}

std::optional<ReviewLog> ReviewLog::fromJSON(const JSON& json) {
    const JSONObject* o = json.objectPtr();
    if (!o) return std::nullopt;
    const RowReader row{*o};
    auto id = row.text("id");
    auto cardId = row.text("cardId");
    const auto at = row.number("at");
    const auto grade = row.whole("grade");
    // A log without its card, time or grade is refused whole. The grade is kept as the plain whole
    // number from the row; turning it into a Grade is the work of gradeFromRaw.
    if (!id || !cardId || !at || !grade) return std::nullopt;

    ReviewLog log;
    log.id = std::move(*id);
    log.cardId = std::move(*cardId);
    log.deckId = row.text("deckId");
    log.at = *at;
    log.grade = *grade;
    // The previous state and the duration fall back to zero, so a log that lacks them is still
    // read.
    log.prevState = row.whole("prevState").value_or(0);
    log.ms = row.number("ms").value_or(0);
    return log;
}

bool operator==(const ReviewLog& a, const ReviewLog& b) {
    // Compares every field that the writers put out, with the optional deck compared as an
    // optional text.
    return sameText(a.id, b.id) && sameText(a.cardId, b.cardId) && sameOptionalText(a.deckId, b.deckId) &&
           a.at == b.at && a.grade == b.grade && a.prevState == b.prevState && a.ms == b.ms;
}
