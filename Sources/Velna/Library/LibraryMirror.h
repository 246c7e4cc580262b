#pragma once
// One mirrored table: the decoded records in the store's order, and beside each the fingerprint of the row
// text it was decoded from, so that reading the table again decodes only the rows whose text changed. Main
// thread.

#include "JSON.h"
#include "LibraryPool.h"
#include "RowPrint.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Calls work(i) for every i below count, spread over the global thread pool and the calling thread; returns
// when all are done. Small counts run on the calling thread alone.
template <typename Work> void parallelFor(size_t count, Work&& work) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const size_t workers = size_t(std::max(0, pool->maxThreadCount()));
    constexpr size_t smallest = 256;
    if (count < smallest || workers == 0) {
        for (size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    const size_t parts = std::min(workers + 1, count / (smallest / 2));
    // Held by every helper too, so that counting down never touches a latch already gone.
    struct Shared {
        explicit Shared(std::ptrdiff_t helpers) : done(helpers) {}
        std::atomic<size_t> next{0};
        std::latch done;
    };
    const auto shared = std::make_shared<Shared>(std::ptrdiff_t(parts - 1));
    const auto run = [&work, count, parts](std::atomic<size_t>& next) {
        for (size_t part; (part = next.fetch_add(1)) < parts;)
            for (size_t i = part * count / parts, end = (part + 1) * count / parts; i < end; ++i)
                work(i);
    };
    for (size_t helper = 0; helper + 1 < parts; ++helper)
        startOnPool([shared, &run] {
            run(shared->next);
            shared->done.count_down();
        });
    run(shared->next);
    shared->done.wait();
}

namespace MirrorRows {
// The fingerprint of a row text (its UTF-8 bytes).
inline quint64 print(QByteArrayView row) {
    return rowPrint(row);
}

template <typename Record> std::optional<Record> decode(QByteArrayView row) {
    const auto json = JSON::parse(QString::fromUtf8(row));
    return json ? Record::fromJSON(*json) : std::nullopt;
}
} // namespace MirrorRows

template <typename Record> class Mirror {
public:
    // A whole table as it is read: calls its argument with each row text in storage order, and says whether
    // the whole table was read.
    using Source = std::function<bool(const std::function<void(QByteArrayView)>&)>;

    enum class Outcome { same, changed, unplaceable };

    const QList<Record>& list() const { return records; }
    // Bumped whenever the list changes.
    quint64 generation() const { return gen; }
    // Bumped whenever records come, go or move; a record replaced where it is leaves it as it was.
    quint64 layoutGeneration() const { return layout; }
    // The places of the records replaced since that generation, when nothing came, went or moved since.
    std::optional<std::vector<qsizetype>> replacedSince(quint64 generation) const {
        if (generation < logFrom || generation > gen) return std::nullopt;
        std::vector<qsizetype> places;
        for (const auto& [when, at] : replaced)
            if (when > generation) places.push_back(at);
        return places;
    }
    // The fingerprint of the row the record at index came from.
    quint64 printAt(qsizetype index) const { return prints[size_t(index)]; }

    // The first record with this id.
    const Record* find(const QString& id) const {
        buildIndex();
        const qsizetype i = index.value(id, -1);
        return i < 0 ? nullptr : &records[i];
    }

    // The record with this id, found without building an index for one look-up (from the end of a large
    // table).
    const Record* peek(const QString& id) const {
        const qsizetype i = locate(id);
        return i < 0 ? nullptr : &records[i];
    }

    // Records already decoded elsewhere, by the fingerprint of their row's text.
    using Known = std::function<std::optional<Record>(quint64 print)>;

    // Reads the whole table again. Rows whose text is unchanged keep their record; the others are taken from
    // known, or decoded. When the table cannot be read in full, the mirror is left as it was. Returns
    // whether the list changed.
    bool readAll(const Source& source, const Known& known = {}) {
        Plan plan(*this, known);
        if (!source([&](QByteArrayView row) { plan.take(row); })) return false;
        const bool changed = apply(plan);
        decodedPrints = std::move(plan.decodedPrints);
        return changed;
    }

    // The fingerprints of the rows the last readAll decoded.
    const std::vector<quint64>& decoded() const { return decodedPrints; }

    // Reads one row again, given its current text (nothing: the row is gone). A row not in the mirror yet is
    // appended, as the store does with a new row; that place cannot be known when rows the mirror skipped
    // (unreadable ones) sit in the table, which gives unplaceable and leaves the mirror as it was. So does an
    // id that several records carry (rows written elsewhere): which of them is this row cannot be told. fresh
    // says the id was just made, so it cannot be in the mirror and is not looked for.
    Outcome readRow(const QString& id, const std::optional<QByteArray>& row, bool fresh = false) {
        const qsizetype at = fresh ? -1 : locate(id);
        if (at >= 0 && heldTwice(id, at)) return Outcome::unplaceable;
        if (!row) {
            if (at < 0) return Outcome::same;
            removeAt(at);
            return Outcome::changed;
        }
        const quint64 print = MirrorRows::print(*row);
        if (at >= 0 && prints[size_t(at)] == print) return Outcome::same;
        std::optional<Record> record = MirrorRows::decode<Record>(*row);
        if (!record) {
            unreadable.insert(print);
            if (at < 0) return Outcome::same;
            removeAt(at);
            return Outcome::changed;
        }
        if (at >= 0) {
            prints[size_t(at)] = print;
            if (records[at] == *record) return Outcome::same;
            if (records[at].id != record->id) indexed = false;
            records[at] = std::move(*record);
            replacedAt(at);
            return Outcome::changed;
        }
        if (!unreadable.isEmpty()) return Outcome::unplaceable;
        if (indexed) {
            if (index.contains(record->id))
                shared.insert(record->id);
            else
                index.insert(record->id, records.size());
        }
        records.append(std::move(*record));
        prints.push_back(print);
        const bool keepIndex = indexed;
        relaid();
        indexed = keepIndex;
        return Outcome::changed;
    }

private:
    // What reading the table again found, row by row, before anything is changed.
    class Plan {
    public:
        Plan(const Mirror& old, const Known& known) : old(old), known(known) {}

        void take(QByteArrayView row) {
            const quint64 print = MirrorRows::print(row);
            // The common case: the row is the one the mirror holds at the same place.
            if (!diverged && agreeing < old.records.size() && old.prints[size_t(agreeing)] == print) {
                ++agreeing;
                return;
            }
            if (!diverged) {
                diverged = true;
                lastFrom = agreeing - 1;
            }
            if (old.unreadable.contains(print)) {
                newUnreadable.insert(print);
                return;
            }
            const qsizetype from = oldIndexOf(print, lastFrom + 1);
            if (from >= 0) {
                lastFrom = from;
            } else if (std::optional<Record> record = known ? known(print) : std::nullopt) {
                steps.push_back({-1, qsizetype(decoded.size()), print});
                decoded.push_back(std::move(*record));
                return;
            } else {
                pending.push_back({row.toByteArray(), steps.size()});
            }
            steps.push_back({from, -1, print});
            if (pending.size() >= batch) decodePending();
        }

        // Decodes what is left; then count and steps are final.
        void finish() {
            decodePending();
            count = agreeing;
            for (const Step& step : steps)
                if (step.from >= 0 || step.made >= 0) ++count;
        }

        const Mirror& old;
        const Known& known;
        bool diverged = false;
        qsizetype agreeing = 0; // rows before the first that differs from the old list
        qsizetype count = 0;    // readable rows, once finished
        // From the first differing row on, each row: taken from the old list, decoded, or neither
        // (unreadable, to be passed over).
        struct Step {
            qsizetype from; // index in the old list, or -1
            qsizetype made; // index in decoded, or -1
            quint64 print;
        };
        std::vector<Step> steps;
        std::vector<Record> decoded;
        QSet<quint64> newUnreadable;
        std::vector<quint64> decodedPrints;

    private:
        static constexpr size_t batch = 16384;

        // Rows are decoded a batch at a time, on every core: the first reading of a large table is mostly
        // this.
        void decodePending() {
            if (pending.empty()) return;
            std::vector<std::optional<Record>> out(pending.size());
            parallelFor(pending.size(),
                        [&](size_t i) { out[i] = MirrorRows::decode<Record>(pending[i].row); });
            for (size_t i = 0; i < pending.size(); ++i) {
                Step& step = steps[pending[i].step];
                if (out[i]) {
                    step.made = qsizetype(decoded.size());
                    decoded.push_back(std::move(*out[i]));
                    decodedPrints.push_back(step.print);
                } else {
                    newUnreadable.insert(step.print);
                }
            }
            pending.clear();
        }

        // Where an old row with this text sits, trying the expected place first.
        qsizetype oldIndexOf(quint64 print, qsizetype expected) {
            if (expected >= 0 && expected < old.records.size() && old.prints[size_t(expected)] == print)
                return expected;
            if (!byPrint) {
                byPrint.emplace();
                byPrint->reserve(old.records.size());
                for (qsizetype i = old.records.size() - 1; i >= 0; --i)
                    byPrint->insert(old.prints[size_t(i)], i);
            }
            return byPrint->value(print, -1);
        }

        struct Pending {
            QByteArray row;
            size_t step;
        };
        std::vector<Pending> pending;
        qsizetype lastFrom = -1;
        std::optional<QHash<quint64, qsizetype>> byPrint;
    };

    bool apply(Plan& plan) {
        plan.finish();
        unreadable = std::move(plan.newUnreadable);
        if (!plan.diverged) {
            // Every row agreed with the list; rows can only have gone from its end.
            if (plan.count == records.size()) return false;
            records.resize(plan.count);
            prints.resize(size_t(plan.count));
            relaid();
            return true;
        }
        const qsizetype kept = plan.agreeing;
        std::erase_if(plan.steps, [](const auto& step) { return step.from < 0 && step.made < 0; });
        bool changed = plan.count != records.size();
        for (size_t s = 0; s < plan.steps.size() && !changed; ++s) {
            const auto& step = plan.steps[s];
            const qsizetype at = kept + qsizetype(s);
            changed = step.made >= 0 ? !(plan.decoded[size_t(step.made)] == records[at]) : step.from != at;
        }
        if (!changed) {
            // Only texts changed, into records equal to the ones held.
            for (size_t s = 0; s < plan.steps.size(); ++s)
                prints[size_t(kept) + s] = plan.steps[s].print;
            return false;
        }
        QList<Record> fresh;
        fresh.reserve(plan.count);
        std::vector<quint64> freshPrints;
        freshPrints.reserve(size_t(plan.count));
        // An old record taken twice (two rows with one text) is copied the second time.
        std::vector<qsizetype> placed(size_t(records.size()), -1);
        for (qsizetype i = 0; i < kept; ++i) {
            placed[size_t(i)] = i;
            fresh.append(std::move(records[i]));
            freshPrints.push_back(prints[size_t(i)]);
        }
        for (const auto& step : plan.steps) {
            if (step.made >= 0) {
                fresh.append(std::move(plan.decoded[size_t(step.made)]));
            } else if (placed[size_t(step.from)] >= 0) {
                fresh.append(Record(fresh[placed[size_t(step.from)]]));
            } else {
                placed[size_t(step.from)] = fresh.size();
                fresh.append(std::move(records[step.from]));
            }
            freshPrints.push_back(step.print);
        }
        records = std::move(fresh);
        prints = std::move(freshPrints);
        relaid();
        return true;
    }

    void buildIndex() const {
        if (indexed) return;
        index.clear();
        shared.clear();
        index.reserve(records.size());
        for (qsizetype i = records.size() - 1; i >= 0; --i) {
            const qsizetype before = index.size();
            index.insert(records[i].id, i);
            if (index.size() == before) shared.insert(records[i].id);
        }
        indexed = true;
    }

    // Whether a record other than the one at this place carries the id.
    bool heldTwice(const QString& id, qsizetype at) const {
        if (indexed) return shared.contains(id);
        for (qsizetype i = 0; i < records.size(); ++i)
            if (i != at && records[i].id == id) return true;
        return false;
    }

    // Where the first record with this id sits. Without an index, a large table is searched from its end,
    // where the rows a write just touched usually are, rather than indexed for one look-up.
    qsizetype locate(const QString& id) const {
        constexpr qsizetype indexFrom = 4096;
        if (!indexed && records.size() > indexFrom) {
            for (qsizetype i = records.size() - 1; i >= 0; --i)
                if (records[i].id == id) return i;
            return -1;
        }
        buildIndex();
        return index.value(id, -1);
    }

    void removeAt(qsizetype at) {
        const QString id = records[at].id;
        records.remove(at);
        prints.erase(prints.begin() + at);
        // Only the last row going leaves every other place as it was.
        const bool keepIndex = indexed && at == records.size() && index.value(id, -1) == at;
        if (keepIndex) index.remove(id);
        relaid();
        indexed = keepIndex;
    }

    void relaid() {
        ++gen;
        ++layout;
        indexed = false;
        replaced.clear();
        logFrom = gen;
    }

    void replacedAt(qsizetype at) {
        ++gen;
        constexpr size_t logMax = 4096;
        if (replaced.size() >= logMax) {
            replaced.clear();
            logFrom = gen;
            return;
        }
        replaced.push_back({gen, at});
    }

    QList<Record> records;
    std::vector<quint64> prints;
    QSet<quint64> unreadable; // fingerprints of rows that cannot be decoded, so they are not decoded again
    std::vector<quint64> decodedPrints;
    mutable QHash<QString, qsizetype> index; // the first record of each id
    mutable QSet<QString> shared;            // ids more than one record carries, while indexed
    mutable bool indexed = false;
    quint64 gen = 0;
    quint64 layout = 0;
    std::vector<std::pair<quint64, qsizetype>> replaced; // (generation, place) of records replaced in place
    quint64 logFrom = 0; // the log holds every replacement after this generation
};
