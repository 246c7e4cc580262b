// The command palette on a large library: opening it, a query right after the library changed (the texts of
// the notes shown folded again), and each further keystroke on the same library version.
//
//   bench_palette                      the benchmarks on 5,000 made-up notes
//   bench_palette --collection N       the palette on the collection of N notes the library's table uses
//                                      (kept in VELNA_BENCH_DIR): the first keystroke as the window's warm-up
//                                      begins and 300 ms later, keystrokes over distinct word beginnings, the
//                                      whole index built at once, and the memory it holds
#include "AppState.h"
#include "Collection.h"
#include "PaletteResults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int noteCount = 5'000;

Note sampleNote(int i) {
    static const QStringList words{"plan",   "river",  "Étude",  "مدرسة",   "garden",
                                   "review", "card",   "note",   "kitchen", "window",
                                   "letter", "travel", "number", "quiet",   "summer"};
    QString text;
    for (int w = 0; text.size() < 2'000; ++w)
        text += words[(i * 31 + w * 7) % words.size()] + u' ';
    Note note;
    note.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'));
    note.title = QStringLiteral("Note number %1").arg(i);
    note.rank = QStringLiteral("a%1").arg(i);
    note.searchText = text + QStringLiteral("tail%1").arg(i);
    note.preview = note.searchText.toString().left(160);
    note.createdAt = 1.7e12;
    note.updatedAt = 1.7e12 + i;
    return note;
}

struct Setup {
    Setup() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        store = std::make_shared<Store>(dir.filePath("library.sqlite"));
        store->transaction([&] {
            for (int i = 0; i < noteCount; ++i)
                store->put(sampleNote(i), std::nullopt, std::nullopt, false);
        });
        library = std::make_unique<Library>(store);
        app = std::make_unique<AppState>(*library);
    }
    QTemporaryDir dir;
    std::shared_ptr<Store> store;
    std::unique_ptr<Library> library;
    std::unique_ptr<AppState> app;
};

Setup& setup() {
    static Setup made;
    return made;
}

// Opening the palette, or a library change while it is open: the notes read again, the empty query's rows.
void openOnFiveThousandNotes(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        const PaletteResults::Index index(*s.library);
        benchmark::DoNotOptimize(PaletteResults::results(index, QString(), *s.app));
    }
}
BENCHMARK(openOnFiveThousandNotes)->Unit(benchmark::kMillisecond);

// A query on a new library version: the library's search over its kept folds, the shown notes folded again.
void queryAfterAChangeOnFiveThousandNotes(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        s.library->reload(false);
        state.ResumeTiming();
        const PaletteResults::Index index(*s.library);
        benchmark::DoNotOptimize(PaletteResults::results(index, QStringLiteral("summer"), *s.app));
    }
}
BENCHMARK(queryAfterAChangeOnFiveThousandNotes)->Unit(benchmark::kMillisecond);

// The first search of the process: the library folds every note's title and text once.
void firstSearchOnFiveThousandNotes(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        Library fresh(s.store);
        state.ResumeTiming();
        const PaletteResults::Index index(fresh);
        benchmark::DoNotOptimize(PaletteResults::results(index, QStringLiteral("summer"), *s.app));
    }
}
BENCHMARK(firstSearchOnFiveThousandNotes)->Unit(benchmark::kMillisecond);

// A keystroke: a query the library has not listed yet (it searches every note), then the snippets.
void keystrokeOnFiveThousandNotes(benchmark::State& state) {
    Setup& s = setup();
    const PaletteResults::Index index(*s.library);
    int typed = 0;
    for (auto _ : state) {
        // More queries than the library keeps lists for, so none is answered from its list cache.
        const QString query = QStringLiteral("tail%1").arg(typed++ % 1'000);
        benchmark::DoNotOptimize(PaletteResults::results(index, query, *s.app));
    }
}
BENCHMARK(keystrokeOnFiveThousandNotes)->Unit(benchmark::kMillisecond);

// ---- On a collection.

double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double residentMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

std::pair<double, double> medianAndP95(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2],
            samples[std::min(samples.size() - 1, size_t(0.95 * double(samples.size())))]};
}

// Every beginning of one to four letters of the collection's words, each once, in a random order: none is a
// query the library has answered before.
QStringList wordBeginnings() {
    QSet<QString> seen;
    QStringList out;
    for (const QString& word : Collection::vocabulary())
        for (qsizetype n = 1; n <= std::min<qsizetype>(4, word.size()); ++n)
            if (const QString begun = word.left(n); !seen.contains(begun)) {
                seen.insert(begun);
                out.append(begun);
            }
    QRandomGenerator random(5);
    std::shuffle(out.begin(), out.end(), std::mt19937(random.generate()));
    return out;
}

int onCollection(int size) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    QFile::copy(Collection::collection(size), path);
    const auto row = [](const char* label, double value) { std::printf("%-52s %10.2f\n", label, value); };
    // The time on the clock and the main thread's processor time, which a busy machine inflates less.
    const auto timed = [](const char* label, const std::function<void()>& work) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadMs();
        work();
        std::printf("%-52s %10.2f ms, cpu %.2f ms\n", label, ms(clock), threadMs() - cpu);
    };
    std::printf("\n%d notes\n", size);
    const QString rare = QStringLiteral("qzx");
    {
        // The window's first paint has just begun the warm-up: nothing is indexed yet.
        auto store = std::make_shared<Store>(path);
        Library library(store);
        AppState app(library);
        library.warmUp();
        const PaletteResults::Index index(library);
        timed("first keystroke as the warm-up begins",
              [&] { benchmark::DoNotOptimize(PaletteResults::results(index, QStringLiteral("k"), app)); });
        timed("  then a query no note holds",
              [&] { benchmark::DoNotOptimize(PaletteResults::results(index, rare, app)); });
    }
    auto store = std::make_shared<Store>(path);
    Library library(store);
    AppState app(library);
    const double before = residentMB();
    library.warmUp();
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const PaletteResults::Index index(library);
    timed("first keystroke 300 ms after the warm-up began",
          [&] { benchmark::DoNotOptimize(PaletteResults::results(index, QStringLiteral("k"), app)); });
    // Every note's texts indexed: a search of them all waits for what is left.
    timed("  the rest of the index, built at once",
          [&] { benchmark::DoNotOptimize(library.notes(Place::all(), rare, NoteSort::edited)); });
    row("resident memory the texts and index added (MB)", residentMB() - before);

    std::vector<double> keys;
    QElapsedTimer timer;
    for (const QString& query : wordBeginnings()) {
        timer.start();
        benchmark::DoNotOptimize(PaletteResults::results(index, query, app));
        keys.push_back(ms(timer));
    }
    const auto [median, p95] = medianAndP95(keys);
    row("keystroke over distinct word beginnings, median (ms)", median);
    row("keystroke over distinct word beginnings, p95 (ms)", p95);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--collection"));
        at > 0 && at + 1 < arguments.size())
        return onCollection(arguments[at + 1].toInt());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
