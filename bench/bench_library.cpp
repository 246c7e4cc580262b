// The library over collections of growing size: 1,000, 10,000 and 50,000 notes (~2 KB bodies), a folder per
// 20 notes, 10 cards per note in 50 decks and 10 reviews per card. Prints one table: start to the main
// window's first paint, memory, the palette's keystrokes, the study queue, the due count, a sync's reload,
// save and grade; then the whole process started on each collection against an empty library.
//
//   bench_library                  the table (VELNA_BENCH_SIZES="1000,10000" picks the sizes)
//   bench_library --measure FILE   one column of the table, in a process of its own
//   bench_library --start FOLDER   starts as the program does on the library in FOLDER and ends at first
//   paint
//
// Collections are built once and kept in VELNA_BENCH_DIR (default: a folder in the temporary folder).
#include "AppDelegate.h"
#include "AppState.h"
#include "Collection.h"
#include "FSRS.h"
#include "Library.h"
#include "PaletteResults.h"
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

double median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(p * double(samples.size())))];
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

int startOnly(bool settle) {
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    Clock::setSource([] { return now; });
    VelnaApp scenes;
    scenes.delegate().willFinishLaunching(nullptr);
    FirstPaint paint;
    scenes.openMainWindow();
    paint.wait();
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
    std::printf("%s=%.3f\n", key, value);
}

int measure(const QString& path) {
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    Clock::setSource([] { return now; });

    QElapsedTimer total;
    total.start();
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
    AppState app(*library);
    VelnaApp scenes(app);
    FirstPaint paint;
    scenes.openMainWindow();
    paint.wait();
    row("start", ms(total));
    row("rssAtPaint", peakMB());

    // Slices of a large first sync: 200 cards new to the library, then 200 it holds changed elsewhere, each
    // slice read back as the sync engine asks.
    std::vector<double> added, changed, countedNew, countedChanged;
    const QList<Flashcard> held = library->queue(std::nullopt, nowMs());
    QRandomGenerator picks(11);
    for (int i = 0; i < 10; ++i) {
        const bool fresh = i % 2 == 0;
        QList<Flashcard> slice;
        Library::RowChanges changes;
        for (int k = 0; k < 200; ++k) {
            Flashcard card = held[picks.bounded(int(held.size()))];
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

    // The user reaches for the keys: the event loop runs for a moment.
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    QRandomGenerator random(7);
    {
        step.restart();
        PaletteResults::Index index(*library);
        const QString first = vocabulary()[zipfWord(random)].left(1);
        auto items = PaletteResults::results(index, first, app);
        row("paletteFirst", ms(step));
        // Words typed letter by letter, as into the palette.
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
        // Queries that do not extend the one before, each new to the library.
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

    // Read from the file: asking the library for every card would hold them all whole.
    const QStringList cardIds = rowIds(path, "cards");
    QStringList noteIds;
    for (const Note& n : library->notes())
        noteIds.append(n.id);
    const auto someCard = [&] { return cardIds[random.bounded(int(cardIds.size()))]; };
    const auto someNote = [&] { return noteIds[random.bounded(int(noteIds.size()))]; };
    const auto saveSome = [&] {
        const QString id = someNote();
        library->save(id, library->note(id)->title, body(random, 2000));
    };

    std::vector<double> saves, grades, queueAfterGrade, queueAfterSave, gradeAfterSave, reloads;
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

    std::vector<double> refreshes;
    for (int i = 0; i < 20; ++i) {
        Note n = *library->note(someNote());
        n.title = sentence(random, 3);
        store->put(n, QStringLiteral("server"), 2, false);
        step.restart();
        if (i % 2) {
            library->reload(false);
            reloads.push_back(ms(step));
        } else {
            Library::RowChanges changes;
            changes.add(QStringLiteral("note"), n.id);
            library->refresh(changes);
            refreshes.push_back(ms(step));
        }
    }
    row("reloadAfterSync", median(refreshes));

    row("fullReload", median(reloads));
    row("rssPeak", peakMB());
    std::fflush(stdout);
    _exit(0);
}

// ---- The table.

// Runs this program with the arguments in a fresh process; gives its output and the wall time in ms.
std::pair<QByteArray, double> child(const QStringList& arguments, const QString& data = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!data.isEmpty()) environment.insert(QStringLiteral("VELNA_DATA"), data);
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationFilePath(), arguments);
    process.waitForFinished(-1);
    return {process.readAllStandardOutput(), ms(timer)};
}

std::map<QString, double> parse(const QByteArray& output) {
    std::map<QString, double> values;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) values[QString::fromUtf8(line.left(equals))] = line.mid(equals + 1).toDouble();
    }
    return values;
}

int table() {
    QList<int> sizes{1000, 10000, 50000};
    if (qEnvironmentVariableIsSet("VELNA_BENCH_SIZES")) {
        sizes.clear();
        for (const QString& size : qEnvironmentVariable("VELNA_BENCH_SIZES").split(QLatin1Char(',')))
            sizes.append(size.toInt());
    }
    QTemporaryDir work;
    const QString empty = work.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    Store{QDir(empty).filePath(QStringLiteral("library.sqlite"))};

    struct Line {
        const char* key;
        const char* label;
    };
    const std::vector<Line> lines{
        {"start", "start to first paint (ms)"},
        {"store", "  of which opening the store (ms)"},
        {"library", "  of which the library (ms)"},
        {"rssAtPaint", "peak RSS at first paint (MB)"},
        {"rssPeak", "peak RSS after the run (MB)"},
        {"paletteFirst", "first palette keystroke (ms)"},
        {"paletteMedian", "palette keystroke, median (ms)"},
        {"paletteP95", "palette keystroke, p95 (ms)"},
        {"paletteFreshMedian", "palette new query, median (ms)"},
        {"queueAfterGrade", "queue after a grade (ms)"},
        {"queueLength", "  cards in the queue"},
        {"due", "  due count at start"},
        {"queueAfterSave", "queue after a save (ms)"},
        {"gradeAfterSave", "grade after a save (ms)"},
        {"dueFirst", "first due count (ms)"},
        {"reloadAfterSync", "reload after a one-note sync (ms)"},
        {"fullReload", "  a full reload instead (ms)"},
        {"syncSliceNew", "sync slice of 200 new cards (ms)"},
        {"syncSliceNewDue", "  due count after it (ms)"},
        {"syncSliceChanged", "sync slice of 200 changed cards (ms)"},
        {"syncSliceChangedDue", "  due count after it (ms)"},
        {"save", "save (ms)"},
        {"grade", "grade (ms)"},
        {"firstStart", "very first start, settled (ms)"},
        {"processStart", "whole process to first paint (ms)"},
        {"processEmpty", "  the same on an empty library (ms)"},
        {"processRatio", "  ratio, median of pairs"},
    };
    std::vector<std::map<QString, double>> columns;
    double values0 = 0;
    for (int size : sizes) {
        const QString kept = collection(size);
        // Measured on a copy: the run writes.
        const QString data = work.filePath(QStringLiteral("data-%1").arg(size));
        QDir().mkpath(data);
        const QString path = QDir(data).filePath(QStringLiteral("library.sqlite"));
        for (const char* end : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(end));
        QFile::copy(kept, path);
        // The program has started on its library before: the measured starts are not the very first.
        values0 = child({QStringLiteral("--start"), QStringLiteral("--settle")}, data).second;
        auto values = parse(child({QStringLiteral("--measure"), path}).first);
        std::vector<double> big, none, ratios;
        for (int run = 0; run < 5; ++run) {
            const double a = child({QStringLiteral("--start")}, data).second;
            const double b = child({QStringLiteral("--start")}, empty).second;
            big.push_back(a);
            none.push_back(b);
            ratios.push_back(a / b);
        }
        values["firstStart"] = values0;
        values["processStart"] = median(big);
        values["processEmpty"] = median(none);
        values["processRatio"] = median(ratios);
        columns.push_back(values);
        QFile::remove(path);
    }
    std::printf("\n%-38s", "notes / cards / reviews");
    for (int size : sizes)
        std::printf(" %18s",
                    QStringLiteral("%1/%2/%3").arg(size).arg(size * 10).arg(size * 100).toUtf8().constData());
    std::printf("\n");
    for (const Line& line : lines) {
        std::printf("%-38s", line.label);
        for (const auto& column : columns) {
            const auto found = column.find(QString::fromLatin1(line.key));
            if (found == column.end())
                std::printf(" %18s", "-");
            else
                std::printf(" %18.2f", found->second);
        }
        std::printf("\n");
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() >= 3 && arguments[1] == QLatin1String("--measure")) return measure(arguments[2]);
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("--start"))
        return startOnly(arguments.contains(QLatin1String("--settle")));
    return table();
}
