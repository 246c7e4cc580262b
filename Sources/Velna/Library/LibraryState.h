#pragma once
// What the Library keeps behind its interface: the mirrored tables, the rows a write touched, and the caches
// of what views ask for while drawing. Shared by the Library's sources only.

#include "CardFacts.h"
#include "Ids.h"
#include "Library.h"
#include "LibraryMirror.h"
#include "LibrarySearch.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct Library::Tables {
    Mirror<Folder> folders;
    Mirror<Note> notes;
    Mirror<Deck> decks;
    // Every card row, compactly; whole cards are read from the store when asked for.
    Mirror<CardFacts> cards;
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

// A note's texts as searching and sorting by title need them, made once per text.
struct NoteText {
    QString id;
    quint64 print = 0; // the note row they were last checked against
    QString title;
    QString searchText;
    bool folded = false;
    QByteArray foldedTitle; // UTF-8, so that a plain byte search finds the query
    QByteArray foldedSearch;
    LibrarySearch::Grams grams; // of both
    bool collated = false;
    QByteArray titleKey; // collation sort key: compared bytewise, it orders titles as the user expects
};

// A whole table as a mirror reads it.
inline std::function<bool(const std::function<void(QByteArrayView)>&)> mirrorSource(const Store& store,
                                                                                    Store::RowTable table) {
    return [&store, table](const std::function<void(QByteArrayView)>& each) {
        return store.rowBytes(table, each);
    };
}

// Folds a note's texts for searching.
void foldNoteText(NoteText& text);

// Which lists of notes by place a note is in.
struct NotePlace {
    bool live = false;
    bool inAll = false;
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
    std::vector<qsizetype> matched; // indices into the notes mirror, in mirror order
    std::vector<qsizetype> sorted;  // the same, the first `ordered` in the list's order
    size_t ordered = 0;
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
    std::vector<qsizetype> taken; // indices into live of every card the queue holds, in no order
    qsizetype count = 0;          // how many the queue holds
    bool made = false;            // cards holds the queue
    QList<Flashcard> cards;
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
    quint64 trashedVersion = 0; // bumped when the set changes

    // Whole cards, by the fingerprint of the row each was read from: a row's text gives one record, so an
    // entry never goes stale; entries of rows no longer there are dropped now and then.
    QHash<quint64, Flashcard> wholeCards;
    QSet<quint64> standIns; // entries made from a row changed since the facts were read, until they are read

    // The store's cache of decoded card rows: what it held at the first reading, and whether what was
    // decoded then is still to be written to it.
    QSet<quint64> cachedCards;
    bool rowCacheDue = false;
    // Every card row as whole records, for cards(); made when asked for.
    quint64 allCardsGen = never;
    QList<Flashcard> allCards;

    // Live cards, and by deck.
    quint64 cardsGen = never;
    quint64 cardsTrashedVersion = never;
    quint64 liveCardsVersion = 0; // bumped when recomputed
    std::vector<qsizetype> live;  // indices into the card facts
    struct Due {
        double due;
        double createdAt;
        qint64 state;
    };
    std::vector<Due> liveDue;         // aligned with live, packed for the queue's pass over them
    std::vector<qsizetype> livePlace; // aligned with the card facts: the index in live, or -1
    std::vector<std::optional<QString>> deckOfLive;     // aligned with live
    QHash<QString, std::vector<qsizetype>> cardsOfDeck; // indices into live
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
    QHash<QString, std::vector<qsizetype>> folderNotes;

    // Note lists already asked for, until the notes or folders change.
    quint64 listsNotesGen = never;
    quint64 listsFoldersGen = never;
    QString listsLocale;
    QHash<NoteListKey, NoteList> lists;
    qsizetype listsHeld = 0; // notes and indices held by all of them

    // Texts of each note row, aligned with the notes mirror: every row has its own, also when rows carry the
    // same id. Kept by id across changes of layout for the first row of each id.
    quint64 textsLayout = never;
    std::unordered_map<QString, NoteText> texts;
    std::vector<std::unique_ptr<NoteText>> laterRowTexts; // of rows whose id an earlier row carries
    std::vector<NoteText*> aligned;
    QString collationLocale;

    // New cards answered today, by deck, from the review rows of today.
    struct Seen {
        bool valid = false;
        double dayStart = 0;
        qint64 all = 0;
        QHash<QString, qint64> byDeck;
        QHash<quint64, int> today; // today's review rows: how many of each text
    } seen;

    QHash<QString, QueuePick> queues; // by deck id; the queue of every card under allDecks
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
