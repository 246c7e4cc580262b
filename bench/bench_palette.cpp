// The command palette on a large library: opening it, a query right after the library changed (the texts of
// the notes shown folded again), and each further keystroke on the same library version.
#include "AppState.h"
#include "PaletteResults.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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
    note.preview = note.searchText.left(160);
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
