#pragma once
// Network and secret waits never run on the UI thread: the work runs on a pool thread and its result is
// handed back to the thread of `context`, in that thread's event loop.
//
// The context must own the pool (as a member), so its destructor waits for the work to end while the context
// still exists; a result posted by then is dropped with the context.

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

template <typename Work, typename Apply>
void inBackground(QThreadPool& pool, QObject* context, Work work, Apply apply) {
    pool.start([context, work, apply]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            context, [apply, result]() mutable { apply(std::move(result)); }, Qt::QueuedConnection);
    });
}
