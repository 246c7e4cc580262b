// Reading and drawing handwriting. Decoding a chunk of 10,000 strokes of 40 points (target 25 ms), ordering
// 10,000 items for drawing (2 ms), drawing a page of 1,000 strokes off the UI thread (100 ms at 1x, 200 ms
// at 2x) and of 10,000 strokes (1 s at 1x), one PDF page at 2x (100 ms): medians of repeated runs. Then
// scrolling a notebook of 100 pages in a window: the UI thread's time per frame (8 ms), how long a page's
// ink takes to show once it comes into view (150 ms) and the memory of the drawn pages (256 MB).
#include "AppState.h"
#include "Fonts.h"
#include "InkCodec.h"
#include "InkColors.h"
#include "InkPageColumn.h"
#include "InkPageView.h"
#include "NotebookPage.h"
#include "Shell.h"
#include "Store.h"
#include "Themed.h"

#include "../server/InkChunkWriter.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <future>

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

// A page of handwriting as a pen leaves it: strokes of 40 points, small moves between them, lines of writing
// down an A4 page.
QList<InkItem> pageItems(int strokes, int seed) {
    QRandomGenerator random{quint32(seed)};
    QList<InkItem> items;
    items.reserve(strokes);
    for (int i = 0; i < strokes; ++i) {
        InkStroke s;
        s.id = QString::number(i);
        s.c = i;
        s.color = InkCodec::palette()[random.bounded(6)];
        s.width = 1 + random.bounded(2.0);
        s.tool = random.bounded(40) == 0 ? InkStroke::Tool::highlighter : InkStroke::Tool::pen;
        double x = 30 + random.bounded(520.0), y = 40 + random.bounded(760.0);
        for (int k = 0; k < 40; ++k) {
            x += random.bounded(5.6) - 2.8;
            y += random.bounded(5.6) - 2.8;
            s.pts << float(x) << float(y) << float(random.bounded(1.0)) << 0 << 0 << float(k * 8);
        }
        items.append(s);
    }
    return items;
}

InkManifest::Page a4(const QString& id, const QString& bg = QStringLiteral("ruled")) {
    InkManifest::Page page;
    page.id = id;
    page.bg = bg;
    return page;
}

// The processor time of the calling thread, in milliseconds: what a busy machine inflates less than the
// clock.
double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Draws the page on a worker thread, as the window has it drawn, and waits for it; adds the worker's
// processor time to `cpuMs`.
QImage renderOffThread(const InkPageView& view, double width, qreal ratio, double& cpuMs) {
    const QSizeF size(width, InkPageLayout::viewHeight(width, view.page.w, view.page.h));
    const QFont font = Fonts::text(14);
    return std::async(
               std::launch::async,
               [&] {
                   const double start = threadMs();
                   QImage image = view.render(size, ratio, InkPageLayout::Paper{0xFFFEFB, false}, font);
                   cpuMs += threadMs() - start;
                   return image;
               })
        .get();
}

void renderStrokes(benchmark::State& state) {
    InkPageView view;
    view.page = a4(QStringLiteral("p"));
    view.items = pageItems(int(state.range(0)), 7);
    double cpuMs = 0;
    for (auto _ : state) {
        QImage image = renderOffThread(view, InkPageLayout::maxViewWidth, qreal(state.range(1)), cpuMs);
        benchmark::DoNotOptimize(image);
    }
    state.counters["worker_cpu_ms"] = cpuMs / double(state.iterations());
}

QByteArray handoutPdf() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font;
    font.setPixelSize(11);
    painter.setFont(font);
    for (int line = 0; line < 60; ++line)
        painter.drawText(
            QPointF(40, 40 + line * 12),
            QStringLiteral("Line %1 of a lecture handout with a figure and a table below it.").arg(line));
    for (int i = 0; i < 40; ++i)
        painter.drawEllipse(QPointF(100 + i * 10, 500 + (i % 7) * 20), 30, 18);
    painter.end();
    return buffer.data();
}

void renderPdfPage(benchmark::State& state) {
    QBuffer bytes;
    bytes.setData(handoutPdf());
    bytes.open(QIODevice::ReadOnly);
    auto document = std::make_shared<QPdfDocument>();
    document->load(&bytes);
    InkPageView view;
    view.page = a4(QStringLiteral("p"));
    view.page.pdf = InkManifest::Pdf{QStringLiteral("f"), 0};
    view.pdf = document;
    if (!view.hasPdfPage()) state.SkipWithError("the PDF did not load");
    double cpuMs = 0;
    for (auto _ : state) {
        QImage image = renderOffThread(view, InkPageLayout::maxViewWidth, 2, cpuMs);
        benchmark::DoNotOptimize(image);
    }
    state.counters["worker_cpu_ms"] = cpuMs / double(state.iterations());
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

BENCHMARK(renderStrokes)
    ->Args({1'000, 1})
    ->Args({1'000, 2})
    ->Args({10'000, 1})
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(renderPdfPage)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

double percentile(QList<double> values, double p) {
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size()))];
}

// A notebook of 100 pages of 300 strokes each, in a 1280 x 900 window, scrolled through its first 30 pages at
// 60 steps a second, `step` points at a time.
void scrollNotebook(int step) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    Library library(std::make_shared<Store>(dir.filePath("library.sqlite")));
    AppState app(library);
    Note book;
    book.id = QStringLiteral("0b1c2d3e-0000-4000-8000-000000000100");
    book.kind = NoteKind::notebook;
    book.title = QStringLiteral("A hundred pages");
    book.rank = QStringLiteral("0");
    book.updatedAt = 1;
    QString manifest = QStringLiteral(R"({"pages":[)");
    QHash<QString, QList<InkItem>> ink;
    for (int i = 0; i < 100; ++i) {
        manifest += QStringLiteral(R"(%1{"id":"p%2","bg":"%3"})")
                        .arg(i ? "," : "")
                        .arg(i)
                        .arg(i % 3 == 0   ? "ruled"
                             : i % 3 == 1 ? "grid"
                                          : "dot");
        ink.insert(QStringLiteral("p%1").arg(i), pageItems(300, i));
    }
    manifest += QStringLiteral("]}");
    library.store().put(book, std::nullopt, std::nullopt, false);
    library.store().adopt(book.id, manifest, 1);
    library.reload(false);

    auto* page = new NotebookPage(app, *library.note(book.id));
    page->model().setInk(ink);
    Themed window(app, page);
    window.resize(1280, 900);
    window.show();
    QApplication::processEvents();
    InkPageColumn& column = *page->pages();
    const int firstTop = column.mapTo(page->widget(), QPoint()).y();

    QList<double> frames, frameCpu;  // the UI thread's time per step: on the clock, and its processor time
    QHash<int, qint64> cameIntoView; // page → when it first showed
    QSet<int> shown;                 // pages whose drawing has been seen
    QList<double> inkLatency;        // ms until its drawing was there
    qint64 peakBytes = 0;
    QElapsedTimer clock;
    clock.start();
    const int end = int(column.pageRect(30).top()) + firstTop;
    for (int y = 0; y <= end; y += step) {
        QElapsedTimer frame;
        frame.start();
        const double cpu = threadMs();
        page->verticalScrollBar()->setValue(y);
        QApplication::processEvents(); // the drawings the workers finished, and the scroll's repaint
        frames << double(frame.nsecsElapsed()) / 1e6;
        frameCpu << threadMs() - cpu;
        const QRect inSight(0, y - firstTop, column.width(), page->viewport()->height());
        for (qsizetype i = 0; i < column.pages().size(); ++i)
            if (column.pageRect(i).intersects(inSight) && !cameIntoView.contains(int(i)))
                cameIntoView.insert(int(i), clock.elapsed());
        for (auto it = cameIntoView.begin(); it != cameIntoView.end(); ++it)
            if (!shown.contains(it.key()) && column.images().find(column.key(it.key()))) {
                inkLatency << double(clock.elapsed() - it.value());
                shown.insert(it.key());
            }
        peakBytes = std::max(peakBytes, column.images().bytes());
        // The rest of a 60 Hz frame goes to the workers.
        while (frame.elapsed() < 16)
            QThread::msleep(1);
    }
    std::printf("\nScrolling 100 pages of 300 strokes, %d points a step, %lld steps:\n", step,
                qlonglong(frames.size()));
    std::printf(
        "  UI thread per frame   median %6.2f ms   p95 %6.2f ms   processor median %5.2f ms  p95 %5.2f ms"
        "   (target 8 ms)\n",
        percentile(frames, 0.5), percentile(frames, 0.95), percentile(frameCpu, 0.5),
        percentile(frameCpu, 0.95));
    std::printf("  ink after in view     median %6.1f ms   p95 %6.1f ms   max %6.1f ms   (target 150 ms), "
                "%lld pages\n",
                percentile(inkLatency, 0.5), percentile(inkLatency, 0.95), percentile(inkLatency, 1),
                qlonglong(inkLatency.size()));
    std::printf("  drawn pages' memory   peak %6.1f MB   (target 256 MB)\n", double(peakBytes) / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Fonts::registerFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scrollNotebook(40);  // reading along
    scrollNotebook(160); // a fling
    return 0;
}
