#pragma once
// What searching notes keeps: each note row's texts, folded once, and a gram index of those texts in blocks,
// built on workers (the first time once the window is up) and kept in step with the notes mirror. A row whose
// texts changed since its block was built leaves the index and is read directly until a later block takes
// it again; a block that has lost half its rows is let go the same way. Answers come from the index where it
// has the row, and from the row's texts otherwise, so they are always what reading every text would give.
// Main thread; the workers touch only what they were handed.

#include "GramIndex.h"
#include "LibraryMirror.h"
#include "Model.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

// A note row's texts as searching and sorting by title need them, made once per text.
struct NoteText {
    QString id;
    quint64 print = 0; // the note row they were last checked against
    QString title;
    PackedText searchText; // shared with the note row
    bool folded = false;
    QByteArray foldedTitle; // as LibrarySearch::bytes, so that a plain byte search finds the query
    QByteArray foldedSearch;
    bool collated = false;
    QByteArray titleKey; // collation sort key: compared bytewise, it orders titles as the user expects
    qint32 slot = -1;    // where the index holds these texts: block * blockSize + place; -1 for nowhere
};

// Folds a note's texts for searching.
void foldNoteText(NoteText& text);

class NoteSearch {
public:
    // Unindexed rows at which building a block is worth it.
    static constexpr qsizetype buildFrom = 256;

    NoteSearch();
    ~NoteSearch();
    NoteSearch(const NoteSearch&) = delete;
    NoteSearch& operator=(const NoteSearch&) = delete;

    // Lines the texts up with the notes mirror, and takes what workers have finished. Rows whose texts
    // changed leave the index.
    void follow(const Mirror<Note>& notes);
    // A row's texts, as of the last follow.
    NoteText& text(qsizetype row) { return texts[size_t(row)]; }
    const std::vector<NoteText>& rows() const { return texts; }

    // Starts building blocks of the rows the index lacks, on workers, when there are at least buildFrom of
    // them (or any, with `any`) and no build is under way. The order of `first` (rows) is the order in which
    // they are built, the rest after.
    void buildLater(const Mirror<Note>& notes, const std::vector<qsizetype>& first = {}, bool any = false);
    // Whether blocks are being built.
    bool building() const { return job != nullptr; }
    // Builds what is left of the blocks under way here and waits for the workers, then takes them all.
    void finishBuilding(const Mirror<Note>& notes);

    // A folded query, looked up in every block once. Rows indexed after it was made are read.
    struct Probe {
        QByteArray needle;
        bool exact = false;
        std::vector<GramIndex::Places> blocks; // by block number: the candidates still in the index
        std::vector<bool> looked;              // by block number: whether the block was there to look in
        qsizetype candidates = 0;              // how many, over all blocks
    };
    Probe probe(const QString& folded) const;
    // What the index says of a row.
    enum class Says { no, yes, read };
    Says says(const Probe& probe, qsizetype row) const {
        const qint32 slot = rowSlots[size_t(row)];
        const size_t block = size_t(slot / GramIndex::blockSize);
        if (slot < 0 || block >= probe.looked.size() || !probe.looked[block]) return Says::read;
        if (!probe.blocks[block].test(slot % GramIndex::blockSize)) return Says::no;
        return probe.exact ? Says::yes : Says::read;
    }
    // Whether the row's texts hold the query, read (and folded first when they are not yet).
    bool reads(const Probe& probe, qsizetype row);
    // Calls each(row) for every indexed row the probe names.
    template <typename Each> void forEachCandidate(const Probe& probe, Each&& each) const {
        for (size_t b = 0; b < probe.blocks.size(); ++b)
            probe.blocks[b].forEach([&](int place) {
                const qint32 row = slotRows[b * GramIndex::blockSize + size_t(place)];
                if (row >= 0) each(qsizetype(row));
            });
    }
    // The rows the probe did not look at: not in the index, or in a block taken after it.
    std::vector<qsizetype> unprobedRows(const Probe& probe) const;
    qsizetype unindexedCount() const { return unindexed; }
    // Folds the texts of these rows that are not folded yet, on every core.
    void fold(const std::vector<qsizetype>& rows);

private:
    struct Job;

    void realign(const Mirror<Note>& notes);
    void check(const Mirror<Note>& notes, qsizetype row);
    void take(const Mirror<Note>& notes);
    // The row's texts leave the index.
    void unindex(qsizetype row);
    void forget(qint32 slot);
    void dropBlock(size_t block);
    void setSlot(qsizetype row, qint32 slot);

    std::vector<NoteText> texts;  // aligned with the mirror
    std::vector<qint32> rowSlots; // the slot of each text, packed for passes over them all
    quint64 layout = ~quint64(0);
    quint64 generation = ~quint64(0);
    qsizetype unindexed = 0;

    std::vector<std::shared_ptr<const GramIndex::Block>> blocks; // by number; none while free or building
    std::vector<GramIndex::Places> gone;                         // by number: places no longer current
    std::vector<int> goneCount;
    std::vector<qint32> slotRows; // the row of each slot, -1 for none
    std::vector<size_t> freeBlocks;
    std::shared_ptr<Job> job;
    QTimer poll; // takes finished blocks while a build is under way
};
