// The push: the outbox read oldest first, collapsed to the newest change of each record, cut into batches,
// sent to "sync:push", and each answer settled into the local tables.
#include "SyncEngine.h"

#include "Ids.h"
#include "Rank.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString kFolder = QStringLiteral("folder");
const QString kNote = QStringLiteral("note");
const QString kContent = QStringLiteral("content");

bool isRecordKind(const QString& kind) {
    static const QSet<QString> kinds = {kFolder, kNote, QStringLiteral("deck"), QStringLiteral("card"),
                                        QStringLiteral("review")};
    return kinds.contains(kind);
}

bool isPurgeKind(const QString& kind) {
    static const QSet<QString> kinds = {QStringLiteral("purgeNote"), QStringLiteral("purgeFolder"),
                                        QStringLiteral("purgeDeck"), QStringLiteral("purgeReview")};
    return kinds.contains(kind);
}

QString keyOf(const Store::OutboxEntry& entry) {
    return entry.kind + u':' + entry.id;
}

std::optional<QString> stringAt(const JSONObject& object, const QString& key) {
    const JSON* value = object.find(key);
    return value ? value->string() : std::nullopt;
}

double roundedNow() {
    return std::round(nowMs());
}

} // namespace

std::optional<qint64> syncVersion(const JSON* value) {
    const std::optional<double> number = value ? value->number() : std::nullopt;
    // 2^63 itself does not fit.
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(std::trunc(*number));
}

void SyncTouched::add(const QString& kind, const QString& id) {
    if (everything) return;
    if (rows.size() >= cap) {
        addEverything();
        return;
    }
    rows.append({kind, id});
}

void SyncTouched::addEverything() {
    everything = true;
    rows = {};
}

SyncEngine::SyncEngine(Store& store, Backend& backend) : SyncEngine(store, backend, Options()) {}

SyncEngine::SyncEngine(Store& store, Backend& backend, Options options)
    : store(store), backend(backend), options(std::move(options)) {}

void SyncEngine::run(SyncReport& report) {
    more_ = false;
    push(report);
    pull(report);
}

SyncReport SyncEngine::run() {
    SyncReport report;
    run(report);
    return report;
}

std::optional<JSON> SyncEngine::item(const Store::OutboxEntry& entry, const QString& op) const {
    if (isRecordKind(entry.kind)) {
        const std::optional<JSON> row = store.row(entry.kind, entry.id);
        if (!row) return std::nullopt;
        return JSON(JSONObject{
            {QStringLiteral("op"), op}, {QStringLiteral("kind"), entry.kind}, {QStringLiteral("row"), *row}});
    }
    if (entry.kind == kContent) {
        const std::optional<Store::StoredBody> body = store.body(entry.id);
        if (!body) return std::nullopt;
        return JSON(JSONObject{{QStringLiteral("op"), op},
                               {QStringLiteral("kind"), kContent},
                               {QStringLiteral("noteId"), entry.id},
                               {QStringLiteral("json"), body->json},
                               {QStringLiteral("baseVersion"), body->version},
                               {QStringLiteral("updatedAt"), body->updatedAt}});
    }
    if (isPurgeKind(entry.kind))
        return JSON(JSONObject{{QStringLiteral("op"), op},
                               {QStringLiteral("kind"), entry.kind},
                               {QStringLiteral("id"), entry.id},
                               {QStringLiteral("at"), roundedNow()}});
    return std::nullopt;
}

void SyncEngine::push(SyncReport& report) {
    const QString device = store.deviceId();
    for (int pass = 1; pass <= maxPasses; ++pass) {
        const QList<Store::OutboxEntry> entries = store.outbox(outboxPage);
        if (entries.isEmpty()) return;

        // Only the newest change of each record is sent; the older ones leave with it.
        QHash<QString, qint64> newest;
        for (const Store::OutboxEntry& entry : entries) {
            qint64& seq = newest[keyOf(entry)];
            seq = std::max(seq, entry.seq);
        }

        JSONArray items;
        QHash<QString, Store::OutboxEntry> batch; // by operation id
        QHash<QString, bool> alive;               // by key: the entry has an item
        qsizetype size = 0;
        bool full = false;
        for (const Store::OutboxEntry& entry : entries) {
            if (newest.value(keyOf(entry)) != entry.seq) continue;
            const QString op = device + u':' + QString::number(entry.seq);
            const std::optional<JSON> built = item(entry, op);
            alive.insert(keyOf(entry), built.has_value());
            if (!built || full) continue;
            const qsizetype chars = built->text().size();
            if (!items.isEmpty() && size + chars > batchChars) {
                full = true; // the rest waits for a later pass; their deadness is still worked out
                continue;
            }
            items.append(*built);
            size += chars;
            batch.insert(op, entry);
        }

        QList<qint64> removal;
        for (const Store::OutboxEntry& entry : entries)
            if (!alive.value(keyOf(entry))) removal.append(entry.seq);
        if (items.isEmpty()) {
            store.sent(removal);
            continue;
        }

        const JSON reply =
            backend.mutation(QStringLiteral("sync:push"), JSONObject{{QStringLiteral("deviceId"), device},
                                                                     {QStringLiteral("items"), items}});

        JSONArray answers;
        if (const JSONObject* object = reply.objectPtr())
            if (const JSON* outcomes = object->find(QStringLiteral("outcomes")))
                if (const JSONArray* list = outcomes->arrayPtr()) answers = *list;

        QSet<QString> settled;
        QList<std::pair<qint64, QString>> holding; // refused entries with their codes
        for (const JSON& answer : answers) {
            const JSONObject* object = answer.objectPtr();
            const std::optional<QString> op = object ? stringAt(*object, QStringLiteral("op")) : std::nullopt;
            if (!op || !batch.contains(*op)) continue;
            const Store::OutboxEntry entry = batch.value(*op);
            QString code;
            const Settled outcome = settle(answer, entry, report, &code);
            // A second answer to the same item is settled too, but the first decides where the entry goes.
            if (settled.contains(*op)) continue;
            settled.insert(*op);
            for (const Store::OutboxEntry& other : entries)
                if (other.kind == entry.kind && other.id == entry.id && other.seq <= entry.seq) {
                    if (outcome == Settled::refused)
                        holding.append({other.seq, code});
                    else
                        removal.append(other.seq);
                }
        }
        store.sent(removal);
        // Held in outbox order, so the first held change is the oldest.
        std::sort(holding.begin(), holding.end());
        for (const auto& [seq, code] : holding)
            store.hold({seq}, code);
        if (settled.isEmpty()) throw NetError::server(200, QStringLiteral("push unanswered"));
        report.sent += items.size();
    }
    if (!store.outbox(1).isEmpty()) more_ = true;
}

SyncEngine::Settled SyncEngine::settle(const JSON& answer, const Store::OutboxEntry& entry,
                                       SyncReport& report, QString* code) {
    const JSONObject object = answer.objectPtr() ? *answer.objectPtr() : JSONObject();
    const std::optional<QString> status = stringAt(object, QStringLiteral("status"));
    const JSON* row = object.find(QStringLiteral("row"));
    const bool newer = store.hasPending(entry.kind, entry.id, entry.seq);
    // The backend's row replaces the local one unless a newer local change waits.
    const auto adoptRow = [&] {
        if (!row || newer || !isRecordKind(entry.kind)) return;
        // The row names the record it writes.
        const JSONObject* fields = row->objectPtr();
        const std::optional<QString> id = fields ? stringAt(*fields, QStringLiteral("id")) : std::nullopt;
        if (id && store.adopt(entry.kind, *row, std::nullopt, std::nullopt)) touched_.add(entry.kind, *id);
    };

    if (status == u"applied") {
        const std::optional<qint64> version = syncVersion(object.find(QStringLiteral("version")));
        if (entry.kind == kContent && version) {
            const JSON* merged = object.find(QStringLiteral("merged"));
            if (merged && merged->boolean() == true) {
                // The backend's text holds more than the local one; a newer local edit keeps the old version,
                // so that it is merged again instead of replacing what the backend added.
                if (newer) return Settled::applied;
                const std::optional<Store::StoredBody> seen = store.body(entry.id);
                if (const std::optional<Content> body = content(entry.id)) {
                    if (store.adoptBody(entry.id, body->json, body->version, seen, entry.seq)) {
                        ++report.bodies;
                        touched_.add(kContent, entry.id);
                    }
                    return Settled::applied;
                }
            }
            store.setBodyVersion(entry.id, *version);
            return Settled::applied;
        }
        adoptRow();
        return Settled::applied;
    }
    if (status == u"stale") {
        if (entry.kind == kContent) {
            if (!newer) keepConflict(entry, report);
        } else {
            adoptRow();
        }
        return Settled::stale;
    }
    // Refused: the local change is kept (held), so the backend's row does not replace it.
    const QString refusal = stringAt(object, QStringLiteral("code")).value_or(QStringLiteral("REJECTED"));
    report.refused.append(refusal);
    if (code) *code = refusal;
    return Settled::refused;
}

void SyncEngine::keepConflict(const Store::OutboxEntry& entry, SyncReport& report) {
    const std::optional<Store::StoredBody> local = store.body(entry.id);
    const std::optional<Content> remote = content(entry.id);
    if (!local || !remote) return;
    if (local->json == remote->json) {
        store.setBodyVersion(entry.id, remote->version);
        return;
    }
    bool adopted = false;
    std::optional<QString> copyId;
    const bool ok = store.transaction([&] {
        // Only while the text is still the one that was turned down.
        if (store.textChangedSince(entry.id, entry.seq) || store.body(entry.id) != local) return;
        const std::optional<Note> original = store.note(entry.id);
        if (original) {
            const double now = roundedNow();
            Note copy = *original;
            copy.id = newId();
            copy.title = options.conflictTitle(original->title);
            copy.rank = Rank::between(original->rank, std::nullopt);
            copy.pinned = false;
            copy.createdAt = now;
            copy.updatedAt = now;
            if (store.edit(copy, local->json)) copyId = copy.id;
        }
        adopted = store.adopt(entry.id, remote->json, remote->version);
    });
    if (!ok) return;
    if (copyId) touched_.add(kNote, *copyId);
    if (adopted) {
        ++report.bodies;
        touched_.add(kContent, entry.id);
    }
}

std::optional<SyncEngine::Content> SyncEngine::content(const QString& noteId) {
    const JSON reply =
        backend.query(QStringLiteral("sync:getContent"), JSONObject{{QStringLiteral("noteId"), noteId}});
    const JSONObject* object = reply.objectPtr();
    if (!object) return std::nullopt;
    const std::optional<QString> json = stringAt(*object, QStringLiteral("json"));
    const std::optional<qint64> version = syncVersion(object->find(QStringLiteral("version")));
    if (!json || !version) return std::nullopt;
    return Content{*json, *version};
}
