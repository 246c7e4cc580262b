#pragma once
// Brings the local library and the backend into agreement. A run pushes the outbox ("sync:push") and settles
// each answer, then pulls the changes of other devices page by page ("sync:pull") and fetches the note bodies
// that changed ("sync:getContent"). Everything written here is the backend's state arriving: it queues no
// outbox entry, and it never writes over a record or a body that has a local change queued or held.
//
// Blocking: it runs on a worker thread, with that thread's Backend. The UI thread may write to the same store
// meanwhile; each store operation (and each few pulled pages, one transaction) holds the store's lock, so a
// local change lands between two steps, never inside one.

#include "Backend.h"
#include "JSON.h"
#include "Store.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

// What one run did.
struct SyncReport {
    qint64 sent = 0;     // items of push batches that got at least one answer
    qint64 received = 0; // pulled records applied
    qint64 bodies = 0;   // note bodies taken from the backend
    QStringList refused; // the code of every refused answer, in the order settled

    // Something local changed: the library needs reading again.
    bool changed() const { return sent > 0 || received > 0 || bodies > 0; }
    bool operator==(const SyncReport&) const = default;
};

// The local records a run wrote, by the outbox's kinds ("folder", "note", "content", "deck", "card",
// "review") and ids, so that a reader refreshes only those. Past `cap` rows (more than the caps of one run
// allow), it says `everything` instead.
struct SyncTouched {
    static constexpr qsizetype cap = 100'000;

    QList<std::pair<QString, QString>> rows;
    bool everything = false;

    void add(const QString& kind, const QString& id);
    void addEverything();
    bool isEmpty() const { return !everything && rows.isEmpty(); }
};

// A version the backend sent: a finite number within the 64-bit range, its fraction dropped; nothing for any
// other value, which has no sound reading.
std::optional<qint64> syncVersion(const JSON* value);

class SyncEngine {
public:
    static constexpr int outboxPage = 40; // entries read per push pass
    static constexpr int maxPasses = 40;  // push passes per run
    static constexpr qsizetype batchChars = 800'000;
    static constexpr int pullLimit = 200; // entries per pulled page
    static constexpr int maxPages = 200;  // pulled pages per run
    static constexpr int bodiesInFlight = 4; // body fetches out at once

    struct Options {
        // The title of the copy that keeps local text the backend turned down as stale.
        std::function<QString(const QString& title)> conflictTitle = [](const QString& title) {
            return title + QStringLiteral(" (conflict)");
        };
        // Bodies fetched per run, so that local edits are pushed in between.
        int bodiesPerRun = 500;
    };

    // A body on the backend.
    struct Content {
        QString json;
        qint64 version = 0;
        bool operator==(const Content&) const = default;
    };

    // How settling ended for one answer.
    enum class Settled { applied, stale, refused };

    SyncEngine(Store& store, Backend& backend);
    SyncEngine(Store& store, Backend& backend, Options options);

    // Push, then pull, adding to `report`, which keeps what was done when the run fails. Throws NetError, or
    // Store::StoreError when the store could not take a pulled page or a body.
    void run(SyncReport& report);
    SyncReport run();

    void push(SyncReport& report);
    void pull(SyncReport& report);

    // The push item of an outbox entry; nothing when the entry is dead (its record or body is gone, its kind
    // unknown).
    std::optional<JSON> item(const Store::OutboxEntry& entry, const QString& op) const;
    // Applies one answer to the entry it answers. A refusal's code is added to `report` and given in `code`.
    Settled settle(const JSON& answer, const Store::OutboxEntry& entry, SyncReport& report,
                   QString* code = nullptr);
    // The backend's body of a note; nothing when it has none of the expected shape.
    std::optional<Content> content(const QString& noteId);
    // One reply of "sync:pull" as the pull reads it; members of another type count as absent.
    struct PulledPage {
        bool reset = false;
        std::optional<QString> cursor;
        bool hasMore = false;
        JSONArray entries;
    };
    static PulledPage readPage(const JSON& reply);
    // Applies a page's entries in order, in one transaction; false when the store did not take it (then
    // nothing of it is kept). `tracking`: a full re-pull is under way, so what it brings is marked seen.
    bool applyPage(const PulledPage& page, bool tracking, SyncReport& report);
    // Applies one entry of a pulled page; the caller holds the page's transaction.
    void applyEntry(const JSON& entry, bool tracking, SyncReport& report);

    // The backend's change mark, as compact JSON text.
    QString changeMark();
    // Whether `mark` differs from the stored mark, or none is stored.
    bool isNewMark(const QString& mark) const;
    // Keeps the mark once the run it started has ended well.
    void keepMark(const QString& mark);

    // The run stopped at one of its caps (push passes, pulled pages, bodies) with work left.
    bool more() const { return more_; }
    // What the runs of this engine wrote into the local tables, failed ones included.
    const SyncTouched& touched() const { return touched_; }

private:
    // One "sync:push" request, and the outbox entry behind each of its operation ids.
    struct SentBatch {
        JSONObject request;
        QHash<QString, Store::OutboxEntry> entries;
        QString text() const; // as kept in the store
    };
    // The next batch from the oldest outbox entries; nothing when none has an item. The entries found dead
    // are added to `dead`.
    std::optional<SentBatch> nextBatch(const QString& device, const QList<Store::OutboxEntry>& entries,
                                       QList<qint64>& dead) const;
    // The batch that was sent and not answered, kept in the store; nothing when every batch was answered.
    std::optional<SentBatch> unanswered() const;
    // One "sync:pull" request from that cursor.
    JSON requestPage(const std::optional<QString>& cursor);
    // The bodies the store lacks after the pull, up to the cap less the `fetched` ones the pull asked for.
    void fetchBodies(SyncReport& report, qsizetype fetched);
    // "sync:getContent" for a note, sent; its reply read as content() reads it.
    Backend::Sent askContent(const QString& noteId);
    static std::optional<Content> readContent(const JSON& reply);

    // Note bodies fetched a few at a time and stored in the order asked, each on the body the store had
    // when it was asked for (SyncBodies.cpp).
    class BodyFetch {
    public:
        // A reply read, not yet stored.
        struct Arrived {
            QString id;
            std::optional<Store::StoredBody> seen; // the body the fetch is based on
            std::optional<Content> body;
        };
        BodyFetch(SyncEngine& engine, SyncReport& report, QStringList ids);
        ~BodyFetch();
        // Sends fetches until `bodiesInFlight` are out or none is left.
        void ask();
        // Stores, in order, the bodies whose replies are in (`wait`: every one asked for, waiting). Throws
        // what a fetch ended with: nothing asked after it is stored.
        void store(bool wait);
        // As store(false), but adds the replies to `arrived` for keepBodies to store; those read before a
        // fetch that failed are in it when that throws.
        void take(std::vector<Arrived>& arrived);
        // Stops: what is out is let go, unstored.
        void drop();
        qsizetype asked() const { return next; }
        // Nothing out, nothing left to ask for.
        bool idle() const { return out.empty() && next >= ids.size() && !unsent; }

    private:
        struct Out;
        SyncEngine& engine;
        SyncReport& report;
        QStringList ids;
        qsizetype next = 0;
        std::deque<Out> out;
        std::exception_ptr unsent; // a fetch that could not be sent, thrown once those before it are in
    };
    // Stores bodies read by BodyFetch, in order, each unless the store's body changed since it was asked for;
    // all in one commit when the store takes them so.
    void keepBodies(const std::vector<BodyFetch::Arrived>& arrived, SyncReport& report);
    // Local text the backend turned down: kept as a copy note, the original takes the backend's body. When
    // the backend has no body, the local text goes up again on `version`, the backend's.
    void keepConflict(const Store::OutboxEntry& entry, std::optional<qint64> version, SyncReport& report);

    Store& store;
    Backend& backend;
    Options options;
    bool more_ = false;
    // Set while a page is applied into a store with nothing queued or held: no record it brings has a local
    // change, so none needs asking about.
    bool quietPage_ = false;
    SyncTouched touched_;
};
