// The pull: pages of the backend's changes from the stored cursor, stored a few pages to a transaction with
// the cursor they bring; the note bodies the store lacks; and the cheap question whether anything changed at
// all.
#include "SyncEngine.h"

#include "SyncPullPages.h"

#include <QElapsedTimer>

#include <chrono>

namespace {

const QString kCursor = QStringLiteral("cursor");
const QString kChangedMark = QStringLiteral("changedMark");
// Set while a full re-pull the backend asked for is under way: what it brings is marked seen, and what it did
// not bring is sent back when it ends (a backend restored from an older copy lacks it). Kept in the store, so
// a re-pull spread over several runs still ends that way.
const QString kPullReset = QStringLiteral("pullReset");

bool isTrue(const JSONObject* object, const char* key) {
    const JSON* value = object ? object->find(QLatin1String(key)) : nullptr;
    return value && value->boolean() == true;
}

std::optional<QString> stringAt(const JSONObject* object, const char* key) {
    const JSON* value = object ? object->find(QLatin1String(key)) : nullptr;
    return value ? value->string() : std::nullopt;
}

bool isRecordType(const QString& type) {
    return Store::tableOf(type).has_value();
}

} // namespace

JSON SyncEngine::requestPage(const std::optional<QString>& cursor) {
    return backend.query(QStringLiteral("sync:pull"),
                         JSONObject{{QStringLiteral("cursor"), cursor ? JSON(*cursor) : JSON()},
                                    {QStringLiteral("limit"), pullLimit}});
}

SyncEngine::PulledPage SyncEngine::readPage(const JSON& reply) {
    const JSONObject* object = reply.objectPtr();
    PulledPage page;
    page.reset = isTrue(object, "reset");
    page.cursor = stringAt(object, "cursor");
    page.hasMore = isTrue(object, "hasMore");
    const JSON* entries = object ? object->find(QStringLiteral("entries")) : nullptr;
    if (const JSONArray* list = entries ? entries->arrayPtr() : nullptr) page.entries = *list;
    return page;
}

bool SyncEngine::applyPage(const PulledPage& page, bool tracking, SyncReport& report) {
    struct Loud {
        bool& quiet;
        ~Loud() { quiet = false; }
    } loud{quietPage_};
    return store.transaction([&] {
        // The transaction keeps local writes out until the page is in, and the page itself queues no change
        // of a record (only a body's text, sent back).
        quietPage_ = store.noLocalChanges();
        for (const JSON& entry : page.entries)
            applyEntry(entry, tracking, report);
    });
}

void SyncEngine::pull(SyncReport& report) {
    // The next page is asked for, with the cursor this one brought, while pages are stored: the requests are
    // the same as one page after the other, and a cursor is stored in the transaction of its page's rows.
    // A run the caps cut short is followed at once by the next: its bulk writing only pauses.
    struct Bulk {
        Store& store;
        bool on = false;
        bool goesOn = false;
        ~Bulk() {
            if (on && goesOn)
                store.pauseBulk();
            else if (on)
                store.writeInBulk(false);
        }
    } bulk{store};
    PulledPages* feeding = nullptr;
    const auto storeBatch = [this, &report, &feeding](std::vector<PulledPages::Page>& batch) {
        const auto keep = [&](const PulledPages::Page& page) {
            if (!applyPage(page.pulled, page.tracking, report)) return false;
            if (page.pulled.cursor) store.set(kCursor, *page.pulled.cursor);
            return true;
        };
        const qint64 received = report.received;
        const qsizetype touched = touched_.rows.size();
        // On a connection of its own, the transaction keeps no reader of the window waiting, only a write
        // of another thread (or one holding the store still), and it goes on while that waits for none and
        // pages keep coming, up to a cap in pages and time: each commit rewrites every index page its rows
        // landed on, and the ids are random, so a commit of tens of thousands of rows writes far less for
        // each row, and a crash loses only what the cap holds.
        const Store::Apart apart = store.writeApart();
        constexpr size_t apartPagesAtMost = 256;
        constexpr qint64 holdApartMs = 3000;
        constexpr auto waitForPage = std::chrono::milliseconds(5);
        // Without one, the transaction holds the store: once another thread waits for it, past a few tens of
        // milliseconds the rest waits for the next one, so that a statement of the window never waits long.
        // While none does, it goes on longer.
        constexpr qint64 holdMs = 30;
        constexpr qint64 holdAloneMs = 150;
        QElapsedTimer held;
        held.start();
        size_t stored = 0;
        const auto goOn = [&] {
            const qint64 ms = held.elapsed();
            if (apart) return stored < apartPagesAtMost && ms < holdApartMs && !store.wanted();
            return ms < holdMs || (ms < holdAloneMs && !store.wanted());
        };
        const bool ok = store.transaction([&] {
            while (stored < batch.size() || (apart && feeding)) {
                if (stored > 0 && !goOn()) return;
                if (stored == batch.size()) {
                    if (feeding->more(batch, waitForPage) == PulledPages::Next::none) return;
                    continue;
                }
                if (!keep(batch[stored++])) return;
            }
        });
        store.copyLog();
        if (!ok) {
            // Page by page again, so that the pages before the one the store refuses are kept, as each would
            // have been alone.
            report.received = received;
            if (!touched_.everything) touched_.rows.resize(touched);
            for (size_t i = 0; i < stored; ++i)
                if (!store.transaction([&] { keep(batch[i]); })) return false;
        }
        batch.erase(batch.begin(), batch.begin() + qsizetype(stored));
        return true;
    };
    PulledPages pages(storeBatch);
    feeding = &pages;
    // The bodies the store lacked before the pull are fetched between its pages, while each page is stored
    // and the next asked for; a failed fetch ends the run once the pull is done, as it would after it.
    BodyFetch early(*this, report, store.missingBodies(std::max(options.bodiesPerRun, 1)));
    std::exception_ptr earlyFailed;
    // While pages are on their way to the store, early bodies are read here and stored by the pages' thread
    // after the pages added before them, so that pages still go several to a transaction.
    const auto handEarly = [&] {
        if (earlyFailed) return;
        std::vector<BodyFetch::Arrived> arrived;
        try {
            early.take(arrived);
            early.ask();
        } catch (...) {
            earlyFailed = std::current_exception();
            early.drop();
        }
        if (!arrived.empty())
            pages.then([this, &report, arrived = std::move(arrived)] { keepBodies(arrived, report); });
    };
    handEarly();
    std::optional<QString> cursor = store[kCursor];
    bool tracking = store[kPullReset].has_value();
    JSON reply = requestPage(cursor);
    for (int page = 1;; ++page) {
        PulledPage pulled = readPage(reply);
        if (pulled.reset) {
            // The backend no longer knows the cursor: everything comes again, and what does not come is
            // missing there, not gone.
            pages.finish();
            store.set(kCursor, std::nullopt);
            store.forgetSeen();
            store.set(kPullReset, QStringLiteral("1"));
            tracking = true;
        }
        // Asking again with the same cursor would bring the same page for ever.
        const bool hasMore = pulled.hasMore;
        const bool stuck = hasMore && (!pulled.cursor || pulled.cursor == cursor);
        const bool capped = hasMore && !stuck && page >= maxPages;
        const bool ahead = hasMore && !stuck && !capped;
        const std::optional<QString> next = pulled.cursor;

        if (ahead) {
            if (!bulk.on) {
                store.writeInBulk(true);
                bulk.on = true;
            }
            pages.add({std::move(pulled), tracking});
            try {
                reply = requestPage(next);
            } catch (...) {
                // A page that could not be stored ends the pull first, as it would have before this request.
                pages.finish();
                throw;
            }
            pages.check();
            // Early bodies are stored only once the pages before them are: a body fetched after a page
            // arrived is at least as new as the page's row, and the page's storing thread owns the
            // bookkeeping.
            if (!early.idle()) handEarly();
        } else {
            pages.add({std::move(pulled), tracking});
            pages.finish();
        }

        if (!hasMore) {
            if (tracking) {
                // Nothing here changes; what was queued goes up in the next pass.
                if (store.queueUnseen() > 0) more_ = true;
                store.set(kPullReset, std::nullopt);
            }
            break;
        }
        if (stuck) throw NetError::bad(QStringLiteral("pull cursor"));
        if (capped) {
            more_ = true;
            break;
        }
        cursor = next;
    }
    if (!earlyFailed) try {
            early.store(true);
        } catch (...) {
            earlyFailed = std::current_exception();
        }
    if (earlyFailed) std::rethrow_exception(earlyFailed);
    fetchBodies(report, early.asked());
    bulk.goesOn = more_;
}

void SyncEngine::applyEntry(const JSON& entry, bool tracking, SyncReport& report) {
    const JSONObject* object = entry.objectPtr();
    const std::optional<QString> type = stringAt(object, "type");
    if (!type) return;

    if (const std::optional<Store::RowTable> table = Store::tableOf(*type)) {
        const JSON* row = object->find(QStringLiteral("row"));
        const std::optional<QString> id = row ? stringAt(row->objectPtr(), "id") : std::nullopt;
        if (!id) return;
        if (tracking) store.markSeen(*type, *id);
        // A local change of the record wins; it is pushed later.
        if (!quietPage_ && store.hasLocalChange(*type, *id)) return;
        const std::optional<QString> owner = stringAt(object, "owner");
        const std::optional<qint64> contentVersion =
            syncVersion(object->find(QStringLiteral("contentVersion")));
        if (store.adopt(*table, *row, owner, contentVersion)) touched_.add(*type, *id);
        ++report.received;
        // A note's versions only grow: an older one means the backend lost text it had taken from here
        // (restored from an older copy, or purged and made again by a change of the row alone). The stored
        // text goes up again on the backend's version rather than give way to the older one.
        if (*table == Store::RowTable::notes && contentVersion) {
            const std::optional<Store::StoredBody> body = store.body(*id);
            if (body && *contentVersion < body->version && !store.textChangedSince(*id, 0) &&
                store.resendBody(*id, *contentVersion))
                more_ = true;
        }
        return;
    }
    if (*type == u"purged") {
        const std::optional<QString> kind = stringAt(object, "kind");
        const std::optional<QString> id = stringAt(object, "id");
        if (!kind || !id) return;
        store.drop(*kind, *id);
        if (isRecordType(*kind)) touched_.add(*kind, *id);
        ++report.received;
        return;
    }
    if (*type == u"unshared") {
        const std::optional<QString> kind = stringAt(object, "rootKind");
        const std::optional<QString> id = stringAt(object, "rootId");
        if (!kind || !id) return;
        store.unshare(*kind, *id, [this](const QString& kind, const QString& id) { touched_.add(kind, id); });
        ++report.received;
    }
}

QString SyncEngine::changeMark() {
    return backend.query(QStringLiteral("sync:changed"), JSONObject()).text();
}

bool SyncEngine::isNewMark(const QString& mark) const {
    return store[kChangedMark] != mark;
}

void SyncEngine::keepMark(const QString& mark) {
    store.set(kChangedMark, mark);
}
