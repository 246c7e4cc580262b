#pragma once
// Pulled pages on their way from the thread that asks for them to a thread of their own that stores them,
// several to a transaction: every commit rewrites each index page its rows landed on, and the ids are random,
// so a commit of a few pages writes little more than one of a single page.

#include "SyncEngine.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class PulledPages {
public:
    struct Page {
        SyncEngine::PulledPage pulled;
        bool tracking = false; // a full re-pull is under way
    };
    // Stores the first pages of a batch in order, at least one, in one transaction or more, and takes them
    // out of it; what it leaves goes first in the next batch. False when a page could not be stored (those
    // before it are kept, it and those after it are not).
    using StoreBatch = std::function<bool(std::vector<Page>& batch)>;

    // A batch starts once this many pages wait, or when finish() is called; it takes at most `most`.
    static constexpr size_t fewest = 8;
    static constexpr size_t most = 64;
    // add() waits while this many pages wait to be stored.
    static constexpr size_t waitingAtMost = 96;

    explicit PulledPages(StoreBatch storeBatch) : storeBatch(std::move(storeBatch)) {}
    // Stores what still waits (unless a page failed), then stops.
    ~PulledPages();
    PulledPages(const PulledPages&) = delete;
    PulledPages& operator=(const PulledPages&) = delete;

    // Queues a page after those added before; waits while too many wait. Throws Store::StoreError when a page
    // could not be stored.
    void add(Page page);
    // Returns once every page added is stored. Throws Store::StoreError when a page could not be stored;
    // the pages after it are dropped.
    void finish();
    // Throws Store::StoreError when a page could not be stored.
    void check();
    // Runs `job` on the storing thread once every page added before it is stored, after the transaction that
    // stored the last of them, and before finish() returns; jobs run in the order given. A job that throws
    // fails as a page would. Dropped, unrun, once a page could not be stored.
    void then(std::function<void()> job);

    enum class Next { page, later, none };
    // Only from inside StoreBatch, on the storing thread: moves the next waiting page onto the end of the
    // batch (page), waiting up to `wait` for one (later: none came yet). None: no page is to come soon, as
    // finish() waits. A job added meanwhile runs once the batch is stored.
    Next more(std::vector<Page>& batch, std::chrono::milliseconds wait);

private:
    struct Job {
        size_t after; // pages added before it
        std::function<void()> run;
    };
    void work();
    bool jobReady() const;      // with the mutex held
    void fail();                // with the mutex held
    void throwIfFailed() const; // with the mutex held

    StoreBatch storeBatch;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Page> waiting;
    std::deque<Job> jobs;
    size_t added = 0;       // pages added
    size_t stored = 0;      // pages stored
    size_t taken = 0;       // pages handed to the batch being stored
    bool storing = false;   // a batch is being stored
    bool finishing = false; // finish() waits: no batch waits to fill
    bool closing = false;
    bool failed = false;
    std::thread thread; // started by the first page added
};
