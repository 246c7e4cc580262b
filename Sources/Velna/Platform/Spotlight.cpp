/*
 * Mirrors the library's live notes into the search index. A write to the library restarts a timer,
 * whose refresh compares each live note's updatedAt with the value last handed over, and queues
 * additions and deletions as one batch. The bookkeeping stays on the calling thread; batches run
 * on a single worker thread and touch only the index and the data they carry.
 */
#include "Spotlight.h"

#include "Library.h"
#include "Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

Spotlight& Spotlight::shared() {
    // Never destroyed; what is queued for the index is written before the application quits.
    static Spotlight* const instance = [] {
        auto* made = new Spotlight();
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, &Spotlight::flush);
        return made;
    }();
    return *instance;
}

Spotlight::Spotlight(std::shared_ptr<SearchIndex> index, QObject* parent)
    : QObject(parent), index(std::move(index)) {
    pending.setObjectName(u"pendingRefresh"_s);
    pending.setSingleShot(true);
    pending.setInterval(delayMs);
    connect(&pending, &QTimer::timeout, this, &Spotlight::refresh);
    // One thread, so batches reach the index in the order they were made.
    worker.setMaxThreadCount(1);
}

Spotlight::~Spotlight() {
    flush();
}

void Spotlight::flush() {
    worker.waitForDone();
}

void Spotlight::start(Library& lib) {
    library = &lib;
    openIndex(lib.store().url().toLocalFile());
    QPointer<Spotlight> self(this);
    // The hook that was set before still runs first. The library keeps this function, so the
    // guarded pointer makes it harmless once the indexer is gone.
    lib.setAfterWrite([previous = lib.afterWrite(), self] {
        if (previous) previous();
        if (self) self->soon();
    });
    refresh();
}

void Spotlight::soon() {
    // Starting a running timer begins its wait again, so a burst of writes ends in one refresh:
    // writes at 0 s and 1.5 s refresh at 3.5 s.
    pending.start();
}

SearchIndex* Spotlight::openIndex(const QString& databasePath) {
    if (!index && !databasePath.isEmpty())
        index = SearchIndex::open(QFileInfo(databasePath).dir().filePath(u"spotlight.sqlite"_s));
    return index.get();
}

void Spotlight::write(std::function<void(SearchIndex&)> batch) {
    // The batch holds its own reference to the index, which therefore lives until the batch has
    // run.
    worker.start([index = index, batch = std::move(batch)] { batch(*index); });
}

SearchItem Spotlight::item(const Note& note) const {
    SearchItem item;
    item.id = note.id;
    item.domain = domain;
    item.title = note.title.isEmpty() ? Strings::text(u"Untitled"_s, Strings::current()) : note.title;
    item.contentDescription = QString(note.preview).replace(u'\n', u' ');
    item.textContent = note.searchText;
    // The note's times are in milliseconds, the item's in seconds: 5000 becomes 5.
    item.contentModified = note.updatedAt / 1000;
    item.contentCreated = note.createdAt / 1000;
    if (const auto folder = library->folder(note.folderId)) item.keywords = {folder->name};
    return item;
}

void Spotlight::refresh() {
    if (!library || !index || !index->isAvailable()) return;

    // Notes found live are marked with this pass; what is left unmarked is stale.
    const quint64 pass = ++passes;
    qsizetype found = 0;
    QList<SearchItem> changed;
    QList<double> stamps; // the updatedAt of each changed note
    // The first time, the index itself is compared with the live notes: it may hold items of notes that
    // stopped being live while the program was not running.
    std::optional<QSet<QString>> keep;
    if (!reconciled) keep.emplace();
    for (const Note& note : library->notes()) {
        if (!note.isLive()) continue;
        if (keep) keep->insert(note.id);
        const auto known = indexed.find(note.id);
        if (known != indexed.end()) {
            known->pass = pass;
            ++found;
            // Unchanged since it was last handed over; it is already marked live, so it is neither
            // sent again nor taken for stale.
            if (known->updatedAt == note.updatedAt) continue;
        }
        changed.append(item(note));
        stamps.append(note.updatedAt);
    }
    QStringList stale;
    // Compared before new notes are inserted, so the size still counts only notes known earlier.
    // With 3 known and 2 found live, one is stale and the scan is worth making; with all 3 found
    // it is skipped.
    if (found < indexed.size())
        for (auto it = indexed.cbegin(); it != indexed.cend(); ++it)
            if (it->pass != pass) stale.append(it.key());

    // Recorded when the batch is made, not when it is written, so a refresh that comes before the
    // worker is done does not send the same notes again.
    for (qsizetype i = 0; i < changed.size(); ++i)
        indexed.insert(changed[i].id, {stamps[i], pass});
    for (const QString& id : stale)
        indexed.remove(id);

    // The first pass goes on even with nothing changed, since the index may still hold items to
    // delete.
    if (changed.isEmpty() && stale.isEmpty() && !keep) return;
    reconciled = true;
    write(
        [changed = std::move(changed), stale = std::move(stale), keep = std::move(keep)](SearchIndex& index) {
            QStringList gone = stale;
            if (keep)
                for (const QString& id : index.ids(domain))
                    if (!keep->contains(id)) gone.append(id);
            if (!changed.isEmpty()) index.add(changed);
            if (!gone.isEmpty()) index.remove(gone);
        });
}

void Spotlight::clear() {
    indexed.clear();
    if (!openIndex(library ? library->store().url().toLocalFile() : Library::defaultURL().toLocalFile()))
        return;
    // The removal is queued ahead of any later refresh's batch, so no comparison with the index is
    // needed. With the bookkeeping emptied, the next refresh sends every live note again.
    reconciled = true; // the domain is empty
    write([](SearchIndex& index) { index.removeDomain(domain); });
}
