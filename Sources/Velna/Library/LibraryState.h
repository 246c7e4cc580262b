#pragma once
// What the Library keeps behind its interface: the mirrored tables, the rows a write touched, and the caches
// of what views ask for while drawing. Shared by the Library's sources only.

#include "CardFacts.h"
#include "Ids.h"
#include "LargePages.h"
#include "Library.h"
#include "LibraryMirror.h"
#include "NoteSearch.h"
#include "RowPack.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct Library::Tables {
    // The card ids the first reading took from the store's cache (before the mirrors: it outlives them).
    RowPack::TextBlocks cardIds;
    Mirror<Folder> folders;
    Mirror<Note> notes;
    Mirror<Deck> decks;
    // Every card row, compactly; whole cards are read from the store when asked for. The first reading's
    // cards are taken into it when it is first asked for.
    Mirror<CardFacts>& cards() {
        if (takeFirstCards) std::exchange(takeFirstCards, {})();
        return cardRows;
    }
    Mirror<CardFacts> cardRows;
    std::function<void()> takeFirstCards;
    Library::Reading firstReading; // while its cards are not taken yet
    // Review rows are read only by whoever asks for all of them; from then on they are kept up to date.
    std::optional<Mirror<ReviewLog>> reviews;
};

// The ids of the rows one write changed, by table.
struct Library::Touched {
    QStringList folders;
    QStringList notes;
    QStringList decks;
    QStringList cards;
    QStringList reviews;         // rows removed or changed
    QStringList freshReviews;    // rows just made under new ids
    bool reviewsCounted = false; // today's count already follows them
};

// Bits of Library::announce.
enum MirrorBit : unsigned {
    foldersBit = 1u << 0,
    notesBit = 1u << 1,
    decksBit = 1u << 2,
    cardsBit = 1u << 3,
    reviewsBit = 1u << 4,
    allBits = (1u << 5) - 1,
};

// A whole table as a mirror reads it.
inline std::function<bool(const std::function<void(QByteArrayView)>&)> mirrorSource(const Store& store,
                                                                                    Store::RowTable table) {
    return [&store, table](const std::function<void(QByteArrayView)>& each) {
        return store.rowBytes(table, each);
    };
}

// Which lists of notes by place a note is in.
struct NotePlace {
    bool live = false;
    bool inAll = false;
    bool atRoot = false; // live, and no live folder holds it
    std::optional<QString> folder;
};

// What one note list was asked for with.
struct NoteListKey {
    Place place;
    QString query; // folded
    NoteSort sort = NoteSort::edited;
    bool operator==(const NoteListKey&) const = default;
};

// One note list asked for: the notes it holds, found once, put in order as far as asked.
struct NoteList {
    // indices into the notes mirror, the first `ordered` in the list's order and before the rest
    std::vector<qsizetype> sorted;
    size_t ordered = 0;
    // False when sorted holds only the first notes of the list: those a walk down the place's order met
    // before it had as many as were asked for.
    bool complete = true;
    bool whole = false;
    QList<Note> notes; // once whole
};

inline size_t qHash(const NoteListKey& key, size_t seed = 0) {
    return qHashMulti(seed, int(key.place.kind), key.place.folderId, key.query, int(key.sort));
}

// A study queue: valid while the cards, the limit, today's count of new cards and the day of now stay, and
// now stays between the learning cards' due times around the one it was made for.
struct Library::QueuePick {
    quint64 cardsVersion = std::numeric_limits<quint64>::max();
    qint64 newPerDay = -1;
    qint64 seen = -1;
    double nowDay = 0;
    double from = 0;              // now may go back to here
    double until = 0;             // and up to just before here
    std::vector<qsizetype> order; // indices into live of the cards the queue holds, in its order
    bool made = false;            // cards holds the queue
    // The whole cards last made, kept to be patched when the queue is picked again: which live card each
    // is, and the print of the row it was read from.
    QList<Flashcard> cards;
    std::vector<qsizetype> held;
    std::vector<quint64> heldPrints;
    quint64 heldLayout = std::numeric_limits<quint64>::max(); // the live cards' layout held refers to
};

// A live card's schedule, packed for the passes over every live card: its state, and its time as the index
// files it (when due, or for a new card when made).
struct LiveDue {
    double time;
    qint64 state;
    static LiveDue of(const CardFacts& card) {
        return {card.state == Schedule::newCard ? card.createdAt : card.due, card.state};
    }
    // A card's schedule as the first reading files it: a deleted card is marked gone.
    static constexpr qint64 gone = std::numeric_limits<qint64>::min();
    static LiveDue filed(const CardFacts& card) { return card.isLive() ? of(card) : LiveDue{0, gone}; }
    bool operator==(const LiveDue&) const = default;
};

// The live cards a queue is picked from, filed by state in the order the queue takes them: learning and
// relearning cards, and review cards, by due time; new cards by age. Each entry is a time and the card's
// index in the live cards. A card changed in place is refiled, so a grade changes no more than that. The
// lists are put in that order only once a queue is picked: a count, the first card and the next time a
// learning card falls due need no more than one pass each.
struct Library::DueIndex {
    using Entry = std::pair<double, qsizetype>;
    quint64 layout = std::numeric_limits<quint64>::max(); // the live cards filed, as liveLayoutVersion
    std::vector<Entry> learning;
    std::vector<Entry> review;
    std::vector<Entry> fresh;
    bool ordered = false;
    // Review and new cards are most of a library and a count needs only how many are due: until a queue
    // asks for them in order, an index may leave them unfiled and answer from the live cards' schedules.
    bool filed = true;        // review and fresh hold their cards
    qsizetype freshCount = 0; // the new cards, while not filed
    // What was last asked of the lists, kept until one of them changes: the margin, the home page and the
    // watches ask again on every change of the library, mostly with the same time. The review cards due by a
    // time, and the head of each list (learning, review, new) by a time.
    struct Asked {
        double by = std::numeric_limits<double>::quiet_NaN();
        qsizetype count = 0;
        std::optional<Entry> head;
        quint64 liveVersion = 0; // of the live cards the head was found among: their ids break ties
    };
    mutable Asked reviewsAsked;
    mutable std::array<Asked, 3> headsAsked;
    void changed() {
        reviewsAsked = {};
        headsAsked = {};
    }

    // Whether a list holds its cards: the learning list always does.
    bool holds(const std::vector<Entry>& list) const { return filed || &list == &learning; }
    // Files the review and new cards of the live cards' schedules, in the order of the live cards.
    void fileRest(const LargePageVector<LiveDue>& dues) {
        if (filed) return;
        review.clear();
        fresh.clear();
        fresh.reserve(size_t(freshCount));
        review.reserve(dues.size() - std::min(dues.size(), size_t(freshCount) + learning.size()));
        for (size_t i = 0; i < dues.size(); ++i)
            if (dues[i].state == Schedule::review)
                review.push_back({dues[i].time, qsizetype(i)});
            else if (dues[i].state == Schedule::newCard)
                fresh.push_back({dues[i].time, qsizetype(i)});
        filed = true;
        changed();
    }
    void order(const LargePageVector<LiveDue>& dues) {
        fileRest(dues);
        if (ordered) return;
        std::sort(learning.begin(), learning.end());
        std::sort(review.begin(), review.end());
        std::sort(fresh.begin(), fresh.end());
        ordered = true;
    }
    qsizetype freshSize() const { return filed ? qsizetype(fresh.size()) : freshCount; }
    // How many learning cards are due at or before a time (asked with a new time each time: not kept).
    qsizetype learningBy(double time) const {
        if (ordered) return qsizetype(after(learning, time) - learning.begin());
        return qsizetype(std::count_if(learning.begin(), learning.end(),
                                       [time](const Entry& entry) { return entry.first <= time; }));
    }
    // When the first learning card due after a time falls due.
    double nextLearningAfter(double time) const {
        if (ordered) {
            const auto next = after(learning, time);
            return next != learning.end() ? next->first : std::numeric_limits<double>::infinity();
        }
        double next = std::numeric_limits<double>::infinity();
        for (const Entry& entry : learning)
            if (entry.first > time && entry.first < next) next = entry.first;
        return next;
    }
    // How many review cards are due at or before a time.
    qsizetype reviewsBy(double time, const LargePageVector<LiveDue>& dues) const {
        if (ordered) return qsizetype(after(review, time) - review.begin());
        if (reviewsAsked.by != time) {
            qsizetype count = 0;
            if (filed)
                count = qsizetype(std::count_if(review.begin(), review.end(),
                                                [time](const Entry& entry) { return entry.first <= time; }));
            else
                for (const LiveDue& due : dues)
                    count += due.state == Schedule::review && due.time <= time;
            reviewsAsked = {time, count, std::nullopt, 0};
        }
        return reviewsAsked.count;
    }
    // Files an entry in a list, or takes it out, keeping the list's order where it has one. A list not
    // filed only counts it.
    void file(std::vector<Entry>& list, const Entry& entry) {
        changed();
        if (!holds(list))
            freshCount += &list == &fresh;
        else if (ordered)
            list.insert(std::lower_bound(list.begin(), list.end(), entry), entry);
        else
            list.push_back(entry);
    }
    void unfile(std::vector<Entry>& list, const Entry& entry) {
        changed();
        if (!holds(list)) {
            freshCount -= &list == &fresh;
        } else if (ordered) {
            const auto place = std::lower_bound(list.begin(), list.end(), entry);
            if (place != list.end() && *place == entry) list.erase(place);
        } else if (const auto place = std::find(list.begin(), list.end(), entry); place != list.end()) {
            *place = list.back();
            list.pop_back();
        }
    }

    // Takes entries out of a list and files others, all at once: one pass over the list however many move.
    void refile(std::vector<Entry>& list, std::vector<Entry>& out, std::vector<Entry>& in) {
        changed();
        constexpr size_t fewMoves = 8;
        if (out.size() + in.size() <= fewMoves || !holds(list)) {
            for (const Entry& entry : out)
                unfile(list, entry);
            for (const Entry& entry : in)
                file(list, entry);
            return;
        }
        std::sort(out.begin(), out.end());
        std::erase_if(
            list, [&out](const Entry& entry) { return std::binary_search(out.begin(), out.end(), entry); });
        const auto kept = std::ptrdiff_t(list.size());
        list.insert(list.end(), in.begin(), in.end());
        if (ordered) {
            std::sort(list.begin() + kept, list.end());
            std::inplace_merge(list.begin(), list.begin() + kept, list.end());
        }
    }

    // The list a card of this state is filed in, none for a state no queue takes.
    std::vector<Entry>* listOf(qint64 state) {
        switch (state) {
        case Schedule::learning:
        case Schedule::relearning:
            return &learning;
        case Schedule::review:
            return &review;
        case Schedule::newCard:
            return &fresh;
        default:
            return nullptr;
        }
    }
    // The end of the run of entries at or before a time.
    static std::vector<Entry>::const_iterator after(const std::vector<Entry>& list, double time) {
        return std::upper_bound(list.begin(), list.end(), time,
                                [](double t, const Entry& entry) { return t < entry.first; });
    }
};

struct Library::Caches {
    static constexpr quint64 never = std::numeric_limits<quint64>::max();

    // Folders.
    quint64 foldersGen = never;
    QList<Folder> liveFolders;
    QList<qsizetype> topFolders;                     // indices into liveFolders
    QHash<QString, QList<qsizetype>> folderChildren; // by parent id
    bool treeReady = false;
    QList<FolderTreeItem> tree;

    // Decks.
    quint64 decksGen = never;
    QList<Deck> liveDecks;

    // Notes in the trash, for the live cards.
    quint64 trashedGen = never;
    QSet<QString> trashed;
    quint64 trashedVersion = 0;    // bumped when the set changes
    std::vector<char> noteTrashed; // aligned with the notes mirror as last followed: whether in the trash

    // Whole cards, by the fingerprint of the row each was read from: a row's text gives one record, so an
    // entry never goes stale; entries of rows no longer there are dropped now and then.
    QHash<quint64, Flashcard> wholeCards;
    QSet<quint64> standIns; // entries made from a row changed since the facts were read, until they are read

    // The store's cache of decoded card rows: the places of the rows the first reading decoded (by print),
    // how many it took from the cache, and whether what was decoded then is still to be written to it.
    QHash<quint64, qint64> cardPlaces;
    qsizetype cardsCached = 0;
    bool rowCacheDue = false;
    // Every card row as whole records, for cards(); made when asked for.
    quint64 allCardsGen = never;
    QList<Flashcard> allCards;

    // Live cards, and by deck.
    quint64 cardsGen = never;
    quint64 cardsTrashedVersion = never;
    quint64 liveCardsVersion = 0; // bumped when recomputed
    LargePageVector<qint32> live; // indices into the card facts
    using Due = LiveDue;
    LargePageVector<Due> liveDue; // aligned with live, packed for the queue's pass over them
    // Every card's schedule as the first reading's workers filed it, aligned with the card facts as they
    // were then (firstDuesGen): the first live cards are made from it rather than from the facts.
    LargePageVector<Due> firstDues;
    LargePageVector<qint32> firstPlaces; // and 0, 1, 2...: the live cards when every card is
    quint64 firstDuesGen = never;
    // Aligned with the card facts, the index in live or -1: made when a patch first needs it.
    LargePageVector<qint32> livePlace;
    bool livePlaced = false;
    quint64 decksFiledLayout = never;  // the live cards' layout the three below were filed for
    std::vector<qint32> deckOfLive;    // aligned with live: the deck's place, -1 for none
    QHash<QString, qint32> deckPlaces; // of each deck id live cards name
    QHash<QString, std::vector<qsizetype>> cardsOfDeck; // indices into live
    // Whether the card is among the live cards: live itself, and not of a note in the trash.
    bool livesOn(const CardFacts& card) const {
        return card.isLive() && !(card.noteId && !trashed.isEmpty() && trashed.contains(*card.noteId));
    }
    // The place of a deck id among those live cards name, given the next one when it is new.
    qint32 deckPlace(const QString& id) {
        auto place = deckPlaces.constFind(id);
        if (place == deckPlaces.cend()) place = deckPlaces.insert(id, qint32(deckPlaces.size()));
        return *place;
    }
    quint64 liveListVersion = never;
    QList<Flashcard> liveList; // whole cards of live, made when asked for
    QHash<QString, QList<Flashcard>> deckCards;

    // Notes by place, before any query.
    quint64 placesNotesGen = never;
    quint64 placesFoldersGen = never;
    std::vector<qsizetype> allNotes; // indices into the notes mirror
    struct Order {
        double updatedAt;
        bool pinned;
    };
    std::vector<Order> noteOrder;      // aligned with the notes mirror, packed for sorting
    std::vector<NotePlace> notePlaced; // aligned with the notes mirror
    std::vector<qsizetype> trashNotes;
    std::vector<qsizetype> rootNotes;
    QHash<QString, std::vector<qsizetype>> folderNotes;
    bool countsReady = false;
    QHash<QString, qsizetype> folderCounts; // the lengths of folderNotes, once asked for

    // Note lists already asked for, until the notes or folders change.
    quint64 listsNotesGen = never;
    quint64 listsFoldersGen = never;
    QString listsLocale;
    QHash<NoteListKey, NoteList> lists;
    qsizetype listsHeld = 0; // notes and indices held by all of them

    // Each note row's texts, folded once, and their index.
    NoteSearch search;
    QString collationLocale;     // of the title keys the texts hold
    bool followingNotes = false; // changed notes are indexed again soon after they change

    // New cards answered today, by deck, from the review rows of today that answered a new card.
    struct Seen {
        bool valid = false;
        double dayStart = 0;
        qint64 all = 0;
        QHash<QString, qint64> byDeck;
        QHash<quint64, int> today; // those rows: how many of each text

        // Counts afresh the day from dayStart on, from the store's rows; apart, on a read-only connection of
        // the call's own. Whether the rows could be read.
        bool count(const Store& store, double dayStart, bool apart);
    } seen;

    QHash<QString, QueuePick> queues; // by deck id; the queue of every card under allDecks
    std::vector<qint32> queuePlaces;  // aligned with live: -1, but for the queue being patched

    // The start of the local day of the clock's time, as the count, queue or first card asked last found it:
    // each asks for the day of its own time too, mostly that same time, and each finding reads the time zone
    // afresh. Found again at the start of each of them.
    struct ClockDay {
        double ms = std::numeric_limits<double>::quiet_NaN();
        double start = 0;
    } clockDay;
    double dayOf(double ms) const;

    QHash<QString, DueIndex> dueIndexes; // by deck id as queues are
    quint64 liveLayoutVersion = 0;       // bumped when the live cards are made anew
    static inline const QString allDecks = QStringLiteral("\x01all");
};

template <typename Record>
SaveOutcome Library::write(const QString& id, const std::function<bool(Record&, double now)>& change) {
    const Record* found = nullptr;
    if constexpr (std::is_same_v<Record, Note>)
        found = findNote(id);
    else if constexpr (std::is_same_v<Record, Folder>)
        found = findFolder(id);
    else if constexpr (std::is_same_v<Record, Deck>)
        found = findDeck(id);
    else
        found = findCard(id);
    if (!found) return SaveOutcome::noSuchRecord;
    Touched touched;
    bool gone = false;
    bool changed = false;
    bool wrote = false;
    // Read and written in one transaction, so a row the sync wrote meanwhile is changed, not replaced.
    const bool ok = db->transaction([&] {
        std::optional<Record> copy = inStore<Record>(id);
        gone = !copy;
        if (gone) return;
        const double now = nowMs();
        if (!change(*copy, now)) return;
        changed = true;
        copy->updatedAt = now;
        wrote = storeRow(*copy, touched);
    });
    if (gone) return SaveOutcome::noSuchRecord;
    if (!changed) return SaveOutcome::nothingToWrite;
    if (!stored(ok && wrote)) return SaveOutcome::failed;
    readBack(touched, true);
    return SaveOutcome::wrote;
}

template <typename Record> std::optional<Record> Library::inStore(const QString& id) const {
    Store::RowTable table = Store::RowTable::cards;
    if constexpr (std::is_same_v<Record, Note>)
        table = Store::RowTable::notes;
    else if constexpr (std::is_same_v<Record, Folder>)
        table = Store::RowTable::folders;
    else if constexpr (std::is_same_v<Record, Deck>)
        table = Store::RowTable::decks;
    const std::optional<QByteArray> bytes = db->rowBytes(table, id);
    if (!bytes) return std::nullopt;
    const std::optional<JSON> json = JSON::parse(QString::fromUtf8(*bytes));
    return json ? Record::fromJSON(*json) : std::nullopt;
}

template <typename Record> bool Library::storeAndRefresh(const Record& record) {
    Touched touched;
    if (!stored(storeRow(record, touched))) return false;
    readBack(touched, true);
    return true;
}

// Milliseconds since 1970 of the start of the local day that holds the time.
double startOfLocalDay(double ms);
// And of the local day after it.
double startOfNextLocalDay(double ms);
