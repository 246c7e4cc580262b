// Reading handwriting: decoding a chunk of 10,000 strokes of 40 points (target 25 ms) and ordering 10,000
// items for drawing (target 2 ms). Medians of repeated runs.
#include "InkCodec.h"

#include "../server/InkChunkWriter.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Strokes as a pen writes them: ids in the 16-byte form, small moves between points, a time step per point.
QByteArray strokesChunk(int strokes, int points) {
    QRandomGenerator random(11);
    QList<QByteArray> items;
    items.reserve(strokes);
    for (int i = 0; i < strokes; ++i) {
        InkChunk::Stroke s;
        s.id.resize(16);
        for (char& b : s.id)
            b = char(random.bounded(256));
        s.uuid = true;
        s.c = quint64(i + 1);
        s.l = quint64(i);
        s.color = 0x01000000 | quint32(random.bounded(6));
        s.width = quint16(32 + random.bounded(64));
        s.t0 = 1'718'000'000'000 + quint64(i) * 900;
        s.points.reserve(points);
        for (int k = 0; k < points; ++k) {
            InkChunk::Point p;
            p.dx = k == 0 ? random.bounded(18'000) : random.bounded(-90, 90);
            p.dy = k == 0 ? random.bounded(26'000) : random.bounded(-90, 90);
            p.pressure = quint8(random.bounded(256));
            p.a = qint8(random.bounded(-60, 60));
            p.b = qint8(random.bounded(-60, 60));
            p.dt = quint64(random.bounded(4, 20));
            s.points.append(p);
        }
        items.append(InkChunk::stroke(s));
    }
    return InkChunk::chunk(items);
}

void decodeTenThousandStrokes(benchmark::State& state) {
    const QByteArray chunk = strokesChunk(10'000, 40);
    for (auto _ : state) {
        InkCodec::Result r = InkCodec::decode(chunk);
        if (!r.ok || r.items.size() != 10'000) state.SkipWithError("the chunk did not decode");
        benchmark::DoNotOptimize(r);
    }
    state.counters["MB"] = double(chunk.size()) / 1e6;
}

// A page's items as a long editing history leaves them: mostly in order, some rewritten later, a tenth
// tombs, texts among the strokes.
QList<InkItem> historyItems(int count) {
    QRandomGenerator random(5);
    QList<InkItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("%1-%2").arg(random.generate(), 8, 16, QLatin1Char('0')).arg(i);
        const qint64 c = random.bounded(10) == 0 ? random.bounded(count) : i;
        switch (random.bounded(10)) {
        case 0:
            items.append(InkTomb{id, c, 0});
            break;
        case 1: {
            InkText t;
            t.id = id;
            t.c = c;
            items.append(t);
            break;
        }
        default: {
            InkStroke s;
            s.id = id;
            s.c = c;
            items.append(s);
        }
        }
    }
    return items;
}

void liveTenThousandItems(benchmark::State& state) {
    QList<InkItem> items = historyItems(10'000);
    if (state.range(0)) { // shuffled: the worst order a chunk can arrive in
        QRandomGenerator random(3);
        std::shuffle(items.begin(), items.end(), random);
    }
    for (auto _ : state) {
        QList<InkItem> drawn = InkCodec::live(items);
        benchmark::DoNotOptimize(drawn);
    }
}

constexpr int samples = 30;
BENCHMARK(decodeTenThousandStrokes)
    ->Repetitions(samples)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(liveTenThousandItems)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(samples)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
