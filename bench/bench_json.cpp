// Parse and write speed of the JSON texts the store reads and writes most: note rows (with a search text of a
// few KB) and note bodies (a document tree of about 20 KB). Throughput counts the UTF-8 bytes of the texts,
// which is what the database holds.
#include "JSON.h"
#include "Model.h"

#include <QStringList>
#include <benchmark/benchmark.h>

#include <random>

namespace {

QString words(std::mt19937& random, int count) {
    static const QStringList vocabulary =
        QString::fromUtf8("the review card memory spaced repetition note folder caf\xC3\xA9 "
                          "na\xC3\xAFve \xD9\x85\xD8\xB1\xD8\xA7\xD8\xAC\xD8\xB9\xD8\xA9 "
                          "\xD8\xAF\xD8\xB1\xD8\xB3 \"quoted\" path/to C:\\dir tab\there "
                          "photosynthesis chlorophyll 42 3.14 \xF0\x9F\x93\x9A")
            .split(' ');
    QString s;
    for (int i = 0; i < count; ++i) {
        if (i) s += ' ';
        s += vocabulary[int(random() % unsigned(vocabulary.size()))];
    }
    return s;
}

QList<QString> noteRows() {
    std::mt19937 random(1);
    QList<QString> rows;
    for (int i = 0; i < 200; ++i) {
        const QString search = words(random, 300 + int(random() % 400)); // about 2-6 KB
        Note note{QStringLiteral("3f2a9c1e-8b7d-4e6f-a5c4-%1").arg(i, 12, 10, QLatin1Char('0')),
                  i % 3 ? std::optional<QString>("0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0") : std::nullopt,
                  NoteKind::doc,
                  words(random, 6),
                  QStringLiteral("zV%1").arg(i),
                  i % 7 == 0,
                  search.left(160),
                  search,
                  qint64(search.count(' ') + 1),
                  1718000000000.0 + i,
                  1718100000000.0 + i * 1000,
                  std::nullopt};
        rows.append(note.json().text());
    }
    return rows;
}

JSON textNode(std::mt19937& random) {
    JSONObject node{{"type", "text"}, {"text", words(random, 4 + int(random() % 20))}};
    if (random() % 3 == 0) {
        JSONArray marks{JSONObject{{"type", "bold"}}};
        if (random() % 2)
            marks.append(JSONObject{{"type", "link"}, {"attrs", JSONObject{{"href", "https://x.y/z"}}}});
        node.set("marks", JSON(marks));
    }
    return node;
}

JSON paragraph(std::mt19937& random) {
    JSONArray content;
    for (int i = 1 + int(random() % 4); i > 0; --i)
        content.append(textNode(random));
    return JSONObject{{"type", "paragraph"}, {"content", content}};
}

QString body() {
    std::mt19937 random(2);
    JSONArray blocks;
    while (JSON(JSONObject{{"type", "doc"}, {"content", blocks}}).text().toUtf8().size() < 20'000) {
        switch (random() % 4) {
        case 0:
            blocks.append(JSONObject{{"type", "heading"},
                                     {"attrs", JSONObject{{"level", 2}}},
                                     {"content", JSONArray{textNode(random)}}});
            break;
        case 1: {
            JSONArray items;
            for (int i = 0; i < 3; ++i)
                items.append(JSONObject{{"type", "taskItem"},
                                        {"attrs", JSONObject{{"checked", i == 1}}},
                                        {"content", JSONArray{paragraph(random)}}});
            blocks.append(JSONObject{{"type", "taskList"}, {"content", items}});
            break;
        }
        default:
            blocks.append(paragraph(random));
        }
    }
    return JSON(JSONObject{{"type", "doc"}, {"content", blocks}}).text();
}

qint64 utf8Bytes(const QList<QString>& texts) {
    qint64 total = 0;
    for (const QString& t : texts)
        total += t.toUtf8().size();
    return total;
}

void parseTexts(benchmark::State& state, const QList<QString>& texts) {
    for (auto _ : state)
        for (const QString& t : texts)
            benchmark::DoNotOptimize(JSON::parse(t));
    state.SetBytesProcessed(state.iterations() * utf8Bytes(texts));
}

void writeTexts(benchmark::State& state, const QList<QString>& texts) {
    QList<JSON> values;
    for (const QString& t : texts)
        values.append(*JSON::parse(t));
    for (auto _ : state)
        for (const JSON& v : values)
            benchmark::DoNotOptimize(v.text());
    state.SetBytesProcessed(state.iterations() * utf8Bytes(texts));
}

void ParseNoteRows(benchmark::State& state) {
    parseTexts(state, noteRows());
}
void WriteNoteRows(benchmark::State& state) {
    writeTexts(state, noteRows());
}
void ParseBody(benchmark::State& state) {
    parseTexts(state, {body()});
}
void WriteBody(benchmark::State& state) {
    writeTexts(state, {body()});
}

// What a reload does per row: parse, read the record, compare it with the one held.
void ReadAndCompareNoteRows(benchmark::State& state) {
    const QList<QString> rows = noteRows();
    QList<Note> held;
    for (const QString& r : rows)
        held.append(*Note::fromJSON(*JSON::parse(r)));
    for (auto _ : state)
        for (qsizetype i = 0; i < rows.size(); ++i)
            benchmark::DoNotOptimize(*Note::fromJSON(*JSON::parse(rows[i])) == held[i]);
    state.SetBytesProcessed(state.iterations() * utf8Bytes(rows));
}

} // namespace

BENCHMARK(ParseNoteRows);
BENCHMARK(WriteNoteRows);
BENCHMARK(ParseBody);
BENCHMARK(WriteBody);
BENCHMARK(ReadAndCompareNoteRows);
BENCHMARK_MAIN();
