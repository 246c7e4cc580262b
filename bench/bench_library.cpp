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
#include "Codec.h"
#include "Excerpt.h"
#include "FSRS.h"
#include "Ids.h"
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
constexpr double day = 86'400'000;
constexpr double now = 1'710'072'000'000;
constexpr int deckCount = 50;

// 4,000 made-up words (a few with diacritics) used with Zipf's law, as words are in real text: a handful very
// common, most rare.
const QStringList& vocabulary() {
    static const QStringList words = [] {
        const QStringList syllables =
            QStringLiteral("ka lo mi ne ru sa te vi do pa re lu ma no si ta be co di fe "
                           "ga hu ji ke la mo ni po qu ro su tu va we xi yo za bré tö çe")
                .split(QLatin1Char(' '));
        QRandomGenerator random(23);
        QStringList out;
        QSet<QString> seen;
        while (out.size() < 4000) {
            QString word;
            for (int n = 1 + random.bounded(4); n > 0; --n)
                word += syllables[random.bounded(int(syllables.size()))];
            if (!seen.contains(word)) {
                seen.insert(word);
                out.append(word);
            }
        }
        return out;
    }();
    return words;
}

// Index of a word, the k-th most common taken with weight 1/(k+1).
int zipfWord(QRandomGenerator& random) {
    static const std::vector<double> cumulative = [] {
        std::vector<double> c;
        double sum = 0;
        for (qsizetype k = 0; k < vocabulary().size(); ++k)
            c.push_back(sum += 1.0 / double(k + 1));
        return c;
    }();
    const double x = random.generateDouble() * cumulative.back();
    return int(std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
}

QString sentence(QRandomGenerator& random, int words) {
    QStringList out;
    for (int i = 0; i < words; ++i)
        out.append(vocabulary()[zipfWord(random)]);
    return out.join(QLatin1Char(' '));
}

JSON body(QRandomGenerator& random, int bytes) {
    JSONArray blocks;
    int size = 0;
    while (size < bytes) {
        const QString line = sentence(random, 8 + random.bounded(12));
        size += int(line.size()) + 1;
        blocks.append(
            JSON(JSONObject{{"type", "paragraph"},
                            {"content", JSONArray{JSON(JSONObject{{"type", "text"}, {"text", line}})}}}));
    }
    return JSON(JSONObject{{"type", "doc"}, {"content", blocks}});
}

class Inserter {
public:
    Inserter(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
    ~Inserter() { sqlite3_finalize(statement); }
    void operator()(std::initializer_list<QByteArray> values) {
        int i = 1;
        for (const QByteArray& v : values)
            sqlite3_bind_text(statement, i++, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }

private:
    sqlite3_stmt* statement = nullptr;
};

// The collection, written straight into a fresh database in one transaction.
void build(const QString& path, int noteCount) {
    const int folderCount = std::max(1, noteCount / 20);
    const int cardCount = noteCount * 10;
    const int reviewCount = cardCount * 10;
    Store{path}; // the schema
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    QRandomGenerator random(11);
    {
        Inserter folder(db, "INSERT INTO folders(id,row) VALUES(?,?)");
        Inserter note(db, "INSERT INTO notes(id,row) VALUES(?,?)");
        Inserter bodyRow(db, "INSERT INTO bodies(noteId,json,version,updatedAt) VALUES(?,?,0,0)");
        Inserter deck(db, "INSERT INTO decks(id,row) VALUES(?,?)");
        Inserter card(db, "INSERT INTO cards(id,row) VALUES(?,?)");
        Inserter review(db, "INSERT INTO reviews(id,row) VALUES(?,?)");

        QStringList folderIds;
        const int topFolders = std::max(1, folderCount / 10);
        for (int i = 0; i < folderCount; ++i) {
            Folder f;
            f.id = newId();
            if (i >= topFolders) f.parentId = folderIds[random.bounded(topFolders)];
            f.name = sentence(random, 2);
            f.rank = QString::number(i);
            f.createdAt = f.updatedAt = now - random.bounded(365.0) * day;
            folderIds.append(f.id);
            folder({f.id.toUtf8(), f.json().text().toUtf8()});
        }
        QStringList noteIds;
        for (int i = 0; i < noteCount; ++i) {
            const JSON doc = body(random, 2000);
            const Excerpt::Fields fields = Excerpt::of(Codec::plainText(doc));
            Note n;
            n.id = newId();
            if (random.bounded(10) > 0) n.folderId = folderIds[random.bounded(folderCount)];
            n.title = sentence(random, 3);
            n.rank = QString::number(i);
            n.pinned = random.bounded(50) == 0;
            n.preview = fields.preview;
            n.searchText = fields.searchText;
            n.wordCount = fields.wordCount;
            n.createdAt = n.updatedAt = now - random.bounded(365.0) * day;
            noteIds.append(n.id);
            note({n.id.toUtf8(), n.json().text().toUtf8()});
            bodyRow({n.id.toUtf8(), doc.text().toUtf8()});
        }
        QStringList deckIds;
        for (int i = 0; i < deckCount; ++i) {
            Deck d;
            d.id = newId();
            d.name = sentence(random, 2);
            d.createdAt = d.updatedAt = now - (365 - i) * day;
            deckIds.append(d.id);
            deck({d.id.toUtf8(), d.json().text().toUtf8()});
        }
        QStringList cardIds;
        for (int i = 0; i < cardCount; ++i) {
            Flashcard c;
            c.id = newId();
            c.noteId = noteIds[random.bounded(noteCount)];
            c.deckId = deckIds[random.bounded(deckCount)];
            c.front = sentence(random, 6);
            c.back = sentence(random, 4);
            c.createdAt = c.updatedAt = now - random.bounded(365.0) * day;
            const int kind = random.bounded(10);
            c.schedule.state = kind < 2 ? 0 : kind == 2 ? 1 : 2;
            c.schedule.due = c.schedule.state == 0 ? c.createdAt : now + (random.bounded(60.0) - 2) * day;
            if (c.schedule.state) {
                c.schedule.stability = 5;
                c.schedule.difficulty = 5;
                c.schedule.reps = 3;
                c.schedule.lastReview = now - 3 * day;
            }
            cardIds.append(c.id);
            card({c.id.toUtf8(), c.json().text().toUtf8()});
        }
        for (int i = 0; i < reviewCount; ++i) {
            ReviewLog r;
            r.id = newId();
            r.cardId = cardIds[random.bounded(cardCount)];
            r.deckId = deckIds[random.bounded(deckCount)];
            // Most long ago, a few today.
            r.at =
                now - (random.bounded(1000) == 0 ? random.bounded(3'600'000.0) : random.bounded(365.0) * day);
            r.grade = 1 + random.bounded(4);
            r.prevState = random.bounded(3);
            r.ms = random.bounded(20'000);
            review({r.id.toUtf8(), r.json().text().toUtf8()});
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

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

QString collection(int notes) {
    QString folder = qEnvironmentVariable("VELNA_BENCH_DIR");
    if (folder.isEmpty()) folder = QDir::temp().filePath(QStringLiteral("velna-bench"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("library-%1.sqlite").arg(notes));
    if (!QFile::exists(path)) {
        std::printf("building the collection of %d notes...\n", notes);
        std::fflush(stdout);
        QElapsedTimer timer;
        timer.start();
        build(path + QStringLiteral(".part"), notes);
        QFile::rename(path + QStringLiteral(".part"), path);
        std::printf("  built in %.1f s\n", double(timer.elapsed()) / 1000);
    }
    Store{path}; // a collection built before the store's indexes gets them here, not in the first start
    return path;
}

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
