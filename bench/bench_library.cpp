// The library over a large collection: 10,000 notes (~2 KB bodies) in 500 folders, 100,000 cards in 50 decks
// and 1,000,000 reviews. Measures one save, one grade, a search that hits and one that misses over every
// note, the queue of all decks, and the full reload after a sync that changed one note.
#include "Codec.h"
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
constexpr double day = 86'400'000;
constexpr double now = 1'710'072'000'000;
constexpr int noteCount = 10'000;
constexpr int folderCount = 500;
constexpr int deckCount = 50;
constexpr int cardCount = 100'000;
constexpr int reviewCount = 1'000'000;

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
void build(const QString& path) {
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
        for (int i = 0; i < folderCount; ++i) {
            Folder f;
            f.id = newId();
            if (i >= 50) f.parentId = folderIds[random.bounded(50)];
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
            r.at = now - random.bounded(365.0) * day;
            r.grade = 1 + random.bounded(4);
            r.prevState = random.bounded(3);
            r.ms = random.bounded(20'000);
            review({r.id.toUtf8(), r.json().text().toUtf8()});
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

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
