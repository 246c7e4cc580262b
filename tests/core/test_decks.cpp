/*
 * Checks how decks, cards and review logs become JSON rows and how rows become records again.
 * Records leave through json(), which builds a value, or through write(), which appends bytes, and
 * the tests hold the two to the same text. They come back through fromJSON(), which yields an
 * empty optional when a required field is unusable and falls back to a default for the others. The
 * last test puts notes and folders through the same round trip. Random records come from a
 * generator with a fixed seed that is handed by reference from helper to helper.
 */
#include "Decks.h"
#include "JSONBytes.h"
#include "Model.h"
#include "RandomJSONInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {
// A text that fails to parse is reported with its content but doesn't stop the test; the caller
// then gets a default JSON value, so read the first failure before the ones that follow it.
JSON parsed(const char* text) {
    const auto json = JSON::parse(QString::fromUtf8(text));
    EXPECT_TRUE(json.has_value()) << text;
    return json.value_or(JSON());
}

// Fields are set to values that differ from the defaults, so one that the writer drops or the
// reader forgets shows up as an inequality after a round trip.
Flashcard sampleCard() {
    Flashcard card;
    card.id = "k1";
    card.noteId = "n1";
    card.deckId = "d1";
    card.kind = Flashcard::Kind::cloze;
    // The ellipsis takes three bytes in UTF-8, so the card also covers text whose byte count
    // differs from its character count.
    card.front = "[…] is red";
    card.back = "Mars is red";
    card.tags = {"space", "planets"};
    // Initialised by position: due comes first (1000.5) and lastReview last (900). A field added
    // or moved in Schedule shifts the numbers between them.
    card.schedule = Schedule{1000.5, 2.3065, 2.11810397, 2, 1, 3, 1, 2, 900};
    card.rev = 4;
    card.createdAt = 10;
    card.updatedAt = 20;
    card.deletedAt = 30;
    return card;
}
} // namespace

TEST(Decks, RowsAreWrittenWithEveryKeyInOrder) {
    const Deck biology{"d1", "Biology", std::nullopt, Deck::newPerDayDefault, 5, 6, std::nullopt};
    EXPECT_EQ(biology.json().text(), R"({"id":"d1","name":"Biology","color":null,"newPerDay":20,)"
                                     R"("createdAt":5,"updatedAt":6,"deletedAt":null})");
    const ReviewLog log{"r1", "k1", std::nullopt, 7, 3, 0, 1500.5};
    EXPECT_EQ(log.json().text(),
              R"({"id":"r1","cardId":"k1","deckId":null,"at":7,"grade":3,"prevState":0,"ms":1500.5})");
    // With just the id set, the row shows the defaults: kind basic, no tags, zero numbers, and
    // null for each optional.
    Flashcard card;
    card.id = "c";
    EXPECT_EQ(card.json().text(),
              R"({"id":"c","noteId":null,"deckId":null,"kind":"basic","front":"","back":"",)"
              R"("tags":[],"schedule":{"due":0,"stability":0,"difficulty":0,)"
              R"("scheduledDays":0,"learningSteps":0,"reps":0,"lapses":0,"state":0,)"
              R"("lastReview":null},"rev":0,"createdAt":0,"updatedAt":0,"deletedAt":null})");
}

namespace {
// Works for a record type that has write(JSONBytes&). The bytes are turned into a QByteArray while
// the local buffer is still alive.
template <typename Record> QByteArray writtenRow(const Record& record) {
    JSONBytes row;
    record.write(row);
    return row.bytes().toByteArray();
}

// Compares the two ways out of a record: the bytes from write() against the text of json() encoded
// as UTF-8.
template <typename Record> void expectRowBytesAreTheText(const Record& record) {
    EXPECT_EQ(writtenRow(record), record.json().text().toUtf8());
}

// About one call in three gives no value, so both the null and the filled form of an optional
// field turn up often in the random rows.
std::optional<QString> maybeText(std::mt19937& random) {
    if (random() % 3 == 0) return std::nullopt;
    return randomJSONText(random, 30);
}
std::optional<double> maybeNumber(std::mt19937& random) {
    if (random() % 3 == 0) return std::nullopt;
    return randomJSONNumber(random);
}
// Half of the draws come from the list of edge values. Among them, 2^53 + 1 is the smallest
// positive whole number a double can't hold, so a writer that passed the digits through a double
// would differ from one that didn't.
qint64 randomWhole(std::mt19937& random) {
    const qint64 wholes[] = {0,
                             1,
                             -1,
                             4,
                             std::numeric_limits<qint64>::max(),
                             std::numeric_limits<qint64>::min(),
                             (qint64(1) << 53) + 1};
    // The generator yields 32 bits, so the other half lies between -2147483648 and 2147483647,
    // which covers both signs.
    return random() % 2 ? wholes[random() % std::size(wholes)] : qint64(random()) - (1LL << 31);
}
} // namespace

// Rows are written straight as UTF-8: the bytes must be the value's text encoded, for every record.
TEST(Decks, RowBytesAreTheValuesText) {
    Flashcard bare;
    bare.id = "c";
    for (const Flashcard& card : {sampleCard(), bare})
        expectRowBytesAreTheText(card);
    // The second deck needs escapes for the quote and the line feed and two bytes for the accented
    // letter. Its times are a negative zero, a number of 22 digits and an infinity, where number
    // formatting is most likely to differ between the two writers.
    for (const Deck& deck : {Deck{"d1", "Biology", std::nullopt, Deck::newPerDayDefault, 5, 6, std::nullopt},
                             Deck{"d", "B\"io\n\u00e9", "teal", -7, -0.0, 1e21, HUGE_VAL}})
        expectRowBytesAreTheText(deck);
    // A grade of 9 and a state of -2 are written as they stand, since writing doesn't check
    // ranges; the NaN duration has no JSON number form.
    for (const ReviewLog& review : {ReviewLog{"r1", "k1", std::nullopt, 7, 3, 0, 1500.5},
                                    ReviewLog{"r", "k", "d", 1710072000000.25, 9, -2, std::nan("")}})
        expectRowBytesAreTheText(review);

    // The standard fixes the sequence of mt19937 for a given seed, so a failing record turns up
    // again at the same round.
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i) {
        Flashcard card;
        card.id = randomJSONText(random, 40);
        card.noteId = maybeText(random);
        card.deckId = maybeText(random);
        card.kind = random() % 2 ? Flashcard::Kind::cloze : Flashcard::Kind::basic;
        card.front = randomJSONText(random, 60);
        card.back = randomJSONText(random, 60);
        // Zero to three tags, so the empty array, the single entry and the separating commas are
        // all reached.
        for (int n = int(random() % 4); n > 0; --n)
            card.tags.append(randomJSONText(random, 10));
        // Braced initialisers are evaluated from left to right, so the draws from the shared
        // generator happen in a fixed order. Function arguments in parentheses would leave that
        // order to the compiler.
        card.schedule = Schedule{randomJSONNumber(random), randomJSONNumber(random), randomJSONNumber(random),
                                 randomWhole(random),      randomWhole(random),      randomWhole(random),
                                 randomWhole(random),      randomWhole(random),      maybeNumber(random)};
        card.rev = randomWhole(random);
        card.createdAt = randomJSONNumber(random);
        card.updatedAt = randomJSONNumber(random);
        card.deletedAt = maybeNumber(random);
        expectRowBytesAreTheText(card);

        const Deck deck{randomJSONText(random, 40), randomJSONText(random, 40), maybeText(random),
                        randomWhole(random),        randomJSONNumber(random),   randomJSONNumber(random),
                        maybeNumber(random)};
        expectRowBytesAreTheText(deck);

        const ReviewLog review{randomJSONText(random, 40), randomJSONText(random, 40), maybeText(random),
                               randomJSONNumber(random),   randomWhole(random),        randomWhole(random),
                               randomJSONNumber(random)};
        expectRowBytesAreTheText(review);
    }
}

TEST(Decks, RowsReadBackEqual) {
    const Flashcard full = sampleCard();
    Flashcard bare;
    bare.id = "k2";
    bare.front = "q";
    bare.back = "a";
    // Cards go through the written text and the parser. Decks and logs below are read straight
    // from the JSON value, so they test the readers without the parser.
    for (const Flashcard& c : {full, bare})
        EXPECT_EQ(Flashcard::fromJSON(JSON::parse(c.json().text()).value()), c);

    // An empty name is a valid name, and a newPerDay of 0 must come back as 0 and not be taken for
    // a missing value that defaults to 20.
    for (const Deck& d :
         {Deck{"d", "Bio", "teal", 7, 1, 2, 3}, Deck{"d", "", std::nullopt, 0, 1, 2, std::nullopt}})
        EXPECT_EQ(Deck::fromJSON(d.json()), d);
    for (const ReviewLog& r :
         {ReviewLog{"r", "k", "d", 1, 4, 2, 300000}, ReviewLog{"r", "k", std::nullopt, 1, 1, 0, 0}})
        EXPECT_EQ(ReviewLog::fromJSON(r.json()), r);

    // Texts compare by canonical equivalence.
    Deck precomposed{"d", "Caf\u00e9", std::nullopt, 20, 1, 2, std::nullopt};
    Deck decomposed = precomposed;
    // One code point, U+00E9, against an e followed by the combining accent U+0301. The code units
    // differ, so a plain QString comparison would call the names unequal; Deck's own equality must
    // not.
    decomposed.name = "Cafe\u0301";
    EXPECT_EQ(precomposed, decomposed);
}

// Id, name and both times are required. The other fields fall back when they are missing or of the
// wrong type, so a bad colour doesn't cost the user the deck.
TEST(Decks, DeckReader) {
    const auto deck = [](const char* text) { return Deck::fromJSON(parsed(text)); };
    const auto d = deck(R"({"id":"d","name":"N","createdAt":1,"updatedAt":2})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->newPerDay, 20);
    EXPECT_EQ(d->color, std::nullopt);
    EXPECT_EQ(d->deletedAt, std::nullopt);
    // Fractions are cut toward zero: 7.9 gives 7 and, on the next line, -2.5 gives -2, where
    // rounding down would give -3.
    EXPECT_EQ(deck(R"({"id":"d","name":"N","createdAt":1,"updatedAt":2,"newPerDay":7.9})")->newPerDay, 7);
    EXPECT_EQ(deck(R"({"id":"d","name":"N","createdAt":1,"updatedAt":2,"newPerDay":-2.5})")->newPerDay, -2);
    // A number beyond the range of qint64 is held at the limit. A bare conversion from double
    // would be undefined behaviour here.
    EXPECT_EQ(deck(R"({"id":"d","name":"N","createdAt":1,"updatedAt":2,"newPerDay":1e300})")->newPerDay,
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(deck(R"({"id":"d","name":"N","createdAt":1,"updatedAt":2,"color":5})")->color, std::nullopt);
    EXPECT_EQ(deck(R"({"id":"d","name":"N","createdAt":1,"updatedAt":2,"deletedAt":"x"})")->deletedAt,
              std::nullopt);
    // One fault in each row: not an object, an id of the wrong type, no name, and a time given as
    // text. Numbers in quotes are not converted.
    for (const char* bad : {R"([1])", R"({"id":1,"name":"N","createdAt":1,"updatedAt":2})",
                            R"({"id":"d","createdAt":1,"updatedAt":2})",
                            R"({"id":"d","name":"N","createdAt":"1","updatedAt":2})"})
        EXPECT_FALSE(deck(bad)) << bad;
}

TEST(Decks, CardReader) {
    // The extra text is placed just before the closing brace, so it must be empty or begin with a
    // comma, as in ,"schedule":{"due":5}.
    const auto card = [](const QString& extra) {
        return Flashcard::fromJSON(
            parsed(QString(R"({"id":"k","front":"q","back":"a","createdAt":1,"updatedAt":2%1})")
                       .arg(extra)
                       .toUtf8()));
    };
    // The smallest schedule that is accepted. Cases that should read successfully start from it,
    // because a card without a usable schedule is refused.
    const QString schedule = R"(,"schedule":{"due":5})";
    const auto plain = card(schedule);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, Flashcard::Kind::basic);
    EXPECT_EQ(plain->schedule, (Schedule{.due = 5, .lastReview = std::nullopt}));
    EXPECT_EQ(plain->rev, 0);

    // The kinds are raw JSON, so the strings carry their own quotes. Matching is case-sensitive,
    // and a kind that isn't recognised makes the card basic instead of refusing it.
    const struct {
        QString kind;
        Flashcard::Kind expected;
    } kinds[] = {{R"("cloze")", Flashcard::Kind::cloze},
                 {R"("Cloze")", Flashcard::Kind::basic},
                 {"1", Flashcard::Kind::basic},
                 {"null", Flashcard::Kind::basic}};
    for (const auto& k : kinds)
        EXPECT_EQ(card(schedule + R"(,"kind":)" + k.kind)->kind, k.expected) << k.kind.toStdString();

    // Entries that aren't strings are dropped one by one and the rest keep their order; a tags
    // value that isn't an array gives an empty list.
    EXPECT_EQ(card(schedule + R"(,"tags":["a",1,"b",null])")->tags, (QStringList{"a", "b"}));
    EXPECT_EQ(card(schedule + R"(,"tags":"a")")->tags, QStringList{});
    EXPECT_EQ(card(schedule + R"(,"noteId":3,"deckId":"d")")->noteId, std::nullopt);

    // The empty text leaves the schedule out altogether. The others give a number in its place, an
    // object without due, and a due in quotes; each costs the whole card.
    for (const QString bad :
         {"", R"(,"schedule":5)", R"(,"schedule":{"stability":1})", R"(,"schedule":{"due":"5"})"})
        EXPECT_FALSE(card(bad)) << bad.toStdString();

    // A schedule's integers are truncated; a null last review reads as none.
    const auto s =
        Schedule::fromJSON(parsed(R"({"due":1,"reps":2.9,"state":-1.5,"lastReview":null,"lapses":"x"})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->reps, 2);
    EXPECT_EQ(s->state, -1);
    // Within a schedule a value of the wrong type becomes 0; due is the field that can't be
    // replaced that way.
    EXPECT_EQ(s->lapses, 0);
    EXPECT_EQ(s->lastReview, std::nullopt);
}

// Id, cardId, at and grade are required in a log; prevState and ms default to 0 and deckId to
// none.
TEST(Decks, ReviewReaderAndGrades) {
    const auto review = [](const char* text) { return ReviewLog::fromJSON(parsed(text)); };
    const auto r = review(R"({"id":"r","cardId":"k","at":1,"grade":3.7})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->grade, 3);
    EXPECT_EQ(r->prevState, 0);
    EXPECT_EQ(r->ms, 0);
    EXPECT_EQ(r->deckId, std::nullopt);
    EXPECT_EQ(review(R"({"id":"r","cardId":"k","at":1,"grade":9})")->grade, 9); // no range check
    EXPECT_FALSE(review(R"({"id":"r","cardId":"k","at":1})"));
    EXPECT_FALSE(review(R"({"id":"r","cardId":"k","at":1,"grade":"3"})"));

    // The raw numbers 0 and 5 lie just outside the four grades. The reader above keeps a stored 9,
    // so turning a stored grade into a Grade has to go through this check and handle an empty
    // result.
    EXPECT_EQ(gradeFromRaw(0), std::nullopt);
    EXPECT_EQ(gradeFromRaw(5), std::nullopt);
    EXPECT_EQ(gradeFromRaw(3), Grade::good);
    EXPECT_EQ(allGrades, (std::array{Grade::again, Grade::hard, Grade::good, Grade::easy}));
    EXPECT_EQ(cardKindFromRaw("cloze"), Flashcard::Kind::cloze);
    // The conversion itself reports an unknown name as empty; falling back to basic is the card
    // reader's doing.
    EXPECT_EQ(cardKindFromRaw("Basic"), std::nullopt);
}

namespace {
// Every number of a row (and of a nested object), in turn too large to be finite. A reader must refuse the
// row when the number is a required one, and otherwise give a record that writes back as a row reading as the
// same record: the writer can only put null where a number is not finite.
template <typename Record>
void expectNonFiniteNumbersRoundTrip(const Record& sample, const QStringList& required) {
    // The object is copied out here, so the row doesn't depend on the temporary value that json()
    // returns.
    const JSONObject row = *sample.json().objectPtr();
    const auto check = [&](const JSONObject& changed, const QString& key) {
        const std::optional<Record> read = Record::fromJSON(JSON(changed));
        if (required.contains(key)) {
            EXPECT_FALSE(read) << key.toStdString();
            return;
        }
        // The assertion returns from the lambda only, so the remaining keys are still tried after
        // a failure.
        ASSERT_TRUE(read) << key.toStdString();
        // The second reading is compared with the first, not with the sample: the changed number
        // has already turned into its fallback, and what matters is that it stays so.
        EXPECT_EQ(Record::fromJSON(JSON::parse(read->json().text()).value()), read) << key.toStdString();
    };
    // Null counts as numeric because an unset optional number is written that way.
    const auto numeric = [](const JSON& value) { return value.number() || value.isNull(); };
    for (const double huge : {HUGE_VAL, -HUGE_VAL})
        for (const auto& [key, value] : row.pairs()) {
            // A new copy for each key, so that a single number is wrong at a time and a refusal
            // can be traced to it.
            JSONObject changed = row;
            if (numeric(value)) {
                changed.set(key, JSON(huge));
                check(changed, key);
            } else if (const JSONObject* inner = value.objectPtr()) {
                // Goes one level down. The key is reported as a path, such as schedule.due, and
                // that is the form the required list must use.
                for (const auto& [innerKey, innerValue] : inner->pairs()) {
                    if (!numeric(innerValue)) continue;
                    JSONObject innerChanged = *inner;
                    innerChanged.set(innerKey, JSON(huge));
                    changed.set(key, JSON(innerChanged));
                    check(changed, key + "." + innerKey);
                }
            }
        }
}
} // namespace

TEST(Rows, NonFiniteNumbersReadAsMissing) {
    const QStringList times{"createdAt", "updatedAt"};
    expectNonFiniteNumbersRoundTrip(Note{"n", "f", NoteKind::doc, "T", "V", true, "p", "s", 3, 1, 2, 4},
                                    times);
    expectNonFiniteNumbersRoundTrip(Folder{"f", "p", "N", "V", "red", 1, 2, 3}, times);
    expectNonFiniteNumbersRoundTrip(Deck{"d", "Bio", "teal", 7, 1, 2, 3}, times);
    expectNonFiniteNumbersRoundTrip(sampleCard(), times + QStringList{"schedule.due"});
    // Duration is not in the list, so a log whose ms is infinite must still be read, whereas one
    // with an infinite grade is refused.
    expectNonFiniteNumbersRoundTrip(ReviewLog{"r", "k", "d", 1, 4, 2, 300000}, {"at", "grade"});

    // As parsed from a row: the number too large for a double is infinite.
    EXPECT_FALSE(Note::fromJSON(parsed(R"({"id":"n","rank":"V","createdAt":1,"updatedAt":1e400})")));
    // The same overflow in an optional time: -1e400 becomes minus infinity, deletedAt reads as
    // unset, and the note counts as not deleted.
    const auto deleted =
        Note::fromJSON(parsed(R"({"id":"n","rank":"V","createdAt":1,"updatedAt":2,"deletedAt":-1e400})"));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->deletedAt, std::nullopt);
}
