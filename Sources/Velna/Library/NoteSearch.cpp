#include "NoteSearch.h"

#include "Fold.h"
#include "LibraryPool.h"
#include "LibrarySearch.h"

#include <QHash>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using GramIndex::blockSize;

void foldNoteText(NoteText& text) {
    text.foldedTitle = LibrarySearch::bytes(Fold::text(text.title));
    text.foldedSearch = LibrarySearch::bytes(Fold::text(text.searchText.toString()));
    text.folded = true;
}

// Rows handed to the workers, a block's worth at a time: each worker folds the texts of a block (where the
// main thread had not yet) and builds it. Finished blocks are taken back on the main thread. Workers touch
// nothing but this.
struct NoteSearch::Job {
    struct Item {
        qsizetype row; // where it was when the job began
        QString id;
        NoteText text;
    };
    std::vector<Item> items;    // block k of the job is items k * blockSize on
    std::vector<size_t> blocks; // the number each block of the job takes in the index
    quint64 layout = 0;         // of the mirror the rows are places in
    std::atomic<size_t> next{0};
    std::atomic<bool> dropped{false}; // nobody will take what is built
    std::mutex lock;
    std::condition_variable progress;
    size_t finished = 0;                                                     // blocks built; under lock
    std::vector<std::pair<size_t, std::shared_ptr<GramIndex::Block>>> built; // not taken yet; under lock

    size_t count() const { return blocks.size(); }

    void build(size_t k) {
        GramIndex::Block::Builder builder;
        const size_t end = std::min(items.size(), (k + 1) * blockSize);
        for (size_t i = k * blockSize; i < end; ++i) {
            NoteText& text = items[i].text;
            if (!text.folded) foldNoteText(text);
            builder.add({text.foldedTitle, text.foldedSearch});
        }
        auto block = std::make_shared<GramIndex::Block>(builder.finish());
        std::lock_guard guard(lock);
        built.emplace_back(k, std::move(block));
        ++finished;
        progress.notify_all();
    }

    // Builds blocks nobody has begun. A worker that starts after all are begun finds nothing to do.
    void work() {
        for (size_t k; !dropped.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < count();)
            build(k);
    }

    // Builds what nobody has begun, then waits for the blocks begun elsewhere.
    void finish() {
        work();
        std::unique_lock guard(lock);
        progress.wait(guard, [this] { return finished == count(); });
    }

    bool done() {
        std::lock_guard guard(lock);
        return finished == count() && built.empty();
    }
};

NoteSearch::NoteSearch() {
    poll.setInterval(20);
}

// A build under way stops after the blocks begun.
NoteSearch::~NoteSearch() {
    if (job) job->dropped = true;
}

void NoteSearch::follow(const Mirror<Note>& notes) {
    if (layout != notes.layoutGeneration()) {
        // Rows that only came at the end are lined up where they are; anything else lines up every row.
        const auto since = notes.changesSince(generation);
        if (since && size_t(since->appendedFrom) == texts.size()) {
            texts.resize(size_t(notes.list().size()));
            rowSlots.resize(texts.size(), -1);
            for (qsizetype row = since->appendedFrom; row < notes.list().size(); ++row) {
                texts[size_t(row)].id = notes.list()[row].id;
                ++unindexed;
                check(notes, row);
            }
            for (qsizetype row : since->replaced)
                check(notes, row);
        } else {
            realign(notes);
            for (qsizetype row = 0; row < notes.list().size(); ++row)
                check(notes, row);
        }
        layout = notes.layoutGeneration();
    } else if (generation != notes.generation()) {
        if (const auto replaced = notes.replacedSince(generation)) {
            for (qsizetype row : *replaced)
                check(notes, row);
        } else {
            for (qsizetype row = 0; row < notes.list().size(); ++row)
                check(notes, row);
        }
    }
    generation = notes.generation();
    take(notes);
}

void NoteSearch::realign(const Mirror<Note>& notes) {
    // Texts are kept by id: the first row of each id takes the texts an earlier row of that id had; a later
    // row of the same id gets texts of its own, searched, sorted and folded apart.
    QHash<QString, qsizetype> first;
    first.reserve(qsizetype(texts.size()));
    for (size_t k = texts.size(); k-- > 0;)
        first.insert(texts[k].id, qsizetype(k));
    std::vector<bool> kept(texts.size(), false);
    std::vector<NoteText> lined(size_t(notes.list().size()));
    for (qsizetype row = 0; row < notes.list().size(); ++row) {
        const QString& id = notes.list()[row].id;
        NoteText& text = lined[size_t(row)];
        if (!first.isEmpty())
            if (const auto old = first.find(id); old != first.end()) {
                text = std::move(texts[size_t(*old)]);
                kept[size_t(*old)] = true;
                first.erase(old);
            }
        text.id = id;
    }
    std::vector<qint32> dropped;
    for (size_t k = 0; k < texts.size(); ++k)
        if (!kept[k] && texts[k].slot >= 0) dropped.push_back(texts[k].slot);
    texts = std::move(lined);
    std::fill(slotRows.begin(), slotRows.end(), -1);
    rowSlots.assign(texts.size(), -1);
    unindexed = 0;
    for (size_t row = 0; row < texts.size(); ++row) {
        const qint32 slot = texts[row].slot;
        rowSlots[row] = slot;
        if (slot >= 0)
            slotRows[size_t(slot)] = qint32(row);
        else
            ++unindexed;
    }
    for (qint32 slot : dropped)
        forget(slot);
}

void NoteSearch::check(const Mirror<Note>& notes, qsizetype row) {
    NoteText& text = texts[size_t(row)];
    const quint64 print = notes.printAt(row);
    if (text.print == print && print != 0) return;
    const Note& n = notes.list()[row];
    bool changed = false;
    if (text.title != n.title) {
        text.title = n.title;
        text.folded = text.collated = false;
        changed = true;
    }
    if (text.searchText != n.searchText) {
        text.searchText = n.searchText;
        text.folded = false;
        changed = true;
    }
    text.print = print;
    if (changed && text.slot >= 0) unindex(row);
}

void NoteSearch::setSlot(qsizetype row, qint32 slot) {
    NoteText& text = texts[size_t(row)];
    if ((text.slot < 0) != (slot < 0)) unindexed += slot < 0 ? 1 : -1;
    text.slot = slot;
    rowSlots[size_t(row)] = slot;
    if (slot >= 0) slotRows[size_t(slot)] = qint32(row);
}

void NoteSearch::unindex(qsizetype row) {
    const qint32 slot = texts[size_t(row)].slot;
    setSlot(row, -1);
    forget(slot);
}

void NoteSearch::forget(qint32 slot) {
    const size_t block = size_t(slot / blockSize);
    slotRows[size_t(slot)] = -1;
    gone[block].set(slot % blockSize);
    // A block mostly gone costs what it saves: its rows are built again with others.
    if (++goneCount[block] * 2 > blocks[block]->size()) dropBlock(block);
}

void NoteSearch::dropBlock(size_t block) {
    for (int place = 0; place < blockSize; ++place) {
        const size_t slot = block * blockSize + size_t(place);
        const qint32 row = slotRows[slot];
        if (row >= 0) setSlot(row, -1);
        slotRows[slot] = -1;
    }
    blocks[block] = nullptr;
    gone[block] = {};
    goneCount[block] = 0;
    freeBlocks.push_back(block);
}

void NoteSearch::buildLater(const Mirror<Note>& notes, const std::vector<qsizetype>& first, bool any) {
    follow(notes);
    if (job || unindexed == 0 || (!any && unindexed < buildFrom)) return;
    auto made = std::make_shared<Job>();
    made->layout = notes.layoutGeneration();
    made->items.reserve(size_t(unindexed));
    std::vector<bool> handed(texts.size(), false);
    const auto hand = [&](qsizetype row) {
        if (handed[size_t(row)] || texts[size_t(row)].slot >= 0) return;
        handed[size_t(row)] = true;
        const NoteText& text = texts[size_t(row)];
        Job::Item item{row, text.id, {}};
        item.text.title = text.title;
        item.text.searchText = text.searchText;
        if (text.folded) {
            item.text.foldedTitle = text.foldedTitle;
            item.text.foldedSearch = text.foldedSearch;
            item.text.folded = true;
        }
        made->items.push_back(std::move(item));
    };
    for (qsizetype row : first)
        hand(row);
    for (qsizetype row = 0; row < qsizetype(texts.size()); ++row)
        hand(row);
    const size_t count = (made->items.size() + blockSize - 1) / blockSize;
    for (size_t k = 0; k < count; ++k) {
        size_t number = blocks.size();
        if (!freeBlocks.empty()) {
            number = freeBlocks.back();
            freeBlocks.pop_back();
        } else {
            blocks.emplace_back();
            gone.emplace_back();
            goneCount.push_back(0);
            slotRows.resize(slotRows.size() + blockSize, -1);
        }
        made->blocks.push_back(number);
    }
    // A core is left to the window.
    const int workers = int(std::clamp<size_t>(
        count, 1, size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount() - 1))));
    job = made;
    for (int w = 0; w < workers; ++w)
        startOnPool([made] { made->work(); });
    const Mirror<Note>* mirror = &notes;
    QObject::disconnect(&poll, nullptr, nullptr, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [this, mirror] { follow(*mirror); });
    poll.start();
}

void NoteSearch::finishBuilding(const Mirror<Note>& notes) {
    if (job) job->finish();
    follow(notes);
}

void NoteSearch::take(const Mirror<Note>& notes) {
    if (!job) return;
    std::vector<std::pair<size_t, std::shared_ptr<GramIndex::Block>>> built;
    {
        std::lock_guard guard(job->lock);
        built.swap(job->built);
    }
    const bool sameLayout = job->layout == notes.layoutGeneration();
    QHash<QString, qsizetype> rowsById;
    for (auto& [k, block] : built) {
        const size_t number = job->blocks[k];
        blocks[number] = std::move(block);
        gone[number] = {};
        goneCount[number] = 0;
        const size_t end = std::min(job->items.size(), (k + 1) * blockSize);
        for (size_t i = k * blockSize; i < end; ++i) {
            Job::Item& item = job->items[i];
            const int place = int(i - k * blockSize);
            qsizetype row = sameLayout ? item.row : -1;
            if (!sameLayout) {
                // Rows moved since the job began: found by id (the first row of each, as texts are kept).
                if (rowsById.isEmpty())
                    for (qsizetype r = notes.list().size() - 1; r >= 0; --r)
                        rowsById.insert(notes.list()[r].id, r);
                row = rowsById.value(item.id, -1);
            }
            // Only a row whose texts are still the ones built takes its place; the others are gone already.
            if (row < 0 || texts[size_t(row)].id != item.id || texts[size_t(row)].title != item.text.title ||
                texts[size_t(row)].searchText != item.text.searchText) {
                gone[number].set(place);
                ++goneCount[number];
                item = {};
                continue;
            }
            NoteText& text = texts[size_t(row)];
            if (text.slot >= 0) unindex(row);
            if (!text.folded) {
                text.foldedTitle = std::move(item.text.foldedTitle);
                text.foldedSearch = std::move(item.text.foldedSearch);
                text.folded = true;
            }
            setSlot(row, qint32(number * blockSize + size_t(place)));
            item = {};
        }
        for (int place = int(end - k * blockSize); place < blockSize; ++place)
            gone[number].set(place);
        if (goneCount[number] * 2 > blocks[number]->size()) dropBlock(number);
    }
    if (job->done()) {
        job = nullptr;
        poll.stop();
    }
}

NoteSearch::Probe NoteSearch::probe(const QString& folded) const {
    Probe probe;
    probe.needle = LibrarySearch::bytes(folded);
    probe.exact = GramIndex::exact(probe.needle);
    probe.blocks.resize(blocks.size());
    probe.looked.resize(blocks.size(), false);
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (!blocks[b]) continue;
        probe.looked[b] = true;
        probe.blocks[b] = blocks[b]->candidates(probe.needle).remove(gone[b]);
        probe.candidates += probe.blocks[b].count();
    }
    return probe;
}

bool NoteSearch::reads(const Probe& probe, qsizetype row) {
    NoteText& text = texts[size_t(row)];
    if (!text.folded) foldNoteText(text);
    return LibrarySearch::contains(text.foldedTitle, probe.needle) ||
           LibrarySearch::contains(text.foldedSearch, probe.needle);
}

std::vector<qsizetype> NoteSearch::unprobedRows(const Probe& probe) const {
    std::vector<qsizetype> out;
    if (unindexed == 0 && probe.looked.size() == blocks.size() &&
        std::equal(blocks.begin(), blocks.end(), probe.looked.begin(),
                   [](const auto& block, bool looked) { return bool(block) == looked; }))
        return out;
    for (size_t row = 0; row < rowSlots.size(); ++row) {
        const qint32 slot = rowSlots[row];
        const size_t block = size_t(slot / blockSize);
        if (slot < 0 || block >= probe.looked.size() || !probe.looked[block]) out.push_back(qsizetype(row));
    }
    return out;
}

void NoteSearch::fold(const std::vector<qsizetype>& rows) {
    std::vector<NoteText*> unfolded;
    for (qsizetype row : rows)
        if (!texts[size_t(row)].folded) unfolded.push_back(&texts[size_t(row)]);
    parallelFor(unfolded.size(), [&](size_t k) { foldNoteText(*unfolded[k]); });
}
