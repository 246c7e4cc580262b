/*
 * Keeps one ordered change log per user in which a record has at most one line, so a device
 * reading on from its cursor gets current state and not a history. Row writes, pushed or made
 * directly through put(), purge() and the like, go through store() or remove() to logChange(),
 * which gives the change the next number and marks the server dirty. Bodies are held apart from
 * rows and become visible to pull() when their note is logged again. The lookup methods use
 * find(), so asking about an unknown user creates nothing. load() rebuilds each log by storing the
 * saved records again in their old order.
 */
#include "ServerSync.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace LocalServer {

namespace {

// Cursors handed out before forgetCursors() are told apart from later ones by this step.
constexpr qint64 cursorEpoch = 1'000'000'000'000;

// Text that is not a JSON object gives an empty object, so callers read missing fields as defaults
// and need no error branch.
QJsonObject parse(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A refusal is the outcome of one pushed item; the call around it still succeeds and the items
// after it are still handled.
QJsonObject refusal(const QString& code) {
    return {{"status", "refused"}, {"code", code}};
}

// Ids are looked up per kind, so the kind is part of the key: a note and a deck with the same id
// keep separate tombstones.
QString tombstoneKey(const QString& kind, const QString& id) {
    return kind + u':' + id;
}

// Both texts, the stored one first: a merge that keeps everything.
QString mergeDocs(const QString& stored, const QString& pushed) {
    const QJsonObject a = QJsonDocument::fromJson(stored.toUtf8()).object();
    const QJsonObject b = QJsonDocument::fromJson(pushed.toUtf8()).object();
    // Joining needs a content array on both sides. Otherwise, as with a body that was just created
    // and is still empty, the pushed text is taken as it is.
    if (!a.value("content").isArray() || !b.value("content").isArray()) return pushed;
    QJsonArray content = a.value("content").toArray();
    for (const QJsonValue& block : b.value("content").toArray())
        content.append(block);
    // Fields other than content come from the pushed document. Stored blocks [A, B] and pushed
    // blocks [A, C] give [A, B, A, C]: equal blocks are not folded together.
    QJsonObject merged = b;
    merged.insert("content", content);
    return QString::fromUtf8(compact(merged));
}

} // namespace

std::optional<SyncModule::Kind> SyncModule::kindOf(const QString& kind) {
    static const QHash<QString, Kind> kinds = {
        {"folder", folder}, {"note", note}, {"deck", deck}, {"card", card}, {"review", review}};
    const auto found = kinds.constFind(kind);
    if (found == kinds.cend()) return std::nullopt;
    return *found;
}

// The array is indexed by the enum value, so its order must follow Kind, and its words must match
// those in kindOf(). kindCount is not a valid argument.
QString SyncModule::kindName(Kind kind) {
    static const char* names[] = {"folder", "note", "deck", "card", "review"};
    return QString::fromLatin1(names[kind]);
}

// Creates the body when there is none, so call it only once the write is certain. The caller
// raises the version afterwards: a body removed at version 5 starts here at 5 and is 6 after the
// write.
SyncModule::Body& SyncModule::bodyOf(UserData& d, const QString& noteId) {
    auto found = d.bodies.find(noteId);
    if (found == d.bodies.end())
        found = d.bodies.insert(noteId, Body{QString(), d.lastVersions.value(noteId)});
    return *found;
}

// The pointer leads into the users hash and holds only until that hash changes. Unlike data(),
// this adds no entry.
const SyncModule::UserData* SyncModule::find(const QString& user) const {
    const auto found = users.constFind(user);
    return found == users.cend() ? nullptr : &*found;
}

// The record named by a record change must already exist and its kind must be known, because the
// lookup below would otherwise create an empty record. Numbers come from one counter for all
// users, so a single user's log has gaps.
qint64 SyncModule::logChange(UserData& d, Change change) {
    const qint64 seq = nextSeq++;
    if (change.type == Change::Type::record) {
        Record& record = d.records[*kindOf(change.kind)][change.id];
        // The old line goes before the new one is added, which keeps one line per record. A new
        // record has seq 0, which is never in the log since numbering starts at 1, so the erase
        // does nothing.
        d.log.erase(record.seq);
        record.seq = seq;
    } else {
        const QString key = tombstoneKey(change.kind, change.id);
        // Tombstones follow the same rule: purging the same id twice leaves only the later line.
        if (const auto old = d.tombstones.constFind(key); old != d.tombstones.cend()) d.log.erase(*old);
        d.tombstones.insert(key, seq);
    }
    d.log.emplace(seq, std::move(change));
    if (server) server->dirty = true;
    return seq;
}

void SyncModule::store(UserData& d, Kind kind, const QString& id, const QByteArray& row, double updatedAt,
                       const QString& owner) {
    Record& record = d.records[kind][id];
    record.row = row;
    record.updatedAt = updatedAt;
    record.owner = owner;
    // A record made again after a purge is no longer gone.
    if (const auto old = d.tombstones.constFind(tombstoneKey(kindName(kind), id));
        old != d.tombstones.cend()) {
        d.log.erase(*old);
        d.tombstones.remove(tombstoneKey(kindName(kind), id));
    }
    // Logged last, once the record is in place, because logChange() writes the new number into it.
    logChange(d, Change{Change::Type::record, kindName(kind), id});
}

// Takes the record and its log line away together, so pull() does not meet a record line without a
// record. A purge is logged even when the user had no such record. An unshared record is logged
// only if rootKind is given, which lets unshare() drop a whole tree under one line.
void SyncModule::remove(UserData& d, Kind kind, const QString& id, Change::Type why,
                        const QString& rootKind) {
    if (const auto found = d.records[kind].constFind(id); found != d.records[kind].cend()) {
        d.log.erase(found->seq);
        d.records[kind].remove(id);
    }
    if (kind == note)
        if (const auto body = d.bodies.constFind(id); body != d.bodies.cend()) {
            // The version is kept before the body goes, since bodyOf() continues from it if the
            // note gets a body again.
            d.lastVersions.insert(id, body->version);
            d.bodies.erase(body);
        }
    if (why == Change::Type::purged) logChange(d, Change{why, kindName(kind), id});
    if (why == Change::Type::unshared && !rootKind.isEmpty()) logChange(d, Change{why, rootKind, id});
}

void SyncModule::install(State& state) {
    server = &state;
    // The handlers capture this module, so it must live as long as calls can reach them.
    state.define("mutation", "sync:push", [this](Call& call) {
        QJsonArray answers;
        for (const QJsonValue& value : call.args.toObject().value("items").toArray()) {
            const QJsonObject item = value.toObject();
            const QString op = item.value("op").toString();
            // Without an operation id an outcome could be neither remembered nor matched by the
            // device, so the item is skipped and gets no answer.
            if (op.isEmpty()) continue;
            UserData& d = data(call.user);
            QJsonObject answer;
            if (const auto replay = d.outcomes.constFind(op); replay != d.outcomes.cend()) {
                answer = *replay;
            } else {
                answer = pushItem(call.user, item);
                answer.insert("op", op);
                // Refused and stale outcomes are remembered too: sending the same operation id
                // again repeats that answer even if the item would now be accepted. A new attempt
                // needs a new id.
                d.outcomes.insert(op, answer);
                ++d.applied;
            }
            answers.append(answer);
        }
        return Answer::success(QJsonObject{{"outcomes", answers}});
    });
    state.define("query", "sync:pull", [this](Call& call) {
        const QJsonObject args = call.args.toObject();
        // A missing limit means 200, 0 becomes 1 and 5000 becomes 1000. At least one entry per
        // page keeps a paging device moving forward.
        const int limit = qBound(1, args.value("limit").toInt(200), 1000);
        return Answer::success(pull(call.user, args.value("cursor"), limit));
    });
    state.define("query", "sync:getContent", [this](Call& call) {
        const std::optional<Body> found = body(call.user, call.args.toObject().value("noteId").toString());
        if (!found) return Answer::success();
        return Answer::success(QJsonObject{{"json", found->json}, {"version", double(found->version)}});
    });
    state.define("query", "sync:changed", [this](Call& call) {
        const UserData* d = find(call.user);
        const qint64 last = d && !d->log.empty() ? d->log.rbegin()->first : 0;
        // The floor is added so that forgetCursors() moves the mark as well, though it writes no
        // log line. An unknown user gets 0.
        return Answer::success(double(last + (d ? d->floor : 0)));
    });
    installVersions(state);
}

QJsonObject SyncModule::pushItem(const QString& user, const QJsonObject& item) {
    const QString kind = item.value("kind").toString();
    if (const std::optional<Kind> k = kindOf(kind)) {
        // The id is checked here because pushRow() uses it as the key without looking again.
        if (!item.value("row").isObject() || !item.value("row").toObject().value("id").isString())
            return refusal(QStringLiteral("BAD_ROW"));
        return pushRow(user, *k, item.value("row").toObject());
    }
    if (kind == u"content") return pushContent(user, item);
    static const QHash<QString, Kind> purges = {
        {"purgeFolder", folder}, {"purgeNote", note}, {"purgeDeck", deck}, {"purgeReview", review}};
    if (const auto purged = purges.constFind(kind); purged != purges.cend()) {
        const QString id = item.value("id").toString();
        if (id.isEmpty()) return refusal(QStringLiteral("BAD_ROW"));
        remove(data(user), *purged, id, Change::Type::purged);
        return {{"status", "applied"}};
    }
    return refusal(QStringLiteral("UNKNOWN_KIND"));
}

QJsonObject SyncModule::pushRow(const QString& user, Kind kind, const QJsonObject& row) {
    UserData& d = data(user);
    const QString id = row.value("id").toString();
    const double updatedAt = row.value("updatedAt").toDouble();
    const auto existing = d.records[kind].constFind(id);
    const bool known = existing != d.records[kind].cend();
    if (kind == review && known) return {{"status", "applied"}}; // reviews are never rewritten
    // The newest change of a record wins, wherever it was made.
    if (known && existing->updatedAt > updatedAt) return {{"status", "stale"}, {"row", parse(existing->row)}};
    // The limit holds for new notes only, so a user who has reached it can still edit the notes
    // they have. No entry in limits means no limit.
    if (!known && kind == note)
        if (const std::optional<qsizetype> most = limits.value(user).notes;
            most && d.records[note].size() >= *most)
            return refusal(QStringLiteral("PLAN_LIMIT"));
    // A known record keeps its owner, so editing a note shared by someone else does not take it
    // over.
    store(d, kind, id, compact(row), updatedAt, known ? existing->owner : user);
    return {{"status", "applied"}};
}

QJsonObject SyncModule::pushContent(const QString& user, const QJsonObject& item) {
    UserData& d = data(user);
    const QString noteId = item.value("noteId").toString();
    if (noteId.isEmpty() || !item.value("json").isString()) return refusal(QStringLiteral("BAD_ROW"));
    const QString json = item.value("json").toString();
    if (json.size() > maxBodyChars) return refusal(QStringLiteral("CONTENT_TOO_LARGE"));
    if (const std::optional<qsizetype> most = limits.value(user).storageChars) {
        // The note's own stored body is left out of the sum because the new text takes its place.
        // With a limit of 1000 and 900 in other notes, 100 characters fit and 101 are refused.
        qsizetype used = json.size();
        for (auto b = d.bodies.cbegin(); b != d.bodies.cend(); ++b)
            if (b.key() != noteId) used += b->json.size();
        if (used > *most) return refusal(QStringLiteral("STORAGE_LIMIT"));
    }

    const qint64 base = qint64(item.value("baseVersion").toDouble());
    // Read without bodyOf(), so that a stale answer leaves no empty body behind.
    const qint64 current =
        d.bodies.contains(noteId) ? d.bodies.value(noteId).version : d.lastVersions.value(noteId);
    if (base != current && policy == ContentPolicy::stale)
        return {{"status", "stale"}, {"version", double(current)}};
    Body& stored = bodyOf(d, noteId);
    bool merged = false;
    // With version 3 stored, a push based on 3 replaces the text and makes version 4. A push based
    // on 2 has been answered already under the stale policy; otherwise it replaces or merges, and
    // also makes version 4.
    if (base == stored.version || policy == ContentPolicy::lastWriterWins) {
        stored.json = json;
    } else {
        stored.json = mergeDocs(stored.json, json);
        merged = true;
    }
    ++stored.version;
    // Other devices learn of the new text from the note's next place in the log.
    if (d.records[note].contains(noteId)) logChange(d, Change{Change::Type::record, kindName(note), noteId});
    QJsonObject answer{{"status", "applied"}, {"version", double(stored.version)}};
    if (merged) answer.insert("merged", true);
    return answer;
}

QJsonObject SyncModule::pull(const QString& user, const QJsonValue& cursor, int limit) {
    UserData& d = data(user);
    const qint64 last = d.log.empty() ? 0 : d.log.rbegin()->first;
    qint64 from = 0;
    bool reset = false;
    if (cursor.isString()) {
        bool ok = false;
        const qint64 given = cursor.toString().toLongLong(&ok, 10);
        if (ok && given >= d.floor && given - d.floor <= last)
            from = given - d.floor;
        else
            reset = true;
    } else if (!cursor.isNull()) {
        reset = true;
    }

    QJsonArray entries;
    auto it = d.log.upper_bound(from);
    qint64 reached = from;
    for (; it != d.log.end() && entries.size() < limit; ++it) {
        reached = it->first;
        const Change& change = it->second;
        if (change.type == Change::Type::purged) {
            entries.append(QJsonObject{{"type", "purged"}, {"kind", change.kind}, {"id", change.id}});
            continue;
        }
        if (change.type == Change::Type::unshared) {
            entries.append(
                QJsonObject{{"type", "unshared"}, {"rootKind", change.kind}, {"rootId", change.id}});
            continue;
        }
        const Kind kind = *kindOf(change.kind);
        const Record& record = d.records[kind].value(change.id);
        QJsonObject entry{{"type", change.kind}, {"row", parse(record.row)}, {"owner", record.owner}};
        // A note without a body reports version 0.
        if (kind == note) entry.insert("contentVersion", double(d.bodies.value(change.id).version));
        entries.append(entry);
    }
    QJsonObject reply{
        {"entries", entries}, {"cursor", QString::number(reached + d.floor)}, {"hasMore", it != d.log.end()}};
    if (reset) reply.insert("reset", true);
    return reply;
}

std::optional<QJsonObject> SyncModule::row(const QString& user, const QString& kind,
                                           const QString& id) const {
    const UserData* d = find(user);
    const std::optional<Kind> k = kindOf(kind);
    if (!d || !k) return std::nullopt;
    const auto found = d->records[*k].constFind(id);
    if (found == d->records[*k].cend()) return std::nullopt;
    return parse(found->row);
}

QList<QJsonObject> SyncModule::rows(const QString& user, const QString& kind) const {
    QList<QJsonObject> out;
    const UserData* d = find(user);
    const std::optional<Kind> k = kindOf(kind);
    if (!d || !k) return out;
    // The rows come in hash order, which callers cannot rely on.
    for (const Record& record : d->records[*k])
        out.append(parse(record.row));
    return out;
}

std::optional<SyncModule::Body> SyncModule::body(const QString& user, const QString& noteId) const {
    const UserData* d = find(user);
    if (!d) return std::nullopt;
    const auto found = d->bodies.constFind(noteId);
    if (found == d->bodies.cend()) return std::nullopt;
    return *found;
}

QString SyncModule::owner(const QString& user, const QString& kind, const QString& id) const {
    const UserData* d = find(user);
    const std::optional<Kind> k = kindOf(kind);
    if (!d || !k) return {};
    return d->records[*k].value(id).owner;
}

qint64 SyncModule::applied(const QString& user) const {
    const UserData* d = find(user);
    return d ? d->applied : 0;
}

// Applies without the checks of pushRow(): an older updatedAt still replaces the row, and plan
// limits are not consulted. An unknown kind is ignored.
void SyncModule::put(const QString& user, const QString& kind, const QJsonObject& row, const QString& owner) {
    const std::optional<Kind> k = kindOf(kind);
    if (!k) return;
    store(data(user), *k, row.value("id").toString(), compact(row), row.value("updatedAt").toDouble(),
          owner.isEmpty() ? user : owner);
}

void SyncModule::putBody(const QString& user, const QString& noteId, const QString& json) {
    UserData& d = data(user);
    Body& stored = bodyOf(d, noteId);
    stored.json = json;
    // Raising the version makes a push based on the earlier text count as outdated.
    ++stored.version;
    if (d.records[note].contains(noteId)) logChange(d, Change{Change::Type::record, kindName(note), noteId});
}

void SyncModule::purge(const QString& user, const QString& kind, const QString& id) {
    if (const std::optional<Kind> k = kindOf(kind)) remove(data(user), *k, id, Change::Type::purged);
}

void SyncModule::unshare(const QString& user, const QString& rootKind, const QString& rootId) {
    UserData& d = data(user);
    if (rootKind == u"note") {
        remove(d, note, rootId, Change::Type::unshared, rootKind);
        return;
    }
    // The folder and everything below it, each folder once.
    QStringList subtree{rootId};
    // The list grows while it is walked, so it is indexed and not iterated. With B inside A and C
    // inside B, [A] becomes [A, B] and then [A, B, C]. The contains() check also ends the walk
    // when parents form a circle.
    for (qsizetype i = 0; i < subtree.size(); ++i)
        for (auto f = d.records[folder].cbegin(); f != d.records[folder].cend(); ++f)
            if (parse(f->row).value("parentId").toString() == subtree[i] && !subtree.contains(f.key()))
                subtree.append(f.key());
    QStringList notes;
    for (auto n = d.records[note].cbegin(); n != d.records[note].cend(); ++n)
        if (subtree.contains(parse(n->row).value("folderId").toString())) notes.append(n.key());
    // The ids were collected first because removing from a hash while iterating over it would
    // invalidate the iterator.
    for (const QString& id : notes)
        remove(d, note, id, Change::Type::unshared);
    for (const QString& id : subtree)
        remove(d, folder, id, Change::Type::unshared);
    logChange(d, Change{Change::Type::unshared, rootKind, rootId});
}

void SyncModule::forgetCursors(const QString& user) {
    // Stored numbers stay as they are; only the offset in cursors grows. A cursor "42" from floor
    // 0 is now below the floor, so pull() answers it with reset.
    data(user).floor += cursorEpoch;
}

QJsonValue SyncModule::save() const {
    QJsonObject saved;
    for (auto u = users.cbegin(); u != users.cend(); ++u) {
        // In log order, so that loading keeps the order of changes.
        QJsonArray records;
        for (const auto& [seq, change] : u->log) {
            // Purged and unshared lines are left out, as they name nothing that could be stored
            // again.
            if (change.type != Change::Type::record) continue;
            const Record& record = u->records[*kindOf(change.kind)].value(change.id);
            records.append(QJsonObject{
                {"kind", change.kind}, {"row", QString::fromUtf8(record.row)}, {"owner", record.owner}});
        }
        QJsonObject bodies;
        for (auto b = u->bodies.cbegin(); b != u->bodies.cend(); ++b)
            bodies.insert(b.key(), QJsonObject{{"json", b->json}, {"version", double(b->version)}});
        QJsonObject versions;
        for (auto v = u->versions.cbegin(); v != u->versions.cend(); ++v) {
            QJsonArray kept;
            for (const Version& version : *v)
                kept.append(savedVersion(version));
            versions.insert(v.key(), kept);
        }
        QJsonObject lastVersions;
        for (auto v = u->lastVersions.cbegin(); v != u->lastVersions.cend(); ++v)
            lastVersions.insert(v.key(), double(*v));
        saved.insert(u.key(), QJsonObject{{"records", records},
                                          {"bodies", bodies},
                                          {"lastVersions", lastVersions},
                                          {"versions", versions}});
    }
    return saved;
}

void SyncModule::load(const QJsonValue& saved) {
    users.clear();
    const QJsonObject all = saved.toObject();
    for (auto u = all.constBegin(); u != all.constEnd(); ++u) {
        const QJsonObject user = u->toObject();
        UserData& d = data(u.key());
        const QJsonObject bodies = user.value("bodies").toObject();
        for (auto b = bodies.constBegin(); b != bodies.constEnd(); ++b)
            d.bodies.insert(b.key(), Body{b->toObject().value("json").toString(),
                                          qint64(b->toObject().value("version").toDouble())});
        const QJsonObject lastVersions = user.value("lastVersions").toObject();
        for (auto v = lastVersions.constBegin(); v != lastVersions.constEnd(); ++v)
            d.lastVersions.insert(v.key(), qint64(v->toDouble()));
        // store() gives every record a fresh number, so the order of this array becomes the order
        // of the new log. Records of an unknown kind are skipped.
        for (const QJsonValue& value : user.value("records").toArray()) {
            const QJsonObject record = value.toObject();
            const std::optional<Kind> k = kindOf(record.value("kind").toString());
            const QJsonObject row = parse(record.value("row").toString().toUtf8());
            if (k)
                store(d, *k, row.value("id").toString(), compact(row), row.value("updatedAt").toDouble(),
                      record.value("owner").toString());
        }
        const QJsonObject versions = user.value("versions").toObject();
        for (auto v = versions.constBegin(); v != versions.constEnd(); ++v)
            for (const QJsonValue& version : v->toArray())
                d.versions[v.key()].append(loadedVersion(version));
        // The log starts again here: cursors from before are unknown.
        d.floor = cursorEpoch;
    }
}

} // namespace LocalServer
