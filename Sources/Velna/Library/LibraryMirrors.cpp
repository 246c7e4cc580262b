// The mirrors: construction, reading the store back after a write, the after-write hook, the edited set and
// the place of the database file.
#include "LibraryDrop.h"
#include "LibraryState.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

namespace {
// Reads the rows a write touched, through one statement for them all. A row the mirror cannot place asks for
// the whole table.
template <typename Record>
bool readRows(Mirror<Record>& mirror, const Store& store, Store::RowTable table, const QStringList& ids,
              bool& wholeTable) {
    // With no ids the store is not asked and the mirror is left alone, so callers may pass an
    // empty list.
    if (ids.isEmpty()) return false;
    // One slot per id, in the order of ids. A slot the store never fills stays empty, and the
    // mirror takes an empty slot for a deleted row.
    std::vector<std::optional<QByteArray>> rows(size_t(ids.size()));
    if (!store.rowBytes(table, ids, [&rows](qsizetype at, QByteArrayView row) {
            rows[size_t(at)] = row.toByteArray();
        })) {
        // Not read to the end: the rows are asked one by one, as a missing row is taken for one gone.
        for (qsizetype i = 0; i < ids.size(); ++i)
            rows[size_t(i)] = store.rowBytes(table, ids[i]);
    }
    bool changed = false;
    mirror.expectLookups(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // A row that cannot be placed does not end the loop: the remaining ids are still read, and
        // wholeTable is only ever raised here, never reset.
        const auto outcome = mirror.readRow(ids[i], rows[size_t(i)]);
        if (outcome == Mirror<Record>::Outcome::unplaceable) wholeTable = true;
        changed |= outcome == Mirror<Record>::Outcome::changed;
    }
    return changed;
}

} // namespace

// Takes and returns milliseconds since the epoch; the cast drops any fraction. With the local zone
// at UTC, 90000000 (25 hours in) gives 86400000.
double startOfLocalDay(double ms) {
    return double(QDateTime::fromMSecsSinceEpoch(qint64(ms)).date().startOfDay().toMSecsSinceEpoch());
}

// Adds a calendar day instead of 86400000 ms, because a day on which the clocks change can last 23
// or 25 hours.
double startOfNextLocalDay(double ms) {
    return double(
        QDateTime::fromMSecsSinceEpoch(qint64(ms)).date().addDays(1).startOfDay().toMSecsSinceEpoch());
}

Library::~Library() = default;

QUrl Library::defaultURL() {
    QString folder;
    // A relative VELNA_DATA is taken from the working directory: "data" set while in /home/u gives
    // /home/u/data/library.sqlite. The path is only worked out here; no folder is created.
    if (qEnvironmentVariableIsSet("VELNA_DATA")) {
        folder = QDir::current().absoluteFilePath(qEnvironmentVariable("VELNA_DATA"));
    } else {
        QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty()) data = QDir::home().filePath(QStringLiteral(".local/share"));
        folder = QDir(data).filePath(QStringLiteral("Velna"));
    }
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(folder).filePath(QStringLiteral("library.sqlite"))));
}

// Refers to the mirror's own list, so a caller that needs the list as it was across a later write
// has to copy it.
const QList<Folder>& Library::folders() const {
    return tables->folders.list();
}
const QList<Note>& Library::notes() const {
    return tables->notes.list();
}
const QList<Deck>& Library::decks() const {
    return tables->decks.list();
}
// The mirror holds only facts about cards; the list of whole cards is built on demand and kept
// until the mirror's generation moves on. Built at generation 4, it is returned as it is until the
// mirror reports 5.
const QList<Flashcard>& Library::cards() const {
    Caches& c = *caches;
    const Mirror<CardFacts>& facts = tables->cards();
    if (c.allCardsGen != facts.generation()) {
        std::vector<qsizetype> all(size_t(facts.list().size()));
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = qsizetype(i);
        holdWholeCards(all);
        // The exchange leaves allCards empty and hands the old list to dropLater, so the appends
        // below start from nothing.
        dropLater(std::exchange(c.allCards, {}));
        c.allCards.reserve(facts.list().size());
        for (qsizetype i = 0; i < facts.list().size(); ++i)
            c.allCards.append(wholeCard(i));
        // Noted last, once the list is complete for this generation.
        c.allCardsGen = facts.generation();
    }
    return c.allCards;
}

// The first call reads the whole review table; holdsReviews() tells whether that has happened
// without causing it.
const QList<ReviewLog>& Library::reviews() const {
    return reviewMirror().list();
}

bool Library::holdsReviews() const {
    return tables->reviews.has_value();
}

// Const, yet it fills the mirror on first use. Until then readTables and readBack leave the review
// rows unread.
Mirror<ReviewLog>& Library::reviewMirror() const {
    if (!tables->reviews) {
        tables->reviews.emplace();
        tables->reviews->readAll(mirrorSource(*db, Store::RowTable::reviews));
    }
    return *tables->reviews;
}

const Note* Library::findNote(const QString& id) const {
    return tables->notes.find(id);
}
const Folder* Library::findFolder(const QString& id) const {
    return tables->folders.find(id);
}
const Deck* Library::findDeck(const QString& id) const {
    return tables->decks.find(id);
}
const Flashcard* Library::findCard(const QString& id) const {
    // The distance from the start of the list is the card's position, which is what wholeCard
    // expects: a hit on the third element gives 2. This needs find to point into that same list.
    const CardFacts* facts = tables->cards().find(id);
    return facts ? &wholeCard(facts - tables->cards().list().constData()) : nullptr;
}

void Library::reload(bool local) {
    announce(readTables(allBits), local);
}

// Reads the tables named in which and returns the bits of those that changed. Nothing is announced
// here; that is left to the caller, once all mirrors are up to date.
unsigned Library::readTables(unsigned which) {
    Tables& t = *tables;
    unsigned changed = 0;
    const auto read = [&](auto& mirror, Store::RowTable table, unsigned bit) {
        if (!(which & bit)) return;
        if (mirror.readAll(mirrorSource(*db, table))) changed |= bit;
    };
    read(t.folders, Store::RowTable::folders, foldersBit);
    read(t.notes, Store::RowTable::notes, notesBit);
    read(t.decks, Store::RowTable::decks, decksBit);
    read(tables->cards(), Store::RowTable::cards, cardsBit);
    if (which & reviewsBit) {
        if (t.reviews && t.reviews->readAll(mirrorSource(*db, Store::RowTable::reviews))) {
            changed |= reviewsBit;
        }
        // Without the whole table, what shows of the reviews is today's count.
        if (recountSeen()) changed |= reviewsBit;
    }
    return changed;
}

// Takes in changes that were not made through this object's own writes, so local is false and the
// after-write hook does not run.
void Library::refresh(const RowChanges& changes) {
    if (changes.everything) {
        reload(false);
        return;
    }
    Touched touched;
    touched.folders = changes.folders;
    touched.notes = changes.notes;
    touched.decks = changes.decks;
    touched.cards = changes.cards;
    touched.reviews = changes.reviews;
    readBack(touched, false);
}

// Several kinds share a table: "content" and "purgeNote" both lead to the note row. A kind not
// listed here sets everything, which costs a full reload but misses no change.
void Library::RowChanges::add(const QString& kind, const QString& id) {
    if (kind == QLatin1String("folder"))
        folders.append(id);
    else if (kind == QLatin1String("note") || kind == QLatin1String("content") ||
             kind == QLatin1String("purgeNote"))
        notes.append(id);
    else if (kind == QLatin1String("deck"))
        decks.append(id);
    else if (kind == QLatin1String("card"))
        cards.append(id);
    else if (kind == QLatin1String("review") || kind == QLatin1String("purgeReview"))
        reviews.append(id);
    else
        everything = true;
}

bool Library::RowChanges::isEmpty() const {
    return !everything && folders.isEmpty() && notes.isEmpty() && decks.isEmpty() && cards.isEmpty() &&
           reviews.isEmpty();
}

// Rows are read first, then in full any table with a row that could not be placed, and a single
// announcement closes the round.
void Library::readBack(const Touched& touched, bool local) {
    Tables& t = *tables;
    const Store& store = *db;
    unsigned changed = 0;
    unsigned whole = 0; // tables to read in full
    const auto rows = [&](auto& mirror, Store::RowTable table, const QStringList& ids, unsigned bit) {
        bool unplaceable = false;
        if (readRows(mirror, store, table, ids, unplaceable)) changed |= bit;
        if (unplaceable) whole |= bit;
    };
    rows(t.folders, Store::RowTable::folders, touched.folders, foldersBit);
    rows(t.notes, Store::RowTable::notes, touched.notes, notesBit);
    rows(t.decks, Store::RowTable::decks, touched.decks, decksBit);
    // The cards only when some were written: a start's first write must not wait for them.
    const quint64 cardsBefore = touched.cards.isEmpty() ? 0 : tables->cards().generation();
    if (!touched.cards.isEmpty()) rows(tables->cards(), Store::RowTable::cards, touched.cards, cardsBit);

    if (!touched.reviews.isEmpty() || !touched.freshReviews.isEmpty()) {
        if (t.reviews) {
            const auto readReview = [&](const QString& id, bool fresh) {
                const auto outcome =
                    t.reviews->readRow(id, store.rowBytes(Store::RowTable::reviews, id), fresh);
                if (outcome == Mirror<ReviewLog>::Outcome::unplaceable) whole |= reviewsBit;
                if (outcome == Mirror<ReviewLog>::Outcome::changed) changed |= reviewsBit;
            };
            for (const QString& id : touched.reviews)
                readReview(id, false);
            for (const QString& id : touched.freshReviews)
                readReview(id, true);
        } else {
            changed |= reviewsBit; // rows were written or taken back
        }
        // A sync's reviews were not counted as they came: today's are read again.
        if (!touched.reviewsCounted && recountSeen()) changed |= reviewsBit;
    }

    // Bits from the row reads are kept even if the full read finds nothing new, since those rows
    // had already altered the mirror.
    if (whole) changed |= readTables(whole);
    // Patching works from the ids and the generation before the rows went in, so it is skipped
    // when the card table was read in full.
    if ((changed & cardsBit) && !(whole & cardsBit)) patchLiveCards(touched.cards, cardsBefore);
    announce(changed, local);
}

// The id is noted before the write and stays noted if put fails; the mirror itself changes only
// when touched is read back.
bool Library::storeRow(const Note& note, Touched& touched) {
    touched.notes.append(note.id);
    return db->put(note, std::nullopt, std::nullopt, true);
}

bool Library::storeRow(const Folder& folder, Touched& touched) {
    touched.folders.append(folder.id);
    return db->put(folder, std::nullopt, true);
}

bool Library::storeRow(const Deck& deck, Touched& touched) {
    touched.decks.append(deck.id);
    return db->put(deck, true);
}

bool Library::storeRow(const Flashcard& card, Touched& touched) {
    touched.cards.append(card.id);
    return db->put(QList<Flashcard>{card}, true);
}

// Hands ok through unchanged, so a write can be wrapped in it; a failure is also signalled with
// its reason.
bool Library::stored(bool ok) {
    if (!ok) {
        QString reason = db->lastFailure();
        if (reason.isEmpty()) reason = QStringLiteral("unknown error"); // SQLite's own words for none given
        Q_EMIT writeFailed(reason);
    }
    return ok;
}

void Library::announce(unsigned changed, bool local) {
    Caches& c = *caches;
    for (quint64 print : std::as_const(c.standIns))
        c.wholeCards.remove(print);
    c.standIns.clear();
    // Every mirror is new before anyone hears of any of them.
    if (changed & foldersBit) Q_EMIT foldersChanged();
    if (changed & notesBit) Q_EMIT notesChanged();
    if (changed & decksBit) Q_EMIT decksChanged();
    if (changed & cardsBit) Q_EMIT cardsChanged();
    if (changed & reviewsBit) Q_EMIT reviewsChanged();
    // Rises on every call, even with changed at 0, and after the table signals: a slot of
    // notesChanged still sees the old number.
    ++currentVersion;
    Q_EMIT versionChanged();
    if (local && hook) {
        const auto action = hook; // the hook may install another one
        action();
    }
}

// The set is emptied before the signal goes out, so a slot that looks at it finds the ids already
// taken.
QSet<QString> Library::takeEdited() {
    QSet<QString> taken;
    taken.swap(editedIds);
    if (!taken.isEmpty()) Q_EMIT editedChanged();
    return taken;
}

// Ids edited since the take are kept. Uniting can only add, so comparing sizes is enough: {a, b}
// with {b, c} goes from 2 to 3 and signals, with {a} it stays at 2 and does not.
void Library::putBackEdited(const QSet<QString>& ids) {
    const qsizetype before = editedIds.size();
    editedIds.unite(ids);
    if (editedIds.size() != before) Q_EMIT editedChanged();
}

void Library::insertEdited(const QString& id) {
    if (editedIds.contains(id)) return;
    editedIds.insert(id);
    Q_EMIT editedChanged();
}
