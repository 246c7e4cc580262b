#pragma once
// The one observable facade over the store: in-memory mirrors of the five record tables, the queries every
// page lists from, and every note, folder, deck, card and review operation. Main thread only.
//
// Every writer tells its caller whether it wrote: a SaveOutcome, or a record (a count for makeCards) that is
// absent when nothing was stored. A write the store refuses (a full disk, a file gone or made read-only)
// changes nothing, reloads nothing, runs no hook, and is announced by writeFailed with the store's reason.
//
// Every write goes to the store first (with its outbox entry) and the mirrors follow by reading the store
// back. A write made here knows which rows it touched, so only those are read again; so does refresh() with
// the rows a sync wrote; reload() reads everything and re-parses only the rows whose text changed. The
// queries views call while drawing are cached until a mirror they read changes.
//
// What is held in memory is what lists and counts need: folders, notes (without their bodies), decks, and of
// each card what the queue and the counts read. Whole cards are read from the store when asked for, and
// review rows only by whoever asks for all of them; today's reviews come from an index on their time.

#include "Decks.h"
#include "Delta.h"
#include "Excerpt.h"
#include "Model.h"
#include "Store.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace Codec {
class DeltaBlocks;
}
struct NoteList;
struct NoteListKey;
struct NotePlace;
struct NoteText;
class NoteSearch;
template <typename Record> class Mirror;

// Where notes(in:matching:sort:) lists notes from.
struct Place {
    enum class Kind { all, folder, trash, root };

    Kind kind = Kind::all;
    QString folderId; // for Kind::folder

    // Every live note whose own folder is not soft-deleted (a note whose folder is unknown counts as
    // outside).
    static Place all() { return {}; }
    // The live notes of one folder, whether or not that folder is soft-deleted.
    static Place folder(const QString& id) { return {Kind::folder, id}; }
    // The soft-deleted notes, whatever their folder.
    static Place trash() { return {Kind::trash, {}}; }
    // The top of the library: every live note that no live folder holds (no folder, a soft-deleted one, or
    // a folder id that names no folder).
    static Place root() { return {Kind::root, {}}; }

    bool operator==(const Place&) const = default;
};

// The order of a note list chosen by the user.
enum class NoteSort { edited, title, yours };

inline constexpr std::array<NoteSort, 3> allNoteSorts{NoteSort::edited, NoteSort::title, NoteSort::yours};
QString rawValue(NoteSort sort);
// Exact; nothing for any other text.
std::optional<NoteSort> noteSortFromRaw(const QString& raw);

struct FolderTreeItem {
    Folder folder;
    int depth = 0;
    bool operator==(const FolderTreeItem&) const = default;
};

// What a write did. Only wrote means the change is stored; a failure is also announced with its reason
// (Library::writeFailed), which the app shows.
enum class SaveOutcome {
    wrote,          // stored with its outbox entries; the mirrors are new and the after-write hook ran
    nothingToWrite, // the store already holds it: nothing was written
    noSuchRecord,   // no row has that id: nothing was written
    failed,         // the store refused the write and holds what it held before
};

// What the flashcards page counts over the live cards.
struct CardStats {
    qint64 fresh = 0;    // new (state 0)
    qint64 learned = 0;  // in review (state 2)
    qint64 all = 0;      // every live card
    qint64 deckless = 0; // without a live deck: none, or one deleted or not held
    bool operator==(const CardStats&) const = default;
};

// A body made ready to store, off the main thread: its JSON text and what the note row derives from it.
struct PreparedBody {
    QString text;
    Excerpt::Fields derived;
};

struct GradeResult {
    Flashcard before; // the card as it was before the grade
    QString review;   // the id of the new review log
};

class Library : public QObject {
    Q_OBJECT

public:
    // Keeps the store alive and reads every table once (version becomes 1).
    explicit Library(std::shared_ptr<Store> store, QObject* parent = nullptr);
    // The first reading of the store's tables, begun on workers before the library is made, so that the
    // caller's thread can do other work meanwhile; the store is held still (see Store::holdStill) until the
    // library made from it takes it. Begun and taken on one thread.
    class FirstReading;
    struct EndReading {
        void operator()(FirstReading* reading) const; // waits for its workers
    };
    using Reading = std::unique_ptr<FirstReading, EndReading>;
    static Reading beginFirstReading(std::shared_ptr<Store> store);
    // The same as from the store alone, the tables taken from that reading.
    explicit Library(Reading reading, QObject* parent = nullptr);
    ~Library() override;

    // library.sqlite in $VELNA_DATA (set at all, even empty), else in "Velna" under the user's data folder.
    static QUrl defaultURL();

    Store& store() const { return *db; }
    // The store, for work that must keep it alive off the UI thread (a sync run).
    const std::shared_ptr<Store>& sharedStore() const { return db; }

    // Mirrors: every row of each table, soft-deleted ones included, in the store's order.
    const QList<Folder>& folders() const;
    const QList<Note>& notes() const;
    const QList<Deck>& decks() const;
    const QList<Flashcard>& cards() const;
    const QList<ReviewLog>& reviews() const;
    // One more on every reload.
    qint64 version() const { return currentVersion; }
    // Notes whose body save() wrote since the last takeEdited().
    const QSet<QString>& edited() const { return editedIds; }

    // Reads every table again, bumps version and, for a local write, calls the after-write hook.
    void reload(bool local);

    // The rows a sync wrote, by the kinds of the outbox ("folder", "note", "content", "purgeNote", "deck",
    // "card", "review", "purgeReview") and their ids.
    struct RowChanges {
        QStringList folders;
        QStringList notes;
        QStringList decks;
        QStringList cards;
        QStringList reviews;
        bool everything = false; // a kind not known here: every table is read again

        void add(const QString& kind, const QString& id);
        bool isEmpty() const;
    };
    // Reads again only the rows named (each by the id of its record), as reload(false) would find them: the
    // mirrors that changed announce it, version is bumped, and no hook runs. For a sync that knows what it
    // wrote; reload stays for a reset.
    // After a pull: RowChanges rows; rows.add(kind, id) for each row written; library.refresh(rows).
    void refresh(const RowChanges& changes);
    // Whether the reviews are held row by row (read in once something asked for all of them): until then a
    // refresh reads none of the reviews it names, whatever their number, and only counts today's again.
    bool holdsReviews() const;

    // Folds and indexes every note's searched texts on worker threads, so that searching reads an index, not
    // every note. Called once the first window is shown; a search before that is done answers from what is
    // indexed and reads the rest itself.
    void warmUp();

    // Passes on what a store writer answered, announcing a refusal with writeFailed as the library's own
    // writes do. For the pages that write the store directly: if (!library.stored(library.store().put(...))).
    bool stored(bool ok);

    // Called after every local write, once the mirrors and version are new. Installers that come later wrap
    // the hook already there.
    const std::function<void()>& afterWrite() const { return hook; }
    void setAfterWrite(std::function<void()> action) { hook = std::move(action); }

    // The edited set, leaving it empty.
    QSet<QString> takeEdited();
    // Puts notes back into the edited set (their versions could not be saved yet).
    void putBackEdited(const QSet<QString>& ids);

    // ---- Queries. Each gives what it would give computed afresh from the mirrors.

    // Live folders by rank.
    QList<Folder> liveFolders() const;
    // Live folders reachable from the top, depth first, siblings by rank, depths 0 to 12.
    QList<FolderTreeItem> folderTree() const;
    // Soft-deleted ones are found too.
    std::optional<Folder> folder(const std::optional<QString>& id) const;
    std::optional<Note> note(const std::optional<QString>& id) const;
    // Live folders with that parent, by rank. The top level (none) also holds the live folders whose parent
    // is soft-deleted or names no folder, so that every live folder can be reached.
    QList<Folder> children(const std::optional<QString>& of) const;
    // From the topmost folder reached down to this one, at most 16.
    QList<Folder> path(const std::optional<QString>& to) const;
    // Live decks, oldest first.
    QList<Deck> liveDecks() const;
    // Live cards whose note is not in the trash.
    QList<Flashcard> liveCards() const;
    // How many liveCards() holds, without reading them.
    qsizetype liveCardCount() const;
    // liveCards() of one deck, or all of them for none.
    QList<Flashcard> cards(const std::optional<QString>& in) const;
    QList<Note> notes(const Place& in, const QString& matching, NoteSort sort) const;
    // How many notes notes(in, "", any order) lists, without listing them.
    qsizetype noteCount(const Place& in) const;
    // noteCount(Place::folder(id)) of every folder id that holds a live note, kept until a note changes
    // place: the same shared hash until then.
    QHash<QString, qsizetype> noteCounts() const;
    // Every note not in the trash, wherever it is.
    qsizetype liveNoteCount() const;
    // The first `limit` notes of that list.
    QList<Note> notes(const Place& in, const QString& matching, NoteSort sort, qsizetype limit) const;
    // Search folding: case, diacritics and width ignored, tatweel dropped, alef forms to bare alef, alef
    // maqsura to yeh, teh marbuta to heh.
    static QString fold(const QString& text);
    // The editor's form of a note: its title line, then its stored body.
    NativeDoc native(const QString& noteId) const;

    // ---- Notes and folders.

    // First among its live siblings in the user's order. None when the store refused it.
    std::optional<Note> newNote(const std::optional<QString>& in, const QString& title);
    // Writes nothing when the title is the same and the body is what is stored (as text, or in canonical
    // form). `loaded` is the body the editor opened (text and version): when a sync has replaced the stored
    // text since, the save keeps the loaded version, so the backend sees an edit of the older text and never
    // takes it as an edit of the newer one.
    SaveOutcome save(const QString& note, const QString& title, const JSON& body,
                     const std::optional<Store::StoredBody>& loaded = std::nullopt);
    // Pure; any thread. With `kept`, the blocks the body was last converted with, the texts are put together
    // from what each block gave when the body is still that conversion.
    static PreparedBody prepare(const JSON& body, const Codec::DeltaBlocks* kept = nullptr);
    // The editor's save, with the body prepared. The editor compares with what it saved last itself, so the
    // stored body is compared as text only, never in canonical form: nothing is written when the title and
    // the stored text are the same.
    SaveOutcome saveEdited(const QString& note, const QString& title, const PreparedBody& body,
                           const std::optional<Store::StoredBody>& loaded = std::nullopt);
    // The note's text has changed on the backend and is not here yet.
    bool downloading(const QString& noteId) const;
    SaveOutcome setDeleted(const QString& note, std::optional<double> at);
    SaveOutcome restoreNote(const QString& note);
    SaveOutcome togglePin(const QString& note);
    // Last among its live siblings. None when the store refused it.
    std::optional<Folder> newFolder(const QString& named, const std::optional<QString>& parent);
    SaveOutcome renameFolder(const QString& folder, const QString& to);
    // Only the folder itself: its notes and sub-folders are left as they are.
    SaveOutcome trash(const QString& folder);
    // Purges every soft-deleted note, all or none. Reloads (and runs the hook) even with an empty trash,
    // which gives nothingToWrite.
    SaveOutcome emptyTrash();
    // Purges the notes soft-deleted more than 30 days ago, all or none.
    SaveOutcome sweepTrash();
    // Moves the named notes (deleted ones too) that are not in `folder` already into it (none: out of any
    // folder), each as stored, in one transaction, read back once. Names of no note are passed over:
    // noSuchRecord when none names one, nothingToWrite when every one is there already.
    SaveOutcome moveNotes(const QStringList& ids, const std::optional<QString>& folder);
    // Purges the note only while it is in the trash, in the mirror and as stored: one put back meanwhile (by
    // a sync, or from a menu shown before) is left alone and gives nothingToWrite.
    SaveOutcome purgeNote(const QString& id);
    // Purges those of the named notes that are still in the trash as stored (and were deleted before
    // `deletedBefore`), all or none.
    SaveOutcome purgeDeleted(const QStringList& ids,
                             double deletedBefore = std::numeric_limits<double>::infinity());

    // ---- Decks, cards and study.

    // None when the store refused it.
    std::optional<Deck> newDeck(const QString& named);
    SaveOutcome renameDeck(const QString& deck, const QString& to);
    SaveOutcome setNewPerDay(const QString& deck, qint64 value);
    // With a time, deletes the deck with its live cards; with none, restores it with the cards deleted with
    // it. Deck and cards are stored together or not at all. Nothing to write when the deck is already deleted
    // (with a time) or live (with none).
    SaveOutcome setDeckDeleted(const QString& deck, std::optional<double> at);
    // The cards written in a note's stored body.
    QList<DraftCard> drafts(const QString& noteId) const;
    // Those without a live card yet.
    QList<DraftCard> newDrafts(const QString& noteId) const;
    // Files the note's new drafts as cards in the deck named after the note; how many it made (0 when there
    // were none). None when the store refused the deck or the cards.
    std::optional<qint64> makeCards(const QString& fromNote);
    // None for an empty side, or when the store refused it.
    std::optional<Flashcard> addCard(const QString& front, const QString& back,
                                     const std::optional<QString>& deck);
    SaveOutcome edit(const QString& card, const QString& front, const QString& back);
    SaveOutcome deleteCard(const QString& card);
    SaveOutcome restoreCard(const QString& card);
    // New cards answered since local midnight (by the clock), of one deck or of all.
    qint64 newSeenToday(const std::optional<QString>& in) const;
    // A deck by id, soft-deleted ones too.
    std::optional<Deck> deck(const QString& id) const;
    // A live card by id: not deleted, its note (if any) not in the trash.
    std::optional<Flashcard> card(const QString& id) const;
    // Counts over liveCards(), kept until the live cards or the decks change.
    const CardStats& cardStats() const;
    // How many cards cards(in) gives, without reading them.
    qsizetype cardCount(const std::optional<QString>& in) const;
    // The first due time of a live card strictly after `after`, if any.
    std::optional<double> nextDue(double after) const;
    // The deck's live cards as the deck page lists them: oldest first, equal times by id. With a query (its
    // spaces and tabs at either end dropped), those whose folded front, else folded back, holds the folded
    // query. Folded texts are kept per card until its texts change.
    QList<Flashcard> deckCards(const QString& deck, const QString& matching = QString()) const;
    // The first `rows` cards of deckCards(deck) and how many it lists, without waiting for the rows of the
    // others: those are read on a worker, and deckCardsRead(deck) tells when deckCards has them at hand.
    // Every card when they already are.
    struct DeckHead {
        QList<Flashcard> cards;
        qsizetype count = 0;
    };
    DeckHead deckCardsAhead(const QString& deck, qsizetype rows);
    // The study queue of one deck, or of every card for none.
    QList<Flashcard> queue(const std::optional<QString>& deck, double now) const;
    // How many cards that queue holds, without reading them.
    qsizetype dueCount(const std::optional<QString>& deck, double now) const;
    // The head of that queue, read alone: what a page shows of it before a review starts.
    std::optional<Flashcard> firstDue(const std::optional<QString>& deck, double now) const;
    // The first time after now at which that queue may hold other cards with no write in between: when the
    // next learning card falls due, or the next local midnight (review cards of the new day, a new allowance
    // of new cards), whichever comes first.
    double queueChangesAt(const std::optional<QString>& deck, double now) const;
    // None for an unknown card, or when the store refused the card or its review (stored together or not at
    // all).
    std::optional<GradeResult> grade(const QString& card, Grade grade, double shownFor);
    // Takes the grade back: the card's schedule as it was before (its other fields as they are now, one
    // revision later) and the review log gone, together or not at all. A card no longer stored only loses
    // the review log.
    SaveOutcome undo(const Flashcard& before, const QString& review);

Q_SIGNALS:
    void foldersChanged();
    void notesChanged();
    void decksChanged();
    void cardsChanged();
    void reviewsChanged();
    void versionChanged();
    void editedChanged();
    // A write the store refused, with the store's reason (SQLite's message, in English). Nothing changed.
    void writeFailed(const QString& reason);
    // The cards of a deck that deckCardsAhead left to a worker were read.
    void deckCardsRead(const QString& deck);

private:
    struct Tables;
    struct Caches;
    struct Touched;
    struct QueuePick;
    struct DeckViews;
    struct DueIndex;

    // The rows a write changed are read again; the other tables cannot have changed.
    void readBack(const Touched& touched, bool local);
    // Reads whole tables (bits of MirrorBit), decoding only changed rows; gives the bits of those that
    // changed.
    unsigned readTables(unsigned which);
    // The first reading: notes and cards come from the store's cache of decoded rows where it has them.
    unsigned readTablesFirst(FirstReading& reading);
    bool readCardsHere();
    // Stores the records decoded at the first reading in that cache, on a worker.
    void writeRowCache();
    void announce(unsigned changed, bool local);
    void insertEdited(const QString& id);
    // Keeps today's count of new cards in step with a review row this process wrote or took back.
    void countSeen(const std::optional<QByteArray>& goneRow, const std::optional<QByteArray>& cameRow);
    // Counts today's review rows again, when they were counted; whether they differ from those counted.
    bool recountSeen();
    void countToday(double dayStart) const;
    Mirror<ReviewLog>& reviewMirror() const;

    // The whole card of each card row at these indices, read from the store where not held yet.
    void holdWholeCards(const std::vector<qsizetype>& indices) const;
    const Flashcard& wholeCard(qsizetype index) const;
    // The whole cards of one deck's live cards, read through the store's index by deck where not held yet.
    void holdDeckCards(const QString& deckId) const;
    // Takes what a worker read of a deck's cards, waiting for it if it is still reading.
    void takeDeckRead(const QString& deckId) const;
    // The queue's cards picked from the index of the live cards (not read), kept until the cards, the limit,
    // today's count or the day change.
    QueuePick& pickQueue(const std::optional<QString>& deck, double now) const;
    // The live cards the queue of a deck (none: every deck) is picked from, filed by state and time.
    DueIndex& indexDue(const std::optional<QString>& deck) const;
    // The same, and today's count of new cards answered in that deck, read from the store meanwhile on
    // another thread: never asked inside a store transaction, which that thread would wait for.
    DueIndex& indexDue(const std::optional<QString>& deck, qint64& seen) const;
    // The texts of the note rows, in step with the mirror.
    NoteSearch& noteSearch() const;
    // The notes of a place (in mirror order).
    const std::vector<qsizetype>& placeRows(const Place& in) const;
    bool inPlace(qsizetype row, const Place& in) const;
    // Puts at least the first `wanted` of the rows in the order of the key's list, the first `ordered` being
    // in it already and before the rest; gives how many are in order now.
    size_t orderRows(std::vector<qsizetype>& rows, size_t ordered, size_t wanted,
                     const NoteListKey& key) const;
    // The notes of a place that hold the folded query: all of them, or at least the first `limit` in the
    // list's order.
    NoteList findNotes(const Place& in, const QString& query, NoteSort sort, qsizetype limit) const;

    void prepareFolders() const;
    void placeNotes() const;
    NotePlace placeOf(const Note& note) const;
    // The order of a note list: whether the note at mirror index a comes before the one at b.
    bool noteBefore(const NoteListKey& key, qsizetype a, qsizetype b) const;
    // The title's sort key, made when the title is new.
    void collate(NoteText& text, const QString& locale) const;
    // Moves the notes changed in place since the kept lists were made to where they now belong; false
    // (nothing done) when the notes changed otherwise, or too many of them did.
    bool patchNoteLists() const;
    void prepareLiveCards() const;
    // The live cards by deck, filed from the live cards when a page first asks by deck.
    void fileLiveDecks() const;
    // Carries the cards a write changed in place into the live cards, where they keep their places.
    void patchLiveCards(const QStringList& ids, quint64 cardsBefore);
    // Follows the notes in the trash; true when the set changed.
    bool followTrash() const;

    // The write rule: the record by id among all rows (nothing happens without one), changed (a change that
    // answers false writes nothing), stamped with now, stored with its outbox entry, read back.
    template <typename Record>
    SaveOutcome write(const QString& id, const std::function<bool(Record&, double now)>& change);
    // A record stored with its outbox entry, and noted among the rows to read back. False when the store
    // refused it.
    bool storeRow(const Note& note, Touched& touched);
    bool storeRow(const Folder& folder, Touched& touched);
    bool storeRow(const Deck& deck, Touched& touched);
    bool storeRow(const Flashcard& card, Touched& touched);
    // Stores one record and reads it back; false (announced) when the store refused it.
    template <typename Record> bool storeAndRefresh(const Record& record);
    // The record as the store holds it now: a sync may have written a newer row since the mirror was read.
    template <typename Record> std::optional<Record> inStore(const QString& id) const;
    // Stores a note's new title and body with their outbox entries, marks it edited and reads it back; read
    // and written in one transaction. `canonical` also takes the stored text in its editor form as unchanged.
    SaveOutcome storeEdit(const QString& noteId, const QString& title, const PreparedBody& body,
                          bool canonical, const std::optional<Store::StoredBody>& loaded);

    const Note* findNote(const QString& id) const;
    const Folder* findFolder(const QString& id) const;
    const Deck* findDeck(const QString& id) const;
    const Flashcard* findCard(const QString& id) const;

    std::shared_ptr<Store> db;
    std::unique_ptr<Tables> tables;
    std::unique_ptr<Caches> caches;
    mutable std::shared_ptr<DeckViews> deckViews; // made on first use
    qint64 currentVersion = 0;
    QSet<QString> editedIds;
    std::function<void()> hook;
};
