// The thread that stores pulled pages, and the hand-over to it.
#include "SyncPullPages.h"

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
    changed.wait(guard, [this] { return failed || waiting.size() < waitingAtMost; });
    throwIfFailed();
    waiting.push_back(std::move(page));
    if (!thread.joinable()) thread = std::thread([this] { work(); });
    guard.unlock();
    changed.notify_all();
}

void PulledPages::finish() {
    std::unique_lock guard(mutex);
    finishing = true;
    changed.notify_all();
    changed.wait(guard, [this] { return failed || (waiting.empty() && !storing); });
    finishing = false;
    throwIfFailed();
}

void PulledPages::check() {
    std::lock_guard guard(mutex);
    throwIfFailed();
}

void PulledPages::throwIfFailed() const {
    if (failed) throw Store::StoreError::unwritable(QStringLiteral("a pulled page was not stored"));
}

void PulledPages::work() {
    std::unique_lock guard(mutex);
    for (;;) {
        changed.wait(guard, [this] {
            return failed || waiting.size() >= fewest || ((finishing || closing) && !waiting.empty()) ||
                   (closing && waiting.empty());
        });
        if (failed || waiting.empty()) return;
        std::vector<Page> batch;
        while (!waiting.empty() && batch.size() < most) {
            batch.push_back(std::move(waiting.front()));
            waiting.pop_front();
        }
        storing = true;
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
        if (!ok) {
            failed = true;
            waiting.clear();
        } else {
            for (auto left = batch.rbegin(); left != batch.rend(); ++left)
                waiting.push_front(std::move(*left));
        }
        changed.notify_all();
    }
}
