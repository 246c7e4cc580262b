// The outbox: queuing local changes, reading them oldest first and settling them once pushed.
#include "Store.h"

// Keeps waiting changes as a kind and an id, without the record's contents, in the order of their
// seq. Settling deletes by seq rather than by record, so a change queued for the same record
// during a push stays waiting.
bool Store::queue(const QString& kind, const QString& id) {
    return run("INSERT INTO outbox(kind,id) VALUES(?,?)", {kind, id});
}

QList<Store::OutboxEntry> Store::outbox(qint64 limit) const {
    QList<OutboxEntry> entries;
    query("SELECT seq, kind, id FROM outbox ORDER BY seq LIMIT ?", {limit}, [&](const Row& row) {
        entries.append({row.integer(0), row.text(1), row.text(2)});
    });
    return entries;
}

qint64 Store::pendingCount() const {
    bool ok = false;
    // A failed read becomes an empty string, which does not parse, so 0 can mean an empty outbox
    // or a failed count.
    const qint64 count = firstText("SELECT COUNT(*) FROM outbox", {}).value_or(QString()).toLongLong(&ok, 10);
    return ok ? count : 0;
}

bool Store::sent(const QList<qint64>& seqs) {
    if (seqs.isEmpty()) return true;
    return transaction([&] {
        for (const qint64 seq : seqs)
            run("DELETE FROM outbox WHERE seq = ?", {seq});
    });
}

bool Store::hasPending(const QString& kind, const QString& id) const {
    return firstText("SELECT seq FROM outbox WHERE kind = ? AND id = ? LIMIT 1", {kind, id}).has_value();
}

// With entries 4 and 9 for a record, after = 4 finds 9, and after = 9 finds nothing.
bool Store::hasPending(const QString& kind, const QString& id, qint64 after) const {
    return firstText("SELECT seq FROM outbox WHERE kind = ? AND id = ? AND seq > ? LIMIT 1",
                     {kind, id, after})
        .has_value();
}

bool Store::isQueued(qint64 seq) const {
    return firstText("SELECT seq FROM outbox WHERE seq = ?", {seq}).has_value();
}
