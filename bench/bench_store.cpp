// The editor's save (note row, body and two outbox entries) on a full library, and the pending-change
// question the sync engine asks for every record, against the size of the outbox.
#include "Store.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The zero-padded number makes ids repeatable: 42 gives a last group of 000000000042, so a later
// call with the same index names the same record.
QString sampleId(int i) {
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'));
}

Note sampleNote(int i) {
    Note note;
    note.id = sampleId(i);
    note.title = QStringLiteral("Note number %1").arg(i);
    note.rank = QStringLiteral("a%1").arg(i);
    note.preview = QStringLiteral("A preview of the note that lists show under its title, cut at 160 units.");
    note.searchText = note.preview.repeated(10);
    note.wordCount = 120;
    note.createdAt = 1.7e12;
    note.updatedAt = 1.7e12 + i;
    return note;
}

QString sampleBody(int i) {
    QString paragraphs;
    for (int p = 0; p < 12; ++p)
        paragraphs +=
            QStringLiteral("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"Paragraph %1 "
                           "of note %2 with some words in it to make it about as long as a real one.\"}]},")
                .arg(p)
                .arg(i);
    // Each paragraph ends in a comma, and JSON allows none before the closing bracket.
    paragraphs.chop(1);
    return QStringLiteral("{\"type\":\"doc\",\"content\":[%1]}").arg(paragraphs);
}

void editOnTenThousandNotes(benchmark::State& state) {
    // Declared before the store so that it is destroyed after it: the directory is removed once
    // the store is gone.
    QTemporaryDir dir;
    Store store(dir.filePath("library.sqlite"));
    constexpr int notes = 10'000;
    store.transaction([&] {
        for (int i = 0; i < notes; ++i)
            store.edit(sampleNote(i), sampleBody(i));
    });
    QList<qint64> seqs;
    // Two entries a save make 20,000 for 10,000 notes, hence the limit.
    for (const auto& entry : store.outbox(2 * notes))
        seqs.append(entry.seq);
    store.sent(seqs);

    QList<Note> edited;
    QStringList bodies;
    for (int i = 0; i < 1000; ++i) {
        // 7919 shares no factor with 10,000, so the 1,000 picks are distinct and scattered: i = 1
        // gives note 7919, i = 2 gives 5838. Notes and bodies are built here to keep that work out
        // of the timed loop.
        edited.append(sampleNote((i * 7919) % notes));
        edited.back().updatedAt += 1;
        bodies.append(sampleBody(i));
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.edit(edited[i % 1000], bodies[i % 1000]));
        ++i;
    }
}
BENCHMARK(editOnTenThousandNotes)->Unit(benchmark::kMicrosecond);

void hasPendingInOutboxOf(benchmark::State& state) {
    QTemporaryDir dir;
    Store store(dir.filePath("library.sqlite"));
    const int entries = int(state.range(0));
    store.transaction([&] {
        for (int i = 0; i < entries; ++i)
            store.put(sampleNote(i), std::nullopt, std::nullopt, true);
    });
    // Half the questions hit a queued entry, half ask about a record with none.
    QStringList ids;
    for (int i = 0; i < 1000; ++i)
        ids.append(sampleId(i % 2 ? (i * 7919) % entries : entries + i));
    const QString kind = QStringLiteral("note");
    int i = 0;
    for (auto _ : state) {
        const QString& id = ids[i++ % ids.size()];
        benchmark::DoNotOptimize(store.hasPending(kind, id));
        // Each iteration makes both calls, so the reported time is that of the pair.
        benchmark::DoNotOptimize(store.hasPending(kind, id, 5));
    }
}
// Each Arg reaches the function as state.range(0), the number of entries queued before timing
// starts.
BENCHMARK(hasPendingInOutboxOf)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
