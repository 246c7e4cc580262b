/*
 * Computes the next schedule of a card from its present one, a grade and the time. review counts
 * the answer and branches on the state: a card in review gets an interval in days, while any other
 * walks through steps of minutes and graduates when no step is left. Both branches take the old
 * memory from memoryOf, derive the new one from the elapsed days and the grade, and store it
 * through graduate or takeStep. Nothing is shared or modified in place, so preview can simply try
 * each grade.
 */
#include "FSRS.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

using namespace FSRS;

namespace {
// Numbers derived from the default parameters, kept as the exact doubles the schedules are tested against.
constexpr double curveFactor = 0.98034649;                 // 0.9^(-1/w20) - 1, to 8 decimals
// These constants belong to one set of parameters. If w changes they must be computed again, or
// the formulas below mix two sets.
constexpr double decay = -0.1542;                          // -w20
constexpr double expW8 = 6.502586364563328;                // e^w8
constexpr double shortTermDivisor = 1.0507203746232234;    // e^(w17 * w18)
constexpr double sameDayAgainFactor = 0.35504029106114915; // e^(w17 * (1 - 3 + w18))
constexpr double easyInitialDifficulty = -4.7716307;       // w4 - e^(3 * w5) + 1, to 8 decimals, unclamped

constexpr qint64 hardLearningMinutes = 6;    // between the two learning steps
constexpr qint64 hardRelearningMinutes = 15; // one and a half relearning steps

double round8(double x) {
    // Halves go up, for negative values as well.
    return std::floor(x * 100'000'000 + 0.5) / 100'000'000;
}

double boundStability(double x) {
    if (!(x > stabilityMin)) return stabilityMin; // NaN too
    return round8(std::min(x, stabilityMax));
}

// The interval of a stability: with a retention of 0.9 the stability itself, in whole days.
qint64 intervalOf(double stability) {
    const double days = std::floor(stability + 0.5);
    // Written as a negation so that NaN also gives one day. The upper bound is compared as a
    // double before the cast, because casting an out-of-range double is undefined.
    if (!(days >= 1)) return 1;
    return days > double(intervalMax) ? intervalMax : qint64(days);
}

qint64 plusOne(qint64 x) {
    return x == std::numeric_limits<qint64>::max() ? x : x + 1;
}

qint64 countOf(double x) {
    // The limit lies just under 2^63, about 9.223e18, beyond which the cast would be undefined.
    return x >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(x);
}

double roundHalfUp(double x) {
    return std::floor(x + 0.5);
}

struct Memory {
    double stability = 0;
    double difficulty = 0;
    // Both values zero is the mark memoryOf returns for "nothing usable"; such a memory must not
    // reach the formulas that divide by stability or raise it to a negative power.
    bool fresh() const { return stability == 0 && difficulty == 0; }
};

// The memory state to compute from. Rows from elsewhere may hold what no answer here produces: a half-missing
// or non-finite state starts over from the grade's initial values; the rest is brought into its bounds.
Memory memoryOf(const Schedule& s) {
    const double S = s.stability, D = s.difficulty;
    if (!(std::isfinite(S) && std::isfinite(D) && S > 0 && D > 0)) return {};
    return {std::clamp(S, stabilityMin, stabilityMax), std::clamp(D, difficultyMin, difficultyMax)};
}

double retrievability(double elapsed, double stability) {
    // With elapsed equal to stability this is 1.98034649^-0.1542, or 0.9, which is why intervalOf
    // can use the stability directly as the number of days.
    return round8(std::pow(1 + curveFactor * elapsed / stability, decay));
}

Memory initial(int grade) {
    // Grades 1 to 4 pick w[0] to w[3]. For grade 1 the exponential below is 1, so the difficulty
    // starts at w[4].
    double s = w[grade - 1];
    if (s <= 0.1) s = 0.1;
    const double d = round8(w[4] - std::exp(w[5] * (grade - 1)) + 1);
    return {s, std::clamp(d, difficultyMin, difficultyMax)};
}

double forgetStability(const Memory& m, double R) {
    const double S = m.stability, D = m.difficulty;
    const double h = w[11] * std::pow(D, -w[12]) * (std::pow(S + 1, w[13]) - 1) * std::exp(w[14] * (1 - R));
    double shortTerm = round8(S / shortTermDivisor);
    if (shortTerm <= stabilityMin) shortTerm = stabilityMin;
    // The second bound keeps a lapse from raising the stability: for S = 10 the result is at most
    // about 9.517, whatever the first formula gives.
    return std::min(boundStability(h), shortTerm);
}

double recallStability(const Memory& m, double R, int grade) {
    const double S = m.stability, D = m.difficulty;
    const double hardPenalty = grade == 2 ? w[15] : 1;
    const double easyBonus = grade == 4 ? w[16] : 1;
    // At R = 1 the inner exponential minus one is 0 and the stability stays as it was; the further
    // recall has faded, the larger the gain.
    return boundStability(S * (1 + expW8 * (11 - D) * std::pow(S, -w[9]) * (std::exp(w[10] * (1 - R)) - 1) *
                                       hardPenalty * easyBonus));
}

Memory after(const Memory& m, double elapsed, double R, int grade) {
    if (m.fresh()) return initial(grade);
    const double d = nextDifficulty(m.difficulty, grade);
    // A repeat on the same day uses the short-term formula, in which R has no part.
    if (elapsed == 0) return {nextShortTermStability(m.stability, grade), d};
    if (grade == 1) return {forgetStability(m, R), d};
    return {recallStability(m, R, grade), d};
}

void graduate(Schedule& s, const Memory& m, qint64 days, double now) {
    s.stability = m.stability;
    s.difficulty = m.difficulty;
    s.state = Schedule::review;
    s.learningSteps = 0;
    s.scheduledDays = days;
    // Counted from the moment of the answer, not from the old due time, so a late answer does not
    // shorten the next interval.
    s.due = now + double(days) * dayMs;
}

void takeStep(Schedule& s, const Memory& m, qint64 state, const Step& step, double now) {
    s.stability = m.stability;
    s.difficulty = m.difficulty;
    s.state = state;
    s.learningSteps = step.next;
    s.scheduledDays = 0;
    s.due = now + double(step.minutes) * minuteMs;
}

Schedule reviewFromSteps(const Schedule& old, Schedule next, int grade, double now) {
    const Memory m = memoryOf(old);
    const double t = elapsedDays(old, now);
    // A fresh memory has stability 0, which retrievability would divide by. The 1 is only a
    // filler, as after() does not use R in either of these cases.
    const double R = m.fresh() || t == 0 ? 1 : retrievability(t, m.stability);
    const Memory m1 = after(m, t, R, grade);
    if (const auto s = step(old.state, old.learningSteps, grade)) {
        // A card in no known state is taken for a learning one.
        takeStep(next, m1, old.state == Schedule::relearning ? Schedule::relearning : Schedule::learning, *s,
                 now);
    } else {
        graduate(next, m1, intervalOf(m1.stability), now);
    }
    return next;
}

Schedule reviewFromReview(const Schedule& old, Schedule next, int grade, double now) {
    const Memory m = memoryOf(old);
    const double t = elapsedDays(old, now);
    const double R = m.fresh() ? 1 : retrievability(t, m.stability);

    if (grade == 1) {
        Memory again = initial(1);
        if (!m.fresh()) {
            // The difficulty carries on from the old one; only a fresh memory keeps the initial
            // values of grade 1.
            again.difficulty = nextDifficulty(m.difficulty, 1);
            again.stability =
                t == 0 ? boundStability(m.stability * std::pow(m.stability, -w[19]) * sameDayAgainFactor)
                       : forgetStability(m, R);
        }
        next.lapses = plusOne(old.lapses);
        // graduate stores learningSteps as 0, so a card that came through it finds the first
        // relearning step. A row whose count is past the last step finds none and stays in review
        // with a new interval.
        if (const auto s = step(old.state, old.learningSteps, 1))
            takeStep(next, again, Schedule::relearning, *s, now);
        else
            graduate(next, again, intervalOf(again.stability), now);
        return next;
    }

    const Memory hard = after(m, t, R, 2), good = after(m, t, R, 3), easy = after(m, t, R, 4);
    // Keeps the three intervals strictly rising. If the stabilities give 5, 4 and 4 days, hard
    // becomes 4, good 5 and easy 6. Only the days are adjusted; each grade keeps its own
    // stability.
    const qint64 hardDays = std::min(intervalOf(hard.stability), intervalOf(good.stability));
    const qint64 goodDays = std::max(intervalOf(good.stability), hardDays + 1);
    const qint64 easyDays = std::max(intervalOf(easy.stability), goodDays + 1);
    switch (grade) {
    case 2:
        graduate(next, hard, hardDays, now);
        break;
    case 3:
        graduate(next, good, goodDays, now);
        break;
    default:
        graduate(next, easy, easyDays, now);
        break;
    }
    return next;
}
} // namespace

Schedule FSRS::newSchedule(double now) {
    Schedule s;
    s.due = now;
    return s;
}

double FSRS::elapsedDays(const Schedule& s, double now) {
    if (s.state == Schedule::newCard || !s.lastReview || !std::isfinite(*s.lastReview) || !std::isfinite(now))
        return 0;
    // Counts crossed day boundaries, not spans of 24 hours: from day 1.9 to day 2.1 is one day,
    // from 2.1 to 2.9 none. A clock set back gives 0 instead of a negative count.
    const double t = std::floor(now / dayMs) - std::floor(*s.lastReview / dayMs);
    return t > 0 ? t : 0;
}

Schedule FSRS::review(const Schedule& schedule, Grade grade, double now) {
    // No answer can be dated without a time; the stored schedule stays as it is.
    if (!std::isfinite(now)) return schedule;
    Schedule next = schedule;
    next.reps = plusOne(schedule.reps);
    next.lastReview = now;
    const int g = int(grade);
    return schedule.state == Schedule::review ? reviewFromReview(schedule, next, g, now)
                                              : reviewFromSteps(schedule, next, g, now);
}

std::map<Grade, double> FSRS::preview(const Schedule& schedule, double now) {
    std::map<Grade, double> table;
    for (const Grade g : allGrades)
        table[g] = review(schedule, g, now).due - now;
    return table;
}

IntervalParts FSRS::intervalParts(double ms) {
    // Each unit is rounded from the already rounded smaller one, so 89.5 minutes becomes 90, then
    // 1.5 hours, then 2 hours. Zero, negative and NaN waits show as one minute.
    const double minutes = roundHalfUp(ms / minuteMs);
    if (!(minutes > 0)) return {Unit::minute, 1};
    if (minutes < 60) return {Unit::minute, countOf(minutes)};
    const double hours = roundHalfUp(minutes / 60);
    if (hours < 24) return {Unit::hour, countOf(hours)};
    const double days = roundHalfUp(hours / 24);
    if (days < 30) return {Unit::day, countOf(days)};
    // Tested before months: 364 days give 12 months, 365 give 1 year.
    if (days >= 365) return {Unit::year, countOf(roundHalfUp(days / 365))};
    return {Unit::month, countOf(roundHalfUp(days / 30))};
}

double FSRS::nextDifficulty(double difficulty, int grade) {
    const double delta = -w[6] * (grade - 3);
    // Grade 3 makes delta zero, leaving only the pull of the next line. The factor (10 -
    // difficulty) / 9 shrinks the change as the difficulty nears 10, where it vanishes.
    const double linear = difficulty + round8((10 - difficulty) * delta / 9);
    const double reverted = round8((1 - w[7]) * linear + w[7] * easyInitialDifficulty);
    return std::clamp(reverted, difficultyMin, difficultyMax);
}

double FSRS::nextShortTermStability(double stability, int grade) {
    const double f = std::exp(w[17] * (grade - 3 + w[18])) * std::pow(stability, -w[19]);
    // An answer of hard or better never lowers the stability; only grade 1 may.
    if (grade >= 2 && f <= 1) return boundStability(stability);
    return boundStability(stability * f);
}

// Returns the next step, or nothing when the card should leave the steps and graduate.
std::optional<Step> FSRS::step(qint64 state, qint64 current, int grade) {
    const bool relearning = state == Schedule::review || state == Schedule::relearning;
    const std::span<const qint64> steps =
        relearning ? std::span<const qint64>(relearningSteps) : std::span<const qint64>(learningSteps);
    // Stored rows may hold a negative count, which would index outside the array.
    current = std::max<qint64>(current, 0);
    if (current >= qint64(steps.size())) return std::nullopt;
    if (state == Schedule::review) return grade == 1 ? std::optional<Step>(Step{steps[0], 0}) : std::nullopt;
    switch (grade) {
    case 1:
        return Step{steps[0], 0};
    case 2:
        // Hard repeats the same step with a delay of its own; the index does not move.
        return Step{relearning ? hardRelearningMinutes : hardLearningMinutes, current};
    case 3:
        // With two learning steps, good at index 0 moves to index 1, and good at index 1 finds no
        // further step.
        if (current + 1 < qint64(steps.size())) return Step{steps[size_t(current + 1)], current + 1};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}
