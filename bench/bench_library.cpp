// The library over a large collection: 10,000 notes (~2 KB bodies) in 500 folders, 100,000 cards in 50 decks
// and 1,000,000 reviews. Measures one save, one grade, a search that hits and one that misses over every
// note, the queue of all decks, and the full reload after a sync that changed one note.
#include "Codec.h"
#include "Collection.h"
#include "Excerpt.h"
#include "FSRS.h"
#include "Ids.h"
#include "Library.h"
#include "Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
using namespace Collection;

struct World {
    QTemporaryDir dir;
    std::shared_ptr<Store> store;
    std::unique_ptr<Library> library;
    QStringList hits;   // distinct three-letter beginnings of words, as someone looking for a word types them
    QStringList broad;  // the beginnings of the most common words, found in nearly every note
    QStringList misses; // distinct three-letter queries found nowhere

    World() {
        // VELNA_BENCH_DB names a collection built before, to be used as it is (left unchanged: it is copied).
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        const QString kept = qEnvironmentVariable("VELNA_BENCH_DB");
        QElapsedTimer timer;
        timer.start();
        if (!kept.isEmpty() && QFile::exists(kept)) {
            QFile::copy(kept, path);
        } else {
            build(path);
            if (!kept.isEmpty()) QFile::copy(path, kept);
        }
        std::printf("built the collection in %lld ms\n", timer.restart());
        store = std::make_shared<Store>(path);
        library = std::make_unique<Library>(store);
        std::printf("first load (every row decoded) in %lld ms\n", timer.restart());
        library->notes(Place::all(), QStringLiteral("lor"), NoteSort::edited);
        std::printf("first search (every note folded) in %lld ms\n", timer.restart());
        library->notes(Place::all(), QString(), NoteSort::title);
        std::printf("first title sort (every title keyed) in %lld ms\n", timer.restart());

        QSet<QString> seen;
        for (const QString& word : vocabulary())
            seen.insert(Library::fold(word.left(3)));
        hits = QStringList(seen.begin(), seen.end());
        for (int k = 0; k < 5; ++k)
            broad.append(vocabulary()[k].left(3));
        qint64 found = 0;
        for (const QString& query : hits)
            found += library->notes(Place::all(), query, NoteSort::edited).size();
        std::printf("a word beginning is found in %lld notes on average\n", found / qint64(hits.size()));
        for (char a = 'a'; a <= 'z'; ++a)
            for (char b : {'q', 'x'})
                for (char c = 'a'; c <= 'z'; ++c) {
                    const QString miss = QString(QChar(a)) + QChar(b) + QChar(c);
                    if (!library->notes(Place::all(), miss, NoteSort::edited).isEmpty()) continue;
                    misses.append(miss);
                }
        std::printf("%lld hitting and %lld missing queries\n", qint64(hits.size()), qint64(misses.size()));
    }
};

World& world() {
    static World w;
    return w;
}

// Ids only: a copy of a mirror held here would make every write copy the whole table.
const QStringList& cardIds() {
    static const QStringList ids = [] {
        QStringList out;
        for (const Flashcard& c : world().library->cards())
            out.append(c.id);
        return out;
    }();
    return ids;
}

void save(benchmark::State& state) {
    Library& library = *world().library;
    static QRandomGenerator random(3);
    for (auto _ : state) {
        state.PauseTiming();
        const Note n = library.notes()[random.bounded(int(library.notes().size()))];
        const JSON doc = body(random, 2000);
        state.ResumeTiming();
        library.save(n.id, n.title, doc);
    }
}

void grade(benchmark::State& state) {
    Library& library = *world().library;
    static QRandomGenerator random(5);
    const QStringList& cards = cardIds();
    for (auto _ : state)
        benchmark::DoNotOptimize(library.grade(cards[random.bounded(int(cards.size()))], Grade::good, 4000));
}

// A query typed for the first time since the notes last changed: every sample is a query not asked before
// (the world asked each miss once, so a write comes first to forget those answers).
void search(benchmark::State& state, const QStringList& queries, qsizetype& next) {
    World& w = world();
    for (auto _ : state) {
        if (next % queries.size() == 0) {
            state.PauseTiming();
            w.library->togglePin(w.library->notes().first().id);
            state.ResumeTiming();
        }
        auto found = w.library->notes(Place::all(), queries[next++ % queries.size()], NoteSort::edited);
        benchmark::DoNotOptimize(found);
    }
}

qsizetype nextHit = 0;
qsizetype nextBroad = 0;
qsizetype nextMiss = 0;
void searchHit(benchmark::State& state) {
    search(state, world().hits, nextHit);
}
void searchBroad(benchmark::State& state) {
    search(state, world().broad, nextBroad);
}
void searchMiss(benchmark::State& state) {
    search(state, world().misses, nextMiss);
}

// The first query after a save: the texts of the saved note are folded again.
void searchAfterSave(benchmark::State& state) {
    World& w = world();
    static QRandomGenerator random(17);
    static qsizetype next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Note n = w.library->notes()[random.bounded(int(w.library->notes().size()))];
        w.library->save(n.id, n.title, body(random, 2000));
        state.ResumeTiming();
        auto found = w.library->notes(Place::all(), w.misses[next++ % w.misses.size()], NoteSort::edited);
        benchmark::DoNotOptimize(found);
    }
}

// The queue of every card, as views ask for it while drawing, after the cards changed (a grade).
void queueAfterGrade(benchmark::State& state) {
    Library& library = *world().library;
    const QStringList& cards = cardIds();
    static QRandomGenerator random(9);
    for (auto _ : state) {
        state.PauseTiming();
        library.grade(cards[random.bounded(int(cards.size()))], Grade::good, 4000);
        state.ResumeTiming();
        auto queue = library.queue(std::nullopt, nowMs());
        benchmark::DoNotOptimize(queue);
    }
}

// The same call again while nothing changed: what a redraw costs.
void queueAgain(benchmark::State& state) {
    Library& library = *world().library;
    const double at = nowMs();
    library.queue(std::nullopt, at);
    for (auto _ : state)
        benchmark::DoNotOptimize(library.queue(std::nullopt, at));
}

void reloadAfterSync(benchmark::State& state) {
    World& w = world();
    static QRandomGenerator random(13);
    for (auto _ : state) {
        state.PauseTiming();
        Note n = w.library->notes()[random.bounded(int(w.library->notes().size()))];
        n.title = sentence(random, 3);
        w.store->put(n, QStringLiteral("server"), 2, false);
        state.ResumeTiming();
        w.library->reload(false);
    }
}

constexpr int samples = 200;
BENCHMARK(save)->Iterations(1)->Repetitions(samples)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMillisecond);
BENCHMARK(grade)->Iterations(1)->Repetitions(samples)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMillisecond);
BENCHMARK(searchHit)->Iterations(1)->Repetitions(samples)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMillisecond);
BENCHMARK(searchBroad)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(searchAfterSave)
    ->Iterations(1)
    ->Repetitions(samples)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(searchMiss)
    ->Iterations(1)
    ->Repetitions(samples)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(queueAfterGrade)
    ->Iterations(1)
    ->Repetitions(samples)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(queueAgain)->Unit(benchmark::kMicrosecond);
BENCHMARK(reloadAfterSync)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Clock::setSource([] { return now; }); // the collection's own today
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
