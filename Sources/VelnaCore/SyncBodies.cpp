// The note bodies of the pull: a few fetches out at once, so that the backend works on the next while this
// thread stores the last; stored in the order asked, as one after the other would be.
#include "SyncEngine.h"

struct SyncEngine::BodyFetch::Out {
    QString id;
    std::optional<Store::StoredBody> seen; // the body the fetch is based on
    Backend::Sent sent;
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
        std::vector<Arrived> batch;
        std::exception_ptr failed;
        do {
            Out fetch = std::move(out.front());
            out.pop_front();
            try {
                batch.push_back(
                    Arrived{fetch.id, std::move(fetch.seen), readContent(engine.backend.take(fetch.sent))});
            } catch (...) {
                failed = std::current_exception();
            }
        } while (!failed && !out.empty() && out.front().sent.isFinished());
        if (wait && !failed) ask();
        engine.keepBodies(batch, report);
        if (failed) std::rethrow_exception(failed);
    }
    if (out.empty() && unsent) std::rethrow_exception(std::exchange(unsent, nullptr));
}

void SyncEngine::BodyFetch::take(std::vector<Arrived>& arrived) {
    while (!out.empty() && out.front().sent.isFinished()) {
        Out fetch = std::move(out.front());
        out.pop_front();
        std::optional<Content> body = readContent(engine.backend.take(fetch.sent));
        arrived.push_back(Arrived{fetch.id, std::move(fetch.seen), std::move(body)});
    }
    if (out.empty() && unsent) std::rethrow_exception(std::exchange(unsent, nullptr));
}

void SyncEngine::keepBodies(const std::vector<BodyFetch::Arrived>& arrived, SyncReport& report) {
    const auto adopt = [this](const BodyFetch::Arrived& each) {
        return each.body && store.adoptBody(each.id, each.body->json, each.body->version, each.seen);
    };
    std::vector<char> adopted(arrived.size(), 0);
    const bool together = arrived.size() > 1 && store.transaction([&] {
        for (size_t i = 0; i < arrived.size(); ++i)
            adopted[i] = adopt(arrived[i]);
    });
    // Refused together, each alone, as one after the other would have been: those before the one the store
    // refuses are kept.
    if (!together)
        for (size_t i = 0; i < arrived.size(); ++i)
            adopted[i] = adopt(arrived[i]);
    for (size_t i = 0; i < arrived.size(); ++i)
        if (adopted[i]) {
            ++report.bodies;
            touched_.add(QStringLiteral("content"), arrived[i].id);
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
    // With no room left and another run asked for already, what the scan finds changes nothing; and it
    // walks every note that has its body before it finds one that lacks it.
    if (left == 0 && more_) return;
    QStringList missing = store.missingBodies(left + 1);
    if (missing.size() > left) more_ = true;
    missing.resize(std::min(missing.size(), left));
    BodyFetch fetch(*this, report, std::move(missing));
    fetch.ask();
    fetch.store(true);
}
