// The thread that stores pulled pages, and the hand-over to it.
#include "SyncPullPages.h"

#ifdef __linux__
#include <pthread.h>
#endif

// Hands pages from the asking thread to one storing thread, with a single mutex and condition
// variable guarding all they share. Pages pass from `waiting` into a batch for `storeBatch`, and
// jobs run between batches once the pages before them are stored. A failure on the storing thread
// only sets `failed`; the asking thread meets it as a StoreError at its next add(), then(),
// check() or finish().
PulledPages::~PulledPages() {
    {
        std::lock_guard guard(mutex);
        closing = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
}

void PulledPages::add(Page page) {
    std::unique_lock guard(mutex);
    // `failed` ends the wait too: the storing thread has stopped by then and would make no more
    // room.
    changed.wait(guard, [this] { return failed || waiting.size() < waitingAtMost; });
    throwIfFailed();
    waiting.push_back(std::move(page));
    ++added;
    if (!thread.joinable()) thread = std::thread([this] { work(); });
    guard.unlock();
    changed.notify_all();
}

void PulledPages::finish() {
    std::unique_lock guard(mutex);
    finishing = true;
    changed.notify_all();
    // `storing` counts because a batch leaves `waiting` before its pages are committed.
    changed.wait(guard, [this] { return failed || (waiting.empty() && jobs.empty() && !storing); });
    finishing = false;
    throwIfFailed();
}

void PulledPages::check() {
    std::lock_guard guard(mutex);
    throwIfFailed();
}

void PulledPages::then(std::function<void()> job) {
    std::unique_lock guard(mutex);
    throwIfFailed();
    jobs.push_back({added, std::move(job)});
    if (!thread.joinable()) thread = std::thread([this] { work(); });
    guard.unlock();
    changed.notify_all();
}

PulledPages::Next PulledPages::more(std::vector<Page>& batch, std::chrono::milliseconds wait) {
    std::unique_lock guard(mutex);
    const auto next = [this] {
        // A job waiting for pages of the batch runs once the batch is in, however long it grows.
        if (failed) return Next::none;
        // Looked at before `finishing`, so that pages still waiting join the open batch even while
        // finish() waits.
        if (!waiting.empty()) return Next::page;
        return finishing || closing ? Next::none : Next::later;
    };
    Next found = next();
    if (found == Next::later) {
        changed.wait_for(guard, wait, [&] { return next() != Next::later; });
        found = next();
    }
    if (found != Next::page) return found;
    batch.push_back(std::move(waiting.front()));
    waiting.pop_front();
    ++taken;
    guard.unlock();
    changed.notify_all(); // add() may go on
    return found;
}

bool PulledPages::jobReady() const {
    // A job added after 10 pages has `after` 10: if the batch holding the tenth grows to 12, it
    // runs when `stored` goes to 12.
    return !jobs.empty() && jobs.front().after <= stored;
}

void PulledPages::throwIfFailed() const {
    if (failed) throw Store::StoreError::unwritable(QStringLiteral("a pulled page was not stored"));
}

void PulledPages::work() {
#ifdef __linux__
    // Named, so that a profile or the process's task list tells its processor time from the sync thread's.
    pthread_setname_np(pthread_self(), "pulled pages");
#endif
    std::unique_lock guard(mutex);
    for (;;) {
        changed.wait(guard, [this] {
            return failed || jobReady() || waiting.size() >= fewest ||
                   ((finishing || closing) && !waiting.empty()) || (closing && waiting.empty());
        });
        if (failed) return;
        if (jobReady()) {
            Job job = std::move(jobs.front());
            jobs.pop_front();
            storing = true;
            guard.unlock();
            bool ok = false;
            try {
                job.run();
                ok = true;
            } catch (...) {
            }
            guard.lock();
            storing = false;
            if (!ok) fail();
            changed.notify_all();
            continue;
        }
        // Only closing leads here with nothing waiting; jobs whose pages are stored have run by
        // now.
        if (waiting.empty()) return;
        std::vector<Page> batch;
        while (!waiting.empty() && batch.size() < most) {
            batch.push_back(std::move(waiting.front()));
            waiting.pop_front();
        }
        storing = true;
        taken = batch.size();
        guard.unlock();
        changed.notify_all(); // add() may go on
        bool ok = false;
        try {
            ok = storeBatch(batch);
        } catch (...) {
            // A store that throws has failed as one that says so.
        }
        guard.lock();
        storing = false;
        if (ok) {
            // more() raises `taken` as the batch grows: 8 pages, 4 more brought in and 2 left over
            // make 10 stored.
            stored += taken - batch.size();
            taken = 0;
            // Last one first, so that the leftovers keep their order ahead of pages added
            // meanwhile.
            for (auto left = batch.rbegin(); left != batch.rend(); ++left)
                waiting.push_front(std::move(*left));
        } else {
            fail();
        }
        changed.notify_all();
    }
}

void PulledPages::fail() {
    // Never reset: storing a later page would leave a gap behind its cursor.
    failed = true;
    waiting.clear();
    jobs.clear();
}
