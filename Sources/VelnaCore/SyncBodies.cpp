// The note bodies of the pull: a few fetches out at once, so that the backend works on the next while this
// thread stores the last; stored in the order asked, as one after the other would be.
#include "SyncEngine.h"

struct SyncEngine::BodyFetch::Out {
    QString id;
    std::optional<Store::StoredBody> seen; // the body the fetch is based on
    Backend::Sent sent;
};

struct SyncEngine::BodyFetch::Taken {
    QString id;
    std::optional<Store::StoredBody> seen;
    std::optional<Content> body; // nothing when the reply had no body of the expected shape
};

SyncEngine::BodyFetch::BodyFetch(SyncEngine& engine, SyncReport& report, QStringList ids)
    : engine(engine), report(report), ids(std::move(ids)) {}

SyncEngine::BodyFetch::~BodyFetch() = default;

void SyncEngine::BodyFetch::ask() {
    try {
        while (!unsent && out.size() < size_t(bodiesInFlight) && next < ids.size()) {
            const QString& id = ids[next++];
            if (engine.store.textChangedSince(id, 0)) continue;
            std::optional<Store::StoredBody> seen = engine.store.body(id);
            out.push_back(Out{id, std::move(seen), engine.askContent(id)});
        }
    } catch (...) {
        // Those asked before it are still stored.
        unsent = std::current_exception();
    }
}

void SyncEngine::BodyFetch::store(bool wait) {
    while (!out.empty() && (wait || out.front().sent.isFinished())) {
        // The first reply (waited for when `wait`) and those in behind it, stored together: one commit
        // rather than one a body. A failure lets go of the fetches after it: the store still lacks them, and
        // a later run asks again.
        std::vector<Taken> batch;
        std::exception_ptr failed;
        do {
            Out fetch = std::move(out.front());
            out.pop_front();
            try {
                batch.push_back(
                    Taken{fetch.id, std::move(fetch.seen), readContent(engine.backend.take(fetch.sent))});
            } catch (...) {
                failed = std::current_exception();
            }
        } while (!failed && !out.empty() && out.front().sent.isFinished());
        if (wait && !failed) ask();
        keep(batch);
        if (failed) std::rethrow_exception(failed);
    }
    if (out.empty() && unsent) std::rethrow_exception(std::exchange(unsent, nullptr));
}

void SyncEngine::BodyFetch::keep(const std::vector<Taken>& batch) {
    const auto adopt = [this](const Taken& taken) {
        return taken.body &&
               engine.store.adoptBody(taken.id, taken.body->json, taken.body->version, taken.seen);
    };
    std::vector<char> adopted(batch.size(), 0);
    const bool together = batch.size() > 1 && engine.store.transaction([&] {
        for (size_t i = 0; i < batch.size(); ++i)
            adopted[i] = adopt(batch[i]);
    });
    // Refused together, each alone, as one after the other would have been: those before the one the store
    // refuses are kept.
    if (!together)
        for (size_t i = 0; i < batch.size(); ++i)
            adopted[i] = adopt(batch[i]);
    for (size_t i = 0; i < batch.size(); ++i)
        if (adopted[i]) {
            ++report.bodies;
            engine.touched_.add(QStringLiteral("content"), batch[i].id);
        }
}

void SyncEngine::BodyFetch::drop() {
    out.clear();
    next = ids.size();
    unsent = nullptr;
}

void SyncEngine::fetchBodies(SyncReport& report, qsizetype fetched) {
    // Worked out from the store, so bodies a failed run left behind are fetched by the next one.
    const qsizetype left = std::max<qsizetype>(std::max(options.bodiesPerRun, 1) - fetched, 0);
    QStringList missing = store.missingBodies(left + 1);
    if (missing.size() > left) more_ = true;
    missing.resize(std::min(missing.size(), left));
    BodyFetch fetch(*this, report, std::move(missing));
    fetch.ask();
    fetch.store(true);
}
