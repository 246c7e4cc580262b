#pragma once
// Keeps one search-index item per live note, so that notes are found by the desktop's search. It re-indexes
// 2.0 s after the last local write, after a sync that changed something, and once at start, and hands the
// index only what changed since it last looked. Items are built on the main thread from the library's
// mirrors; the index is written on a worker thread, one batch after another in order. Main thread.

#include "SearchIndex.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class Library;
struct Note;

class Spotlight : public QObject {
    Q_OBJECT
public:
    static inline const QString domain = QStringLiteral("app.velna.mac.notes");
    // How long after the last local write the index follows.
    static constexpr int delayMs = 2000;

    // The process's indexer, idle until started.
    static Spotlight& shared();

    // Without an index, the one kept beside the library's database ("spotlight.sqlite") is opened by start().
    explicit Spotlight(std::shared_ptr<SearchIndex> index = nullptr, QObject* parent = nullptr);
    // Waits for the index to take what was handed to it.
    ~Spotlight() override;

    // Keeps the library weakly, chains a re-index onto its after-write hook, and re-indexes now.
    void start(Library& library);
    // Re-indexes now: changed live notes are sent, items of notes no longer live are deleted. The first
    // refresh also deletes items left in the index for notes that stopped being live while the program did
    // not run.
    void refresh();
    // Deletes every item of the domain and forgets what was indexed.
    void clear();

    // The index items are written to; null before start() opened it, or when there is no place for it.
    std::shared_ptr<SearchIndex> searchIndex() const { return index; }

    // Blocks until the index has taken every batch handed to it.
    void flush();

private:
    // A refresh delayMs from now, replacing one already scheduled.
    void soon();
    SearchItem item(const Note& note) const;
    // Opens the index beside the database when none was given; null when there is no place for it.
    SearchIndex* openIndex(const QString& databasePath);
    // Queues a batch of index work after the ones already queued.
    void write(std::function<void(SearchIndex&)> batch);

    struct Indexed {
        double updatedAt = 0; // as last handed to the index
        quint64 pass = 0;     // the last refresh that found the note live
    };
    QHash<QString, Indexed> indexed; // by note id
    quint64 passes = 0;
    QTimer pending{this}; // the scheduled refresh; a child named "pendingRefresh", so tests can drive it
    QPointer<Library> library;
    std::shared_ptr<SearchIndex> index;
    // Whether the index has been compared with the live notes since it was opened or cleared.
    bool reconciled = false;
    QThreadPool worker;
};
