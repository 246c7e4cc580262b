// Two devices of one user against the local server: they converge whatever each did offline, no text is
// lost, and once they agree syncing is quiet. Also what faults on the wire and local edits racing a run do.
#include "Codec.h"
#include "Library.h"
#include "SyncFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <future>

using LocalServer::Answer;
using LocalServer::Call;
using LocalServer::Fault;
using namespace SyncTesting;

namespace {

// Everything a device holds, in a form that compares whatever the storage order.
struct Tables {
    // Each row starts with its kind, or with "body" and the note's id, so equal text from
    // different tables cannot match by accident.
    QStringList rows;
    bool operator==(const Tables&) const = default;
};

// Reads the store itself, not a Library's mirror of it. The queue of unsent changes is left out,
// so a test that cares about it checks queued() as well.
Tables tables(const Store& store) {
    Tables t;
    for (const char* kind : {"folder", "note", "deck", "card", "review"}) {
        // The last branch takes whatever did not match above it. A kind added to the list needs a
        // branch of its own, or it would be read from the reviews table under the wrong label.
        const Store::RowTable table = QString(kind) == "folder" ? Store::RowTable::folders
                                      : QString(kind) == "note" ? Store::RowTable::notes
                                      : QString(kind) == "deck" ? Store::RowTable::decks
                                      : QString(kind) == "card" ? Store::RowTable::cards
                                                                : Store::RowTable::reviews;
        // Rows are compared as stored text, not parsed, so two devices match here only if they
        // hold the same bytes for a record.
        store.rowBytes(table,
                       [&](QByteArrayView row) { t.rows << QString(kind) + ' ' + QString::fromUtf8(row); });
    }
    // A note without a body adds no line. A body present on one device and absent on the other
    // therefore shows up as a difference.
    for (const Note& n : store.notes())
        if (const auto body = store.body(n.id)) t.rows << "body " + n.id + ' ' + body->json;
    // The list comparison goes by position, so without the sort two equal stores that return their
    // rows in another order would differ.
    t.rows.sort();
    return t;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Tables. With it a failed comparison prints the rows as text.
void PrintTo(const Tables& t, std::ostream* out) {
    *out << t.rows.join("\n").toStdString();
}

// Every text in a device's bodies, one per paragraph.
QStringList texts(const Store& store) {
    // The result does not say which note a line came from, so text that was moved into a conflict
    // copy still counts as kept.
    QStringList out;
    for (const Note& n : store.notes())
        if (const auto body = store.body(n.id))
            for (const QString& line : Codec::plainText(*JSON::parse(body->json)).split('\n'))
                if (!line.isEmpty()) out << line;
    out.sort();
    return out;
}

// Two devices signed in as one user on one in-process server. Tests edit through each side's
// Library and then call converge(), which syncs the stores and brings the libraries up to date
// with them.
class TwoDevices : public testing::Test {
protected:
    void SetUp() override {
        a.library = std::make_unique<Library>(a.device.store);
        b.library = std::make_unique<Library>(b.device.store);
    }
    // The module is changed through onSync, whose callback returns a value; the 0 means nothing.
    // The policy stays in force for later syncs of the test until it is set again.
    void setPolicy(LocalServer::SyncModule::ContentPolicy policy) {
        onSync(server, [policy](LocalServer::SyncModule& m) {
            m.policy = policy;
            return 0;
        });
    }
    // Syncs A, B, A, B until a round is quiet everywhere; how many rounds that took.
    int converge() {
        // What A sends can reach B in the same round, but what B sends reaches A in the next one
        // at the earliest. Even a single edit thus needs a second round to be seen as quiet: if
        // only A has one, round 1 reports a change and round 2 returns 2.
        for (int round = 1; round <= 6; ++round) {
            // The two initialisers run in order, so A's sync is over before B's begins.
            const SyncRun ra = a.device.syncAll(), rb = b.device.syncAll();
            EXPECT_EQ(ra.error, std::nullopt);
            EXPECT_EQ(rb.error, std::nullopt);
            // A sync writes to the store beneath the library. Without the reload, the next edit or
            // check through the library would work from the state before the sync.
            a.library->reload(false);
            b.library->reload(false);
            // Both have to be quiet in the same round: if A is quiet but B has just sent
            // something, A has not seen it yet.
            if (!ra.report.changed() && !rb.report.changed()) return round;
        }
        // Six rounds without agreement. Callers that test the outcome expect a result above 0; the
        // calls that merely prepare or clear up ignore it.
        return -1;
    }

    struct Side {
        Side(LocalServer::InProcess& server) : device(server, "ada@example.com") {}
        Device device;
        std::unique_ptr<Library> library;
    };
    // Declared before the sides, so it exists when their devices are built and is destroyed after
    // them.
    LocalServer::InProcess server;
    Side a{server}, b{server};
};

} // namespace

TEST_F(TwoDevices, ConvergeAfterEditsDeletesAndPurgesOnBoth) {
    Library& la = *a.library;
    Library& lb = *b.library;
    const Folder work = *la.newFolder("Work", std::nullopt);
    const Note plan = *la.newNote(work.id, "Plan");
    la.save(plan.id, "Plan", SyncTesting::doc({"step one", "q :: a"}));
    // The grade further down takes the first live card, so this has to make at least one from the
    // "q :: a" line.
    la.makeCards(plan.id);
    const Note old = *la.newNote(std::nullopt, "Old");
    la.save(old.id, "Old", SyncTesting::doc({"to be purged"}));
    const Note spare = *la.newNote(std::nullopt, "Spare");
    converge();
    // The offline edits below use the same ids on both devices, so they mean something only if B
    // already holds what A made. Hence an assertion that stops the test.
    ASSERT_EQ(tables(*a.device.store), tables(*b.device.store));
    ASSERT_EQ(lb.notes().size(), 3);

    // Offline on both.
    la.save(plan.id, "Plan", SyncTesting::doc({"step one", "q :: a", "step two"}));
    la.renameFolder(work.id, "Work, renamed");
    const auto card = la.liveCards().first();
    la.grade(card.id, Grade::good, 3000);
    // A has changed the text of this same note and B changes its pin. Neither device knows of the
    // other's edit, and the pin has to survive the merge.
    lb.togglePin(plan.id);
    lb.setDeleted(spare.id, 5000);
    lb.emptyTrash(); // purges the spare note for good
    // The note must be in the trash before emptyTrash() can purge it. Each device purges a
    // different note that the other still holds.
    la.setDeleted(old.id, 5000);
    la.emptyTrash();
    const Note fresh = *lb.newNote(std::nullopt, "From B");
    lb.save(fresh.id, "From B", SyncTesting::doc({"written on B"}));

    EXPECT_GT(converge(), 0);
    EXPECT_EQ(tables(*a.device.store), tables(*b.device.store));
    EXPECT_TRUE(a.device.queued().isEmpty());
    EXPECT_TRUE(b.device.queued().isEmpty());
    QStringList titles;
    for (const Note& n : la.notes())
        titles << n.title + (n.pinned ? " (pinned)" : "");
    titles.sort();
    // Three notes were shared; B purged "Spare", A purged "Old" and B added "From B", which leaves
    // two. The pin set on B is read here from A's library.
    EXPECT_EQ(titles, (QStringList{"From B", "Plan (pinned)"}));
    EXPECT_EQ(la.folder(work.id)->name, "Work, renamed");
    // The card was graded on A, so finding the review in B's library shows that it travelled.
    EXPECT_EQ(lb.reviews().size(), 1);

    // Agreed: a further sync each way changes nothing anywhere.
    const QString user = userId(server, "ada@example.com");
    const auto applied = [&] {
        return onSync(server, [&](LocalServer::SyncModule& m) { return m.applied(user); });
    };
    // The reports tell what the devices noticed; this count tells whether the server applied
    // anything. Both are needed to show that a sync is quiet.
    const qint64 appliedBefore = applied();
    EXPECT_EQ(a.device.sync().report, SyncReport{});
    EXPECT_EQ(b.device.sync().report, SyncReport{});
    EXPECT_EQ(applied(), appliedBefore);
}

// Runs under the two policies that must preserve both texts. Where the texts end up is left open:
// they may share a note or sit in separate ones.
TEST_F(TwoDevices, ConcurrentTextEditsLoseNothing) {
    for (const auto policy :
         {LocalServer::SyncModule::ContentPolicy::stale, LocalServer::SyncModule::ContentPolicy::merge}) {
        SCOPED_TRACE(int(policy));
        setPolicy(policy);
        const Note shared = *a.library->newNote(std::nullopt, "Shared");
        a.library->save(shared.id, "Shared", SyncTesting::doc({"base"}));
        converge();
        // Both devices extend the same agreed text before either syncs, which is what makes the
        // edits concurrent.
        a.library->save(shared.id, "Shared", SyncTesting::doc({"base", "from A"}));
        b.library->save(shared.id, "Shared", SyncTesting::doc({"base", "from B"}));
        EXPECT_GT(converge(), 0);
        EXPECT_EQ(tables(*a.device.store), tables(*b.device.store));
        const QStringList all = texts(*a.device.store);
        EXPECT_TRUE(all.contains("from A")) << all.join(", ").toStdString();
        EXPECT_TRUE(all.contains("from B")) << all.join(", ").toStdString();
        a.library->setDeleted(shared.id, 1);
        a.library->emptyTrash();
        // A conflict copy may be left besides the shared note, so whatever remains is purged too.
        // The sync after it carries the purges to B, and the next policy starts without these
        // notes.
        for (const Note& n : a.library->notes()) {
            a.library->setDeleted(n.id, 1);
            a.library->emptyTrash();
        }
        converge();
    }
}

// Under this policy one of the two texts may be dropped, so the test asks for agreement and does
// not look for either text.
TEST_F(TwoDevices, LastWriterWinsStillConverges) {
    setPolicy(LocalServer::SyncModule::ContentPolicy::lastWriterWins);
    const Note shared = *a.library->newNote(std::nullopt, "Shared");
    a.library->save(shared.id, "Shared", SyncTesting::doc({"base"}));
    converge();
    b.library->save(shared.id, "Shared", SyncTesting::doc({"from B"}));
    a.library->save(shared.id, "Shared", SyncTesting::doc({"from A"}));
    EXPECT_GT(converge(), 0);
    EXPECT_EQ(tables(*a.device.store), tables(*b.device.store));
}

// After the lost reply the server holds A's "one, two" while A still counts it as unsent. A's next
// push must not take its own earlier text for somebody else's edit and make a conflict copy of it.
TEST_F(TwoDevices, TypingAfterALostPushReplyMakesNoConflict) {
    struct Case {
        const char* name;
        bool restart;      // the app is closed and opened again after the lost reply
        bool otherDevice;  // B typed over the older text meanwhile: a real conflict
        QStringList notes; // titles afterwards
        QStringList copy;  // the conflict copy's lines
    };
    const Case cases[] = {
        {"the reply is lost, the person types on", false, false, {"Diary"}, {}},
        {"the same across a restart", true, false, {"Diary"}, {}},
        {"another device typed meanwhile", false, true, {"Diary", "Diary (conflict)"}, {"one", "from B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString title = "Diary";
        const Note n = *a.library->newNote(std::nullopt, title);
        a.library->save(n.id, title, SyncTesting::doc({"one"}));
        converge();
        a.library->save(n.id, title, SyncTesting::doc({"one", "two"}));
        // Applied by the backend; neither the reply nor that of the automatic resend arrives.
        Fault lost = Fault::make(Fault::Kind::dropAfter, "api/mutation", -1);
        // Narrows the fault to pushes; other mutations still get their replies.
        lost.function = "sync:push";
        server.addFault(lost);
        EXPECT_EQ(a.device.sync().error, NetError::offline());
        // The fault has to go before the next sync, or the pushes that follow would lose their
        // replies as well.
        server.clearFaults();
        if (c.restart) {
            // The library was built on the old store, so it goes before the store is replaced. The
            // new pair knows just what the database file holds, so what A remembers of the
            // unanswered push has to come from there.
            a.library.reset();
            a.device.store = std::make_shared<Store>(a.device.dir.filePath("library.sqlite"));
            a.library = std::make_unique<Library>(a.device.store);
        }
        // B last saw "one" and has not pulled A's "one, two", which is already on the server. Its
        // own text is therefore written over an outdated one.
        if (c.otherDevice) {
            b.library->save(n.id, title, SyncTesting::doc({"one", "from B"}));
            EXPECT_EQ(b.device.sync().error, std::nullopt);
        }
        a.library->save(n.id, title, SyncTesting::doc({"one", "two", "three"}));
        EXPECT_GT(converge(), 0);
        EXPECT_EQ(tables(*a.device.store), tables(*b.device.store));
        QStringList titles;
        QStringList copy;
        for (const Note& each : a.library->notes()) {
            titles << each.title;
            // The copy is told apart by its id, not its title. In the first two cases no other
            // note exists and the list stays empty, as expected there.
            if (each.id != n.id)
                copy = Codec::plainText(*JSON::parse(a.device.body(each.id))).split('\n', Qt::SkipEmptyParts);
        }
        titles.sort();
        EXPECT_EQ(titles, c.notes);
        EXPECT_EQ(copy, c.copy);
        // A's typing stays under the original id in every case, the real conflict included; there
        // it is B's lines that move to the copy.
        EXPECT_EQ(a.device.body(n.id), SyncTesting::docText({"one", "two", "three"}));
        // Cleared for the next case, everywhere.
        for (const Note& each : a.library->notes()) {
            a.library->setDeleted(each.id, 1);
            a.library->emptyTrash();
        }
        converge();
    }
}

TEST_F(TwoDevices, ANotePurgedOnOneDeviceAndKeptOnAnotherComesBackWithItsText) {
    // A third device holds the text as it was before the purge and hears of nothing but what comes after.
    Side third{server};
    third.library = std::make_unique<Library>(third.device.store);
    struct Case {
        const char* name;
        std::function<void(Library&, const QString&)> keep; // what B does with the note, not knowing
        QStringList lines;
    };
    const Case cases[] = {
        {"restored from the trash", [](Library& l, const QString& id) { l.restoreNote(id); }, {"kept"}},
        {"typed into",
         [](Library& l, const QString& id) {
             l.save(id, "Kept", SyncTesting::doc({"kept", "more"}));
         },
         {"kept", "more"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Note n = *a.library->newNote(std::nullopt, "Kept");
        a.library->save(n.id, "Kept", SyncTesting::doc({"kept"}));
        // Trashed before the first sync, so B and the third device both receive the note in the
        // trash, with its text.
        a.library->setDeleted(n.id, 1);
        converge();
        EXPECT_EQ(third.device.sync().error, std::nullopt);
        a.library->purgeNote(n.id);
        // The purge has to be on the server before B acts, so that B's change meets a note that is
        // already gone.
        EXPECT_EQ(a.device.sync().error, std::nullopt);
        c.keep(*b.library, n.id);
        EXPECT_GT(converge(), 0);
        // The third device last saw the note before the purge. In the first case the text that
        // returns is the same "kept" it already had, in the second it has gained "more"; either
        // way it must end up equal to A.
        EXPECT_EQ(third.device.syncAll().error, std::nullopt);
        EXPECT_EQ(tables(*a.device.store), tables(*b.device.store));
        EXPECT_EQ(tables(*a.device.store), tables(*third.device.store));
        ASSERT_TRUE(a.library->note(n.id));
        EXPECT_EQ(a.device.body(n.id), SyncTesting::docText(c.lines));
        const QString user = userId(server, "ada@example.com");
        // The server's own copy is checked too, since equal devices alone would not show that the
        // text came back there. A missing body gives an empty string, which fails the comparison.
        EXPECT_EQ(onSync(server,
                         [&](LocalServer::SyncModule& m) {
                             const auto body = m.body(user, n.id);
                             return body ? body->json : QString();
                         }),
                  SyncTesting::docText(c.lines));
    }
}

TEST_F(TwoDevices, AnotherUsersDataStaysApart) {
    Device other(server, "grace@example.com");
    a.library->newNote(std::nullopt, "Ada's");
    // Puts Ada's note on the server first; without it the other user's empty report would prove
    // nothing.
    converge();
    EXPECT_EQ(other.syncAll().report, SyncReport{});
    EXPECT_TRUE(other.store->notes().isEmpty());
}

// ---- Faults on the wire.

namespace {

// One device and no Library: the tests write to the store directly, with the last argument of
// put() true so that the change is queued for sending.
class SyncFaults : public testing::Test {
protected:
    LocalServer::InProcess server;
    Device device{server, "ada@example.com"};
    QString user = userId(server, "ada@example.com");
    // Counts what the server applied for this user. A request that is replayed and merely answered
    // again leaves it unchanged.
    qint64 applied() {
        return onSync(server, [this](LocalServer::SyncModule& m) { return m.applied(user); });
    }
};

} // namespace

TEST_F(SyncFaults, ARepliedPushLostOnTheWayIsAnsweredAgainNotAppliedTwice) {
    for (const char* id : {"a", "b"})
        device.store->put(folder(id), std::nullopt, true);
    // The reply is lost once: the request goes again by itself and gets the first answers.
    server.addFault(Fault::make(Fault::Kind::dropAfter, "api/mutation", 1));
    EXPECT_EQ(device.sync().error, std::nullopt);
    EXPECT_EQ(applied(), 2);
    EXPECT_TRUE(device.queued().isEmpty());

    // Lost twice: the run ends offline with the entries kept; the next run's replay changes nothing more.
    device.store->put(folder("c"), std::nullopt, true);
    // Two drops cover the request and its automatic resend. The server applied the folder all the
    // same, so the count goes from 2 to 3 while the device still has it queued, and the next run's
    // replay leaves it at 3.
    server.addFault(Fault::make(Fault::Kind::dropAfter, "api/mutation", 2));
    EXPECT_EQ(device.sync().error, NetError::offline());
    EXPECT_EQ(device.queued(), QStringList{"folder c"});
    EXPECT_EQ(applied(), 3);
    EXPECT_EQ(device.sync().error, std::nullopt);
    EXPECT_EQ(applied(), 3);
    EXPECT_EQ(onSync(server, [this](LocalServer::SyncModule& m) { return m.rows(user, "folder").size(); }),
              3);
}

TEST_F(SyncFaults, AFailureMidPushKeepsWhatWasNotAnswered) {
    device.store->transaction([&] {
        for (int i = 0; i < 50; ++i)
            device.store->put(folder(QString::number(i)), std::nullopt, true);
    });
    int calls = 0;
    // Takes the place of the server's own push. Every item is answered by the op it came with,
    // except in the second call, which is refused as a whole.
    server.define("mutation", "sync:push", [&calls](Call& call) {
        if (++calls == 2) return Answer::refuse("INTERNAL", "", 500);
        QJsonArray outcomes;
        for (const QJsonValue& item : call.args.toObject().value("items").toArray())
            outcomes.append(QJsonObject{{"op", item.toObject().value("op")}, {"status", "applied"}});
        return Answer::success(QJsonObject{{"outcomes", outcomes}});
    });
    EXPECT_EQ(device.sync().error, NetError::refused("INTERNAL", ""));
    // The first call was answered and the second was not: 50 queued less the 40 answered leaves
    // 10. The number depends on how many items the device puts in one push.
    EXPECT_EQ(device.store->pendingCount(), 10);
}

TEST_F(SyncFaults, AHeldRequestPastItsDeadlineIsOffline) {
    device.store->put(folder("f"), std::nullopt, true);
    // The count of 2 allows for a resend being held as well.
    server.addFault(Fault::make(Fault::Kind::hold, "api/mutation", 2));
    EXPECT_EQ(device.sync({}, 300).error, NetError::offline());
    EXPECT_EQ(device.queued(), QStringList{"folder f"});
    // Lets go of what is still held before the fixture is torn down.
    server.release();
}

TEST_F(SyncFaults, OddAnswersAndOneRefusedToken) {
    device.store->put(folder("f"), std::nullopt, true);
    device.store->put(folder("g"), std::nullopt, true);
    // The first item answered twice, the other not at all: it goes again in the next pass.
    server.define("mutation", "sync:push", [](Call& call) {
        const QJsonValue op = call.args.toObject().value("items").toArray()[0].toObject().value("op");
        return Answer::success(
            QJsonObject{{"outcomes", QJsonArray{QJsonObject{{"op", op}, {"status", "applied"}},
                                                QJsonObject{{"op", op}, {"status", "stale"}}}}});
    });
    const SyncRun run = device.sync();
    EXPECT_EQ(run.error, std::nullopt);
    // The first pass sends f and g, the second just g, which makes 3. The contradictory second
    // answer for f does not get it sent again.
    EXPECT_EQ(run.report.sent, 2 + 1);
    EXPECT_TRUE(device.queued().isEmpty());

    // The backend refuses the token once: a fresh one is fetched and the run goes on.
    Fault unauthenticated = Fault::make(Fault::Kind::refusal, "api/query");
    unauthenticated.code = "UNAUTHENTICATED";
    unauthenticated.status = 401;
    server.addFault(unauthenticated);
    EXPECT_EQ(device.sync().error, std::nullopt);
    // Now the fresh token is refused as well, so the run gives up as signed out instead of
    // fetching tokens without end.
    unauthenticated.count = 2;
    server.addFault(unauthenticated);
    EXPECT_EQ(device.sync().error, NetError::signedOut());
}

// ---- Local edits racing a run on another thread.

namespace {

// The tests share one sequence: hold a request, start the run, wait until the request is held,
// edit, release, and then collect the result. The wait makes sure the edit falls inside the
// request and not before it.
class SyncRaces : public SyncFaults {
protected:
    // Runs the engine on a thread of its own, so that the test can edit while a request is held.
    std::future<SyncRun> start() {
        // The async policy matters: a deferred task would not start until get(), and the wait for
        // a held request before that would find none.
        return std::async(std::launch::async, [this] { return device.sync(); });
    }
    Fault held(const QString& function) {
        Fault fault = Fault::make(Fault::Kind::hold, function == "sync:push" ? "api/mutation" : "api/query");
        fault.function = function;
        return fault;
    }
};

} // namespace

TEST_F(SyncRaces, AnEditDuringABodyFetchIsNeverOverwritten) {
    // Writes the row and its text straight to the server, so the device has a note to pull and a
    // body to fetch.
    onSync(server, [this](LocalServer::SyncModule& m) {
        m.put(user, "note", QJsonDocument::fromJson(note("n").json().text().toUtf8()).object());
        m.putBody(user, "n", docText({"theirs"}));
        return 0;
    });
    server.addFault(held("sync:getContent"));
    auto run = start();
    ASSERT_TRUE(server.waitForHeld());
    // The request is already under way, so its answer brings "theirs" to a note that has since
    // gained local text. The local text has to stay, and both its row and its content remain
    // queued after the run.
    device.store->edit(note("n", "A note", 2000), docText({"typed meanwhile"}));
    server.release();
    EXPECT_EQ(run.get().error, std::nullopt);
    EXPECT_EQ(device.body("n"), docText({"typed meanwhile"}));
    EXPECT_EQ(device.queued(), (QStringList{"content n", "note n"}));
}

TEST_F(SyncRaces, AnEditDuringAPushStaysQueuedAndWins) {
    device.store->put(folder("f"), std::nullopt, true);
    server.addFault(held("sync:push"));
    auto run = start();
    ASSERT_TRUE(server.waitForHeld());
    Folder later = folder("f", std::nullopt, 2000);
    later.name = "Renamed during the push";
    // The same folder is queued again while its first version is in flight. The answer to that
    // push settles the first version and must not clear this one from the queue.
    device.store->put(later, std::nullopt, true);
    server.release();
    EXPECT_EQ(run.get().error, std::nullopt);
    EXPECT_EQ(device.store->row("folder", "f")->operator[]("name")->string(), "Renamed during the push");
    // The run's second pass already took it up.
    EXPECT_TRUE(device.queued().isEmpty());
    EXPECT_EQ(
        onSync(server,
               [this](LocalServer::SyncModule& m) { return m.row(user, "folder", "f")->value("name"); }),
        "Renamed during the push");
}

TEST_F(SyncRaces, APinDuringARunKeepsTheRenameThePullAdopted) {
    Library library(device.store);
    const Note mine = *library.newNote(std::nullopt, "Before");
    device.syncAll();
    library.reload(false);
    // Renamed on another device, with a new text, so the run pulls the row and then fetches the body.
    Note renamed = *library.note(mine.id);
    renamed.title = "Renamed elsewhere";
    // Makes the server's row newer than the device's, so that the pull adopts the new title.
    renamed.updatedAt += 1000;
    onSync(server, [&](LocalServer::SyncModule& m) {
        m.put(user, "note", QJsonDocument::fromJson(renamed.json().text().toUtf8()).object());
        m.putBody(user, mine.id, docText({"elsewhere"}));
        return 0;
    });
    server.addFault(held("sync:getContent"));
    auto run = start();
    ASSERT_TRUE(server.waitForHeld());
    // The pull has already stored the new title. If the pin wrote the mirror's whole note back,
    // "Before" would return, so it may change no more than the pin in the stored row.
    library.togglePin(mine.id); // the mirror still says "Before"
    server.release();
    EXPECT_EQ(run.get().error, std::nullopt);
    library.reload(false);
    EXPECT_EQ(library.note(mine.id)->title, "Renamed elsewhere");
    EXPECT_TRUE(library.note(mine.id)->pinned);
}
