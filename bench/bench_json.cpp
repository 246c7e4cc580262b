// Parse and write speed of the JSON texts the store reads and writes most: note rows (with a search text of a
// few KB), note bodies (a document tree of about 20 KB) and number-heavy arrays, each beside a widely used
// reference parser run on the same texts in the same process. Throughput counts the UTF-8 bytes of the
// texts, which is what the database holds. The closing table gives medians and the reference's time over ours
// (above 1 means ours is faster).
#include "JSON.h"
#include "Model.h"
#include "Utf8.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

// Joins count random vocabulary entries with single spaces. No entry holds a space itself, so a
// text of 3 words has exactly 2 spaces, which noteRows relies on to get its word count. The
// entries bring in quotes, a backslash and a tab, which JSON must escape, and characters of two
// and four UTF-8 bytes.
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

// The fixed seed gives the same 200 rows on every run. The index varies the optional and boolean
// fields: rows 0, 3, 6 and so on have no second id, and every seventh row has its flag set. The
// index is zero-padded to 12 digits, so row 7 ends in 000000000007.
QList<QString> noteRows() {
    std::mt19937 random(1);
    QList<QString> rows;
    for (int i = 0; i < 200; ++i) {
        // Between 300 and 699 words. This draw comes before the six-word one below, so swapping
        // them would change every row's text.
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

// Makes a text node of 4 to 23 words. About one in three gets a bold mark, and about half of those
// a link as well, so the trees differ in depth and key count.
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

// The counter starts at 1 to 4 and runs down to 1, so a paragraph always has at least one text
// node.
JSON paragraph(std::mt19937& random) {
    JSONArray content;
    for (int i = 1 + int(random() % 4); i > 0; --i)
        content.append(textNode(random));
    return JSONObject{{"type", "paragraph"}, {"content", content}};
}

QString body() {
    std::mt19937 random(2);
    JSONArray blocks;
    // Writes out the whole document before each new block to measure it, and stops at the first
    // size of 20,000 bytes or more, so the overshoot is less than one block. The repeated writing
    // is costly, but texts() keeps the result and it runs only once.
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
        // Covers draws 2 and 3, so about half the blocks are plain paragraphs, a quarter headings
        // and a quarter task lists.
        default:
            blocks.append(paragraph(random));
        }
    }
    return JSON(JSONObject{{"type", "doc"}, {"content", blocks}}).text();
}

// What review and card rows are made of: times in milliseconds, small counts and the scheduler's doubles.
QString numbers() {
    // The 64-bit generator is needed for the times below: a 32-bit one ends near 4.3 billion and
    // would cover only a small part of the 100 billion range.
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> unit(0, 1);
    JSONArray values;
    values.reserve(20'000);
    for (int i = 0; i < 20'000; ++i) {
        // Cycles through the four kinds, giving 5,000 of each in a fixed alternating order.
        switch (i % 4) {
        case 0:
            values.append(1718000000000.0 + double(random() % 100'000'000'000));
            break;
        case 1:
            values.append(double(random() % 100));
            break;
        case 2:
            // Runs from 1 to about 2,981 and leans to small values: a draw of 0.5 gives exp(4),
            // about 54.6. Most results have long fractions, which makes number conversion work
            // hard.
            values.append(std::exp(unit(random) * 8)); // a stability in days
            break;
        default:
            values.append(1 + 9 * unit(random)); // a difficulty
        }
    }
    return JSON(values).text();
}

// The first call builds all three inputs and later calls return the same lists, so the references
// stay valid until the program ends. Callers fetch their texts before the timed loop, which keeps
// the building out of the measurements. An unknown name makes at() throw.
const QList<QString>& texts(const std::string& name) {
    static const std::map<std::string, QList<QString>> all{
        {"rows", noteRows()}, {"body", {body()}}, {"numbers", {numbers()}}};
    return all.at(name);
}

// Encodes every text again just to count it, so callers use it after their timed loop.
qint64 utf8Bytes(const QList<QString>& texts) {
    qint64 total = 0;
    for (const QString& t : texts)
        total += t.toUtf8().size();
    return total;
}

// One iteration parses the whole list, so a time for "rows" covers 200 texts, while "body" and
// "numbers" have one text each. Destroying each result falls inside the timing too.
void parseTexts(benchmark::State& state, const QList<QString>& texts) {
    for (auto _ : state)
        for (const QString& t : texts)
            benchmark::DoNotOptimize(JSON::parse(t));
    state.SetBytesProcessed(state.iterations() * utf8Bytes(texts));
}

void writeTexts(benchmark::State& state, const QList<QString>& texts) {
    // The trees are parsed before the timed loop, so only writing is measured.
    QList<JSON> values;
    for (const QString& t : texts)
        values.append(*JSON::parse(t));
    for (auto _ : state)
        for (const JSON& v : values)
            benchmark::DoNotOptimize(v.text());
    state.SetBytesProcessed(state.iterations() * utf8Bytes(texts));
}

// The reference reads the same UTF-16 units into its own tree with full-precision numbers and writes UTF-16
// back, so both sides do the same work on the same text.
using Reference = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;
// Without this flag RapidJSON converts numbers by a faster method that can be off in the last
// digits, which would make the number-heavy comparison uneven.
constexpr unsigned referenceFlags = rapidjson::kParseFullPrecisionFlag;

void referenceParse(benchmark::State& state, const QList<QString>& texts) {
    for (auto _ : state)
        for (const QString& t : texts) {
            // A new document per text puts the setup and release of its memory inside the timing.
            Reference document;
            // No length is passed, so parsing ends at the terminating zero that utf16()
            // guarantees.
            document.Parse<referenceFlags>(reinterpret_cast<const char16_t*>(t.utf16()));
            if (document.HasParseError()) state.SkipWithError("the reference refused a text");
            benchmark::DoNotOptimize(document);
        }
    state.SetBytesProcessed(state.iterations() * utf8Bytes(texts));
}

void referenceWrite(benchmark::State& state, const QList<QString>& texts) {
    using Encoding = rapidjson::UTF16<char16_t>;
    // RapidJSON documents cannot be copied, so the vector is created at full size and each one is
    // parsed in place.
    std::vector<Reference> documents(size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i)
        documents[size_t(i)].Parse<referenceFlags>(reinterpret_cast<const char16_t*>(texts[i].utf16()));
    for (auto _ : state)
        for (const Reference& document : documents) {
            rapidjson::GenericStringBuffer<Encoding> buffer;
            // Both encodings are named because the writer otherwise assumes UTF-8. With UTF-16 on
            // both sides nothing is transcoded.
            rapidjson::Writer<rapidjson::GenericStringBuffer<Encoding>, Encoding, Encoding> writer(buffer);
            document.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        }
    state.SetBytesProcessed(state.iterations() * utf8Bytes(texts));
}

// The reference on the UTF-8 bytes, its own native form, for a second opinion.
void referenceParseUtf8(benchmark::State& state, const QList<QString>& texts) {
    // Converted once up front, so the timed loop holds no UTF-16 to UTF-8 conversion.
    std::vector<QByteArray> bytes;
    for (const QString& t : texts)
        bytes.push_back(t.toUtf8());
    for (auto _ : state)
        for (const QByteArray& b : bytes) {
            rapidjson::Document document;
            document.Parse<referenceFlags>(b.constData());
            if (document.HasParseError()) state.SkipWithError("the reference refused a text");
            benchmark::DoNotOptimize(document);
        }
    state.SetBytesProcessed(state.iterations() * utf8Bytes(texts));
}

void referenceWriteUtf8(benchmark::State& state, const QList<QString>& texts) {
    std::vector<rapidjson::Document> documents(size_t(texts.size()));
    // The temporary bytes die at the end of this statement. That is fine because Parse, unlike
    // ParseInsitu, copies strings into the document.
    for (qsizetype i = 0; i < texts.size(); ++i)
        documents[size_t(i)].Parse<referenceFlags>(texts[i].toUtf8().constData());
    for (auto _ : state)
        for (const rapidjson::Document& document : documents) {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            document.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        }
    state.SetBytesProcessed(state.iterations() * utf8Bytes(texts));
}

// What a reload does per row: parse, read the record, compare it with the one held.
void ReadAndCompareNoteRows(benchmark::State& state) {
    const QList<QString>& rows = texts("rows");
    // Built from the same rows that are read below, so each comparison meets equal data and cannot
    // stop early at a difference.
    QList<Note> held;
    for (const QString& r : rows)
        held.append(*Note::fromJSON(*JSON::parse(r)));
    for (auto _ : state)
        for (qsizetype i = 0; i < rows.size(); ++i)
            benchmark::DoNotOptimize(*Note::fromJSON(*JSON::parse(rows[i])) == held[i]);
    state.SetBytesProcessed(state.iterations() * utf8Bytes(rows));
}

// These names are keys of texts(), the middle part of the benchmark names and the row labels of
// the closing table, so a new input also needs an entry in texts().
const char* const inputs[] = {"rows", "body", "numbers"};
const char* const ours = "velna";
const char* const sides[] = {"reference-utf16", "reference-utf8"};
constexpr int repetitions = 9;

// A reply's bytes to text, before it is parsed: the exact decoder beside Qt's, which drops a leading
// byte-order mark and replaces a cut-off character byte by byte.
void decodeRows(benchmark::State& state, QString (*decode)(QByteArrayView)) {
    // One buffer of all 200 rows with a comma after each. It is only decoded, never parsed, so it
    // need not be valid JSON.
    QByteArray bytes;
    for (const QString& row : texts("rows"))
        bytes += row.toUtf8() + ',';
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
void DecodeRepliesExactly(benchmark::State& state) {
    decodeRows(state, Utf8::decode);
}
void DecodeRepliesWithQt(benchmark::State& state) {
    // The lambda captures nothing, so it converts to the plain function pointer that decodeRows
    // takes.
    decodeRows(state, [](QByteArrayView bytes) { return QString::fromUtf8(bytes); });
}
BENCHMARK(DecodeRepliesExactly)->Repetitions(repetitions)->DisplayAggregatesOnly(true);
BENCHMARK(DecodeRepliesWithQt)->Repetitions(repetitions)->DisplayAggregatesOnly(true);

// Registers 3 inputs times 6 entries, 18 benchmarks, under names such as parse/rows/velna.
// printTable builds the same names to find the medians, so both must change together.
void registerComparisons() {
    using Run = void (*)(benchmark::State&, const QList<QString>&);
    const struct {
        const char* work;
        const char* side;
        Run run;
    } entries[] = {
        {"parse", ours, parseTexts},
        {"parse", sides[0], referenceParse},
        {"parse", sides[1], referenceParseUtf8},
        {"write", ours, writeTexts},
        {"write", sides[0], referenceWrite},
        {"write", sides[1], referenceWriteUtf8},
    };
    for (const char* input : inputs)
        for (const auto& e : entries) {
            // Copied so the lambda can hold it by value: the benchmarks run after this function
            // has returned and entries is gone.
            const Run run = e.run;
            benchmark::RegisterBenchmark((std::string(e.work) + "/" + input + "/" + e.side).c_str(),
                                         [run, input](benchmark::State& state) { run(state, texts(input)); })
                ->Repetitions(repetitions)
                ->DisplayAggregatesOnly(true)
                ->Unit(benchmark::kMicrosecond);
        }
}

// Keeps the median of every benchmark for the closing table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Prints as usual, then keeps only the median aggregates. The key is function_name, the name
    // as registered, because the full name also carries a repetitions suffix that printTable's
    // lookups would miss.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }

    // Call after the run, once ReportRuns has filled the medians. A row without our median is left
    // out, as when a filter skips it, and a missing reference shows dashes. With 300 us for the
    // reference and 100 us for ours the ratio prints as 3.00x.
    void printTable() const {
        std::printf("\n%-16s %14s", "median (us)", ours);
        for (const char* side : sides)
            std::printf(" %16s %7s", side, "ratio");
        std::printf("\n");
        for (const char* work : {"parse", "write"})
            for (const char* input : inputs) {
                const std::string row = std::string(work) + "/" + input;
                const auto mine = medians.find(row + "/" + ours);
                if (mine == medians.end()) continue;
                std::printf("%-16s %14.1f", row.c_str(), mine->second);
                for (const char* side : sides) {
                    const auto theirs = medians.find(row + "/" + side);
                    if (theirs == medians.end())
                        std::printf(" %16s %7s", "-", "-");
                    else
                        std::printf(" %16.1f %6.2fx", theirs->second, theirs->second / mine->second);
                }
                std::printf("\n");
            }
    }

private:
    std::map<std::string, double> medians;
};

} // namespace

BENCHMARK(ReadAndCompareNoteRows);

int main(int argc, char** argv) {
    // Repetitions of all benchmarks are interleaved, so that a noisy neighbour hits both sides alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name and ahead of the caller's arguments, so the same flag
    // given on the command line is read later and wins.
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    registerComparisons();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
