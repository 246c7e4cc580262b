#pragma once
// The records of the flashcard feature. Deck, Flashcard (with its Schedule) and ReviewLog are stored and
// synced through their row forms: key names, key order and the reading rules are a file and wire format.

#include "JSON.h"

class JSONBytes;

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The four answers, numbered as they are stored in review rows.
enum class Grade { again = 1, hard = 2, good = 3, easy = 4 };

inline constexpr std::array<Grade, 4> allGrades{Grade::again, Grade::hard, Grade::good, Grade::easy};
// 1 to 4 give a grade; any other number nothing.
std::optional<Grade> gradeFromRaw(qint64 raw);
inline qint64 rawValue(Grade grade) {
    return qint64(grade);
}

// The scheduling state of one card. state: 0 new, 1 learning, 2 review, 3 relearning.
struct Schedule {
    enum State : qint64 { newCard = 0, learning = 1, review = 2, relearning = 3 };

    double due = 0;
    double stability = 0;
    double difficulty = 0;
    qint64 scheduledDays = 0;
    qint64 learningSteps = 0;
    qint64 reps = 0;
    qint64 lapses = 0;
    qint64 state = 0;
    std::optional<double> lastReview;

    JSON json() const;
    // json() as it is written into a row: the bytes of json().text().toUtf8(), made without the value.
    void write(JSONBytes& into) const;
    // Nothing unless the value is an object with a numeric "due".
    static std::optional<Schedule> fromJSON(const JSON& json);

    friend bool operator==(const Schedule&, const Schedule&) = default;
};

struct Flashcard {
    enum class Kind { basic, cloze };

    QString id;
    std::optional<QString> noteId;
    std::optional<QString> deckId;
    Kind kind = Kind::basic;
    QString front;
    QString back;
    QStringList tags;
    Schedule schedule;
    qint64 rev = 0;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<double> deletedAt;

    JSON json() const;
    void write(JSONBytes& into) const; // as Schedule::write
    static std::optional<Flashcard> fromJSON(const JSON& json);

    bool isLive() const { return !deletedAt.has_value(); }
    friend bool operator==(const Flashcard& a, const Flashcard& b);
};

QString rawValue(Flashcard::Kind kind);
// Exact, case-sensitive; nothing for any other text.
std::optional<Flashcard::Kind> cardKindFromRaw(const QString& raw);

// A card found in a note's text, before it is stored. key is its 14-character content key.
struct DraftCard {
    Flashcard::Kind kind = Flashcard::Kind::basic;
    QString front;
    QString back;
    QString key;

    friend bool operator==(const DraftCard& a, const DraftCard& b);
};

struct Deck {
    // Longest name, in characters, kept when a deck is made or renamed.
    static constexpr int nameMax = 80;
    static constexpr qint64 newPerDayDefault = 20;

    QString id;
    QString name;
    std::optional<QString> color;
    qint64 newPerDay = newPerDayDefault;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<double> deletedAt;

    JSON json() const;
    void write(JSONBytes& into) const; // as Schedule::write
    static std::optional<Deck> fromJSON(const JSON& json);

    bool isLive() const { return !deletedAt.has_value(); }
    friend bool operator==(const Deck& a, const Deck& b);
};

// One answered card. Append-only: a stored log is never changed.
struct ReviewLog {
    QString id;
    QString cardId;
    std::optional<QString> deckId;
    double at = 0;
    qint64 grade = 0;
    qint64 prevState = 0;
    double ms = 0;

    JSON json() const;
    void write(JSONBytes& into) const; // as Schedule::write
    static std::optional<ReviewLog> fromJSON(const JSON& json);

    friend bool operator==(const ReviewLog& a, const ReviewLog& b);
};
