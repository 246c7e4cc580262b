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
// The kv key of the batch that was sent and not answered yet.
const QString kUnanswered = QStringLiteral("pushUnanswered");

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
        // A batch that went out and got no answer goes again first, exactly as it was: the backend may have
        // applied it, and only its answer moves the stored versions on that newer changes build on.
        std::optional<SentBatch> batch = unanswered();
        const QList<Store::OutboxEntry> entries = store.outbox(outboxPage);
        QList<qint64> removal;
        if (!batch) {
            if (entries.isEmpty()) return;
            batch = nextBatch(device, entries, removal);
            if (!batch) {
                store.sent(removal);
                continue;
            }
            // Remembered before it goes: a reply lost, or a process killed before settling, leaves it to be
            // sent again.
            if (!store.set(kUnanswered, batch->text()))
                throw Store::StoreError::unwritable(QStringLiteral("a push was not remembered"));
        }

        const JSON reply = backend.mutation(QStringLiteral("sync:push"), batch->request);

        JSONArray answers;
        if (const JSONObject* object = reply.objectPtr())
            if (const JSON* outcomes = object->find(QStringLiteral("outcomes")))
                if (const JSONArray* list = outcomes->arrayPtr()) answers = *list;

        QHash<QString, Settled> settled;           // by op, how its first answer settled
        QList<std::pair<qint64, QString>> holding; // refused entries with their codes
        for (const JSON& answer : answers) {
            const JSONObject* object = answer.objectPtr();
            const std::optional<QString> op = object ? stringAt(*object, QStringLiteral("op")) : std::nullopt;
            if (!op || !batch->entries.contains(*op)) continue;
            // A refused change is held as it is: a later answer to it writes nothing over it.
            if (settled.value(*op, Settled::applied) == Settled::refused) continue;
            const Store::OutboxEntry entry = batch->entries.value(*op);
            QString code;
            const Settled outcome = settle(answer, entry, report, &code);
            // A second answer to the same item is settled too, but the first decides where the entry goes.
            if (settled.contains(*op)) continue;
            settled.insert(*op, outcome);
            for (const Store::OutboxEntry& other : entries)
                if (other.kind == entry.kind && other.id == entry.id && other.seq <= entry.seq) {
                    if (outcome == Settled::refused)
                        holding.append({other.seq, code});
                    else
                        removal.append(other.seq);
                }
        }
        // Held in outbox order, so the first held change is the oldest.
        std::sort(holding.begin(), holding.end());
        store.transaction([&] {
            store.sent(removal);
            for (const auto& [seq, code] : holding)
                store.hold({seq}, code);
            // An answer came: the batch is settled, and whatever it left unanswered goes with later ones.
            if (!settled.isEmpty()) store.set(kUnanswered, std::nullopt);
        });
        if (settled.isEmpty()) throw NetError::server(200, QStringLiteral("push unanswered"));
        report.sent += batch->entries.size();
    }
    if (!store.outbox(1).isEmpty()) more_ = true;
}

std::optional<SyncEngine::SentBatch> SyncEngine::nextBatch(const QString& device,
                                                           const QList<Store::OutboxEntry>& entries,
                                                           QList<qint64>& dead) const {
    // Only the newest change of each record is sent; the older ones leave with it.
    QHash<QString, qint64> newest;
    for (const Store::OutboxEntry& entry : entries) {
        qint64& seq = newest[keyOf(entry)];
        seq = std::max(seq, entry.seq);
    }

    JSONArray items;
    SentBatch batch;
    QHash<QString, bool> alive; // by key: the entry has an item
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
        batch.entries.insert(op, entry);
    }
    for (const Store::OutboxEntry& entry : entries)
        if (!alive.value(keyOf(entry))) dead.append(entry.seq);
    if (items.isEmpty()) return std::nullopt;
    batch.request = JSONObject{{QStringLiteral("deviceId"), device}, {QStringLiteral("items"), items}};
    return batch;
}

std::optional<SyncEngine::SentBatch> SyncEngine::unanswered() const {
    const std::optional<QString> text = store[kUnanswered];
    const std::optional<JSON> parsed = text ? JSON::parse(*text) : std::nullopt;
    const JSONObject* object = parsed ? parsed->objectPtr() : nullptr;
    const JSON* request = object ? object->find(QStringLiteral("request")) : nullptr;
    const JSON* entries = object ? object->find(QStringLiteral("entries")) : nullptr;
    if (!request || !request->objectPtr() || !entries || !entries->arrayPtr()) return std::nullopt;
    SentBatch batch;
    batch.request = *request->objectPtr();
    for (const JSON& each : *entries->arrayPtr()) {
        const JSONObject* entry = each.objectPtr();
        if (!entry) continue;
        const std::optional<QString> op = stringAt(*entry, QStringLiteral("op"));
        const std::optional<qint64> seq = syncVersion(entry->find(QStringLiteral("seq")));
        const std::optional<QString> kind = stringAt(*entry, QStringLiteral("kind"));
        const std::optional<QString> id = stringAt(*entry, QStringLiteral("id"));
        if (op && seq && kind && id) batch.entries.insert(*op, Store::OutboxEntry{*seq, *kind, *id});
    }
    return batch;
}

QString SyncEngine::SentBatch::text() const {
    JSONArray list;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        list.append(JSONObject{{QStringLiteral("op"), it.key()},
                               {QStringLiteral("seq"), it->seq},
                               {QStringLiteral("kind"), it->kind},
                               {QStringLiteral("id"), it->id}});
    return JSON(JSONObject{{QStringLiteral("request"), request}, {QStringLiteral("entries"), list}}).text();
}

SyncEngine::Settled SyncEngine::settle(const JSON& answer, const Store::OutboxEntry& entry,
                                       SyncReport& report, QString* code) {
    const JSONObject object = answer.objectPtr() ? *answer.objectPtr() : JSONObject();
    const std::optional<QString> status = stringAt(object, QStringLiteral("status"));
    const JSON* row = object.find(QStringLiteral("row"));
    const bool newer = store.hasPending(entry.kind, entry.id, entry.seq);
    // The backend's row replaces the local one while the change it answers is still the newest one queued.
    const auto adoptRow = [&] {
        if (!row || !isRecordKind(entry.kind)) return;
        // The row names the record it writes, which must be the one answered: another may have a change
        // queued.
        const JSONObject* fields = row->objectPtr();
        const std::optional<QString> id = fields ? stringAt(*fields, QStringLiteral("id")) : std::nullopt;
        if (id != entry.id) return;
        bool adopted = false;
        // Asked and written under one lock: a local change queued in between would be written over.
        store.transaction([&] {
            if (!store.isQueued(entry.seq) || store.hasPending(entry.kind, entry.id, entry.seq)) return;
            adopted = store.adopt(entry.kind, *row, std::nullopt, std::nullopt);
        });
        if (adopted) touched_.add(entry.kind, *id);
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
            if (!newer) keepConflict(entry, syncVersion(object.find(QStringLiteral("version"))), report);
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

void SyncEngine::keepConflict(const Store::OutboxEntry& entry, std::optional<qint64> version,
                              SyncReport& report) {
    const std::optional<Store::StoredBody> local = store.body(entry.id);
    if (!local) return;
    const std::optional<Content> remote = content(entry.id);
    if (!remote) {
        // The backend has no text of the note (purged there, and made again by a change from here): the local
        // text goes up again, on the version the backend named.
        store.transaction([&] {
            if (store.isQueued(entry.seq) && !store.textChangedSince(entry.id, entry.seq) &&
                store.body(entry.id) == local && store.note(entry.id))
                store.resendBody(entry.id, version.value_or(0));
        });
        return;
    }
    if (local->json == remote->json) {
        store.setBodyVersion(entry.id, remote->version);
        return;
    }
    bool adopted = false;
    std::optional<QString> copyId;
    const bool ok = store.transaction([&] {
        // Only while the text is still the one that was turned down, and its note still here.
        if (!store.isQueued(entry.seq) || store.textChangedSince(entry.id, entry.seq) ||
            store.body(entry.id) != local)
            return;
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
    Backend::Sent sent = askContent(noteId);
    return readContent(backend.take(sent));
}

Backend::Sent SyncEngine::askContent(const QString& noteId) {
    return backend.send(QStringLiteral("query"), QStringLiteral("sync:getContent"),
                        JSONObject{{QStringLiteral("noteId"), noteId}});
}

std::optional<SyncEngine::Content> SyncEngine::readContent(const JSON& reply) {
    const JSONObject* object = reply.objectPtr();
    if (!object) return std::nullopt;
    const std::optional<QString> json = stringAt(*object, QStringLiteral("json"));
    const std::optional<qint64> version = syncVersion(object->find(QStringLiteral("version")));
    if (!json || !version) return std::nullopt;
    return Content{*json, *version};
}
