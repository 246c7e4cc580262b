// The push and settling against the local server: how the outbox becomes batches, what leaves it, and what
// each kind of answer does to the local tables.
#include "RawDatabase.h"
#include "SyncFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <thread>

using LocalServer::Answer;
using LocalServer::Call;
using LocalServer::Fault;
using namespace SyncTesting;

namespace {

// Runs whole syncs of one device against an in-process server and checks what was sent, what stays
// in the outbox and what the answers did to the local tables. A test queues changes through the
// device's store, scripts the server with answerWith, its own handler or a fault, and calls
// device.sync(). It then reads the requests back from the server's log with pushes() and compares
// them with the queue, the report and the stored rows. The log and the server's tables outlive a
// single sync, so tests that sync repeatedly clear the log or use fresh ids. The server is
// declared before the device because the device is built on it.
class SyncPush : public testing::Test {
protected:
    // The clock source is set through a static call, so a time fixed by one test would otherwise
    // still be in force in the next.
    void TearDown() override { Clock::setSource({}); }

    // The items of every "sync:push" the server got, one list per request.
    QList<QJsonArray> pushes() const {
        // The list is rebuilt from the server's log on each call, so it starts afresh after
        // clearLog() and grows with every further sync. Index 0 is the oldest push still logged.
        QList<QJsonArray> out;
        for (const LocalServer::Logged& r : server.requests("api/mutation")) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            // Other mutations share the same endpoint; only the path inside the body tells a push
            // from them.
            if (body.value("path").toString() == u"sync:push")
                out.append(body.value("args").toObject().value("items").toArray());
        }
        return out;
    }
    static QStringList kinds(const QJsonArray& items) {
        QStringList out;
        for (const QJsonValue& item : items)
            out << item.toObject().value("kind").toString();
        return out;
    }
    // Answers every item with `answer` (its "op" added), after `during` ran on the server's thread.
    void answerWith(const QJsonObject& answer, std::function<void()> during = {}) {
        // The handler runs after this method has returned, so it holds its own copies of the
        // answer and the callback. Whatever the callback itself refers to must still live when the
        // sync runs.
        server.define("mutation", "sync:push", [answer, during](Call& call) {
            if (during) during();
            QJsonArray outcomes;
            for (const QJsonValue& item : call.args.toObject().value("items").toArray()) {
                // Each outcome needs its own copy, as it has to echo the operation id of the item
                // it answers. An outcome with an unknown id settles nothing.
                QJsonObject a = answer;
                a.insert("op", item.toObject().value("op"));
                outcomes.append(a);
            }
            return Answer::success(QJsonObject{{"outcomes", outcomes}});
        });
    }
    // An operation id is the device id and the outbox sequence number joined by a colon. The same
    // queued entry therefore has the same id however often it is sent.
    QString op(qint64 seq) { return device.store->deviceId() + ':' + QString::number(seq); }

    LocalServer::InProcess server;
    Device device{server, "ada@example.com"};
};

} // namespace

TEST_F(SyncPush, AnEmptyOutboxSendsNothingButMakesTheDeviceId) {
    ASSERT_FALSE((*device.store)["deviceId"]);
    const SyncRun run = device.sync();
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_EQ(run.report, SyncReport{});
    EXPECT_TRUE(pushes().isEmpty());
    EXPECT_TRUE(device.store->deviceId().startsWith("mac-"));
}

TEST_F(SyncPush, OutboxBecomesBatches) {
    // The two sizes lie on either side of what a batch takes along. A body of 500,000 characters
    // still travels with its note but not with a second such body, while one of 900,000 shares its
    // request with neither the small folder before it nor the note after it.
    const QString big500 = docText({QString(500'000, 'a')});
    const QString big900 = docText({QString(900'000, 'b')});
    struct Case {
        const char* name;
        std::function<void(Store&)> write;
        QList<QStringList> batches; // the kinds of each request's items
        QStringList left;           // queued afterwards
        // Counts the items sent, not the local writes: three puts of one note give 1, two edited
        // notes give 4, a content and a note for each.
        qint64 sent;
    };
    const Case cases[] = {
        {"three changes of one note go as one item, all three leave",
         [](Store& s) {
             for (double at : {1000.0, 2000.0, 3000.0})
                 s.put(note("n", "A note", at), std::nullopt, std::nullopt, true);
         },
         {{"note"}},
         {},
         1},
        {"content and note of one note are two items of one batch",
         [](Store& s) { s.edit(note("n1"), docText({"hello"})); },
         {{"content", "note"}},
         {},
         2},
        {"two bodies of 500,000 characters go in two batches",
         [&](Store& s) {
             s.edit(note("a1"), big500);
             s.edit(note("b1"), big500);
         },
         {{"content", "note"}, {"content", "note"}},
         {},
         4},
        {"one body of 900,000 characters goes alone",
         [&](Store& s) {
             s.put(folder("f"), std::nullopt, true);
             s.edit(note("a2"), big900);
         },
         {{"folder"}, {"content"}, {"note"}},
         {},
         3},
        {"entries whose record is gone, or of an unknown kind, are dropped unsent",
         [](Store& s) {
             // Dropping the card takes away its record but leaves its outbox entry, whereas
             // removing the folder takes the entry along. So the push meets an orphaned card entry
             // and finds nothing at all of folder f.
             Flashcard card;
             card.id = "gone";
             s.put(QList<Flashcard>{card}, true);
             s.drop("card", "gone");
             s.put(folder("f"), std::nullopt, true);
             s.remove("folder", "f"); // also drops its entry
             s.put(folder("g"), std::nullopt, true);
             // Written straight into the table to get an entry of a kind the push has no item for.
             // It must leave the queue too, or it would stay pending for good.
             RawDatabase(s.url().toLocalFile()).exec("INSERT INTO outbox(kind,id) VALUES('tag','t')");
         },
         {{"folder"}},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One device and one server serve all the cases. Wiping the store and clearing the log
        // keep an earlier case's entries and requests out of the comparison, but the server keeps
        // the records it was sent.
        device.store->wipe();
        server.clearLog();
        c.write(*device.store);
        const SyncRun run = device.sync();
        EXPECT_EQ(run.error, std::nullopt);
        QList<QStringList> batches;
        for (const QJsonArray& items : pushes())
            batches << kinds(items);
        EXPECT_EQ(batches, c.batches);
        // An entry dropped unsent must be missing here as well as from the batches; checking the
        // batches alone would not show one that was skipped but left queued.
        EXPECT_EQ(device.queued(), c.left);
        EXPECT_EQ(run.report.sent, c.sent);
    }
}

TEST_F(SyncPush, ItemsCarryTheStoredFormsUnderStableOperationIds) {
    const double pushedAt = 1'700'000'000'000.4;
    device.store->edit(note("n"), docText({"x"}));
    // Set after the edit was queued, yet expected as the item's baseVersion: the item is built
    // from the stored body at the time of the push, not when the change was made.
    device.store->setBodyVersion("n", 3);
    device.store->purge("gone"); // queued at one time, pushed at another
    // Set only after the purge was queued, so a time taken at queueing would differ from the one
    // expected below. The fraction .4 shows the rounding to whole milliseconds.
    Clock::setSource([pushedAt] { return pushedAt; });
    answerWith(QJsonObject{{"status", "applied"}, {"version", 4}});
    ASSERT_EQ(device.sync().error, std::nullopt);
    ASSERT_EQ(pushes().size(), 1);
    const QJsonArray items = pushes().first();
    ASSERT_EQ(items.size(), 3);
    const QJsonObject content = items[0].toObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // whole list also catches a field too many.
    EXPECT_EQ(content.keys(), (QStringList{"baseVersion", "json", "kind", "noteId", "op", "updatedAt"}));
    EXPECT_EQ(content.value("op"), op(1));
    EXPECT_EQ(content.value("kind"), "content");
    EXPECT_EQ(content.value("baseVersion").toDouble(), 3);
    EXPECT_EQ(content.value("updatedAt").toDouble(), 1000);
    const QJsonObject purge = items[2].toObject();
    EXPECT_EQ(purge.value("op"), op(3));
    EXPECT_EQ(purge.value("id"), "gone");
    EXPECT_EQ(purge.value("at").toDouble(), 1'700'000'000'000); // the time of the push, rounded
}

TEST_F(SyncPush, WhatIsAnsweredLeavesAndWhatIsNotStays) {
    for (const char* id : {"a", "b", "c", "d", "e"})
        device.store->put(folder(id), std::nullopt, true);
    // The first request answers two items, and one unknown operation; later ones answer everything.
    int calls = 0;
    server.define("mutation", "sync:push", [&calls](Call& call) {
        QJsonArray outcomes{QJsonObject{{"op", "someone-else:1"}, {"status", "applied"}}};
        const QJsonArray items = call.args.toObject().value("items").toArray();
        // With five items queued, the first request gets outcomes for a and b only. From the
        // second request on calls is above 0, and the remaining three are all answered.
        for (qsizetype i = 0; i < items.size() && (calls > 0 || i < 2); ++i)
            outcomes.append(QJsonObject{{"op", items[i].toObject().value("op")}, {"status", "applied"}});
        ++calls;
        return Answer::success(QJsonObject{{"outcomes", outcomes}});
    });
    const SyncRun run = device.sync();
    EXPECT_EQ(run.error, std::nullopt);
    // An item counts each time it goes over the wire: five in the first request and the three
    // unanswered ones again in the second give 8, though only five changes were made.
    EXPECT_EQ(run.report.sent, 5 + 3);
    ASSERT_EQ(pushes().size(), 2);
    EXPECT_EQ(pushes()[1].size(), 3);
    EXPECT_EQ(pushes()[1][0].toObject().value("op"), op(3)); // the same operation id again
    EXPECT_TRUE(device.queued().isEmpty());
}

TEST_F(SyncPush, AReplyAnsweringNothingFailsAndKeepsTheSentEntries) {
    // Four successful replies without one usable outcome: an empty list, an answer to a foreign
    // operation, no outcomes field, and a body that is not even an object.
    for (const QByteArray& reply : {QByteArray(R"({"outcomes":[]})"),
                                    QByteArray(R"({"outcomes":[{"op":"other:1","status":"applied"}]})"),
                                    QByteArray(R"({"nothing":1})"), QByteArray("[]")}) {
        SCOPED_TRACE(reply.toStdString());
        device.store->wipe();
        device.store->put(folder("f"), std::nullopt, true);
        device.store->put(folder("gone"), std::nullopt, true);
        device.store->remove("folder", "gone");
        Flashcard card;
        card.id = "dead";
        device.store->put(QList<Flashcard>{card}, true);
        device.store->drop("card", "dead");
        server.define("mutation", "sync:push", [reply](Call&) {
            // object() on a document holding an array gives an empty object, so the array reply
            // needs a branch of its own to arrive as an array.
            return Answer::success(QJsonDocument::fromJson(reply).isArray()
                                       ? QJsonValue(QJsonDocument::fromJson(reply).array())
                                       : QJsonValue(QJsonDocument::fromJson(reply).object()));
        });
        const SyncRun run = device.sync();
        // The HTTP status was fine, hence 200 in the error. The run must end as failed, because no
        // entry was answered and sending the same batch again would bring it no further.
        EXPECT_EQ(run.error, NetError::server(200, "push unanswered"));
        EXPECT_EQ(device.queued(), QStringList{"folder f"}); // the dead card went, the sent folder stays
    }
}

TEST_F(SyncPush, AFailedRequestOrSettlingRemovesNothing) {
    device.store->put(folder("f"), std::nullopt, true);
    device.store->edit(note("n"), docText({"x"}));
    Fault refused = Fault::make(Fault::Kind::status, "api/mutation");
    refused.status = 500;
    // Without a body there is no error code to read, so the expected code is made from the status,
    // HTTP_500, with an empty message.
    refused.withBody = false;
    server.addFault(refused);
    EXPECT_EQ(device.sync().error, NetError::refused("HTTP_500", ""));
    EXPECT_EQ(device.queued(), (QStringList{"folder f", "content n", "note n"}));

    // A merged answer whose body cannot be fetched fails the settling: the whole batch goes again.
    answerWith(QJsonObject{{"status", "applied"}, {"version", 2}, {"merged", true}});
    // A merged answer makes the device fetch the new body with a query, and that is the request
    // broken here. The push itself succeeded, yet the folder, which needs no fetch, must stay
    // queued as well: a batch settles as a whole or not at all.
    server.addFault(Fault::make(Fault::Kind::dropBefore, "api/query", 2));
    EXPECT_EQ(device.sync().error, NetError::offline());
    EXPECT_EQ(device.queued(), (QStringList{"folder f", "content n", "note n"}));
}

TEST_F(SyncPush, ABatchLeftUnansweredGoesAgainAsItWasBeforeAnythingNewer) {
    Store& store = *device.store;
    // The connection is lost around the answer, so the device sees only that it is offline and
    // cannot know whether the batch was applied.
    Fault lost = Fault::make(Fault::Kind::dropAfter, "api/mutation", -1);
    lost.function = "sync:push";
    store.put(folder("f"), std::nullopt, true);
    store.edit(note("n"), docText({"one"}));
    server.addFault(lost);
    EXPECT_EQ(device.sync().error, NetError::offline());
    server.clearFaults();
    // Kept as the exact JSON, since the next run has to repeat it item by item although the local
    // records change in between.
    const QJsonArray first = pushes().last();

    Folder renamed = folder("f", std::nullopt, 2000);
    renamed.name = "Renamed";
    store.put(renamed, std::nullopt, true);
    store.edit(note("n", "A note", 2000), docText({"one", "two"}));
    // Makes the resent batch number 0 in pushes().
    server.clearLog();
    EXPECT_EQ(device.sync().error, std::nullopt);
    ASSERT_EQ(pushes().size(), 2);
    // Building the batch anew from the current rows would put new contents under operation ids the
    // server may already have applied. The newer edits therefore wait for a second batch.
    EXPECT_EQ(pushes()[0], first); // the same items under the same operation ids
    EXPECT_EQ(kinds(pushes()[1]), (QStringList{"folder", "content", "note"}));
    EXPECT_EQ(pushes()[1][1].toObject().value("baseVersion").toDouble(), 1); // on the version answered
    EXPECT_TRUE(device.queued().isEmpty());

    // A record purged here before the batch went again is not brought back by its answer.
    store.put(note("p"), std::nullopt, std::nullopt, true);
    // The answer carries the full row of p. Adopting it as usual for a stale answer would recreate
    // the note that is purged below while its batch is still unanswered.
    answerWith(QJsonObject{{"status", "stale"},
                           {"row", QJsonDocument::fromJson(note("p").json().text().toUtf8()).object()}});
    server.addFault(lost);
    EXPECT_EQ(device.sync().error, NetError::offline());
    server.clearFaults();
    store.purge("p");
    EXPECT_EQ(device.sync().error, std::nullopt);
    EXPECT_FALSE(store.note("p"));
    EXPECT_TRUE(device.queued().isEmpty());
}

TEST_F(SyncPush, AtMostFortyPassesInARunThenThePull) {
    // Queues all 2000 folders in one transaction instead of 2000 separate ones.
    device.store->transaction([&] {
        for (int i = 0; i < 2000; ++i)
            device.store->put(folder(QString::number(i)), std::nullopt, true);
    });
    const SyncRun run = device.sync();
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_EQ(pushes().size(), 40);
    // 40 passes of 40 folders make 1600, which leaves 400 of the 2000. The flag more tells the
    // caller that another run is needed, and that run clears the rest in 10 passes.
    EXPECT_EQ(run.report.sent, 1600);
    EXPECT_TRUE(run.more);
    EXPECT_EQ(device.store->pendingCount(), 400);
    // The pull came after the last push.
    const QList<LocalServer::Logged> log = server.log();
    // The value -1 stands for not seen. If no pull took place, firstPull stays -1 and the
    // comparison below fails, as it should.
    qsizetype lastPush = -1, firstPull = -1;
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log[i].path == "api/mutation") lastPush = i;
        if (log[i].path == "api/query" && firstPull < 0) firstPull = i;
    }
    EXPECT_GT(firstPull, lastPush);
    EXPECT_FALSE(device.sync().more);
    EXPECT_EQ(device.store->pendingCount(), 0);
}

TEST_F(SyncPush, AnswersSettleIntoTheLocalTables) {
    Store& store = *device.store;
    const QString serverBody = docText({"from the server"});
    const QString user = userId(server, "ada@example.com");
    struct Case {
        const char* name;
        QString kind; // of the one change pushed: "content" (with its note row) or "folder"
        QJsonObject answer;
        bool editDuring; // a newer local change is made while the push is on the wire
        QString body;    // the local body afterwards ("" when not a content case)
        // The version stored locally afterwards. After a merge it is 1, the version of the body
        // fetched from the server, not the 5 named in the answer; 0 means that no version was
        // taken over.
        qint64 version;
        QString folderName; // empty: the local name stays
        QStringList refused;
        qint64 bodies;
        // Each held change as its kind and code with a space between, compared in the store's
        // order.
        QStringList held;
    };
    const QString local = docText({"local"});
    const QString newer = docText({"newer"});
    const QJsonObject serverFolder{{"id", "f"},         {"parentId", QJsonValue()}, {"name", "Theirs"},
                                   {"rank", "a"},       {"color", QJsonValue()},    {"createdAt", 1000},
                                   {"updatedAt", 9000}, {"deletedAt", QJsonValue()}};
    const Case cases[] = {
        {"applied content takes the version only",
         "content",
         {{"status", "applied"}, {"version", 5}},
         false,
         local,
         5,
         {},
         {},
         0,
         {}},
        {"a merged body replaces the local one",
         "content",
         {{"status", "applied"}, {"version", 5}, {"merged", true}},
         false,
         serverBody,
         1,
         {},
         {},
         1,
         {}},
        {"a merged body never replaces a newer edit",
         "content",
         {{"status", "applied"}, {"version", 5}, {"merged", true}},
         true,
         newer,
         0,
         {},
         {},
         0,
         {}},
        {"a fractional version is cut",
         "content",
         {{"status", "applied"}, {"version", 6.9}},
         false,
         local,
         6,
         {},
         {},
         0,
         {}},
        {"a version out of range is no version",
         "content",
         {{"status", "applied"}, {"version", 1e300}},
         false,
         local,
         0,
         {},
         {},
         0,
         {}},
        {"an applied row is adopted",
         "folder",
         {{"status", "applied"}, {"row", serverFolder}},
         false,
         {},
         0,
         "Theirs",
         {},
         0,
         {}},
        {"a stale row is adopted",
         "folder",
         {{"status", "stale"}, {"row", serverFolder}},
         false,
         {},
         0,
         "Theirs",
         {},
         0,
         {}},
        {"a stale answer without a row changes nothing",
         "folder",
         {{"status", "stale"}},
         false,
         {},
         0,
         "",
         {},
         0,
         {}},
        {"no row is adopted over a newer local change",
         "folder",
         {{"status", "stale"}, {"row", serverFolder}},
         true,
         {},
         0,
         "Mine, later",
         {},
         0,
         {}},
        {"a refusal keeps the change, held under its code",
         "folder",
         {{"status", "refused"}, {"code", "PLAN_LIMIT"}, {"row", serverFolder}},
         false,
         {},
         0,
         "",
         {"PLAN_LIMIT"},
         0,
         {"folder PLAN_LIMIT"}},
        {"a refusal without a code, or without a status, is REJECTED",
         "folder",
         {{"code", 5}},
         false,
         {},
         0,
         "",
         {"REJECTED"},
         0,
         {"folder REJECTED"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids of this case's own: the server keeps what earlier cases left.
        const QString n = "n" + QString::number(index), f = "f" + QString::number(index);
        ++index;
        store.wipe();
        // Puts a body on the server directly, behind the device's back, so that the merged cases
        // have something to fetch.
        onSync(server, [&](LocalServer::SyncModule& m) {
            m.putBody(user, n, serverBody); // version 1 on the server
            return 0;
        });
        if (c.kind == "content") {
            store.edit(note(n), local);
            // An edit queues the content and then the note row. Marking the last entry as sent
            // takes the note out of the queue, so the push carries the content alone.
            store.sent({store.outbox(10).last().seq}); // only the content goes
        } else {
            store.put(folder(f), std::nullopt, true);
        }
        QJsonObject answer = c.answer;
        if (answer.contains("row")) {
            // The table's rows all carry the id f, while each case uses a folder of its own, so
            // the id is replaced before the row is sent.
            QJsonObject row = answer.value("row").toObject();
            row.insert("id", f);
            answer.insert("row", row);
        }
        // Runs on the server's thread while the device waits for its answer, and again at every
        // push of the run. The change it queues is thus newer than the one being answered, which
        // must keep the answer from overwriting it.
        const auto during = [&store, &c, newer, n, f] {
            if (!c.editDuring) return;
            if (c.kind == "content")
                store.edit(note(n), newer);
            else
                store.put(
                    [f] {
                        Folder later = folder(f);
                        later.name = "Mine, later";
                        return later;
                    }(),
                    std::nullopt, true);
        };
        answerWith(answer, during);
        const SyncRun run = device.sync();
        EXPECT_EQ(run.error, std::nullopt);
        EXPECT_EQ(run.report.refused, c.refused);
        EXPECT_EQ(run.report.bodies, c.bodies);
        if (c.kind == "content") {
            EXPECT_EQ(device.body(n), c.body);
            EXPECT_EQ(store.body(n)->version, c.version);
        } else {
            const auto row = store.row("folder", f);
            ASSERT_TRUE(row);
            EXPECT_EQ((*row)["name"]->string(), c.folderName.isEmpty() ? "Folder " + f : c.folderName);
            // The folder must be reported as touched exactly when the server's row was adopted.
            // Neither a refusal nor a newer local edit may name it.
            EXPECT_EQ(run.touched.rows.contains(std::pair<QString, QString>("folder", f)),
                      c.folderName == "Theirs"); // the backend's row was taken
        }
        QStringList held;
        for (const Store::HeldEntry& h : store.held())
            held << h.kind + ' ' + h.code;
        EXPECT_EQ(held, c.held);
    }
}

TEST_F(SyncPush, SettlingNeverWritesARowOverAnEditQueuedMeanwhile) {
    // Another thread edits the record while its answer is settled, at a different moment each round.
    Store& store = *device.store;
    Net::Session session;
    Backend backend = device.auth.backend(session);
    SyncEngine engine(store, backend);
    Folder theirs = folder("f", std::nullopt, 9000);
    theirs.name = "Theirs";
    // Settling is called directly with this answer and the entry it belongs to, without a request,
    // so that many rounds fit into a second.
    const JSON answer = JSONObject{{"op", "x"}, {"status", "stale"}, {"row", theirs.json()}};

    // The two counters hand the turn back and forth: round releases the editor, edited reports its
    // write as done. Rounds count from 1, so 0 means that nothing has started.
    std::atomic<int> round{0}, edited{0};
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int seen = 0;;) {
            // The stop flag is read only while waiting, so a round once begun is finished and
            // reported before the thread ends.
            while (round.load() == seen)
                if (stop.load()) return;
            seen = round.load();
            // The delay moves the edit to another point of the settling: round 1 spins 37 times,
            // round 11 spins 407 % 400 = 7 times. As 37 and 400 share no factor, all 400 lengths
            // occur before one repeats. The fence keeps the compiler from removing the empty loop.
            for (int spin = (seen * 37) % 400; spin > 0; --spin)
                std::atomic_signal_fence(std::memory_order_seq_cst);
            Folder mine = folder("f", std::nullopt, 2000);
            mine.name = "Edit " + QString::number(seen);
            store.put(mine, std::nullopt, true);
            edited.store(seen);
        }
    });
    int overwritten = 0, rounds = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000 && overwritten == 0) {
        store.put(folder("f"), std::nullopt, true);
        // Read before the editor is released; afterwards the last entry could already be its edit,
        // and the wrong change would be settled.
        const Store::OutboxEntry entry = store.outbox(10).last();
        ++rounds;
        round.store(rounds);
        SyncReport report;
        engine.settle(answer, entry, report);
        // Both the settling and the edit must be over before the name is read, or a round could be
        // judged before the edit was written.
        while (edited.load() != rounds) {
        }
        // The edit is queued after the settled change, so it is what the record holds.
        if ((*store.row("folder", "f"))["name"]->string() != "Edit " + QString::number(rounds)) ++overwritten;
        // Empties the outbox for the next round. A leftover edit would count as a newer change
        // from the start, and with more than ten entries the last of outbox(10) would no longer be
        // the newest.
        QList<qint64> seqs;
        for (const Store::OutboxEntry& e : store.outbox(100))
            seqs << e.seq;
        store.sent(seqs);
    }
    // Must come before the join, since the editor otherwise waits forever for another round.
    stop.store(true);
    editor.join();
    EXPECT_EQ(overwritten, 0) << "after " << rounds << " rounds";
}

TEST_F(SyncPush, StaleTextIsKeptAsACopyAndTheServersTextTaken) {
    Store& store = *device.store;
    const QString user = userId(server, "ada@example.com");
    store.put(folder("f"), std::nullopt, true);
    Note mine = note("n", "Plans");
    mine.folderId = "f";
    store.edit(mine, docText({"mine"}));
    ASSERT_EQ(device.sync().error, std::nullopt); // version 1 on both sides
    onSync(server, [&](LocalServer::SyncModule& m) {
        m.putBody(user, "n", docText({"theirs"})); // version 2 from another device
        return 0;
    });
    mine.updatedAt = 2000;
    // The device still has version 1 while the server is at 2, so this edit is pushed on an
    // outdated base and its text can be neither applied nor thrown away.
    store.edit(mine, docText({"mine, edited"})); // over version 1

    SyncEngine::Options options;
    // The title of the copy comes from the caller, which here wraps the original title so that the
    // test can recognise it.
    options.conflictTitle = [](const QString& title) { return "«" + title + "» conflict"; };
    const SyncRun run = device.sync(options);
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_EQ(device.body("n"), docText({"theirs"}));
    EXPECT_EQ(store.body("n")->version, 2);
    QList<Note> copies;
    // The copy gets an id the test cannot know, so it is found as the one note that is not n.
    for (const Note& n : store.notes())
        if (n.id != "n") copies << n;
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].title, "«Plans» conflict");
    EXPECT_EQ(copies[0].folderId, "f");
    EXPECT_EQ(device.body(copies[0].id), docText({"mine, edited"}));
    // Both are named for the library to read again.
    EXPECT_TRUE(run.touched.rows.contains(std::pair<QString, QString>("note", copies[0].id)));
    EXPECT_TRUE(run.touched.rows.contains(std::pair<QString, QString>("content", "n")));
    // The copy went up in the same run, and nothing is left to do.
    EXPECT_TRUE(device.queued().isEmpty());
    EXPECT_EQ(onSync(server, [&](LocalServer::SyncModule& m) { return m.body(user, copies[0].id)->json; }),
              docText({"mine, edited"}));
    // A further run must find nothing to send or fetch; a conflict still open would show up here,
    // for example as a second copy.
    EXPECT_EQ(device.sync().report, SyncReport{});
}

TEST_F(SyncPush, HeldChangesGoAgainUnderNewOperationIds) {
    const QString user = userId(server, "ada@example.com");
    onSync(server, [&](LocalServer::SyncModule& m) {
        // With room for one note the server takes a and refuses b. The refused change leaves the
        // outbox but stays in the held list, so no edit is lost.
        m.limits[user].notes = 1;
        return 0;
    });
    device.store->put(note("a"), std::nullopt, std::nullopt, true);
    device.store->put(note("b"), std::nullopt, std::nullopt, true);
    const SyncRun run = device.sync();
    EXPECT_EQ(run.report.refused, QStringList{"PLAN_LIMIT"});
    EXPECT_EQ(device.store->heldCount(), 1);
    EXPECT_TRUE(device.queued().isEmpty());
    EXPECT_EQ(device.sync().report.refused, QStringList()); // held changes wait until asked for
    // Edited again and refused again, the note is still held once.
    device.store->put(note("b"), std::nullopt, std::nullopt, true);
    // The new edit is a fresh outbox entry and is sent despite the held one. Its refusal must
    // replace the older held entry instead of adding a second.
    EXPECT_EQ(device.sync().report.refused, QStringList{"PLAN_LIMIT"});
    EXPECT_EQ(device.store->heldCount(), 1);

    onSync(server, [&](LocalServer::SyncModule& m) {
        // Raised before requeueing, as the note would otherwise just be refused and held once
        // more.
        m.limits[user].notes = 2;
        return 0;
    });
    device.store->requeueHeld();
    EXPECT_EQ(device.queued(), QStringList{"note b"});
    const SyncRun again = device.sync();
    EXPECT_EQ(again.report.refused, QStringList());
    EXPECT_EQ(again.report.sent, 1);
    // Once accepted, the change must be in neither list, or a later requeue would send it again.
    EXPECT_EQ(device.store->heldCount(), 0);
}
