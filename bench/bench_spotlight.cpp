// The search indexer on a library of 10,000 notes: the main-thread part of a refresh (every note sent, as at
// start, and one note changed, as after an edit), the worker's write of every item into the index file, and
// searches of the index as the desktop shell asks them.
#include "Library.h"
#include "SearchIndex.h"
#include "Spotlight.h"
#include "Store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int noteCount = 10'000;

Note sampleNote(int i) {
    Note note;
    note.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'));
    note.folderId = QStringLiteral("folder-%1").arg(i % 50);
    note.title = i % 10 ? QStringLiteral("Note number %1").arg(i) : QString();
    note.rank = QStringLiteral("a%1").arg(i);
    note.preview =
        QStringLiteral("A preview of the note\nthat lists show under its title, cut at 160 units.");
    note.searchText = note.preview.repeated(40);
    note.createdAt = 1.7e12;
    note.updatedAt = 1.7e12 + i;
    return note;
}

struct Fixture {
    Fixture() {
        auto store = std::make_shared<Store>(dir.filePath("library.sqlite"));
        store->transaction([&] {
            for (int f = 0; f < 50; ++f) {
                Folder folder;
                folder.id = QStringLiteral("folder-%1").arg(f);
                folder.name = QStringLiteral("Folder %1").arg(f);
                folder.rank = QStringLiteral("a%1").arg(f);
                store->put(folder, std::nullopt, false);
            }
            for (int i = 0; i < noteCount; ++i)
                store->put(sampleNote(i), std::nullopt, std::nullopt, false);
        });
        library = std::make_unique<Library>(store);
    }
    QTemporaryDir dir;
    std::unique_ptr<Library> library;
};

// Takes everything and keeps nothing, so only the indexer's own work is timed.
class NullIndex : public SearchIndex {
public:
    bool isAvailable() const override { return true; }
    void add(const QList<SearchItem>&) override {}
    void remove(const QStringList&) override {}
    void removeDomain(const QString&) override {}
    QStringList ids(const QString&) const override { return {}; }
    std::optional<SearchItem> item(const QString&) const override { return std::nullopt; }
    QStringList search(const QString&, const QStringList&, qsizetype) const override { return {}; }
};

void refreshEveryNote(benchmark::State& state) {
    Fixture fixture;
    Spotlight spotlight(std::make_shared<NullIndex>());
    spotlight.start(*fixture.library);
    for (auto _ : state) {
        spotlight.clear();
        spotlight.refresh();
    }
    spotlight.flush();
}
BENCHMARK(refreshEveryNote)->Unit(benchmark::kMillisecond);

void refreshOneChanged(benchmark::State& state) {
    Fixture fixture;
    Spotlight spotlight(std::make_shared<NullIndex>());
    spotlight.start(*fixture.library);
    fixture.library->setAfterWrite({});
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.library->togglePin(sampleNote(++round % noteCount).id);
        state.ResumeTiming();
        spotlight.refresh();
    }
    spotlight.flush();
}
BENCHMARK(refreshOneChanged)->Unit(benchmark::kMillisecond);

void refreshNothingChanged(benchmark::State& state) {
    Fixture fixture;
    Spotlight spotlight(std::make_shared<NullIndex>());
    spotlight.start(*fixture.library);
    for (auto _ : state)
        spotlight.refresh();
    spotlight.flush();
}
BENCHMARK(refreshNothingChanged)->Unit(benchmark::kMillisecond);

void writeEveryItem(benchmark::State& state) {
    Fixture fixture;
    QList<SearchItem> items;
    for (const Note& note : fixture.library->notes())
        items.append({note.id, Spotlight::domain, note.title, note.preview, note.searchText, 1, 1, {}});
    auto index = SearchIndex::open(fixture.dir.filePath("spotlight.sqlite"));
    for (auto _ : state) {
        index->removeDomain(Spotlight::domain);
        index->add(items);
    }
}
BENCHMARK(writeEveryItem)->Unit(benchmark::kMillisecond);

// A search of the desktop shell over the index of every note: terms that one note holds, that every note holds
// outside its title (so every item is read), and that none holds.
void searchIndex(benchmark::State& state, QStringList terms) {
    Fixture fixture;
    QList<SearchItem> items;
    for (const Note& note : fixture.library->notes())
        items.append({note.id, Spotlight::domain, note.title, note.preview, note.searchText, 1, 1, {}});
    auto index = SearchIndex::open(fixture.dir.filePath("spotlight.sqlite"));
    index->add(items);
    for (auto _ : state)
        benchmark::DoNotOptimize(index->search(Spotlight::domain, terms, 50));
}
BENCHMARK_CAPTURE(searchIndex, oneNote, QStringList{"number", "4217"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchIndex, everyNote, QStringList{"preview", "lists"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchIndex, noNote, QStringList{"missing"})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
