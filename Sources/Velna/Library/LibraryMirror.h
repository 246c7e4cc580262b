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

// Work on every i below count, spread over the global thread pool from the moment it is made; finish() (or
// the end of the Spread) does on the calling thread whatever no worker has begun, and waits for the rest.
// Small counts run on the calling thread alone, in finish().
class Spread {
public:
    Spread(size_t count, std::function<void(size_t)> work)
        : Spread(count, std::move(work), partsFor(count)) {}
    // Each i a part of its own: for a few large pieces of work.
    struct EachApart {};
    Spread(size_t count, std::function<void(size_t)> work, EachApart)
        : Spread(count, std::move(work), count) {}
    // Each i a part of its own, every part handed to a worker: for work the caller does not wait for soon.
    struct OnWorkers {};
    Spread(size_t count, std::function<void(size_t)> work, OnWorkers)
        : Spread(count, std::move(work), count, count) {}
    Spread(Spread&&) = default;
    Spread& operator=(Spread&&) = delete;
    ~Spread() { finish(); }

    void finish() {
        if (!shared) return;
        shared->run();
        shared->done.wait();
        shared.reset();
    }

private:
    static size_t partsFor(size_t count) {
        const size_t workers = size_t(std::max(0, QThreadPool::globalInstance()->maxThreadCount()));
        constexpr size_t smallest = 256;
        return count < smallest || workers == 0 ? 1 : std::min(workers + 1, count / (smallest / 2));
    }

    Spread(size_t count, std::function<void(size_t)> work, size_t parts)
        : Spread(count, std::move(work), parts, std::max<size_t>(parts, 1) - 1) {}
    Spread(size_t count, std::function<void(size_t)> work, size_t parts, size_t helpers) {
        parts = std::max<size_t>(parts, 1);
        // Held by every helper too, so that counting down never touches a latch already gone.
        shared = std::make_shared<Shared>(count, parts, std::move(work));
        for (size_t helper = 0; helper < helpers; ++helper)
            startOnPool([s = shared] { s->run(); });
    }

    struct Shared {
        Shared(size_t count, size_t parts, std::function<void(size_t)> work)
            : count(count), parts(parts), work(std::move(work)), done(std::ptrdiff_t(parts)) {}
        void run() {
            for (size_t part; (part = next.fetch_add(1)) < parts;) {
                for (size_t i = part * count / parts, end = (part + 1) * count / parts; i < end; ++i)
                    work(i);
                done.count_down();
            }
        }
        const size_t count;
        const size_t parts;
        const std::function<void(size_t)> work;
        std::atomic<size_t> next{0};
        std::latch done;
    };
    std::shared_ptr<Shared> shared;
};

// Calls work(i) for every i below count, spread over the global thread pool and the calling thread; returns
// when all are done.
template <typename Work> void parallelFor(size_t count, Work&& work) {
    Spread(count, [&work](size_t i) { work(i); }).finish();
}

namespace MirrorRows {
// The fingerprint of a row text (its UTF-8 bytes).
inline quint64 print(QByteArrayView row) {
    return rowPrint(row);
}

template <typename Record> std::optional<Record> decode(QByteArrayView row) {
    if constexpr (requires { Record::fromRow(row); }) return Record::fromRow(row); // a reader of its own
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
        const std::optional<Since> since = changesSince(generation);
        if (!since || since->appendedFrom != records.size()) return std::nullopt;
        return since->replaced;
    }
    // What changed since that generation, when records only came at the end or were replaced in place.
    struct Since {
        std::vector<qsizetype> replaced; // places before appendedFrom
        qsizetype appendedFrom = 0;      // the records from here on came since
    };
    std::optional<Since> changesSince(quint64 generation) const {
        if (generation < logFrom || generation > gen) return std::nullopt;
        Since since;
        since.appendedFrom = records.size();
        for (const auto& change : replaced)
            if (change.when > generation && change.appended)
                since.appendedFrom = std::min(since.appendedFrom, change.at);
        for (const auto& change : replaced)
            if (change.when > generation && !change.appended && change.at < since.appendedFrom)
                since.replaced.push_back(change.at);
        return since;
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

    // Readies the mirror for this many look-ups by id: in a large table, more than a few are cheaper through
    // an index than each by a pass over the records, and appending and replacing rows keep it.
    void expectLookups(qsizetype count) const {
        if (count > lookupsWithoutIndex && records.size() > indexFrom) buildIndex();
    }

    // Records already decoded elsewhere, by the fingerprint of their row's text.
    using Known = std::function<std::optional<Record>(quint64 print)>;

    // Reads the whole table again. Rows whose text is unchanged keep their record; the others are taken from
    // known, or decoded. When the table cannot be read in full, the mirror is left as it was. Returns
    // whether the list changed.
    bool readAll(const Source& source, const Known& known = {}) {
        return finishReadAll(beginReadAll(source, known, false));
    }

    // readAll in two steps, so that other work can go on while workers decode: begin reads the rows and, in
    // the background, hands their decoding to the thread pool; finish waits for it and applies what was
    // read. Nothing may use the mirror in between.
    class Reading;
    std::unique_ptr<Reading> beginReadAll(const Source& source, const Known& known = {},
                                          bool background = true) {
        auto reading = std::make_unique<Reading>(*this, known, background);
        // A first reading makes every record anew: room for them all at once.
        if (records.isEmpty()) {
            reading->plan.decoded.reserve(expectedRows);
            reading->plan.steps.reserve(size_t(expectedRows));
        }
        reading->read = source([&](QByteArrayView row) { reading->plan.take(row); });
        return reading;
    }
    bool finishReadAll(std::unique_ptr<Reading> reading) {
        if (!reading->read) return false;
        const bool changed = apply(reading->plan);
        decodedPrints = std::move(reading->plan.decodedPrints);
        return changed;
    }

    // One slice of a table read elsewhere (on a worker): the records of its readable rows in the table's
    // order, with the fingerprints of their rows, and the fingerprints of the rows that did not read and of
    // the rows that were decoded rather than known.
    struct Slice {
        QList<Record> records;
        std::vector<quint64> prints;
        std::vector<quint64> decoded;
        QSet<quint64> unreadable;
    };
    // A first reading made of slices that together are the whole table, in its order: what readAll would
    // have made of the same rows. The records are the slices' own, or, when `room` is given, already in it:
    // written there by the slices' workers at their rows' places, with an empty record at each of `gaps`
    // (ascending), the places no readable row held, so that no second copy of them is ever made. Only for a
    // mirror that holds nothing yet (false, and nothing taken, otherwise). Returns whether the list changed.
    bool takeFirstReading(std::vector<Slice>&& slices, QList<Record>&& room = {},
                          const std::vector<qsizetype>& gaps = {}) {
        if (!records.isEmpty() || !unreadable.isEmpty()) return false;
        size_t total = 0;
        for (const Slice& slice : slices)
            total += slice.prints.size();
        decodedPrints.clear();
        for (Slice& slice : slices) {
            unreadable.unite(slice.unreadable);
            decodedPrints.insert(decodedPrints.end(), slice.decoded.begin(), slice.decoded.end());
        }
        if (total == 0) return false;
        prints.reserve(total);
        for (const Slice& slice : slices)
            prints.insert(prints.end(), slice.prints.begin(), slice.prints.end());
        if (!room.isEmpty()) {
            // The records after each gap move down over it.
            Record* const at = room.data();
            qsizetype to = gaps.empty() ? room.size() : gaps.front();
            for (qsizetype from = to, g = 0; from < room.size(); ++from)
                if (size_t(g) < gaps.size() && gaps[size_t(g)] == from)
                    ++g;
                else
                    at[to++] = std::move(at[from]);
            room.resize(to);
            if (room.capacity() / 4 > to / 3) room.squeeze(); // rows far apart: give back the rest
            records = std::move(room);
        } else {
            records.reserve(qsizetype(total));
            for (Slice& slice : slices) {
                for (Record& record : slice.records)
                    records.append(std::move(record));
                slice.records = {};
            }
        }
        relaid();
        return true;
    }

    // The fingerprints of the rows the last readAll decoded.
    const std::vector<quint64>& decoded() const { return decodedPrints; }
    // How many rows a first readAll is to expect (a guess: it only sizes what is made).
    void expect(qsizetype rows) { expectedRows = rows; }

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
        ++layout;
        logged(records.size() - 1, true);
        return Outcome::changed;
    }

private:
    // What reading the table again found, row by row, before anything is changed.
    class Plan {
    public:
        Plan(const Mirror& old, const Known& known, bool background)
            : old(old), known(known), background(background) {}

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
                steps.push_back({from, -1, print});
                return;
            }
            // A record made here takes the next place in decoded, so that they stand in the rows' order.
            steps.push_back({-1, qsizetype(decoded.size()), print});
            if (std::optional<Record> record = known ? known(print) : std::nullopt) {
                decoded.push_back(std::move(*record));
                return;
            }
            decoded.emplace_back(); // filled once decoded
            pending.push_back({row.toByteArray(), steps.size() - 1});
            pendingBytes += row.size();
            if (pending.size() >= batch || pendingBytes >= batchBytes) decodePending();
        }

        // Decodes what is left; then count and steps are final.
        void finish() {
            decodePending();
            for (const std::unique_ptr<Batch>& handed : batches)
                place(*handed);
            batches.clear();
            count = agreeing;
            for (const Step& step : steps)
                if (step.from >= 0 || step.made >= 0) ++count;
        }

        const Mirror& old;
        const Known known;
        const bool background; // batches are decoded while rows are still being read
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
        QList<Record> decoded;
        QSet<quint64> newUnreadable;
        std::vector<quint64> decodedPrints;

    private:
        // A batch is decoded once it holds this many rows or bytes; the copies of its rows are then let go,
        // and the next batch's copies take their memory.
        static constexpr size_t batch = 16384;
        static constexpr qsizetype batchBytes = 4 << 20;

        struct Pending {
            QByteArray row;
            size_t step;
        };

        // Rows decoded together, on every core: the first reading of a large table is mostly this. Each row's
        // copy is let go once decoded.
        struct Batch {
            explicit Batch(std::vector<Pending>&& taken)
                : rows(std::move(taken)), out(rows.size()), decoding(rows.size(), [this](size_t i) {
                      out[i] = MirrorRows::decode<Record>(rows[i].row);
                      rows[i].row = QByteArray();
                  }) {}
            std::vector<Pending> rows;
            std::vector<std::optional<Record>> out;
            Spread decoding; // last: it ends (waiting for the workers) before what they write to goes
        };

        void decodePending() {
            if (pending.empty()) return;
            auto handed = std::make_unique<Batch>(std::exchange(pending, {}));
            pendingBytes = 0;
            if (background)
                batches.push_back(std::move(handed));
            else
                place(*handed);
        }

        // Waits for a batch and puts its records in their places.
        void place(Batch& done) {
            done.decoding.finish();
            for (size_t i = 0; i < done.rows.size(); ++i) {
                Step& step = steps[done.rows[i].step];
                if (done.out[i]) {
                    decoded[step.made] = std::move(*done.out[i]);
                    decodedPrints.push_back(step.print);
                } else {
                    newUnreadable.insert(step.print);
                    step.made = -1; // its place in decoded stays empty
                }
            }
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

        std::vector<Pending> pending;
        std::vector<std::unique_ptr<Batch>> batches; // handed to the workers, not placed yet
        qsizetype pendingBytes = 0;
        qsizetype lastFrom = -1;
        std::optional<QHash<quint64, qsizetype>> byPrint;
    };

public:
    class Reading {
    public:
        Reading(const Mirror& mirror, const Known& known, bool background)
            : plan(mirror, known, background) {}

    private:
        friend class Mirror;
        Plan plan;
        bool read = false;
    };

private:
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
        if (records.isEmpty()) {
            // Every record was made, in the rows' order: they become the list where they are, closing up the
            // places of rows that could not be read.
            if (plan.steps.empty()) return false;
            QList<Record>& made = plan.decoded;
            prints.clear();
            prints.reserve(plan.steps.size());
            for (qsizetype k = 0; k < qsizetype(plan.steps.size()); ++k) {
                const auto& step = plan.steps[size_t(k)];
                if (step.made != k) made[k] = std::move(made[step.made]);
                prints.push_back(step.print);
            }
            made.resize(qsizetype(plan.steps.size()));
            records = std::move(made);
            relaid();
            return true;
        }
        bool changed = plan.count != records.size();
        for (size_t s = 0; s < plan.steps.size() && !changed; ++s) {
            const auto& step = plan.steps[s];
            const qsizetype at = kept + qsizetype(s);
            changed = step.made >= 0 ? !(plan.decoded[step.made] == records[at]) : step.from != at;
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
                fresh.append(std::move(plan.decoded[step.made]));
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

    void replacedAt(qsizetype at) { logged(at, false); }

    void logged(qsizetype at, bool appended) {
        ++gen;
        constexpr size_t logMax = 4096;
        if (replaced.size() >= logMax) {
            replaced.clear();
            logFrom = gen;
            return;
        }
        replaced.push_back({gen, at, appended});
    }

    static constexpr qsizetype indexFrom = 4096;
    static constexpr qsizetype lookupsWithoutIndex = 8;

    QList<Record> records;
    std::vector<quint64> prints;
    QSet<quint64> unreadable; // fingerprints of rows that cannot be decoded, so they are not decoded again
    std::vector<quint64> decodedPrints;
    mutable QHash<QString, qsizetype> index; // the first record of each id
    mutable QSet<QString> shared;            // ids more than one record carries, while indexed
    mutable bool indexed = false;
    quint64 gen = 0;
    quint64 layout = 0;
    struct Change {
        quint64 when; // the generation it made
        qsizetype at;
        bool appended; // came at the end, or was replaced in place
    };
    std::vector<Change> replaced; // records replaced in place or appended
    quint64 logFrom = 0;          // the log holds every replacement and append after this generation
    qsizetype expectedRows = 0;
};
