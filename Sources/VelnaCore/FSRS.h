#pragma once
// FSRS-6 with its default parameters, a desired retention of 0.9, fixed learning steps and no fuzz.
// Pure arithmetic: the caller passes the time (ms since 1970); safe on any thread.

#include "Decks.h"

#include <array>
#include <map>
#include <optional>

namespace FSRS {
inline constexpr std::array<double, 21> w{0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194,
                                          0.001,  1.8722, 0.1666, 0.796,  1.4835, 0.0614, 0.2629,
                                          1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};
// Steps in minutes: of a new or learning card, and of a card forgotten in review.
inline constexpr std::array<qint64, 2> learningSteps{1, 10};
inline constexpr std::array<qint64, 1> relearningSteps{10};

inline constexpr double minuteMs = 60'000;
inline constexpr double dayMs = 86'400'000;
inline constexpr double stabilityMin = 0.001;
inline constexpr double stabilityMax = 36'500;
inline constexpr double difficultyMin = 1;
inline constexpr double difficultyMax = 10;
inline constexpr qint64 intervalMax = 36'500;

enum class Unit { minute, hour, day, month, year };

struct IntervalParts {
    Unit unit = Unit::minute;
    qint64 count = 1;
    bool operator==(const IntervalParts&) const = default;
};

struct Step {
    qint64 minutes = 0;
    qint64 next = 0; // the step index after the answer
    bool operator==(const Step&) const = default;
};

// Due at once, every number 0, state new, never answered.
Schedule newSchedule(double now);
// The schedule after answering with grade at now.
Schedule review(const Schedule& schedule, Grade grade, double now);
// For each grade, how long after now the card would be due, in ms.
std::map<Grade, double> preview(const Schedule& schedule, double now);
// A duration in ms as one unit and a count, for a short label.
IntervalParts intervalParts(double ms);

// Elapsed whole UTC calendar days since the last answer; 0 for a new card, one never answered, or one
// answered "in the future" (a clock set back, a device whose clock runs ahead).
double elapsedDays(const Schedule& schedule, double now);
double nextDifficulty(double difficulty, int grade);
// The stability after an answer on the same day as the previous one.
double nextShortTermStability(double stability, int grade);
// The learning or relearning step an answer leads to; nothing when the card leaves its steps.
std::optional<Step> step(qint64 state, qint64 current, int grade);
} // namespace FSRS
