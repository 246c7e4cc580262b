// The account's schedule against the local server: start-up, the debounce, one run at a time, the check,
// what outcomes do to the state, versions, refusal toasts, and signing out without losing anything.
#include "AccountFixture.h"
#include "AccountPanel.h"
#include "Keychain.h"
#include "Kit.h"
#include "RawDatabase.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSignalSpy>

using LocalServer::Answer;
using LocalServer::Call;
using LocalServer::Fault;

namespace {

// Runs the app's account against the local server, with helpers that count the backend calls by
// function, build server rows from notes and hold a chosen function's request.
class AccountSync : public AccountFixture {
protected:
    Account& account() { return app->account(); }
    // Counts the calls logged since the log was last cleared, so tests that expect an exact number
    // clear it first.
    int count(const QString& function) const { return int(calls().count(function)); }
    // The app and the server use different JSON types, so the note passes through its text to
    // become a server row.
    QJsonObject noteRow(const Note& n) { return QJsonDocument::fromJson(n.json().text().toUtf8()).object(); }
    // A fault matches on the request path as well as the function, and queries and mutations have
    // different paths. The three functions named here are queries; any other name, such as
    // sync:push, is taken for a mutation. A further query has to be added to the list, or its rule
    // would match nothing.
    Fault held(const QString& function) {
        Fault fault =
            Fault::make(Fault::Kind::hold,
                        function == "sync:pull" || function == "sync:getContent" || function == "sync:changed"
                            ? "api/query"
                            : "api/mutation");
        // Without the function the rule would catch whichever request came first on that path.
        fault.function = function;
        return fault;
    }
};

} // namespace

TEST_F(AccountSync, StartUpRestoresThePersonAndSyncsOnce) {
    start(*app);
    EXPECT_EQ(account().person(), (Person{"ada", "ada@example.com", std::nullopt}));
    EXPECT_EQ(account().sync(), Account::SyncState::idle());
    EXPECT_TRUE(account().lastSync());
    EXPECT_TRUE(account().findChild<QTimer*>("checkTimer")->isActive());
    // Attaching and restoring the session must together lead to one run and not to one each.
    EXPECT_EQ(count("sync:pull"), 1);
}

TEST_F(AccountSync, StartUpWithoutNetworkUsesTheCachedNameAndWaitsForTheChecks) {
    storeSession(*app);
    // Two requests are dropped, so that asking a second time fails as well.
    server.addFault(Fault::make(Fault::Kind::dropBefore, "v1/client", 2));
    account().attach(*library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return account().person().has_value(); }));
    EXPECT_EQ(account().person(), (Person{"Cached Ada", "ada@example.com", std::nullopt}));
    EXPECT_EQ(account().sync(), Account::SyncState::offline());
    EXPECT_TRUE(account().findChild<QTimer*>("checkTimer")->isActive());
    // Gives a run started by mistake the time to show up in the log before the count is taken.
    QTest::qWait(50);
    EXPECT_EQ(count("sync:pull"), 0);
}

TEST_F(AccountSync, StartUpWithASessionTheServiceEndedSignsOut) {
    storeSession(*app);
    // The service no longer lists the session.
    Fault gone = Fault::make(Fault::Kind::respond, "v1/client");
    // This is a complete, valid answer that lists no session, unlike the dropped connection of the
    // test before: there the cached person stays, here the account signs out.
    gone.status = 200;
    gone.body = R"({"response":{"sessions":[]}})";
    server.addFault(gone);
    // Somebody has to be set beforehand, or the wait below would be over at once without the
    // service having been asked.
    account().setPerson(Person{"Someone", "", std::nullopt});
    account().attach(*library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !account().person(); }));
    EXPECT_FALSE(account().findChild<QTimer*>("checkTimer")->isActive());
}

TEST_F(AccountSync, WritesAreDebouncedAndNothingSyncsWhileSignedOut) {
    library->newNote(std::nullopt, "signed out");
    EXPECT_FALSE(account().findChild<QTimer*>("soon")->isActive());
    start(*app);
    server.clearLog();
    library->newNote(std::nullopt, "one");
    // The second note comes 1000 ms after the first, while the 1500 ms timer is still running.
    QTest::qWait(1000);
    library->newNote(std::nullopt, "two");
    QTimer* soon = account().findChild<QTimer*>("soon");
    EXPECT_TRUE(soon->isActive());
    // Started again by the second note, the timer has nearly 1500 ms left; had it kept running
    // from the first, about 500 would remain.
    EXPECT_GT(soon->remainingTime(), 1400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("sync:push") > 0; }, 3000));
    ASSERT_TRUE(idle(*app));
    // Both notes went up in a single push.
    EXPECT_EQ(count("sync:push"), 1);
    EXPECT_EQ(store->pendingCount(), 0);
}

TEST_F(AccountSync, RequestsDuringARunMakeOneMorePass) {
    start(*app);
    server.clearLog();
    // Holding the pull keeps the first pass under way for as long as the test needs to ask for
    // more.
    server.addFault(held("sync:pull"));
    account().syncNow();
    ASSERT_TRUE(server.waitForHeld());
    EXPECT_TRUE(account().running());
    EXPECT_EQ(account().sync(), Account::SyncState::syncing());
    const QDateTime before = *account().lastSync();
    int done = 0;
    // The three requests share one further pass, yet each has its callback run: in the end done is
    // 3 and the pulls are 2.
    for (int i = 0; i < 3; ++i)
        account().syncNow([&done] { ++done; });
    EXPECT_EQ(done, 0);
    // The second pass: the state stays idle, with the time of the first.
    server.addFault(held("sync:pull"));
    // The second hold is in place before the first request is let go, so the following pass cannot
    // slip through before its state is looked at.
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("sync:pull") == 2; }));
    ASSERT_TRUE(server.waitForHeld());
    EXPECT_EQ(account().sync(), Account::SyncState::idle());
    // Taking off one millisecond lets the new time equal the old one, as both may fall within the
    // same millisecond.
    EXPECT_GT(*account().lastSync(), before.addMSecs(-1));
    const QDateTime first = *account().lastSync();
    server.release();
    ASSERT_TRUE(idle(*app));
    EXPECT_EQ(done, 3);
    EXPECT_EQ(count("sync:pull"), 2);
    EXPECT_GE(*account().lastSync(), first);

    // After a failed pass no further one runs, however often asked.
    server.clearLog();
    server.define("query", "sync:pull", [](Call&) { return Answer::refuse("BUSY", "", 503); });
    Fault slow = Fault::make(Fault::Kind::delay, "api/query");
    // The reply takes 300 ms, so the request made after 100 ms arrives while the failing pass is
    // still running.
    slow.delayMs = 300;
    server.addFault(slow);
    account().syncNow();
    QTest::qWait(100);
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    EXPECT_EQ(account().sync(), Account::SyncState::failed("BUSY"));
    // One pull shows that the request made during the failed pass was dropped and not run
    // afterwards.
    EXPECT_EQ(count("sync:pull"), 1);
}

TEST_F(AccountSync, OutcomesBecomeStates) {
    start(*app);
    struct Case {
        const char* name;
        Fault fault;
        Account::SyncState state;
        bool signedIn;
    };
    Fault refused = Fault::make(Fault::Kind::refusal, "api/query");
    refused.code = "QUOTA";
    refused.status = 400;
    // The refusal applies to two requests, so another attempt after the first is turned down as
    // well.
    Fault signedOut = Fault::make(Fault::Kind::refusal, "api/query", 2);
    signedOut.code = "UNAUTHENTICATED";
    signedOut.status = 401;
    Fault bad = Fault::make(Fault::Kind::respond, "api/query");
    // The reply reports success but has no cursor, without which a pull cannot go on. The expected
    // state names that part.
    bad.body = R"({"status":"success","value":{"hasMore":true}})";
    // The lost session comes last because it leaves the account without a person, and the cases
    // before it need one to sync at all.
    const Case cases[] = {
        {"offline", Fault::make(Fault::Kind::dropBefore, "api/query", 2), Account::SyncState::offline(),
         true},
        {"refused", refused, Account::SyncState::failed("QUOTA"), true},
        {"no usable reply", bad, Account::SyncState::failed(R"(bad("pull cursor"))"), true},
        {"session gone", signedOut, Account::SyncState::failed("Sign in again to keep syncing."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops any rule the case before did not use up, which would otherwise strike in this one.
        server.clearFaults();
        server.addFault(c.fault);
        account().syncNow();
        ASSERT_TRUE(idle(*app));
        EXPECT_EQ(account().sync(), c.state);
        EXPECT_EQ(account().person().has_value(), c.signedIn);
    }
    // Signed out: nothing syncs, and the tokens are still there for the next sign-in.
    server.clearLog();
    account().syncNow();
    library->newNote(std::nullopt, "x");
    EXPECT_FALSE(account().findChild<QTimer*>("soon")->isActive());
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_TRUE(account().auth()->signedIn());
}

TEST_F(AccountSync, ArabicWordsForALostSession) {
    start(*app);
    // The language is changed before the run because the state holds the finished sentence, worded
    // when the session is found to be lost, and not a key to translate later.
    app->setLang(Lang::ar);
    Fault signedOut = Fault::make(Fault::Kind::refusal, "api/query", 2);
    signedOut.code = "UNAUTHENTICATED";
    signedOut.status = 401;
    server.addFault(signedOut);
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    EXPECT_EQ(account().sync(),
              Account::SyncState::failed(Strings::text("Sign in again to keep syncing.", Lang::ar)));
}

TEST_F(AccountSync, TheFirstRefusalWithWordsIsToldAndHeldChangesAreNotSynced) {
    start(*app);
    server.define("mutation", "sync:push", [](Call& call) {
        QJsonArray outcomes;
        const QJsonArray items = call.args.toObject().value("items").toArray();
        // The code goes by the item's place: the first gets STORAGE_LIMIT, the second PLAN_LIMIT
        // and any further one SOMETHING_ELSE, as the index stops at 2.
        const char* codes[] = {"STORAGE_LIMIT", "PLAN_LIMIT", "SOMETHING_ELSE"};
        for (qsizetype i = 0; i < items.size(); ++i)
            outcomes.append(QJsonObject{{"op", items[i].toObject().value("op")},
                                        {"status", "refused"},
                                        {"code", codes[std::min<qsizetype>(i, 2)]}});
        return Answer::success(QJsonObject{{"outcomes", outcomes}});
    });
    library->newFolder("a", std::nullopt);
    library->newFolder("b", std::nullopt);
    app->dismissToast();
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    // Two changes were refused with different codes, but the toast and the state speak of the
    // first alone.
    EXPECT_EQ(app->toastText(), "Your account is out of space.");
    EXPECT_EQ(account().sync(), Account::SyncState::failed("STORAGE_LIMIT"));
    // Held changes still count as unsent: the same two folders appear in both numbers.
    EXPECT_EQ(account().held(), 2);
    EXPECT_EQ(account().unsent(), 2);

    // An unknown code alone says nothing.
    app->dismissToast();
    library->newFolder("c", std::nullopt);
    // Empties the table in the file directly, past the store, so that nothing is still held from
    // the first part of the test.
    RawDatabase(store->url().toLocalFile()).exec("DELETE FROM held");
    server.define("mutation", "sync:push", [](Call& call) {
        // This reply answers just the first item and gives it a code but no status. The code has
        // no sentence of its own, so it appears in the state and no toast is shown.
        const QJsonValue op = call.args.toObject().value("items").toArray()[0].toObject().value("op");
        return Answer::success(
            QJsonObject{{"outcomes", QJsonArray{QJsonObject{{"op", op}, {"code", "ODD"}}}}});
    });
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    EXPECT_EQ(app->toastText(), std::nullopt);
    EXPECT_EQ(account().sync(), Account::SyncState::failed("ODD"));

    // Sync now sends them again; accepted, the state is synced.
    server.define("mutation", "sync:push", [](Call& call) {
        QJsonArray outcomes;
        for (const QJsonValue& item : call.args.toObject().value("items").toArray())
            outcomes.append(QJsonObject{{"op", item.toObject().value("op")}, {"status", "applied"}});
        return Answer::success(QJsonObject{{"outcomes", outcomes}});
    });
    account().syncNow({}, true);
    ASSERT_TRUE(idle(*app));
    EXPECT_EQ(account().held(), 0);
    EXPECT_EQ(account().sync(), Account::SyncState::idle());
}

TEST_F(AccountSync, TheCheckAsksCheaplyAndSyncsWhenSomethingWaits) {
    start(*app);
    // The first check finds no mark kept: it syncs, and keeps the mark.
    fire(*app, "checkTimer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("sync:pull") == 2; }));
    ASSERT_TRUE(idle(*app));
    server.clearLog();
    fire(*app, "checkTimer");
    // The check is answered, and nothing follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("sync:changed") == 1; }));
    // Time for a run to begin if the check wrongly asked for one; the exact list of calls below
    // would then be longer.
    QTest::qWait(100);
    ASSERT_TRUE(idle(*app));
    EXPECT_EQ(calls(), QStringList{"sync:changed"});

    // A change elsewhere: the run is made, and its mark kept only once the run ended well.
    const QString ada = user();
    // Put into the server's data directly, the folder looks to this app like a change made on
    // another device.
    onSync([&](LocalServer::SyncModule& m) {
        m.put(ada, "folder",
              QJsonObject{{"id", "f"}, {"name", "F"}, {"rank", "a"}, {"createdAt", 1}, {"updatedAt", 1}});
        return 0;
    });
    Fault failing = Fault::make(Fault::Kind::status, "api/query");
    // Limited to the pull, so that the check itself is answered and only the run it starts fails.
    failing.function = "sync:pull";
    server.addFault(failing);
    server.clearLog();
    fire(*app, "checkTimer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("sync:pull") == 1; }));
    ASSERT_TRUE(idle(*app));
    server.clearLog();
    // The second check must report the change again. Had the failed run already kept the new mark,
    // the check would find nothing new and the folder would stay missing.
    fire(*app, "checkTimer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("sync:pull") == 1; }));
    ASSERT_TRUE(idle(*app));
    EXPECT_EQ(library->folders().size(), 1);
    server.clearLog();
    fire(*app, "checkTimer");
    // The check is answered, and nothing follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("sync:changed") == 1; }));
    QTest::qWait(100);
    EXPECT_EQ(calls(), QStringList{"sync:changed"});

    // A local change waiting starts a run even when nothing changed there.
    Folder local;
    local.id = "local";
    local.name = "Local";
    local.rank = "b";
    // Written to the store as a waiting change but not through the library, whose write hook would
    // start the debounce timer. The push that follows is therefore the check's doing.
    store->put(local, std::nullopt, true);
    server.clearLog();
    fire(*app, "checkTimer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("sync:push") == 1; }));
    ASSERT_TRUE(idle(*app));
}

TEST_F(AccountSync, VersionsOfEditedNotesAfterEachRun) {
    start(*app);
    const Note a = *library->newNote(std::nullopt, "A");
    const Note b = *library->newNote(std::nullopt, "B");
    library->save(a.id, "A", JSON(JSONObject{{"type", "doc"}, {"content", JSONArray()}}));
    library->save(
        b.id, "B",
        JSON(JSONObject{{"type", "doc"}, {"content", JSONArray{JSONObject{{"type", "paragraph"}}}}}));
    // One save fails: the other is saved all the same, and the failed one waits for the next run.
    int saves = 0;
    // The counter goes up with each call and the first one is refused. The run goes on to the
    // second note, which gives two saves and leaves one note in edited().
    server.define("mutation", "versions:save",
                  [&saves](Call&) { return ++saves == 1 ? Answer::refuse("BUSY") : Answer::success(); });
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(library->edited().size(), 1);

    // A run that changes nothing still saves versions and sets the time, without reading the library again.
    const qint64 version = library->version();
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    // Two saves from the first run and one for the note left over: the note already saved is not
    // sent again.
    EXPECT_EQ(saves, 3);
    EXPECT_TRUE(library->edited().isEmpty());
    EXPECT_EQ(library->version(), version);
}

TEST_F(AccountSync, ANoteEditedDuringTheRunWaitsForItsVersion) {
    start(*app);
    const Note a = *library->newNote(std::nullopt, "A");
    library->save(a.id, "A", JSON(JSONObject{{"type", "doc"}, {"content", JSONArray()}}));
    account().syncNow();
    server.addFault(held("sync:push"));
    ASSERT_TRUE(server.waitForHeld());
    // Typed again while the first text is on its way, and the run asked for ends before it is sent.
    server.define("mutation", "sync:push", [](Call&) { return Answer::refuse("BUSY"); });
    server.release();
    ASSERT_TRUE(idle(*app));
    // A run whose push was refused saves no version, and the note stays in edited() for a later
    // one.
    EXPECT_EQ(count("versions:save"), 0);
    EXPECT_TRUE(library->edited().contains(a.id));
}

// ---- Signing out.

TEST_F(AccountSync, SignOutIsRefusedWhileChangesWaitAndCanDiscardThem) {
    start(*app);
    AccountPanel panel(*app);
    panel.show();
    library->newNote(std::nullopt, "unsent");
    // A count of -1 makes the rule apply to every matching request, so the note cannot get out
    // however often it is tried.
    server.addFault(Fault::make(Fault::Kind::dropBefore, "api/mutation", -1));
    QTest::mouseClick(panel.signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.leaving(); }));
    EXPECT_EQ(app->toastText(),
              "Some changes have not reached your account yet. Connect to the internet, then sign out.");
    // The refused sign-out must leave everything in place: the person, the note, and the fact that
    // it was blocked, which the discard button depends on.
    EXPECT_TRUE(account().signOutBlocked());
    EXPECT_TRUE(account().person());
    EXPECT_EQ(library->notes().size(), 1);

    // Only now is giving them up offered, by name.
    ASSERT_TRUE(panel.discardButton()->isVisible());
    EXPECT_EQ(panel.discardButton()->text(), "Sign out and discard 1 unsent change");
    // The connection is still failing at this point, so giving the change up must work without
    // sending it.
    QTest::mouseClick(panel.discardButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !account().person(); }));
    EXPECT_TRUE(library->notes().isEmpty());
    // The queue has to be emptied along with the notes, or the discarded change would go up after
    // the next sign-in.
    EXPECT_EQ(store->pendingCount(), 0);
}

TEST_F(AccountSync, SignOutWaitsForTheRunThenWipesEverything) {
    start(*app);
    const Note kept = *library->newNote(std::nullopt, "kept on the server");
    // The router is left on a note that the wipe removes, so the sign-out also has to lead away
    // from it; the route is checked below.
    app->router().go(Route::note(kept.id));
    // With the push held, the run cannot end, and the sign-out has something to wait for.
    server.addFault(held("sync:push"));
    account().syncNow();
    ASSERT_TRUE(server.waitForHeld());
    QSignalSpy wiped(&account(), &Account::wiped);
    bool result = false;
    account().signOut(false, [&result](bool out) { result = out; });
    EXPECT_TRUE(account().signingOut());
    QTest::qWait(50);
    EXPECT_TRUE(account().person()); // still waiting for the run
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !account().signingOut(); }));
    EXPECT_TRUE(result);
    EXPECT_EQ(wiped.size(), 1);
    EXPECT_EQ(account().person(), std::nullopt);
    EXPECT_FALSE(account().auth()->signedIn());
    // The cached name is what a start without network shows, so it must not outlive the session.
    EXPECT_EQ(account().auth()->keychain().get(Keychain::personName), std::nullopt);
    EXPECT_TRUE(library->notes().isEmpty());
    // The cursor marks how far the pulls have come. Left behind by the wipe, it would make the
    // next sign-in skip everything before it, and the wiped notes would not come back.
    EXPECT_FALSE((*store)["cursor"]);
    EXPECT_EQ(app->router().route(), Route::home());
    EXPECT_EQ(app->toastText(), "Signed out. Your notes are safe in your account.");
    EXPECT_FALSE(account().findChild<QTimer*>("checkTimer")->isActive());
    const QString ada = user();
    // The note reached the server before the library was emptied, which is what the toast
    // promises.
    EXPECT_TRUE(onSync([&](LocalServer::SyncModule& m) { return m.row(ada, "note", kept.id).has_value(); }));
}

TEST_F(AccountSync, DiscardingStopsARunUnderWayBeforeTheWipe) {
    start(*app);
    for (int i = 0; i < 3; ++i)
        library->newFolder(QString::number(i), std::nullopt);
    // The push stays held for the whole sign-out. Waiting for the run to end, as a sign-out
    // without discarding does, would never finish here.
    server.addFault(held("sync:push"));
    account().syncNow();
    ASSERT_TRUE(server.waitForHeld());
    bool result = false;
    account().signOut(true, [&result](bool out) { result = out; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !account().signingOut(); }));
    EXPECT_TRUE(result);
    // The held request is let go only after the wipe, so its reply comes late, when the run it
    // belongs to must no longer write.
    server.release();
    QTest::qWait(100);
    EXPECT_TRUE(library->folders().isEmpty());
    // The library's lists and the store's tables are checked separately, since a late reply could
    // write to the store without the library reading it.
    EXPECT_TRUE(store->folders().isEmpty()); // nothing written after the wipe
}

TEST_F(AccountSync, AnotherAccountIsAskedBeforeTheLibraryGoesUp) {
    start(*app);
    library->newNote(std::nullopt, "Ada's");
    ASSERT_TRUE(idle(*app));
    // The session is lost; Grace signs in on this library.
    Fault signedOut = Fault::make(Fault::Kind::refusal, "api/query", 2);
    signedOut.code = "UNAUTHENTICATED";
    signedOut.status = 401;
    server.addFault(signedOut);
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    ASSERT_FALSE(account().person());
    // Written without a session, this makes two notes that belong to the first user and could go
    // up to the wrong account.
    library->newNote(std::nullopt, "Ada's, offline");

    // The refusal has to come first: once the upload is agreed to, the library belongs to the new
    // account and there is nothing left to ask.
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload);
        // The answer the app gets when it asks whether to send this library up.
        answerUpload = upload;
        asked.clear();
        account().signIn();
        // Plays the part of the browser: it takes the address the app last opened, signs in there
        // and returns the link that leads back to the app.
        const std::optional<QUrl> link = Browser::signIn(opened.takeLast(), "grace@example.com");
        ASSERT_TRUE(link);
        account().handle(*link);
        ASSERT_TRUE(QTest::qWaitFor([&] { return account().phase() != Account::Phase::finishing(); }));
        ASSERT_TRUE(idle(*app));
        // The question is put once, and names the account that is about to receive the notes.
        EXPECT_EQ(asked, QStringList{"grace@example.com"});
        EXPECT_EQ(account().person().has_value(), upload);
        const QString grace = user("grace@example.com");
        const auto notes = onSync([&](LocalServer::SyncModule& m) { return m.rows(grace, "note"); });
        // After the refusal the new account must have no notes at all; after the consent it has
        // both, the one from the first session and the one written offline.
        EXPECT_EQ(notes.size(), upload ? 2 : 0);
        if (!upload) {
            EXPECT_EQ(app->toastText(), "Sign in with the other account and sign out there first.");
        }
    }
}

TEST_F(AccountSync, TwoAppsOfOneUserConverge) {
    // A second app with its own data folder.
    QTemporaryDir otherDir;
    // Each app has a store of its own, so whatever they come to share has travelled through the
    // server.
    auto otherStore = std::make_shared<Store>(otherDir.filePath("library.sqlite"));
    Library otherLibrary(otherStore);
    AppState other(otherLibrary);
    useServer(other);
    start(*app);
    start(other);

    const Note note = *library->newNote(std::nullopt, "Shared plan");
    library->save(note.id, "Shared plan", JSON(JSONObject{{"type", "doc"}, {"content", JSONArray()}}));
    const Folder folder = *other.library().newFolder("From the other", std::nullopt);
    // Three runs are needed, in this order: the first sends the note, the second fetches it and
    // sends the folder, and the third brings the folder back to the first app.
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    other.account().syncNow();
    ASSERT_TRUE(idle(other));
    account().syncNow();
    ASSERT_TRUE(idle(*app));

    EXPECT_EQ(library->notes(), other.library().notes());
    EXPECT_EQ(library->folders(), other.library().folders());
    EXPECT_EQ(store->body(note.id)->json, otherStore->body(note.id)->json);
    // The versions are compared as well as the text: with different ones, the two apps would
    // disagree about which body is the newer.
    EXPECT_EQ(store->body(note.id)->version, otherStore->body(note.id)->version);
    EXPECT_EQ(library->folder(folder.id)->name, "From the other");
}

TEST_F(AccountSync, ARunReadsBackOnlyTheRowsItWroteAndAResetSendsBackWhatTheBackendLacks) {
    start(*app);
    // A row the library has not read: a run that does not write it leaves it unread.
    Folder unread;
    unread.id = "unread";
    unread.name = "Unread";
    unread.rank = "a";
    // The last argument is false, so the row does not count as a waiting change, and the library
    // is not told of it either. It stands for a row that just lies in the file.
    store->put(unread, std::nullopt, false);
    Note theirs;
    theirs.id = "theirs";
    theirs.title = "From the web";
    theirs.rank = "a";
    const QString ada = user();
    // More than the library reads in one go: the run is over only once it has read them all.
    onSync([&](LocalServer::SyncModule& m) {
        m.put(ada, "note", noteRow(theirs));
        // With the note above this makes 451, the number the library must show as soon as the run
        // is over.
        for (int i = 0; i < 450; ++i) {
            Note more = theirs;
            more.id = "more" + QString::number(i);
            m.put(ada, "note", noteRow(more));
        }
        return 0;
    });
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    ASSERT_TRUE(library->note("theirs"));
    EXPECT_EQ(library->note("theirs")->title, "From the web");
    EXPECT_EQ(library->notes().size(), 451);
    // The run wrote notes only. If the library had read all its tables again, this folder would
    // have turned up.
    EXPECT_FALSE(library->folder("unread"));

    // The backend starts over and has neither the folder nor a note it never got: the re-pull keeps both
    // and sends them up at once, and the library reads them as they come back.
    onSync([&](LocalServer::SyncModule& m) {
        // The server no longer knows the cursor this app holds, so the next pull has to start from
        // the beginning.
        m.forgetCursors(ada);
        return 0;
    });
    Note stray = theirs;
    stray.id = "stray";
    // Stored without being marked as a change, the note would not be sent by an ordinary run; only
    // the comparison with a full pull can show that the backend lacks it.
    store->put(stray, std::nullopt, std::nullopt, false);
    // The store was written behind the library's back, so the library has to be made to read it
    // again.
    library->reload(false);
    ASSERT_TRUE(library->note("stray"));
    account().syncNow();
    ASSERT_TRUE(idle(*app));
    EXPECT_TRUE(library->note("stray"));
    EXPECT_TRUE(library->folder("unread"));
    EXPECT_EQ(store->pendingCount(), 0);
    // The folder was never queued as a change, so its row on the server proves that the reset sent
    // it up.
    EXPECT_TRUE(onSync([&](LocalServer::SyncModule& m) { return m.row(ada, "folder", "unread"); }));
    EXPECT_EQ(library->notes(), store->notes());
}

TEST_F(AccountSync, PulledReviewsAreReadRowByRowOnlyWhereTheLibraryHoldsThem) {
    start(*app);
    const QString ada = user();
    // Held from before the run, not held, or held only once the pass has ended and before its rows are read:
    // then the library reads the whole table itself.
    enum class Held { before, never, afterThePass };
    bool holdWhenThePassEnds = false;
    QObject::connect(&account(), &Account::changed, library.get(), [&] {
        // Acts once, in the moment the state turns idle after a pass. The flag is cleared before
        // reviews() is called, so a further change signal cannot lead in here again.
        if (holdWhenThePassEnds && account().sync() == Account::SyncState::idle()) {
            holdWhenThePassEnds = false;
            library->reviews();
        }
    });
    const struct {
        const char* name;
        // The order matters: asking for the reviews makes the library hold them from then on, so
        // the case without them has to be the first.
        Held held;
    } cases[] = {{"not held", Held::never}, {"held after the pass", Held::afterThePass}, {"held", Held::before}};
    int first = 0; // the first review id of the case
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool held = c.held != Held::never;
        // Called for its effect and not its result: it makes the library load the reviews and keep
        // them.
        if (c.held == Held::before) library->reviews();
        holdWhenThePassEnds = c.held == Held::afterThePass;
        QSignalSpy told(library.get(), &Library::reviewsChanged);
        // Many more reviews than one slice of rows, with a few notes among them.
        onSync([&](LocalServer::SyncModule& m) {
            // The ids start at 0, 1000 and 2000 in the three cases, so each adds 300 new reviews
            // and none replaces an earlier one.
            for (int i = first; i < first + 300; ++i) {
                ReviewLog log;
                log.id = "review" + QString::number(i);
                log.cardId = "card" + QString::number(i % 7);
                log.at = double(QDateTime::currentMSecsSinceEpoch() - i * 1000);
                log.grade = 3;
                m.put(ada, "review", QJsonDocument::fromJson(log.json().text().toUtf8()).object());
                // True three times in each case, for example at 0, 100 and 200, which scatters
                // notes through the reviews.
                if (i % 100 == 0) {
                    Note note;
                    note.id = "note" + QString::number(i);
                    note.title = "Among the reviews";
                    note.rank = "a";
                    m.put(ada, "note", noteRow(note));
                }
            }
            return 0;
        });
        account().syncNow();
        ASSERT_TRUE(idle(*app));
        // The flag is down again, so the handler did run in the case that relies on it.
        EXPECT_FALSE(holdWhenThePassEnds);
        EXPECT_EQ(library->holdsReviews(), held);
        // Even a library that does not hold the reviews has to announce that they changed, for
        // whoever counts them through the store.
        if (c.held == Held::never) EXPECT_GE(told.size(), 1);
        EXPECT_EQ(library->notes(), store->notes());
        // A second library on the same store reads everything anew, and is the measure of what
        // row-by-row reading should have given.
        const Library fresh(store);
        EXPECT_EQ(library->newSeenToday(std::nullopt), fresh.newSeenToday(std::nullopt));
        // Not asked for where the library does not hold them: the next case starts that way.
        if (held) {
            EXPECT_EQ(library->reviews(), store->reviews());
            EXPECT_EQ(library->reviews().size(), store->reviews().size());
            // The reviews add up over the cases: 600 where first is 1000 and 900 where it is 2000.
            EXPECT_EQ(library->reviews().size(), (first / 1000 + 1) * 300);
        }
        first += 1000;
    }
}

TEST_F(AccountSync, ALargeRunIsReadInSlicesThatEndAsAFreshReadingWould) {
    start(*app);
    const QString ada = user();
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    const QString doc = QStringLiteral(R"({"type":"doc","content":[]})");
    // The last time the library told of a change, the bodies the store still lacked.
    qsizetype missingWhenTold = -1;
    QObject::connect(library.get(), &Library::versionChanged, library.get(),
                     [&] { missingWhenTold = store->missingBodies(10'000).size(); });
    struct Case {
        const char* name;
        int notes;   // with bodies: more than a run fetches, so the next run brings bodies alone
        int cards;   // more than the largest slice, some due
        int reviews; // among them, not held by the library
    };
    const Case cases[] = {{"notes and their bodies", 620, 0, 0}, {"cards among reviews", 30, 2'600, 400}};
    // Part of every id made below, so the second case adds rows and does not overwrite those of
    // the first.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onSync([&](LocalServer::SyncModule& m) {
            Deck deck;
            deck.id = "deck" + QString::number(made);
            deck.name = "Deck";
            deck.createdAt = deck.updatedAt = now;
            m.put(ada, "deck", QJsonDocument::fromJson(deck.json().text().toUtf8()).object());
            for (int i = 0; i < c.notes; ++i) {
                Note note;
                note.id = "n" + QString::number(made) + "-" + QString::number(i);
                note.title = "Note " + QString::number(i);
                note.rank = QString::number(i);
                note.createdAt = note.updatedAt = now - i;
                m.put(ada, "note", noteRow(note));
                // The body is kept apart from the note's row and has to be fetched on its own,
                // which is why rows and bodies can arrive in different runs.
                m.putBody(ada, note.id, doc);
            }
            for (int i = 0; i < c.cards; ++i) {
                Flashcard card;
                card.id = "c" + QString::number(made) + "-" + QString::number(i);
                card.deckId = deck.id;
                card.front = "Front " + QString::number(i);
                card.createdAt = card.updatedAt = now - 1000;
                // Every third card fell due a minute ago, 867 of the 2600; the others are due one
                // to five days from now, as 86,400,000 ms is a day. Card 1, for example, comes up
                // in two days.
                card.schedule.due = i % 3 == 0 ? now - 60'000 : now + 86'400'000.0 * (i % 5 + 1);
                m.put(ada, "card", QJsonDocument::fromJson(card.json().text().toUtf8()).object());
                // The first 400 cards get a review each, put in right after the card, so the two
                // kinds of row alternate there.
                if (i < c.reviews) {
                    ReviewLog log;
                    log.id = "r" + QString::number(made) + "-" + QString::number(i);
                    log.cardId = card.id;
                    log.at = now - i * 1000.0;
                    log.grade = 3;
                    m.put(ada, "review", QJsonDocument::fromJson(log.json().text().toUtf8()).object());
                }
            }
            return 0;
        });
        ++made;
        account().syncNow();
        // Far longer than the usual wait, because hundreds of bodies are fetched one after the
        // other runs' rows have come in.
        ASSERT_TRUE(idle(*app, 60'000));
        EXPECT_EQ(store->missingBodies(10'000).size(), 0);
        // Told once the last body was in, though a body leaves its note's row as it was.
        EXPECT_EQ(missingWhenTold, 0);
        const Library fresh(store);
        EXPECT_EQ(library->notes(), fresh.notes());
        EXPECT_EQ(library->decks(), fresh.decks());
        EXPECT_EQ(library->cards(), fresh.cards());
        EXPECT_EQ(library->liveCardCount(), fresh.liveCardCount());
        // Both libraries are given the same moment, so a card falling due between the two calls
        // cannot make them differ.
        EXPECT_EQ(library->dueCount(std::nullopt, now), fresh.dueCount(std::nullopt, now));
        EXPECT_EQ(library->firstDue(std::nullopt, now), fresh.firstDue(std::nullopt, now));
    }
}
