#pragma once
// Work handed to the global thread pool. The pool's own locks order the hand-over, but they sit in Qt, which
// a race detector cannot see into; the task travels behind a plain pointer with a release and acquire of its
// own, so that the order is visible there too (scripts/tsan).

#include <QThreadPool>

#include <atomic>
#include <type_traits>
#include <utility>

template <typename Task> void startOnPool(Task&& task) {
    struct HandOver {
        explicit HandOver(Task&& task) : task(std::forward<Task>(task)) {}
        std::atomic<bool> ready{false};
        std::decay_t<Task> task;
    };
    auto* handOver = new HandOver(std::forward<Task>(task));
    handOver->ready.store(true, std::memory_order_release);
    QThreadPool::globalInstance()->start([handOver] {
        handOver->ready.load(std::memory_order_acquire); // pairs with the store above
        handOver->task();
        delete handOver;
    });
}
