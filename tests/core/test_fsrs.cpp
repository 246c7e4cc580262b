/*
 * Checks the scheduler that decides when a card is shown again. FSRS::review() takes a schedule, a
 * grade and the time of the answer and returns the next schedule, so the tests build longer
 * histories by feeding one result into the next call. FSRS::preview() gives the delay for each
 * grade from the same starting point. Times and delays are doubles in milliseconds, times counted
 * from the Unix epoch. The later tests cover calendar days, clocks that disagree, damaged
 * schedules and the rounding of delays for display.
 */
#include "FSRS.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
constexpr double minute = 60'000;
constexpr double day = 86'400'000;
constexpr double T = 1'710'072'000'000; // 2024-03-10 12:00 UTC

struct Expect {
    Grade grade;
    // As the tests show, 0 is a new card, 1 learning, 2 review and 3 relearning.
    qint64 state;
    // Milliseconds from the time of the answer, not a point in time; check() adds now to it.
    double dueAfter;
    double stability;
    double difficulty;
    qint64 scheduledDays;
    qint64 learningSteps;
    qint64 lapses;
};

// Reviews once and compares the whole outcome. The count of answers and the time of the last
// review don't depend on the grade, so they are derived here and not listed in Expect.
void check(const Schedule& from, double now, const Expect& e) {
    SCOPED_TRACE(testing::Message() << "grade " << int(e.grade));
    const Schedule s = FSRS::review(from, e.grade, now);
    EXPECT_EQ(s.state, e.state);
    EXPECT_EQ(s.due, now + e.dueAfter);
    // Compared exactly, without a tolerance. The expected values have at most eight decimals, so a
    // change in the rounding or in the order of the arithmetic can break these tests.
    EXPECT_EQ(s.stability, e.stability);
    EXPECT_EQ(s.difficulty, e.difficulty);
    EXPECT_EQ(s.scheduledDays, e.scheduledDays);
    EXPECT_EQ(s.learningSteps, e.learningSteps);
    EXPECT_EQ(s.lapses, e.lapses);
    EXPECT_EQ(s.reps, from.reps + 1);
    EXPECT_EQ(s.lastReview, now);
}

// A card answered good twice on its first day: in review, due two days later.
Schedule graduated() {
    const Schedule learning = FSRS::review(FSRS::newSchedule(T), Grade::good, T);
    // The second answer comes at the moment the first one made the card due. Its lastReview is
    // therefore T plus ten minutes, and answering at its due time means two days have passed.
    return FSRS::review(learning, Grade::good, T + 10 * minute);
}
} // namespace

TEST(FSRS, NewCardUnderEachGrade) {
    const Schedule fresh = FSRS::newSchedule(T);
    EXPECT_EQ(fresh, (Schedule{.due = T, .lastReview = {}}));
    // Again and hard stay at step 0 with delays of one and six minutes, good moves to step 1, and
    // easy skips learning: its stability of 8.2956 becomes an interval of 8 days.
    check(fresh, T, {Grade::again, 1, minute, 0.212, 6.4133, 0, 0, 0});
    check(fresh, T, {Grade::hard, 1, 6 * minute, 1.2931, 5.11217071, 0, 0, 0});
    check(fresh, T, {Grade::good, 1, 10 * minute, 2.3065, 2.11810397, 0, 1, 0});
    check(fresh, T, {Grade::easy, 2, 8 * day, 8.2956, 1, 8, 0, 0});

    const auto preview = FSRS::preview(fresh, T);
    EXPECT_EQ(preview, (std::map<Grade, double>{{Grade::again, 60'000},
                                                {Grade::hard, 360'000},
                                                {Grade::good, 600'000},
                                                {Grade::easy, 691'200'000}}));
}

TEST(FSRS, LearningCardGraduatesOnTheSameDay) {
    const Schedule learning = FSRS::review(FSRS::newSchedule(T), Grade::good, T);
    // The same-day answer leaves stability at 2.3065, which rounds to two days, and lowers
    // difficulty slightly. On graduation the step goes back to 0.
    check(learning, T + 10 * minute, {Grade::good, 2, 2 * day, 2.3065, 2.11121424, 2, 0, 0});
    // The other answers at step 1: again back to step 0, hard stays, easy graduates.
    const Schedule again = FSRS::review(learning, Grade::again, T + 10 * minute);
    const Schedule hard = FSRS::review(learning, Grade::hard, T + 10 * minute);
    EXPECT_EQ(again.due, T + 11 * minute);
    EXPECT_EQ(again.learningSteps, 0);
    // Six minutes after the answer at ten, so hard waits as long as it does on a new card, but it
    // keeps the step it was on.
    EXPECT_EQ(hard.due, T + 16 * minute);
    EXPECT_EQ(hard.learningSteps, 1);
    EXPECT_EQ(FSRS::review(learning, Grade::easy, T + 10 * minute).state, 2);
}

TEST(FSRS, ReviewTwoDaysLater) {
    const Schedule card = graduated();
    ASSERT_EQ(card.scheduledDays, 2);
    const double now = card.due;
    // Forgetting a card in review sends it to relearning for ten minutes, cuts stability from
    // 2.3065 to about 0.61, raises difficulty and counts one lapse.
    check(card, now, {Grade::again, 3, 10 * minute, 0.60770166, 7.39223814, 0, 0, 1});
    const auto hard = FSRS::review(card, Grade::hard, now), good = FSRS::review(card, Grade::good, now),
               easy = FSRS::review(card, Grade::easy, now);
    // The intervals are the stabilities below rounded to whole days: 7.52 gives 8, 10.97 gives 11
    // and 18.53 gives 19.
    EXPECT_EQ(hard.scheduledDays, 8);
    EXPECT_EQ(good.scheduledDays, 11);
    EXPECT_EQ(easy.scheduledDays, 19);
    EXPECT_EQ(hard.stability, 7.51735908);
    EXPECT_EQ(good.stability, 10.97104786);
    EXPECT_EQ(easy.stability, 18.53433169);
    for (const auto& s : {hard, good, easy}) {
        EXPECT_EQ(s.state, 2);
        EXPECT_EQ(s.due, now + double(s.scheduledDays) * day);
        EXPECT_EQ(s.lapses, 0);
    }
}

TEST(FSRS, RelearningAfterAgain) {
    const Schedule card = graduated();
    const Schedule relearning = FSRS::review(card, Grade::again, card.due);
    const double now = card.due + 10 * minute;
    const auto after = FSRS::preview(relearning, now);
    EXPECT_EQ(after.at(Grade::again), 10 * minute);
    // Hard waits one and a half times the ten-minute step.
    EXPECT_EQ(after.at(Grade::hard), 15 * minute);
    // Good and easy both leave relearning. Stability is low after the lapse, yet the interval is a
    // full day, so the two grades come out equal here.
    EXPECT_EQ(after.at(Grade::good), day);
    EXPECT_EQ(after.at(Grade::easy), day);
    EXPECT_EQ(FSRS::review(relearning, Grade::again, now).state, 3);
    EXPECT_EQ(FSRS::review(relearning, Grade::hard, now).state, 3);
    EXPECT_EQ(FSRS::review(relearning, Grade::good, now).state, 2);
    // Lapses count forgetting in review only.
    EXPECT_EQ(FSRS::review(relearning, Grade::again, now).lapses, 1);
}

TEST(FSRS, ReviewCardEdgeStates) {
    // Never answered: the same day, recall certain.
    Schedule noLast{.due = T,
                    .stability = 5,
                    .difficulty = 5,
                    .scheduledDays = 5,
                    .reps = 3,
                    .state = 2,
                    .lastReview = {}};
    // Only the last review differs between the two schedules, and review() overwrites it with now,
    // so the results can be compared whole.
    Schedule sameDay = noLast;
    sameDay.lastReview = T;
    for (const Grade g : allGrades)
        EXPECT_EQ(FSRS::review(noLast, g, T), FSRS::review(sameDay, g, T));

    // No memory state yet: the initial values of the grade.
    const Schedule blank{.due = T, .state = 2, .lastReview = T - 3 * day};
    // Stability and difficulty are 0 here, so they are filled in as for a new card: 1.2931, 2.3065
    // and 8.2956 give 1, 2 and 8 days. The state is still review, which is why again below leads
    // to relearning and not to learning.
    const auto preview = FSRS::preview(blank, T);
    EXPECT_EQ(preview.at(Grade::hard), day);
    EXPECT_EQ(preview.at(Grade::good), 2 * day);
    EXPECT_EQ(preview.at(Grade::easy), 8 * day);
    const Schedule again = FSRS::review(blank, Grade::again, T);
    EXPECT_EQ(again.stability, 0.212);
    EXPECT_EQ(again.difficulty, 6.4133);
    EXPECT_EQ(again.due, T + 10 * minute);
    EXPECT_EQ(again.state, 3);

    // A review card past its relearning steps goes straight back to review after again.
    Schedule pastSteps = sameDay;
    // The step number is already beyond the relearning steps, so there is none to wait for. The
    // answer still counts as a lapse.
    pastSteps.learningSteps = 1;
    const Schedule back = FSRS::review(pastSteps, Grade::again, T + day);
    EXPECT_EQ(back.state, 2);
    EXPECT_EQ(back.due, T + day + double(back.scheduledDays) * day);
    EXPECT_EQ(back.lapses, 1);
}

TEST(FSRS, DifficultyStaysWithinBounds) {
    // At the lower end an easy answer can't push difficulty under 1. At the upper end again may
    // not exceed 10, though a drop of up to 0.1 is accepted.
    EXPECT_EQ(FSRS::nextDifficulty(1, 4), 1);
    EXPECT_LE(FSRS::nextDifficulty(10, 1), 10);
    EXPECT_GE(FSRS::nextDifficulty(10, 1), 9.9);
}

TEST(FSRS, ElapsedDaysAreUtcCalendarDays) {
    const double midnight = 1'710'028'800'000; // 2024-03-10 00:00 UTC
    const auto elapsed = [](double last, double now) {
        return FSRS::elapsedDays(Schedule{.state = 2, .lastReview = last}, now);
    };
    // Two minutes apart but on either side of midnight, which counts as one day. The next line
    // spans almost 24 hours within one date and counts as none.
    EXPECT_EQ(elapsed(midnight - minute, midnight + minute), 1);
    EXPECT_EQ(elapsed(midnight + minute, midnight + day - minute), 0);
    EXPECT_EQ(elapsed(midnight, midnight + 3 * day), 3);
    // A new card has no elapsed days, even with a last review set.
    EXPECT_EQ(FSRS::elapsedDays(Schedule{.state = 0, .lastReview = midnight}, midnight + 3 * day), 0);
}

TEST(FSRS, LastReviewAfterNowCountsAsTheSameDay) {
    // A clock set back, or a review synced from a device whose clock runs ahead past midnight.
    const Schedule card = graduated();
    Schedule ahead = card;
    ahead.lastReview = card.due + 2 * day;
    Schedule sameDay = card;
    sameDay.lastReview = card.due;
    // The difference in dates is negative here and is held at 0, so the schedule acts as if last
    // answered on the day of the review.
    EXPECT_EQ(FSRS::elapsedDays(ahead, card.due), 0);
    for (const Grade g : allGrades) {
        const Schedule s = FSRS::review(ahead, g, card.due);
        EXPECT_EQ(s, FSRS::review(sameDay, g, card.due));
        EXPECT_TRUE(std::isfinite(s.stability) && std::isfinite(s.difficulty) && std::isfinite(s.due));
    }
}

TEST(FSRS, ForeignSchedulesGiveFiniteResults) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr qint64 big = std::numeric_limits<qint64>::max();
    // Schedules that can come from a row but that review() would not produce: zero or negative
    // memory values, NaN and infinities, an unknown state, a negative step and counters at their
    // maximum.
    const Schedule odd[] = {
        {.due = T, .stability = 0, .difficulty = 5, .state = 2, .lastReview = T},
        {.due = T, .stability = 4, .difficulty = 0, .state = 1, .lastReview = T - day},
        {.due = T, .stability = nan, .difficulty = inf, .state = 3, .lastReview = nan},
        {.due = T, .stability = -3, .difficulty = 50, .learningSteps = -7, .state = 9, .lastReview = -inf},
        {.due = T,
         .stability = 1e300,
         .difficulty = 5,
         .learningSteps = big,
         .reps = big,
         .lapses = big,
         .state = 2,
         .lastReview = {}},
    };
    for (const Schedule& s : odd) {
        for (const Grade g : allGrades) {
            const Schedule r = FSRS::review(s, g, T);
            EXPECT_TRUE(std::isfinite(r.stability) && std::isfinite(r.difficulty) && std::isfinite(r.due));
            EXPECT_GE(r.stability, 0.001);
            // The bounds hold whatever came in, so one answer is enough to bring a damaged
            // schedule back into range; even state 9 ends up between 1 and 3.
            EXPECT_TRUE(r.difficulty >= 1 && r.difficulty <= 10);
            EXPECT_TRUE(r.state >= 1 && r.state <= 3);
            // One of the inputs has reps at the largest qint64, where adding one would overflow; a
            // count that wrapped round to a negative number would fail here.
            EXPECT_GE(r.reps, 1);
        }
    }
    // No time, no answer.
    EXPECT_EQ(FSRS::review(odd[0], Grade::good, nan), odd[0]);
}

TEST(FSRS, IntervalParts) {
    using U = FSRS::Unit;
    // Each unit is rounded before the next larger one is considered: 1410 minutes are 23.5 hours,
    // which round to 24 and so read as one day, and 29.5 days round to 30 and read as one month.
    // Years begin at 365 days, so 364 is still 12 months; 547 days are 1.499 years and give 1, 548
    // give 2. Zero, negative and NaN delays read as one minute, and a huge one is held at the
    // largest qint64.
    const struct {
        double ms;
        FSRS::IntervalParts parts;
    } cases[] = {
        {0, {U::minute, 1}},
        {-5 * minute, {U::minute, 1}},
        {59'000, {U::minute, 1}},
        {59 * minute, {U::minute, 59}},
        {89 * minute, {U::hour, 1}},
        {90 * minute, {U::hour, 2}},
        {1'410 * minute, {U::day, 1}},
        {29.5 * day, {U::month, 1}},
        {364 * day, {U::month, 12}},
        {365 * day, {U::year, 1}},
        {547 * day, {U::year, 1}},
        {548 * day, {U::year, 2}},
        {1e300, {U::year, std::numeric_limits<qint64>::max()}},
        {std::numeric_limits<double>::quiet_NaN(), {U::minute, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FSRS::intervalParts(c.ms), c.parts) << c.ms;
}
