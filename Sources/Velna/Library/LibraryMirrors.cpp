// The mirrors: construction, reading the store back after a write, the after-write hook, the edited set and
// the place of the database file.
#include "LibraryState.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

namespace {
// Reads the rows a write touched. A row the mirror cannot place asks for the whole table.
template <typename Record>
bool readRows(Mirror<Record>& mirror, const Store& store, Store::RowTable table, const QStringList& ids,
              bool& wholeTable) {
    bool changed = false;
    for (const QString& id : ids) {
        const auto outcome = mirror.readRow(id, store.rowBytes(table, id));
        if (outcome == Mirror<Record>::Outcome::unplaceable) wholeTable = true;
        changed |= outcome == Mirror<Record>::Outcome::changed;
    }
    return changed;
}

template <typename Record> typename Mirror<Record>::Source source(const Store& store, Store::RowTable table) {
    return [&store, table](const std::function<void(QByteArrayView)>& each) {
        return store.rowBytes(table, each);
    };
}
} // namespace

double startOfLocalDay(double ms) {
    return double(QDateTime::fromMSecsSinceEpoch(qint64(ms)).date().startOfDay().toMSecsSinceEpoch());
}

Library::Library(std::shared_ptr<Store> store, QObject* parent)
    : QObject(parent), db(std::move(store)), tables(std::make_unique<Tables>()),
      caches(std::make_unique<Caches>()) {
    reload(false);
}

Library::~Library() = default;

QUrl Library::defaultURL() {
    QString folder;
    if (qEnvironmentVariableIsSet("VELNA_DATA")) {
        folder = QDir::current().absoluteFilePath(qEnvironmentVariable("VELNA_DATA"));
    } else {
        QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty()) data = QDir::home().filePath(QStringLiteral(".local/share"));
        folder = QDir(data).filePath(QStringLiteral("Velna"));
    }
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(folder).filePath(QStringLiteral("library.sqlite"))));
}

const QList<Folder>& Library::folders() const {
    return tables->folders.list();
}
const QList<Note>& Library::notes() const {
    return tables->notes.list();
}
const QList<Deck>& Library::decks() const {
    return tables->decks.list();
}
const QList<Flashcard>& Library::cards() const {
    return tables->cards.list();
}
const QList<ReviewLog>& Library::reviews() const {
    return tables->reviews.list();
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
    return tables->cards.find(id);
}

void Library::reload(bool local) {
    announce(readTables(allBits), local);
}

unsigned Library::readTables(unsigned which) {
    Tables& t = *tables;
    unsigned changed = 0;
    const auto read = [&](auto& mirror, Store::RowTable table, unsigned bit) {
        if (!(which & bit)) return;
        using Record = typename std::decay_t<decltype(mirror.list())>::value_type;
        if (mirror.readAll(source<Record>(*db, table))) changed |= bit;
    };
    read(t.folders, Store::RowTable::folders, foldersBit);
    read(t.notes, Store::RowTable::notes, notesBit);
    read(t.decks, Store::RowTable::decks, decksBit);
    read(t.cards, Store::RowTable::cards, cardsBit);
    read(t.reviews, Store::RowTable::reviews, reviewsBit);
    return changed;
}

void Library::refresh(const Touched& touched) {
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
    const quint64 cardsBefore = t.cards.generation();
    rows(t.cards, Store::RowTable::cards, touched.cards, cardsBit);

    // Review rows keep today's count of new cards up to date as they come and go.
    const auto readReview = [&](const QString& id, bool fresh) {
        const quint64 before = t.reviews.generation();
        std::optional<ReviewLog> old;
        if (!fresh)
            if (const ReviewLog* found = t.reviews.peek(id)) old = *found;
        const auto outcome = t.reviews.readRow(id, store.rowBytes(Store::RowTable::reviews, id), fresh);
        if (outcome == Mirror<ReviewLog>::Outcome::unplaceable) whole |= reviewsBit;
        if (outcome != Mirror<ReviewLog>::Outcome::changed) return;
        changed |= reviewsBit;
        countSeen(old ? &*old : nullptr, t.reviews.peek(id), before);
    };
    for (const QString& id : touched.reviews)
        readReview(id, false);
    for (const QString& id : touched.freshReviews)
        readReview(id, true);

    if (whole) changed |= readTables(whole);
    if ((changed & cardsBit) && !(whole & cardsBit)) patchLiveCards(touched.cards, cardsBefore);
    announce(changed, true);
}

void Library::storeRow(const Note& note, Touched& touched) {
    db->put(note, std::nullopt, std::nullopt, true);
    touched.notes.append(note.id);
}

void Library::storeRow(const Folder& folder, Touched& touched) {
    db->put(folder, std::nullopt, true);
    touched.folders.append(folder.id);
}

void Library::storeRow(const Deck& deck, Touched& touched) {
    db->put(deck, true);
    touched.decks.append(deck.id);
}

void Library::storeRow(const Flashcard& card, Touched& touched) {
    db->put(QList<Flashcard>{card}, true);
    touched.cards.append(card.id);
}

void Library::announce(unsigned changed, bool local) {
    // Every mirror is new before anyone hears of any of them.
    if (changed & foldersBit) Q_EMIT foldersChanged();
    if (changed & notesBit) Q_EMIT notesChanged();
    if (changed & decksBit) Q_EMIT decksChanged();
    if (changed & cardsBit) Q_EMIT cardsChanged();
    if (changed & reviewsBit) Q_EMIT reviewsChanged();
    ++currentVersion;
    Q_EMIT versionChanged();
    if (local && hook) {
        const auto action = hook; // the hook may install another one
        action();
    }
}

QSet<QString> Library::takeEdited() {
    QSet<QString> taken;
    taken.swap(editedIds);
    if (!taken.isEmpty()) Q_EMIT editedChanged();
    return taken;
}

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
