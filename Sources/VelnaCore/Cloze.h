#pragma once
// Finds cloze deletions — {{cN::answer}} or {{cN::answer::hint}} — in one line of text, in time linear in the
// line's length. Results are those of a backtracking engine running the lazy pattern
//   \{\{c(\d+)::(.+?)(?:::(.+?))?\}\}
// leftmost first and without overlap, where \d is any Unicode decimal digit and "." any character (the lines
// scanned hold no line breaks). A backtracking engine can take minutes on a hostile line; this cannot.

#include <QList>
#include <QStringView>
#include <optional>

namespace Cloze {
// A range of UTF-16 units, [start, end).
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype size() const { return end - start; }
    bool operator==(const Span&) const = default;
};

struct Match {
    Span whole;
    Span number;
    Span answer;
    std::optional<Span> hint;
    bool operator==(const Match&) const = default;
};

QList<Match> matches(QStringView line);

// The deletion number: ASCII digits, leading zeros allowed; nothing for other scripts' digits or on overflow.
std::optional<qint64> number(QStringView digits);
} // namespace Cloze
