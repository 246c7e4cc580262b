// The share panel against the local server: what it shows signed in and out, loading, invitations, links,
// publishing, the refusals' wording, and actions that would overlap.
#include "AccountFixture.h"
#include "BuildSettings.h"
#include "Kit.h"
#include "PanelField.h"
#include "QtPrint.h"
#include "ServerSharing.h"
#include "SharePanel.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using LocalServer::Fault;
using LocalServer::SharingModule;

namespace {

// Taken from the build's settings, so the expected addresses follow the domain the app was built
// with.
const QString pages = QStringLiteral(VELNA_PAGES_DOMAIN);

// Each test opens a panel on one note, acts on it and waits by counting the sharing calls in the
// server's log. The counts run from the last clearLog(), so the number given to waitCalls() is a
// running total and not the calls of one action.
class SharePanelTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // The padding and punctuation are there for the slug the panel derives from the title.
        note = *library->newNote(std::nullopt, "  Hello, World! 2024 ");
    }
    void TearDown() override {
        // The panel was built on a reference to the app, so it goes before the base class tears
        // its own things down.
        panel.reset();
        AccountFixture::TearDown();
    }
    // Signed in as start-up does it: the first sync has taken the note to the backend.
    void signIn() {
        // The log is cleared after the first sync, so counting starts with the panel's own calls.
        // The user id is kept for setting a handle and looking up a page on the server.
        start(*app);
        userId = user();
        server.clearLog();
    }
    template <typename Work> auto onSharing(Work work) {
        // Goes through server.run() instead of touching the state directly. The plain `auto`
        // return type hands back a copy, never a reference into the server's state.
        return server.run([&](LocalServer::State& s) { return work(*s.module<SharingModule>()); });
    }
    // The panel, opened now; with `settle`, once its load has ended.
    SharePanel& open(bool settle = true) {
        // The note is read again by id, so changes made since SetUp are in it. Assigning destroys
        // the panel opened before, and references to that one must not be used any more.
        panel = std::make_unique<SharePanel>(*app, *library->note(note.id));
        panel->show();
        // Calls still in the log count towards this wait. Clear the log before opening a second
        // panel, or the wait can end before the new load has.
        if (settle) waitCalls(expectedLoadCalls());
        return *panel;
    }
    // Signed in, a load asks for the shares and then for the published page. Signed out, nothing
    // is sent.
    int expectedLoadCalls() const { return app->account().person() ? 2 : 0; }
    // The backend functions of sharing and publishing called so far, in order.
    QStringList calls() const {
        QStringList out;
        // Sync and version calls run in the background and would upset the counts. The base method
        // is named in full because this one hides it.
        for (const QString& function : AccountFixture::calls())
            if (!function.startsWith("sync:") && !function.startsWith("versions:")) out << function;
        return out;
    }
    // The body of the last call of the function.
    QByteArray bodyOf(const QString& function) const {
        // Later entries overwrite earlier ones. If the function was never called the body stays
        // empty, and argsOf() then gives an empty object.
        QByteArray body;
        for (const LocalServer::Logged& r : server.log())
            if (r.function == function) body = r.body;
        return body;
    }
    QJsonObject argsOf(const QString& function) const {
        return QJsonDocument::fromJson(bodyOf(function)).object().value("args").toObject();
    }
    // Waits until that many calls have been made and answered, and the panel is idle again.
    void waitCalls(int count) {
        // At least that many calls, so an extra one passes here. Tests that care compare the whole
        // list afterwards.
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls().size() >= count; }, 10'000))
            << calls().join(", ").toStdString();
        // A call is logged before its reply has been handled, so reaching the count alone does not
        // mean the action is over.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->busy(); }, 10'000));
        QTest::qWait(30); // the reply of the last call
    }
    void refuse(const QString& function, const QString& code) {
        // The path matches all of the API, and the function name narrows the refusal to one call.
        // Without a count the fault is used up by a single call, so the next one gets the server's
        // real answer.
        Fault fault = Fault::make(Fault::Kind::refusal, "api/*");
        fault.function = function;
        fault.code = code;
        server.addFault(fault);
    }

    // A copy from SetUp, used mostly for its id. Later edits in the library do not reach it.
    Note note;
    QString userId;
    std::unique_ptr<SharePanel> panel;
};

TEST_F(SharePanelTest, SignedOutAsksToSignInAndTheLoadSaysWhy) {
    ASSERT_TRUE(store->hasPending("note", note.id)); // no run can send it while signed out
    SharePanel& shown = open(false);
    // The load still asks; without a session the call fails before anything is sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.problem().has_value(); }, 10'000));
    EXPECT_EQ(shown.problem(), "Sign in again to do that.");
    EXPECT_TRUE(calls().isEmpty());
    // The complete list in order, so any other text in the signed-out panel would fail here.
    EXPECT_EQ(shown.shownTexts(),
              QStringList({"Share", "Sign in to share notes with people and publish them as pages.",
                           "Sign in", "Sign in again to do that."}));
    // The title is trimmed and lowercased, and each run of other characters between words becomes
    // one hyphen: "  Hello, World! 2024 " gives "hello-world-2024".
    EXPECT_EQ(shown.slug(), "hello-world-2024");
    shown.findChild<PrimaryButton*>()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), "/sign-in");
    EXPECT_EQ(app->router().route(), Route::settings());
    // Nothing reaches the backend from an action either.
    shown.setEmail("grace@example.com");
    shown.invite();
    shown.makeLink();
    shown.publish("notes");
    QTest::qWait(100);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(SharePanelTest, ANotebookIsSharedElsewhere) {
    note.kind = NoteKind::notebook;
    // Written to the store directly, then reloaded so the library sees the new kind. This comes
    // before signing in, so the first sync already sends a notebook.
    store->put(note, std::nullopt, std::nullopt, false);
    library->reload(false);
    signIn();
    SharePanel& shown = open();
    EXPECT_EQ(shown.shownTexts(),
              QStringList({"Share", "Notebooks are shared from " VELNA_WEB_HOST " for now."}));
    EXPECT_EQ(calls(), QStringList({"shares:forResource", "published:forNote"}));
}

TEST_F(SharePanelTest, ShowsThePeopleTheLinkAndThePage) {
    signIn();
    // Grace has an account and is listed by name. The second address has none, so it stays an
    // invitation listed by its address.
    server.run([](LocalServer::State& s) { s.addUser("grace@example.com", "Grace Hopper"); });
    // Without a handle the server refuses to publish.
    onSharing([&](SharingModule& m) { m.setHandle(userId, "ada"); });
    // What another device of the user did before.
    SharePanel& first = open();
    // The running total: 2 for the load, 4 and 6 after the invitations, each followed by a re-read
    // of the list, 7 after the link, which needs no re-read, and 9 after publishing, which reads
    // the page again.
    first.setEmail("grace@example.com");
    first.invite();
    waitCalls(4);
    first.setRole("viewer");
    first.setEmail("new@example.com");
    first.invite();
    waitCalls(6);
    first.makeLink();
    waitCalls(7);
    first.publish("notes");
    waitCalls(9);
    server.clearLog();

    SharePanel& shown = open();
    EXPECT_EQ(calls(), QStringList({"shares:forResource", "published:forNote"}));
    EXPECT_EQ(argsOf("shares:forResource"), QJsonObject({{"resourceKind", "note"}, {"resourceId", note.id}}));
    // Grace, the open invitation and the link, which counts as an entry of its own.
    EXPECT_EQ(shown.people().size(), 3);
    EXPECT_FALSE(shown.link()); // made afresh in each opening
    const QStringList texts = shown.shownTexts();
    // The text shown right after the given one. If that text is missing, indexOf gives -1 and the
    // result is the first text of the panel, which none of the checks expect.
    const auto after = [&](const QString& text) { return texts.mid(texts.indexOf(text) + 1, 1).value(0); };
    EXPECT_EQ(after("Grace Hopper"), "Can edit");
    EXPECT_EQ(after("new@example.com"), "Can view · invited");
    EXPECT_EQ(after("Someone with the link"), "Can edit");
    EXPECT_TRUE(texts.contains("This note is a public page."));
    EXPECT_TRUE(texts.contains("https://ada." + pages + "/notes"));
    EXPECT_FALSE(shown.problem());
}

TEST_F(SharePanelTest, ChangesNotSentYetAreSyncedFirstAndTheRunAwaitedWhole) {
    signIn();
    // An edit after the first sync, so the store has something to send when the panel opens.
    library->save(note.id, note.title, *JSON::parse(R"({"type":"doc","content":[]})"));
    ASSERT_TRUE(store->hasPending("content", note.id));
    // Holds the push at the server, which keeps the sync run unfinished for as long as the test
    // wants.
    Fault held = Fault::make(Fault::Kind::hold, "api/*");
    held.function = "sync:push";
    server.addFault(held);
    SharePanel& shown = open(false);
    ASSERT_TRUE(server.waitForHeld());
    // A second request for a run meanwhile makes one more pass; the panel waits for it too.
    app->account().syncNow();
    QTest::qWait(100);
    // The run is held, so no sharing call may have gone out yet.
    EXPECT_TRUE(calls().isEmpty());
    server.release();
    waitCalls(2);
    EXPECT_EQ(calls(), QStringList({"shares:forResource", "published:forNote"}));
    EXPECT_FALSE(app->account().running());
    EXPECT_FALSE(store->hasPending("content", note.id));
    EXPECT_FALSE(shown.problem());

    // Nothing waiting: no run at all.
    server.clearLog();
    open();
    // Asks the unfiltered list, since calls() leaves out everything that belongs to syncing.
    EXPECT_FALSE(AccountFixture::calls().contains("sync:push"));
}

TEST_F(SharePanelTest, ChangesTheRunCouldNotSendStopTheCall) {
    signIn();
    library->save(note.id, note.title, *JSON::parse(R"({"type":"doc","content":[]})"));
    // The -1 keeps the fault in place for every push, so the run started for the invitation fails
    // like the one for the load.
    Fault failed = Fault::make(Fault::Kind::status, "api/*", -1);
    failed.function = "sync:push";
    server.addFault(failed);
    SharePanel& shown = open(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.problem().has_value(); }, 10'000));
    EXPECT_EQ(shown.problem(), "This note has not reached your account yet. Wait a moment for it to sync.");
    // An action passes the same gate as the load: unsent changes stop it before the invitation
    // goes out.
    shown.setEmail("grace@example.com");
    shown.invite();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.busy(); }, 10'000));
    EXPECT_EQ(shown.problem(), "This note has not reached your account yet. Wait a moment for it to sync.");
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(SharePanelTest, ANoteTheBackendDoesNotKnowStaysQuietOtherFailuresAreWorded) {
    signIn();
    refuse("shares:forResource", "NOT_FOUND");
    SharePanel& quiet = open(false);
    // Opened without settling, because the usual wait expects two calls and this load ends after
    // the first.
    waitCalls(1);
    EXPECT_EQ(calls(), QStringList({"shares:forResource"})); // the page is not asked for
    EXPECT_FALSE(quiet.problem());
    EXPECT_TRUE(quiet.people().isEmpty());

    server.clearLog();
    refuse("published:forNote", "NOT_FOUND");
    SharePanel& quietToo = open();
    EXPECT_FALSE(quietToo.problem());

    server.clearLog();
    // Only NOT_FOUND is kept quiet. Another code from the same function becomes a sentence.
    refuse("published:forNote", "SUSPENDED");
    SharePanel& worded = open();
    EXPECT_EQ(worded.problem(), "Sharing is paused on this account for now.");
    EXPECT_TRUE(worded.shownTexts().contains("Sharing is paused on this account for now."));
}

TEST_F(SharePanelTest, AnInvitationIsTrimmedAndCarriesTheInterfaceLanguage) {
    app->setLang(Lang::ar);
    signIn();
    SharePanel& shown = open();
    shown.setRole("commenter");
    shown.setEmail(" \tgrace@example.com \n");
    // Return in the field does what the button does.
    QTest::keyClick(shown.emailField(), Qt::Key_Return);
    waitCalls(4);
    EXPECT_EQ(calls().mid(2), QStringList({"shares:invite", "shares:forResource"}));
    // Compared as bytes, so the order of the keys and the absence of further fields are fixed as
    // well.
    EXPECT_EQ(
        bodyOf("shares:invite"),
        QByteArray(
            R"({"path":"shares:invite","args":{"email":"grace@example.com","role":"commenter","lang":"ar",)"
            R"("resourceKind":"note","resourceId":")") +
            note.id.toUtf8() + R"("},"format":"json"})");
    // The field is emptied once the invitation has been accepted.
    EXPECT_EQ(shown.email(), "");
    EXPECT_EQ(app->toastText(), Strings::text("Invitation sent", Lang::ar));
    ASSERT_EQ(shown.people().size(), 1);
    EXPECT_TRUE(shown.shownTexts().contains(Strings::text("Can comment", Lang::ar) + " · " +
                                            Strings::text("invited", Lang::ar)));

    // Line breaks inside, and format characters, are no address: nothing is sent.
    for (const QString& bad : {QString("grace@exa\nmple.com"), QString("grace@example.com\u202E")}) {
        // Trimming works on the ends only and takes off whitespace, so it rescues neither address:
        // one has its line break in the middle, the other ends in U+202E, which is no whitespace.
        shown.setEmail(bad);
        shown.invite();
        // Read without waiting, because the address is judged before anything is sent.
        EXPECT_EQ(shown.problem(),
                  Strings::text("That did not look right. Check it and try again.", Lang::ar));
    }
    // Blank: nothing at all.
    shown.setEmail("  \t ");
    EXPECT_FALSE(shown.inviteButton()->isEnabled());
    QTest::qWait(50);
    // Still the two calls of the load and the two of the good invitation.
    EXPECT_EQ(calls().size(), 4);
}

TEST_F(SharePanelTest, RevokingDropsTheRowWithoutReadingTheListAgain) {
    signIn();
    SharePanel& shown = open();
    for (const QString& email : {"a@example.com", "b@example.com"}) {
        shown.setEmail(email);
        shown.invite();
        // Relative to the calls so far, as each invitation adds itself and a re-read: 2 to 4, then
        // 4 to 6.
        waitCalls(int(calls().size()) + 2);
    }
    ASSERT_EQ(shown.people().size(), 2);
    ASSERT_EQ(shown.removeButtons().size(), 2);
    server.clearLog();
    shown.removeButtons()[0]->click();
    waitCalls(1);
    // A single call with no re-read: the panel takes the row out of the list it already holds.
    EXPECT_EQ(calls(), QStringList({"shares:revoke"}));
    ASSERT_EQ(shown.people().size(), 1);
    EXPECT_TRUE(shown.shownTexts().contains("b@example.com"));
    EXPECT_FALSE(shown.shownTexts().contains("a@example.com"));
    // A row without an id does nothing.
    shown.revoke(std::nullopt);
    EXPECT_FALSE(shown.busy());
}

TEST_F(SharePanelTest, TheLinkIsTheJoinAddressAndCopiesExactly) {
    signIn();
    SharePanel& shown = open();
    shown.setRole("viewer"); // the link lets people edit whatever the picker says
    shown.linkButton()->click();
    waitCalls(3);
    EXPECT_EQ(argsOf("links:create"),
              QJsonObject({{"role", "editor"}, {"resourceKind", "note"}, {"resourceId", note.id}}));
    // The token is made by the server, so it is read there. The link is the newest share and
    // therefore the last.
    const QString token = onSharing([](SharingModule& m) { return m.shares().last().token; });
    const QString expected = "https://" VELNA_WEB_HOST "/workspace?join=" + token;
    EXPECT_EQ(shown.link(), expected);
    EXPECT_TRUE(shown.shownTexts().contains("Anyone with this link can open the note after signing in."));
    // Asked relative to the panel, so the answer does not depend on whether the window itself is
    // on screen.
    EXPECT_FALSE(shown.linkButton()->isVisibleTo(&shown));
    shown.copy(*shown.link());
    EXPECT_EQ(pasteboard, QStringList({expected}));
    EXPECT_EQ(app->toastText(), "Copied");
}

TEST_F(SharePanelTest, OneActionAtATime) {
    signIn();
    onSharing([&](SharingModule& m) { m.setHandle(userId, "ada"); });
    SharePanel& shown = open();
    shown.setEmail("a@example.com");
    // One person is invited first, so that there is a remove button to check and a row to revoke.
    shown.invite();
    waitCalls(4);
    server.clearLog();

    // Only mutations are held, so the re-read after the release passes freely.
    server.addFault(Fault::make(Fault::Kind::hold, "api/mutation"));
    shown.setEmail("b@example.com");
    shown.invite();
    ASSERT_TRUE(server.waitForHeld());
    // Holds the name of the running action, which is how the button knows to change its wording.
    EXPECT_EQ(shown.busy(), "invite");
    EXPECT_EQ(shown.inviteButton()->text(), "Inviting");
    EXPECT_FALSE(shown.linkButton()->isEnabled());
    EXPECT_FALSE(shown.publishButton()->isEnabled());
    EXPECT_FALSE(shown.removeButtons()[0]->isEnabled());
    // Whatever asks meanwhile is refused: Return, the remove button, the other actions.
    QTest::keyClick(shown.emailField(), Qt::Key_Return);
    shown.revoke(shown.people()[0]["id"]->string());
    shown.makeLink();
    shown.publish("notes");
    shown.unpublish();
    QTest::qWait(100);
    // Five further requests were made, and the held invitation is still the only call.
    EXPECT_EQ(calls(), QStringList({"shares:invite"}));
    server.release();
    waitCalls(2);
    EXPECT_EQ(calls(), QStringList({"shares:invite", "shares:forResource"}));
    EXPECT_FALSE(shown.busy());
    EXPECT_EQ(shown.people().size(), 2);
}

TEST_F(SharePanelTest, PublishingUpdatingAndTakingThePageDown) {
    signIn();
    SharePanel& shown = open();
    EXPECT_EQ(shown.slug(), "hello-world-2024");
    // The refusals are worded.
    shown.publishButton()->click();
    // A refused publish is one call: with nothing changed, the page is not read again.
    waitCalls(3);
    EXPECT_EQ(shown.problem(), "Choose your public name on " VELNA_WEB_HOST
                               " first: your pages live at <name>." +
                                   pages + ".");
    onSharing([&](SharingModule& m) { m.setHandle(userId, "ada"); });
    refuse("published:publish", "PLAN_LIMIT");
    // The slug is passed directly here, without going through the field.
    shown.publish("hello");
    waitCalls(4);
    EXPECT_EQ(shown.problem(), "Your plan has reached its limit for this. Upgrade on " VELNA_WEB_HOST ".");
    EXPECT_FALSE(shown.published());

    // Sent exactly as typed; the server judges.
    shown.setSlug("Hi There");
    shown.publishButton()->click();
    waitCalls(5);
    EXPECT_EQ(argsOf("published:publish").value("slug").toString(), "Hi There");
    EXPECT_EQ(shown.problem(), "Use letters, digits and single hyphens, 3 to 60 of them.");

    shown.setSlug("my-notes");
    shown.publishButton()->click();
    // Success costs two calls, the publish and the re-read that supplies the page shown: 5 becomes
    // 7.
    waitCalls(7);
    EXPECT_FALSE(shown.problem()); // cleared when the action started
    EXPECT_EQ(app->toastText(), "Published");
    EXPECT_EQ(shown.pageAddress(), "https://ada." + pages + "/my-notes");
    EXPECT_TRUE(shown.shownTexts().contains("Update the page"));
    EXPECT_FALSE(shown.slugField()->isVisibleTo(&shown));

    // Update sends the page's address, whatever the field holds.
    shown.setSlug("something-else");
    shown.updateButton()->click();
    waitCalls(9);
    EXPECT_EQ(argsOf("published:publish").value("slug").toString(), "my-notes");

    // Open hands the page to the browser.
    shown.openPage();
    EXPECT_EQ(opened, QList<QUrl>({QUrl("https://ada." + pages + "/my-notes")}));

    shown.unpublishButton()->click();
    // Taking the page down needs no re-read, so the total rises by one only.
    waitCalls(10);
    EXPECT_EQ(app->toastText(), "Unpublished");
    EXPECT_FALSE(shown.published());
    EXPECT_TRUE(shown.slugField()->isVisibleTo(&shown));
    // The field was hidden while the page was up but kept its text, so what was typed then is
    // back.
    EXPECT_EQ(shown.slug(), "something-else");
    // Checked on the server as well, as the panel's own state would not prove that the page is
    // gone.
    EXPECT_FALSE(onSharing([&](SharingModule& m) { return m.page(userId, note.id).has_value(); }));
}

TEST_F(SharePanelTest, APublishWhoseReReadFailsIsNoSuccess) {
    signIn();
    onSharing([&](SharingModule& m) { m.setHandle(userId, "ada"); });
    SharePanel& shown = open();
    // First publish: nothing was shown before, nothing is made up.
    server.addFault(Fault::make(Fault::Kind::status, "api/query"));
    // The fault is for queries, so the publish itself, a mutation, goes through and only the
    // re-read fails.
    shown.publish("notes");
    waitCalls(4);
    EXPECT_EQ(calls().mid(2), QStringList({"published:publish", "published:forNote"}));
    // The server has the page by now, but the panel shows only what it has read back.
    EXPECT_FALSE(shown.published());
    EXPECT_EQ(shown.problem(), "Something went wrong. Try again.");
    EXPECT_FALSE(app->toastText());
    EXPECT_FALSE(shown.shownTexts().contains("This note is a public page."));

    // An update: the page shown stays the one read last.
    server.clearFaults();
    shown.publish("notes");
    waitCalls(6);
    ASSERT_EQ(shown.publishedSlug(), "notes");
    const std::optional<JSON> before = shown.published();
    // A marker: if the failed update announced success, its toast would replace this one.
    app->toast("before");
    server.addFault(Fault::make(Fault::Kind::status, "api/query"));
    shown.updateButton()->click();
    waitCalls(8);
    EXPECT_EQ(shown.published(), before);
    EXPECT_EQ(shown.problem(), "Something went wrong. Try again.");
    EXPECT_EQ(app->toastText(), "before");
}

TEST_F(SharePanelTest, PublishWantsThreeCharactersAsTyped) {
    signIn();
    SharePanel& shown = open();
    // Length is counted in characters as a reader sees them. An e with a combining accent is one,
    // so two of them are too short despite four code units, and three are enough. The space in "a
    // b" counts too, as the form of the slug is left to the server.
    const struct {
        QString slug;
        bool enabled;
    } cases[] = {{"", false},
                 {"ab", false},
                 {"abc", true},
                 {"a b", true},
                 {"e\u0301e\u0301", false},
                 {"e\u0301e\u0301e\u0301", true}};
    for (const auto& c : cases) {
        shown.setSlug(c.slug);
        EXPECT_EQ(shown.publishButton()->isEnabled(), c.enabled) << c.slug.toStdString();
    }
}

TEST_F(SharePanelTest, PageAddressesAndWhatOpens) {
    EXPECT_EQ(SharePanel::pageURL("notes", "reader"), "https://reader." + pages + "/notes");
    // A missing or empty handle gives the bare domain, without a leading dot.
    EXPECT_EQ(SharePanel::pageURL("notes", std::nullopt), "https://" + pages + "/notes");
    EXPECT_EQ(SharePanel::pageURL("notes", ""), "https://" + pages + "/notes");
    // Pasted in as it is, this handle would end the host at its slash and lead to evil.example.
    // Such a handle gives no address at all.
    EXPECT_EQ(SharePanel::pageURL("notes", "evil.example/x?"), std::nullopt);
    EXPECT_EQ(SharePanel::roleName("viewer", Lang::en), "Can view");
    EXPECT_EQ(SharePanel::roleName("commenter", Lang::en), "Can comment");
    // Whatever is neither viewer nor commenter reads as editing, a missing role included.
    EXPECT_EQ(SharePanel::roleName("owner", Lang::en), "Can edit");
    EXPECT_EQ(SharePanel::roleName(std::nullopt, Lang::en), "Can edit");
}

TEST_F(SharePanelTest, AReplyAfterThePanelClosedTouchesNothing) {
    signIn();
    server.addFault(Fault::make(Fault::Kind::hold, "api/query"));
    open(false);
    ASSERT_TRUE(server.waitForHeld());
    // The panel goes while its first call is still unanswered, so the reply finds nobody.
    panel.reset();
    server.release();
    // Time for the reply to arrive and be dropped. The load would have gone on to ask for the
    // page, so a single call shows that nothing carried on.
    QTest::qWait(200);
    EXPECT_EQ(calls(), QStringList({"shares:forResource"}));
}

} // namespace
