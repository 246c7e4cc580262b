/*
 * Generates a repeatable library and hands back the path of its database file. collection() is the
 * way in: it looks for a file named after the note count and calls build() only when there is
 * none. build() inserts parents before children, because notes draw from the folder ids gathered
 * earlier, and cards from the note and deck ids. The text comes from sentence(), which picks from
 * vocabulary() through zipfWord(). The generators start from fixed seeds, so the words and figures
 * repeat from one build to the next.
 */
#pragma once
// The collections the benchmarks measure against: notes of ~2 KB bodies, a folder per 20 notes, 10 cards per
// note in 50 decks and 10 reviews per card, written straight into a fresh database. Their words are made up
// and used with Zipf's law, as words are in real text.

#include "Codec.h"
#include "Decks.h"
#include "Excerpt.h"
#include "Ids.h"
#include "Model.h"
#include "Store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace Collection {
inline constexpr double day = 86'400'000;
// A fixed instant in milliseconds, like day. Ages and due times are counted from it rather than
// from the clock, so a kept collection does not age between runs.
inline constexpr double now = 1'710'072'000'000;
inline constexpr int deckCount = 50;

// 4,000 made-up words (a few with diacritics) used with Zipf's law, as words are in real text: a handful very
// common, most rare.
inline const QStringList& vocabulary() {
    static const QStringList words = [] {
        const QStringList syllables =
            QStringLiteral("ka lo mi ne ru sa te vi do pa re lu ma no si ta be co di fe "
                           "ga hu ji ke la mo ni po qu ro su tu va we xi yo za bré tö çe")
                .split(QLatin1Char(' '));
        QRandomGenerator random(23);
        QStringList out;
        QSet<QString> seen;
        // A word has one to four syllables, and with 40 syllables repeats are bound to occur. The
        // set drops them and the loop runs on until 4,000 distinct words exist. A word's position
        // is its rank for zipfWord().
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
inline int zipfWord(QRandomGenerator& random) {
    // Running sums of the weights: 1, 1.5, 1.833 and so on, added up once on first use.
    static const std::vector<double> cumulative = [] {
        std::vector<double> c;
        double sum = 0;
        for (qsizetype k = 0; k < vocabulary().size(); ++k)
            c.push_back(sum += 1.0 / double(k + 1));
        return c;
    }();
    // Picks the first sum not below x, so each word is hit in proportion to its weight: x = 1.2
    // lies between 1 and 1.5 and gives index 1. x never exceeds the last sum, so the index stays
    // within the vocabulary.
    const double x = random.generateDouble() * cumulative.back();
    return int(std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
}

inline QString sentence(QRandomGenerator& random, int words) {
    QStringList out;
    for (int i = 0; i < words; ++i)
        out.append(vocabulary()[zipfWord(random)]);
    return out.join(QLatin1Char(' '));
}

// Adds paragraphs of 8 to 19 words until the text reaches the wanted size. Only characters of text
// count, plus one per paragraph, not the JSON around them, so the stored document is larger than
// asked.
inline JSON body(QRandomGenerator& random, int bytes) {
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

// Owns one prepared statement for its lifetime, so the SQL is parsed once and not for every row.
// Values go to the placeholders in the order given.
class Inserter {
public:
    Inserter(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
    ~Inserter() { sqlite3_finalize(statement); }
    void operator()(std::initializer_list<QByteArray> values) {
        int i = 1;
        for (const QByteArray& v : values)
            sqlite3_bind_text(statement, i++, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        sqlite3_step(statement);
        // Without the reset the statement could not take new values for the next row.
        sqlite3_reset(statement);
    }

private:
    sqlite3_stmt* statement = nullptr;
};

// The collection, written straight into a fresh database in one transaction.
inline void build(const QString& path, int noteCount) {
    // For 10,000 notes this makes 500 folders, 100,000 cards and 1,000,000 reviews. At least one
    // folder is made, however few the notes.
    const int folderCount = std::max(1, noteCount / 20);
    const int cardCount = noteCount * 10;
    const int reviewCount = cardCount * 10;
    // The tables must exist before the inserts below are prepared. This Store is a temporary, gone
    // before the raw connection opens.
    Store{path}; // the schema
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    QRandomGenerator random(11);
    {
        // The inserters live in this inner block so that their statements are finalized before the
        // commit and the close; sqlite3_close refuses a connection that still has statements.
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
            // The first tenth of the folders have no parent and the rest hang under one of those,
            // so the tree is at most two levels deep: 50 and 450 of 500.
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
            // Preview, search text and word count are derived from the same document that bodyRow
            // stores, so the note row agrees with its body.
            const Excerpt::Fields fields = Excerpt::of(Codec::plainText(doc));
            Note n;
            n.id = newId();
            // About one note in ten stays outside any folder.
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
            // Decks are a day apart, from 365 days before now for the first to 316 for the last.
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
            // Of the ten kinds, 0 and 1 give state 0, 2 gives state 1 and the other seven give
            // state 2.
            c.schedule.state = kind < 2 ? 0 : kind == 2 ? 1 : 2;
            // Cards in state 0 are due from their creation; the others fall between two days
            // before now and 58 days after, so about one in thirty of them is already due.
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
        // About one review in a thousand lands in the hour before now, the others anywhere in the
        // year before it.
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

// The collection of that many notes, built once and kept in VELNA_BENCH_DIR (default: a folder in the
// temporary folder).
inline QString collection(int notes) {
    QString folder = qEnvironmentVariable("VELNA_BENCH_DIR");
    if (folder.isEmpty()) folder = QDir::temp().filePath(QStringLiteral("velna-bench"));
    QDir().mkpath(folder);
    // Only the note count is in the name, so after a change to build() an existing file is still
    // used until it is deleted. Runs share the file; a benchmark that writes should work on a
    // copy.
    const QString path = QDir(folder).filePath(QStringLiteral("library-%1.sqlite").arg(notes));
    if (!QFile::exists(path)) {
        std::printf("building the collection of %d notes...\n", notes);
        std::fflush(stdout);
        QElapsedTimer timer;
        timer.start();
        // Built under another name and renamed once done, so an interrupted build is not taken for
        // a finished collection by the check above.
        build(path + QStringLiteral(".part"), notes);
        QFile::rename(path + QStringLiteral(".part"), path);
        std::printf("  built in %.1f s\n", double(timer.elapsed()) / 1000);
    }
    Store{path}; // a collection built before the store's indexes gets them here, not in the first start
    return path;
}
} // namespace Collection
