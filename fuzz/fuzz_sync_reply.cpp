// The sync engine's whole reply path: every reply of a run ("sync:push", "sync:pull", "sync:getContent",
// "sync:changed") comes from the input as HTTP bytes from the local server, read through Net::send under the
// backend's reply cap, the backend's envelope, and the push, settling and pull into a real store holding
// local changes of every kind. What must hold:
// - a reply past the cap ends its call, and the run, as NetError::bad("too long"); one within it never does;
// - a run ends well or with a NetError;
// - a queued local change leaves the outbox, and its record or body takes the backend's, only by an answer to
//   it or a purge or unshare of its record; a refused change, held, keeps them;
// - a change mark, once kept, is no longer new;
// - a run ends the same whether its replies come whole, in chunks or deflated.
//
// Input: the first byte picks the run (pull, push, push then pull, the change question); then the replies in
// the order the calls are made, each ended by an FF byte; calls past the last reply are refused. A reply
// starts with two bytes: the first picks the HTTP status (one of eight), a chunked body and a deflated one;
// the second the size. In the body, the part between the first two FE bytes is repeated (512 KiB in all the
// replies at most): sizes 252 to 254 make the body one byte under the cap, the cap and one byte over it, with
// spaces after the repeats (two replies at most); any other size n repeats it (n mod 61) squared times, and
// once for 0. Replies at the cap are rare, so that the fuzzer spends its time on what a reply says more than
// on its length.

#include "Backend.h"
#include "Decks.h"
#include "FuzzInput.h"
#include "LocalServer.h"
#include "Store.h"
#include "SyncEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using LocalServer::Fault;

constexpr qint64 cap = Backend::maxReplyBytes;
constexpr int statuses[] = {200, 200, 200, 500, 401, 400, 302, 404};
const QString device = QStringLiteral("d");

struct Reply {
    int status = 200;
    bool chunked = false;
    bool deflated = false;
    QByteArray body; // as the engine reads it, before any deflating
};

// What the replies of one input may grow to: a run over a million small records, or over many replies at the
// cap, would take long only for its length, which the fuzzer cannot tell from a slow step.
struct Budget {
    qint64 repeatedBytes = 512 * 1024;
    int atCap = 2;
};

QByteArray expand(QByteArrayView text, uint8_t size, Budget& budget) {
    const bool atCap = size >= 252 && size <= 254 && budget.atCap > 0;
    if (atCap) --budget.atCap;
    const qsizetype open = text.indexOf('\xfe');
    const qsizetype close = open < 0 ? -1 : text.indexOf('\xfe', open + 1);
    const QByteArrayView prefix = open < 0 ? text : text.first(open);
    const QByteArrayView unit =
        open < 0 ? QByteArrayView() : text.sliced(open + 1, (close < 0 ? text.size() : close) - open - 1);
    const QByteArrayView suffix = close < 0 ? QByteArrayView() : text.sliced(close + 1);
    const qint64 n = size % 61;
    qint64 times = atCap ? std::numeric_limits<qint64>::max() : n == 0 ? 1 : n * n;
    if (!unit.isEmpty()) times = std::min(times, std::max<qint64>(budget.repeatedBytes / unit.size(), 1));
    budget.repeatedBytes = std::max<qint64>(budget.repeatedBytes - times * unit.size(), 0);
    QByteArray body;
    body.reserve(prefix.size() + times * unit.size() + suffix.size());
    body += prefix;
    for (qint64 i = 0; i < times && !unit.isEmpty(); ++i)
        body += unit;
    // Up to the cap, or one byte under or over it: spaces after the repeats, which are white space between
    // values and characters within a text.
    if (atCap) body += QByteArray(std::max<qint64>(cap + (size - 253) - body.size() - suffix.size(), 0), ' ');
    body += suffix;
    return body;
}

std::vector<Reply> replies(const uint8_t* data, size_t size) {
    std::vector<Reply> out;
    Budget budget;
    const QByteArrayView bytes(data, qsizetype(size));
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype end = bytes.indexOf('\xff', at);
        if (end < 0) end = bytes.size();
        const QByteArrayView piece = bytes.sliced(at, end - at);
        at = end + 1;
        if (piece.size() < 2) continue;
        Reply reply;
        reply.status = statuses[uint8_t(piece[0]) & 7];
        reply.chunked = piece[0] & 8;
        reply.deflated = piece[0] & 16;
        reply.body = expand(piece.sliced(2), uint8_t(piece[1]), budget);
        out.push_back(std::move(reply));
    }
    return out;
}

Fault fault(const Reply& reply) {
    Fault fault = Fault::make(Fault::Kind::respond, QStringLiteral("api/*"));
    fault.status = reply.status;
    QByteArray body = reply.body;
    if (reply.deflated) {
        body = qCompress(body).mid(4); // a zlib stream, as "deflate" is sent
        fault.headers.append(LocalServer::Http::Header("Content-Encoding", "deflate"));
    }
    if (!reply.chunked) {
        fault.body = body;
        return fault;
    }
    const qsizetype piece = std::max<qsizetype>(body.size() / 4, 1);
    for (qsizetype at = 0; at < body.size(); at += piece)
        fault.steps.append(LocalServer::Http::Step{body.mid(at, piece)});
    if (fault.steps.isEmpty())
        fault.steps.append(LocalServer::Http::Step{QByteArray(" ")}); // chunked needs one chunk to be chunked
    return fault;
}

LocalServer::InProcess& server() {
    static LocalServer::InProcess server;
    return server;
}

Net::Session& session() {
    static Net::Session session;
    return session;
}

// A library with a queued change of every kind the push knows, two notes edited here (sequence numbers 1 to
// 9), and a note that came from the backend.
void fill(Store& store) {
    store.set(QStringLiteral("deviceId"), device);
    Folder folder;
    folder.id = QStringLiteral("f1");
    folder.name = QStringLiteral("Folder");
    folder.rank = QStringLiteral("a");
    store.put(folder, std::nullopt, true);
    Note note;
    note.id = QStringLiteral("n1");
    note.folderId = folder.id;
    note.title = QStringLiteral("Note");
    note.rank = QStringLiteral("a");
    store.edit(note, QStringLiteral(R"({"type":"doc","content":[{"type":"paragraph"}]})"));
    Deck deck;
    deck.id = QStringLiteral("k1");
    deck.name = QStringLiteral("Deck");
    store.put(deck, true);
    Flashcard card;
    card.id = QStringLiteral("c1");
    card.deckId = deck.id;
    card.front = QStringLiteral("front");
    card.back = QStringLiteral("back");
    store.put(QList<Flashcard>{card}, true);
    ReviewLog review;
    review.id = QStringLiteral("r1");
    review.cardId = card.id;
    store.put(review, true);
    Note purged = note;
    purged.id = QStringLiteral("n3");
    store.put(purged, std::nullopt, 1, false);
    store.purge(purged.id);
    Note second = note;
    second.id = QStringLiteral("n4");
    store.edit(second, QStringLiteral(R"({"type":"doc","content":[{"type":"paragraph"}]})"));
    Note synced = note;
    synced.id = QStringLiteral("n2");
    store.put(synced, QStringLiteral("someone"), 2, false);
    store.adopt(synced.id, QStringLiteral(R"({"type":"doc","content":[]})"), 2);
}

struct Local {
    Store::OutboxEntry entry;
    std::optional<QString> state; // the row of a record, the body of a note's content
};

const QStringList recordKinds = {QStringLiteral("folder"), QStringLiteral("note"), QStringLiteral("deck"),
                                 QStringLiteral("card"), QStringLiteral("review")};

// What the replies the engine read name: push answers by op, records purged, and whether any unshare came.
struct Named {
    QSet<QString> ops;
    QSet<QString> purged; // "kind:id"
    bool unshared = false;
};

Named named(const std::vector<Reply>& given, const QList<LocalServer::Logged>& calls) {
    Named out;
    for (qsizetype i = 0; i < calls.size() && i < qsizetype(given.size()); ++i) {
        const bool push = calls[i].function == u"sync:push";
        if (!push && calls[i].function != u"sync:pull") continue;
        JSON value;
        try {
            value = Backend::decode(given[i].status, given[i].body);
        } catch (const NetError&) {
            continue;
        }
        const JSONObject* object = value.objectPtr();
        const JSON* list =
            object ? object->find(push ? QStringLiteral("outcomes") : QStringLiteral("entries")) : nullptr;
        if (!list || !list->arrayPtr()) continue;
        for (const JSON& each : *list->arrayPtr()) {
            const JSONObject* item = each.objectPtr();
            if (!item) continue;
            const auto text = [item](const char* name) {
                const JSON* field = item->find(QLatin1String(name));
                return field ? field->string() : std::nullopt;
            };
            const std::optional<QString> type = text("type");
            if (push && text("op")) out.ops.insert(*text("op"));
            if (!push && type == u"unshared") out.unshared = true;
            if (!push && type == u"purged" && text("kind") && text("id"))
                out.purged.insert(*text("kind") + u':' + *text("id"));
        }
    }
    return out;
}

// The stored state a queued change stands for: the record's row, or for "content" the note's body.
std::optional<QString> localState(const Store& store, const Store::OutboxEntry& entry) {
    if (recordKinds.contains(entry.kind)) return store.rowText(entry.kind + u's', entry.id);
    if (entry.kind == u"content")
        if (const std::optional<Store::StoredBody> body = store.body(entry.id)) return body->json;
    return std::nullopt;
}

struct Outcome {
    SyncReport report;
    std::optional<NetError> error;
    qsizetype calls = 0;
    bool operator==(const Outcome&) const = default;

    QString show() const {
        return QStringLiteral("calls %1, sent %2, received %3, bodies %4, refused %5, error %6")
            .arg(calls)
            .arg(report.sent)
            .arg(report.received)
            .arg(report.bodies)
            .arg(report.refused.join(u','), error ? error->description() : QStringLiteral("none"));
    }
};

// One run of the engine on a fresh library, each call answered by the reply of its place; checks what every
// run must keep.
Outcome run(int mode, const std::vector<Reply>& given) {
    LocalServer::InProcess& local = server();
    local.clearFaults();
    for (const Reply& reply : given)
        local.addFault(fault(reply));
    Fault end = Fault::make(Fault::Kind::refusal, QStringLiteral("*"), -1);
    end.status = 400;
    end.code = QStringLiteral("NO_MORE_REPLIES");
    local.addFault(end);
    local.clearLog();

    // In memory where there is such a folder: the disk's syncs would set the pace.
    const QString parent =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir folder(parent + QStringLiteral("/velna-fuzz-XXXXXX"));
    Store store(folder.filePath(QStringLiteral("library.sqlite")));
    fill(store);
    std::vector<Local> before;
    for (const Store::OutboxEntry& entry : store.outbox(100))
        before.push_back({entry, localState(store, entry)});

    Backend backend(Backend::Token{[] { return QStringLiteral("token"); }, {}}, session(),
                    Endpoints::local(local.url()));
    SyncEngine engine(store, backend);
    Outcome out;
    try {
        if (mode == 0) engine.pull(out.report);
        if (mode == 1) engine.push(out.report);
        if (mode == 2) engine.run(out.report);
        if (mode == 3) {
            const QString mark = engine.changeMark();
            engine.keepMark(mark);
            FUZZ_CHECK(!engine.isNewMark(mark), mark.left(200));
        }
    } catch (const NetError& caught) {
        out.error = caught;
    }

    out.calls = local.log().size();
    qsizetype over = -1;
    for (qsizetype i = 0; i < out.calls && i < qsizetype(given.size()) && over < 0; ++i)
        if (given[i].body.size() > cap) over = i;
    const QString detail = out.show() + QStringLiteral(", first over the cap %1").arg(over);
    FUZZ_CHECK((over >= 0) == (out.error == NetError::bad(QStringLiteral("too long"))), detail);
    FUZZ_CHECK(over < 0 || over == out.calls - 1, detail);

    // A change leaves the outbox, and its record or body takes the backend's, only by an answer to it; a
    // refused one, held, keeps them.
    const QList<Store::HeldEntry> held = store.held();
    std::optional<Named> read;
    for (const Local& was : before) {
        const Store::OutboxEntry& entry = was.entry;
        const bool queued = store.isQueued(entry.seq);
        const bool isHeld = std::any_of(held.begin(), held.end(), [&](const auto& h) {
            return h.kind == entry.kind && h.id == entry.id;
        });
        const std::optional<QString> state = localState(store, entry);
        if ((queued || isHeld) && state == was.state) continue;
        if (!read) read = named(given, local.log());
        const QString kind =
            entry.kind == u"content" || entry.kind == u"purgeNote" ? QStringLiteral("note") : entry.kind;
        if (read->unshared || read->purged.contains(kind + u':' + entry.id)) continue;
        const QString what = entry.kind + u' ' + entry.id + u'\n' + was.state.value_or(QString()) + u'\n' +
                             state.value_or(QString());
        FUZZ_CHECK(!isHeld, what);
        FUZZ_CHECK(read->ops.contains(device + u':' + QString::number(entry.seq)), what);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int mode = data[0] % 4;
    std::vector<Reply> given = replies(data + 1, size - 1);
    const Outcome outcome = run(mode, given);
    // How the bytes travel changes nothing of what they say.
    if (std::any_of(given.begin(), given.end(), [](const Reply& r) { return r.chunked || r.deflated; })) {
        for (Reply& reply : given)
            reply.chunked = reply.deflated = false;
        const Outcome plain = run(mode, given);
        FUZZ_CHECK(outcome == plain, outcome.show() + QStringLiteral("\nsent plain: ") + plain.show());
    }
    return 0;
}
