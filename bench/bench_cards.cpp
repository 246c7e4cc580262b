// The study queue over a large collection, and one scheduler answer.
#include "Cards.h"
#include "FSRS.h"
#include "Ids.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {
constexpr double day = 86'400'000;
constexpr double now = 1'710'072'000'000;

// 100,000 live cards: a fifth new, a tenth learning or relearning, the rest in review; dueShare of the cards
// in learning or review are due by now, the others later.
QList<Flashcard> collection(double dueShare) {
    QRandomGenerator random(7);
    QList<Flashcard> cards;
    cards.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
        Flashcard c;
        c.id = newId();
        c.noteId = newId();
        c.front = QStringLiteral("Question %1").arg(i);
        c.back = QStringLiteral("Answer %1").arg(i);
        c.createdAt = now - random.bounded(365.0) * day;
        c.updatedAt = c.createdAt;
        const int kind = random.bounded(10);
        c.schedule.state = kind < 2 ? 0 : kind == 2 ? 1 + 2 * random.bounded(2) : 2;
        const bool due = random.generateDouble() < dueShare;
        c.schedule.due = c.schedule.state == 0 ? c.createdAt
                         : due                 ? now - random.bounded(30.0) * day
                                               : now + (1 + random.bounded(300.0)) * day;
        cards.append(c);
    }
    return cards;
}

// The argument is the share of cards due, in percent: a usual day, a week away, a long backlog.
void queue(benchmark::State& state) {
    const QList<Flashcard> cards = collection(double(state.range(0)) / 100);
    for (auto _ : state) {
        auto q = Cards::queue(cards, now, 20, 3, now + 0.5 * day);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(queue)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void review(benchmark::State& state) {
    Schedule s =
        FSRS::review(FSRS::review(FSRS::newSchedule(now), Grade::good, now), Grade::good, now + 600'000);
    double t = s.due;
    for (auto _ : state) {
        Schedule next = FSRS::review(s, Grade::good, t);
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(review);

void extract(benchmark::State& state) {
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral(
                    "Question %1 :: answer %1\n{{c1::Paris}} is the capital of {{c2::France::country}} %1\n")
                    .arg(i);
    for (auto _ : state) {
        auto drafts = Cards::extract(text);
        benchmark::DoNotOptimize(drafts);
    }
}
BENCHMARK(extract)->Unit(benchmark::kMillisecond);

void hostileLine(benchmark::State& state) {
    const QString line = QStringLiteral("{{c1::a:: ").repeated(800);
    for (auto _ : state) {
        auto drafts = Cards::extract(line);
        benchmark::DoNotOptimize(drafts);
    }
}
BENCHMARK(hostileLine)->Unit(benchmark::kMicrosecond);
} // namespace

namespace {
// The floor under queue: reading the three fields of every record once.
void readAll(benchmark::State& state) {
    const QList<Flashcard> cards = collection(0.02);
    for (auto _ : state) {
        double sum = 0;
        for (const auto& c : cards)
            if (!c.deletedAt && c.schedule.state == 2) sum += c.schedule.due;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(readAll)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
