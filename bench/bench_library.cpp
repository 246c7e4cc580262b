// The library over collections of growing size: 1,000, 10,000 and 50,000 notes (~2 KB bodies), a folder per
// 20 notes, 10 cards per note in 50 decks and 10 reviews per card. Prints one table, each size measured
// twice: on the collection's own day, and on today's clock, long after it, when every card is overdue (a user
// back after a break). Rows: start to the main window's first paint and memory then, the palette's
// keystrokes, the due count and the study queue, a sync's refresh, save and grade, the whole process started
// against an empty library; then the figures of the other benchmarks the table holds (first sync, saving a
// long note at once), measured once.
//
//   bench_library                          the table (VELNA_BENCH_SIZES="1000,10000" picks the sizes;
//                                          VELNA_BENCH_SKIP="sync,editor" leaves out the other benchmarks,
//                                          "palette,slices,writes" parts of a column)
//   bench_library --measure FILE [--today] one column of the table, in a process of its own
//   bench_library --paint [--today]        starts in process on the library in $VELNA_DATA and ends at the
//                                          first paint, printing the time and memory taken
//   bench_library --start [--today]        the same, for timing the whole process from outside
//
// Collections are built once and kept in VELNA_BENCH_DIR (default: a folder in the temporary folder).
//
// A row is a key that a child prints ("key=value", see Rows.h) and a line in `lines` below; figures of
// another benchmark come from a line in `others`, which runs it with the arguments given and reads its keys.
#include "AppDelegate.h"
#include "AppState.h"
#include "Collection.h"
#include "FSRS.h"
#include "Library.h"
#include "PaletteResults.h"
#include "Rows.h"
#include "Store.h"
#include "VelnaApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {
using namespace Collection;
using Rows::median;
using Rows::percentile;

// The ids of a table's rows, read straight from the file.
QStringList rowIds(const QString& path, const char* table) {
    sqlite3* db = nullptr;
    QStringList ids;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = "SELECT id FROM " + QByteArray(table);
        sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return ids;
}

// A card as stored, read alone: asking the library would read every card it is among.
Flashcard storedCard(const Store& store, const QString& id) {
    const std::optional<QByteArray> row = store.rowBytes(Store::RowTable::cards, id);
    const std::optional<JSON> json = row ? JSON::parse(QString::fromUtf8(*row)) : std::nullopt;
    return json ? Flashcard::fromJSON(*json).value_or(Flashcard{}) : Flashcard{};
}

double ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Peak resident memory of this process so far, in MB.
double peakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The collection's own day, or the system's clock (today: every card long overdue).
void setClock(bool today) {
    if (today)
        Clock::setSource({});
    else
        Clock::setSource([] { return now; });
}

// Runs the event loop until a widget of the window has painted and that paint is over.
class FirstPaint : public QObject {
public:
    FirstPaint() { qApp->installEventFilter(this); }
    void wait() {
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !seen) {
            seen = true;
            QTimer::singleShot(0, this, [this] { done = true; });
        }
        return false;
    }

private:
    bool seen = false;
    bool done = false;
};

// ---- The start as the program makes it, ended at the first paint.

int startOnly(bool settle, bool report) {
    QElapsedTimer started;
    started.start();
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    VelnaApp scenes;
    scenes.delegate().willFinishLaunching(nullptr);
    FirstPaint paint;
    scenes.openMainWindow();
    paint.wait();
    if (report) {
        Rows::print("start", ms(started));
        Rows::print("rssAtPaint", peakMB());
    }
    if (settle) {
        // A first start on a collection: what it leaves for the next start is written after the paint.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThreadPool::globalInstance()->waitForDone();
    }
    std::fflush(stdout);
    _exit(0); // the figure is the start; tearing down is not part of it
}

// ---- One column of the table.

void row(const char* key, double value) {
    Rows::print(key, value);
}

// The palette as the user meets it: opened 300 ms after the window showed, one letter typed; then words typed
// letter by letter, and the beginnings of distinct words, each typed afresh.
void palette(Library& library, AppState& app) {
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    QRandomGenerator random(7);
    QElapsedTimer step;
    step.start();
    PaletteResults::Index index(library);
    const QString first = vocabulary()[zipfWord(random)].left(1);
    auto items = PaletteResults::results(index, first, app);
    row("paletteFirst", ms(step));
    std::vector<double> keys;
    while (keys.size() < 400) {
        const QString word = vocabulary()[zipfWord(random)];
        for (qsizetype n = 1; n <= std::min<qsizetype>(word.size(), 6); ++n) {
            step.restart();
            items = PaletteResults::results(index, word.left(n), app);
            keys.push_back(ms(step));
        }
    }
    row("paletteMedian", median(keys));
    row("paletteP95", percentile(keys, 0.95));
    // Two to four letters of words the user may look for, no two the same and none typed before.
    QSet<QString> asked;
    std::vector<double> beginnings;
    while (beginnings.size() < 200) {
        const QString word = vocabulary()[zipfWord(random)];
        const QString query = word.left(std::min<qsizetype>(word.size(), 2 + random.bounded(3)));
        if (asked.contains(query)) continue;
        asked.insert(query);
        step.restart();
        items = PaletteResults::results(index, query, app);
        beginnings.push_back(ms(step));
    }
    row("paletteWordsMedian", median(beginnings));
    row("paletteWordsP95", percentile(beginnings, 0.95));
    std::vector<double> fresh;
    for (int i = 0; i < 100; ++i) {
        const QString query = vocabulary()[random.bounded(int(vocabulary().size()))].left(3) +
                              QLatin1Char(' ') + vocabulary()[zipfWord(random)].left(2);
        step.restart();
        items = PaletteResults::results(index, query, app);
        fresh.push_back(ms(step));
    }
    row("paletteFreshMedian", median(fresh));
}

int measure(const QString& path, bool today) {
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    setClock(today);

    QElapsedTimer step;
    step.start();
    auto store = std::make_shared<Store>(path);
    row("store", ms(step));
    auto library = std::make_unique<Library>(store);
    row("library", ms(step));
    step.restart();
    const qsizetype due = library->dueCount(std::nullopt, nowMs());
    row("dueFirst", ms(step));
    row("due", double(due));
    step.restart();
    benchmark::DoNotOptimize(library->firstDue(std::nullopt, nowMs()));
    row("firstDue", ms(step));
    AppState app(*library);
    VelnaApp scenes(app);
    FirstPaint paint;
    scenes.openMainWindow();
    paint.wait();

    // VELNA_BENCH_SKIP leaves parts out, for a profile of the rest.
    const QStringList skipped = qEnvironmentVariable("VELNA_BENCH_SKIP").split(QLatin1Char(','));
    if (!skipped.contains(QLatin1String("palette"))) palette(*library, app);

    // Read from the file: asking the library for every card would hold them all whole.
    const QStringList cardIds = rowIds(path, "cards");
    QStringList noteIds;
    for (const Note& n : library->notes())
        noteIds.append(n.id);
    QRandomGenerator random(7);
    const auto someCard = [&] { return cardIds[random.bounded(int(cardIds.size()))]; };
    const auto someNote = [&] { return noteIds[random.bounded(int(noteIds.size()))]; };

    // Slices of a large first sync: 200 cards new to the library, then 200 it holds changed elsewhere, each
    // slice read back as the sync engine asks.
    std::vector<double> added, changed, countedNew, countedChanged;
    for (int i = 0; i < (skipped.contains(QLatin1String("slices")) ? 0 : 10); ++i) {
        const bool fresh = i % 2 == 0;
        QList<Flashcard> slice;
        Library::RowChanges changes;
        for (int k = 0; k < 200; ++k) {
            Flashcard card = storedCard(*store, someCard());
            if (fresh) card.id = newId();
            card.schedule.due += day;
            card.rev += 1;
            slice.append(card);
            changes.add(QStringLiteral("card"), card.id);
        }
        store->put(slice, false);
        step.restart();
        library->refresh(changes);
        (fresh ? added : changed).push_back(ms(step));
        // And the margin's count, which the change asks for again.
        step.restart();
        benchmark::DoNotOptimize(library->dueCount(std::nullopt, nowMs()));
        (fresh ? countedNew : countedChanged).push_back(ms(step));
    }
    row("syncSliceNew", median(added));
    row("syncSliceChanged", median(changed));
    row("syncSliceNewDue", median(countedNew));
    row("syncSliceChangedDue", median(countedChanged));

    // One note changed by a sync, read back alone, the window open and answering it; a full reload between.
    std::vector<double> refreshes, reloads;
    for (int i = 0; i < 40; ++i) {
        Note n = *library->note(someNote());
        n.title = sentence(random, 3);
        store->put(n, QStringLiteral("server"), 2, false);
        step.restart();
        if (i % 4 == 3) {
            library->reload(false);
            reloads.push_back(ms(step));
        } else {
            Library::RowChanges changes;
            changes.add(QStringLiteral("note"), n.id);
            library->refresh(changes);
            refreshes.push_back(ms(step));
        }
        QCoreApplication::processEvents();
    }
    row("reloadAfterSync", median(refreshes));
    row("fullReload", median(reloads));
    if (skipped.contains(QLatin1String("writes"))) _exit(0);

    const auto saveSome = [&] {
        const QString id = someNote();
        library->save(id, library->note(id)->title, body(random, 2000));
    };
    std::vector<double> saves, grades, queueAfterGrade, queueAfterSave, gradeAfterSave;
    for (int i = 0; i < 100; ++i) {
        // The window's pages answer each write at once (the home page asks for the queue): the figures are
        // the library's own.
        const QSignalBlocker quiet(library.get());
        const QString id = someNote();
        const QString title = library->note(id)->title;
        const JSON doc = body(random, 2000);
        step.restart();
        library->save(id, title, doc);
        saves.push_back(ms(step));

        step.restart();
        library->grade(someCard(), Grade::good, 4000);
        grades.push_back(ms(step));

        library->grade(someCard(), Grade::good, 4000);
        step.restart();
        benchmark::DoNotOptimize(library->queue(std::nullopt, nowMs()));
        queueAfterGrade.push_back(ms(step));

        saveSome();
        step.restart();
        benchmark::DoNotOptimize(library->queue(std::nullopt, nowMs()));
        queueAfterSave.push_back(ms(step));

        saveSome();
        step.restart();
        library->grade(someCard(), Grade::hard, 4000);
        gradeAfterSave.push_back(ms(step));
    }
    row("save", median(saves));
    row("grade", median(grades));
    row("queueAfterGrade", median(queueAfterGrade));
    row("queueLength", double(library->queue(std::nullopt, nowMs()).size()));
    row("queueAfterSave", median(queueAfterSave));
    row("gradeAfterSave", median(gradeAfterSave));
    row("rssPeak", peakMB());
    std::fflush(stdout);
    _exit(0);
}

// ---- The table.

// Runs a program (this one when none is named) with the arguments in a fresh process; gives its output and
// the wall time in ms.
std::pair<QByteArray, double> child(const QStringList& arguments, const QString& data = {},
                                    const QString& program = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!data.isEmpty()) environment.insert(QStringLiteral("VELNA_DATA"), data);
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program, arguments);
    process.waitForFinished(-1);
    return {process.readAllStandardOutput(), ms(timer)};
}

struct Line {
    const char* key;
    const char* label;
    const char* target = ""; // 10k overdue / 50k, as the figures are to be
};

// Every row of the table, in order. The other benchmarks' rows are filled once and shown in every column.
const std::vector<Line> lines{
    {"start", "start to first paint, in process (ms)", "400 / 800"},
    {"startRatio", "  ratio to the empty library", "3 / 5"},
    {"startEmpty", "  the empty library (ms)"},
    {"rssAtPaint", "peak RSS at first paint (MB)", "200 / 400"},
    {"store", "opening the store (ms)"},
    {"library", "  and the library (ms)"},
    {"paletteFirst", "first palette keystroke, 300 ms in (ms)", "20 / 30"},
    {"paletteWordsMedian", "palette, word beginnings, median (ms)", "2 / 5"},
    {"paletteWordsP95", "palette, word beginnings, p95 (ms)", "5 / 10"},
    {"paletteMedian", "palette keystroke as typed, median (ms)"},
    {"paletteP95", "palette keystroke as typed, p95 (ms)"},
    {"paletteFreshMedian", "palette new two-word query, median (ms)"},
    {"dueFirst", "first due count (ms)", "10 / 20"},
    {"due", "  due count at start"},
    {"firstDue", "first due card (ms)"},
    {"reloadAfterSync", "one-note refresh after a sync (ms)", "2 / 5"},
    {"fullReload", "  a full reload instead (ms)"},
    {"syncSliceNew", "sync slice of 200 new cards (ms)"},
    {"syncSliceNewDue", "  due count after it (ms)"},
    {"syncSliceChanged", "sync slice of 200 changed cards (ms)"},
    {"syncSliceChangedDue", "  due count after it (ms)"},
    {"queueAfterGrade", "queue after a grade (ms)"},
    {"queueLength", "  cards in the queue"},
    {"queueAfterSave", "queue after a save (ms)"},
    {"gradeAfterSave", "grade after a save (ms)"},
    {"save", "save (ms)"},
    {"grade", "grade (ms)"},
    {"rssPeak", "peak RSS after the run (MB)"},
    {"firstStart", "very first start, settled (ms)"},
    {"processStart", "whole process to first paint (ms)"},
    {"processEmpty", "  the same on an empty library (ms)"},
    {"processRatio", "  ratio, median of pairs"},
    {"firstSyncWall", "first sync 10k/100k/1M, wall (s)", "60 / -"},
    {"firstSyncClientCpu", "  the client's CPU time (s)", "20 / -"},
    {"firstSyncStall", "  longest UI stall (ms)", "50 / -"},
    {"saveAtOnceCpu", "save at once, 5,000 blocks, main CPU (ms)", "30 / -"},
};

// The other benchmarks whose figures the table shows: the program beside this one, its arguments, and the
// name VELNA_BENCH_SKIP leaves it out by.
struct Other {
    const char* skipName;
    const char* program;
    QStringList arguments;
};
const std::vector<Other> others{
    {"sync", "bench_sync", {}},
    {"editor", "bench_editor", {QStringLiteral("--page")}},
};

// The in-process start on the library in `data` against the empty one, in turns; medians and the median of
// the pairs' ratios.
void starts(const QString& data, const QString& empty, bool today, std::map<QString, double>& into) {
    QStringList arguments{QStringLiteral("--paint")};
    if (today) arguments << QStringLiteral("--today");
    std::vector<double> big, none, ratios, memory;
    for (int run = 0; run < 5; ++run) {
        const auto a = Rows::parse(child(arguments, data).first);
        const auto b = Rows::parse(child(arguments, empty).first);
        if (!a.count(QStringLiteral("start")) || !b.count(QStringLiteral("start"))) continue;
        big.push_back(a.at(QStringLiteral("start")));
        none.push_back(b.at(QStringLiteral("start")));
        ratios.push_back(big.back() / none.back());
        memory.push_back(a.at(QStringLiteral("rssAtPaint")));
    }
    into["start"] = median(big);
    into["startEmpty"] = median(none);
    into["startRatio"] = median(ratios);
    into["rssAtPaint"] = median(memory);
    // The whole process, timed from outside.
    arguments[0] = QStringLiteral("--start");
    big.clear();
    none.clear();
    ratios.clear();
    for (int run = 0; run < 5; ++run) {
        big.push_back(child(arguments, data).second);
        none.push_back(child(arguments, empty).second);
        ratios.push_back(big.back() / none.back());
    }
    into["processStart"] = median(big);
    into["processEmpty"] = median(none);
    into["processRatio"] = median(ratios);
}

int table() {
    QList<int> sizes{1000, 10000, 50000};
    if (qEnvironmentVariableIsSet("VELNA_BENCH_SIZES")) {
        sizes.clear();
        for (const QString& size : qEnvironmentVariable("VELNA_BENCH_SIZES").split(QLatin1Char(',')))
            sizes.append(size.toInt());
    }
    const QStringList skipped = qEnvironmentVariable("VELNA_BENCH_SKIP").split(QLatin1Char(','));
    QTemporaryDir work;
    const QString empty = work.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    Store{QDir(empty).filePath(QStringLiteral("library.sqlite"))};

    struct Column {
        QString title;
        std::map<QString, double> values;
    };
    std::vector<Column> columns;
    for (int size : sizes) {
        const QString kept = collection(size);
        for (bool today : {false, true}) {
            // Measured on a copy: the run writes.
            const QString data = work.filePath(QStringLiteral("data-%1").arg(size));
            QDir().mkpath(data);
            const QString path = QDir(data).filePath(QStringLiteral("library.sqlite"));
            for (const char* end : {"", "-wal", "-shm"})
                QFile::remove(path + QLatin1String(end));
            QFile::copy(kept, path);
            QStringList clock;
            if (today) clock << QStringLiteral("--today");
            // The program has started on its library before: the measured starts are not the very first.
            const double firstStart =
                child(QStringList{QStringLiteral("--start"), QStringLiteral("--settle")} + clock, data)
                    .second;
            Column column;
            column.title = (size % 1000 ? QString::number(size) : QStringLiteral("%1k").arg(size / 1000)) +
                           (today ? QStringLiteral(" today") : QString());
            starts(data, empty, today, column.values);
            column.values["firstStart"] = firstStart;
            for (const auto& [key, value] :
                 Rows::parse(child(QStringList{QStringLiteral("--measure"), path} + clock).first))
                column.values[key] = value;
            columns.push_back(column);
            QFile::remove(path);
        }
    }
    std::map<QString, double> once;
    for (const Other& other : others) {
        if (skipped.contains(QLatin1String(other.skipName))) continue;
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(other.program);
        std::printf("running %s...\n", other.program);
        std::fflush(stdout);
        for (const auto& [key, value] : Rows::parse(child(other.arguments, {}, program).first))
            once[key] = value;
    }

    std::printf("\nnotes / cards / reviews:");
    for (int size : sizes)
        std::printf(" %d/%d/%d", size, size * 10, size * 100);
    std::printf("; \"today\": every card overdue\n%-42s", "");
    for (const Column& column : columns)
        std::printf(" %11s", qPrintable(column.title));
    std::printf(" %11s\n", "target");
    for (const Line& line : lines) {
        std::printf("%-42s", line.label);
        // A figure measured once stands in the first column.
        const auto onceFound = once.find(QString::fromLatin1(line.key));
        for (const Column& column : columns) {
            const auto found = column.values.find(QString::fromLatin1(line.key));
            if (found != column.values.end())
                std::printf(" %11.2f", found->second);
            else if (onceFound != once.end() && &column == &columns.front())
                std::printf(" %11.2f", onceFound->second);
            else
                std::printf(" %11s", onceFound != once.end() ? "" : "-");
        }
        std::printf(" %11s\n", line.target);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const bool today = arguments.contains(QLatin1String("--today"));
    if (arguments.size() >= 3 && arguments[1] == QLatin1String("--measure"))
        return measure(arguments[2], today);
    if (arguments.size() >= 2 && (arguments[1] == QLatin1String("--start") || arguments[1] == "--paint")) {
        setClock(today);
        return startOnly(arguments.contains(QLatin1String("--settle")), arguments[1] == "--paint");
    }
    return table();
}
