// The local server's sharing functions: invitations, links and published pages with their refusals.
#include "NetTesting.h"
#include "QtPrint.h"
#include "ServerSharing.h"
#include "ServerSync.h"
#include "SignedInAccount.h"

#include <QJsonArray>
#include <QJsonObject>

using LocalServer::SharingModule;
using LocalServer::SyncModule;

namespace {

// A string member, or nothing.
std::optional<QString> text(const JSON& value, const QString& key) {
    // A missing key and a member of another type give the same empty result, so a check for "no
    // name" passes for either.
    const std::optional<JSON> member = value[key];
    return member ? member->string() : std::nullopt;
}

// The tests reach the server by two roads: call() goes through the account's queries and
// mutations, as a client does, while server.run() hands over the State itself to arrange data or
// look inside. Refusals are checked on the first road, because the second skips the backend
// function that would refuse.
class ServerSharing : public SignedInAccount {
protected:
    void SetUp() override {
        // The base set-up goes first, since the puts below use its `user` and `server`.
        SignedInAccount::SetUp();
        // The user's notes, as their devices have pushed them.
        for (const QString& id : {note, QStringLiteral("note-2")})
            putNote(user, id);
    }
    // Writes into the sync module directly, so a note can be given to an owner who is not signed
    // in here. The row and the body are two separate puts. The row carries a folder, "f1", so that
    // the invitee test can see it taken out of the shared copy.
    void putNote(const QString& owner, const QString& id) {
        server.run([&](LocalServer::State& s) {
            SyncModule& sync = *s.module<SyncModule>();
            sync.put(owner, "note",
                     QJsonObject{{"id", id}, {"title", "Cells"}, {"folderId", "f1"}, {"updatedAt", 5}});
            sync.putBody(owner, id, R"({"type":"doc","content":[]})");
        });
    }
    // What a pull from the start gives `who`.
    QJsonArray pulled(const QString& who) {
        // Runs the function inside the server with `who` as the caller, which lets a test pull as
        // someone who has no session of their own. It skips call(), which speaks for the signed-in
        // user alone.
        return server.run([&](LocalServer::State& s) {
            LocalServer::Call call{who, QJsonObject{{"cursor", QJsonValue::Null}, {"limit", 200}}, s};
            return (*s.function("query", "sync:pull"))(call).value.toObject().value("entries").toArray();
        });
    }
    // Calls a backend function as the signed-in user and waits for its end.
    BackendCall::Result call(const QString& kind, const QString& name, const BackendCall::Args& args) {
        // Both objects live on this stack frame, so the wait below has to come before the return:
        // the reply is delivered to them. Any kind other than "query" is sent as a mutation.
        Waited waited;
        QObject receiver;
        if (kind == u"query")
            account.query(name, args, &receiver, waited.done());
        else
            account.mutation(name, args, &receiver, waited.done());
        // A timeout is recorded as a failure but does not stop the test, since ASSERT cannot be
        // used in a function that returns a value. The caller then gets a default result instead
        // of reading an empty optional.
        EXPECT_TRUE(waited.wait());
        return waited.result.value_or(BackendCall::Result{});
    }
    // A call that succeeded gives an empty string, so comparing with a refusal code also fails
    // when nothing was refused.
    static QString code(const BackendCall::Result& result) {
        return result.netError() ? result.netError()->code() : QString();
    }
    BackendCall::Args target() const { return {{"resourceKind", "note"}, {"resourceId", note}}; }
    BackendCall::Args invitation(const QString& email, const QString& role = "editor") const {
        return BackendCall::Args{{"email", email}, {"role", role}, {"lang", "en"}} + target();
    }
    JSONArray people() {
        const BackendCall::Result listed = call("query", "shares:forResource", target());
        EXPECT_TRUE(listed.ok());
        return listed.value.array().value_or(JSONArray());
    }
    // Sets the public name in the module, past any backend function. Publishing answers
    // HANDLE_REQUIRED until there is one.
    void setHandle(const QString& handle) {
        server.run([&](LocalServer::State& s) { s.module<SharingModule>()->setHandle(user, handle); });
    }

    const QString note = "note-1";
};

// Needs no server or account, as the judgement rests on the text alone. No refusal means the
// address is accepted. The neighbouring rows mark the limits: "ab" is too short and "abc" is not,
// 60 letters pass and 61 do not. A blocked word counts only as a whole part between hyphens:
// "free-scam-now" is refused, "scammer" passes.
TEST(ServerSlugRules, JudgeEachAddress) {
    const struct {
        QString slug;
        std::optional<QString> refusal;
    } cases[] = {
        {"notes", std::nullopt},
        {"my-notes-2024", std::nullopt},
        {QString::fromUtf8("café-déjà-vu"), std::nullopt},
        {QString::fromUtf8("ملاحظات-١٢"), std::nullopt},
        {"abc", std::nullopt},
        {QString(60, u'a'), std::nullopt},
        {"ab", "INVALID_SLUG"},
        {QString(61, u'a'), "INVALID_SLUG"},
        {"-notes", "INVALID_SLUG"},
        {"notes-", "INVALID_SLUG"},
        {"my--notes", "INVALID_SLUG"},
        {"My-Notes", "INVALID_SLUG"},
        {"my notes", "INVALID_SLUG"},
        {"a/b/c", "INVALID_SLUG"},
        {"notes\u202E", "INVALID_SLUG"},
        {"admin", "SLUG_RESERVED"},
        {"workspace", "SLUG_RESERVED"},
        {"free-scam-now", "SLUG_BLOCKED"},
        {"scammer", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharingModule::judgeSlug(c.slug), c.refusal) << c.slug.toStdString();
}

TEST_F(ServerSharing, InvitationsAreListedAndRevoked) {
    // Grace has an account before she is invited, so her share is active at once. The other
    // address belongs to nobody yet and stays pending.
    server.run([](LocalServer::State& s) { s.addUser("grace@example.com", "Grace Hopper"); });
    ASSERT_TRUE(call("mutation", "shares:invite", invitation("grace@example.com", "viewer")).ok());
    ASSERT_TRUE(call("mutation", "shares:invite", invitation("new@example.com", "commenter")).ok());
    // Asking again changes the role; no second row.
    ASSERT_TRUE(call("mutation", "shares:invite", invitation("GRACE@example.com", "editor")).ok());
    // The link is made on the same note and appears in the same list as the people, so its id is
    // kept to recognise its row.
    const JSON link =
        call("mutation", "links:create", BackendCall::Args{{"role", "editor"}} + target()).value;
    ASSERT_TRUE(text(link, "token").has_value());

    const JSONArray rows = people();
    // Four successful calls leave three rows, because the address in capitals matched Grace's
    // earlier invitation. The size is asserted, not just expected, since the lines below index
    // into the rows.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(text(rows[0], "name"), "Grace Hopper");
    EXPECT_EQ(text(rows[0], "role"), "editor");
    EXPECT_EQ(text(rows[0], "status"), "active");
    EXPECT_FALSE(text(rows[1], "name").has_value());
    EXPECT_EQ(text(rows[1], "email"), "new@example.com");
    EXPECT_EQ(text(rows[1], "status"), "pending");
    EXPECT_FALSE(text(rows[2], "name").has_value()); // the link: no one named
    EXPECT_FALSE(text(rows[2], "email").has_value());
    EXPECT_EQ(text(rows[2], "id"), text(link, "id"));

    ASSERT_TRUE(call("mutation", "shares:revoke", {{"shareId", *text(rows[1], "id")}}).ok());
    EXPECT_EQ(people().size(), 2);
    // `rows` is the list taken before the revoke, so this repeats an id that is already gone. A
    // second revoke is an error, unlike a second unpublish.
    EXPECT_EQ(code(call("mutation", "shares:revoke", {{"shareId", *text(rows[1], "id")}})), "NOT_FOUND");
}

TEST_F(ServerSharing, AnInviteeGetsTheNoteInTheirPullAndLosesItOnRevoke) {
    const QString grace =
        server.run([](LocalServer::State& s) { return s.addUser("grace@example.com", "Grace Hopper").id; });
    ASSERT_TRUE(call("mutation", "shares:invite", invitation("grace@example.com")).ok());
    // One entry, although the sharer has two notes: "note-2" was not shared and must not come
    // along.
    QJsonArray entries = pulled(grace);
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries[0].toObject();
    EXPECT_EQ(entry["type"], "note");
    EXPECT_EQ(entry["owner"], user);
    EXPECT_EQ(entry["row"].toObject()["id"], note);
    EXPECT_TRUE(entry["row"].toObject()["folderId"].isNull()); // the sharer's folder is not theirs
    // The body is asked for under Grace's id, not the owner's, so the share has to open the text
    // as well as the row.
    EXPECT_TRUE(server.run([&](LocalServer::State& s) { return s.module<SyncModule>()->body(grace, note); }));

    const QString shareId = *text(people()[0], "id");
    ASSERT_TRUE(call("mutation", "shares:revoke", {{"shareId", shareId}}).ok());
    entries = pulled(grace);
    // A pull from the very start still carries an entry after the revoke, instead of an empty
    // list, and that entry tells a device which root to drop. The whole object is compared, so a
    // leftover row or owner would fail.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toObject(),
              QJsonObject({{"type", "unshared"}, {"rootKind", "note"}, {"rootId", note}}));
}

TEST_F(ServerSharing, ANoteTheUserDoesNotOwnIsNotFound) {
    const QString grace =
        server.run([](LocalServer::State& s) { return s.addUser("grace@example.com", "Grace Hopper").id; });
    // Grace owns this one and has shared it with nobody.
    putNote(grace, "theirs");
    // Shared with the user by someone else: theirs to read, not to share.
    server.run([&](LocalServer::State& s) {
        // The last argument names the owner, so the row sits among the user's own while belonging
        // to Grace.
        s.module<SyncModule>()->put(user, "note", QJsonObject{{"id", "lent"}, {"updatedAt", 5}}, grace);
    });
    for (const QString& id : {QString("unknown"), QString("theirs"), QString("lent")}) {
        const BackendCall::Args at{{"resourceKind", "note"}, {"resourceId", id}};
        EXPECT_EQ(code(call("query", "shares:forResource", at)), "NOT_FOUND") << id.toStdString();
        EXPECT_EQ(code(call("mutation", "links:create", BackendCall::Args{{"role", "editor"}} + at)),
                  "NOT_FOUND");
        EXPECT_EQ(code(call("query", "published:forNote", {{"noteId", id}})), "NOT_FOUND");
        // Taking down a page that is not up succeeds for one's own note, so NOT_FOUND here is
        // about the ownership and not about the missing page.
        EXPECT_EQ(code(call("mutation", "published:unpublish", {{"noteId", id}})), "NOT_FOUND");
    }
}

TEST_F(ServerSharing, InvitationsThatDoNotLookRightAreRefused) {
    // Each entry breaks one thing: the shape of the address, a domain without a dot, a trailing
    // line break, the caller's own address, a role that cannot be given, and a note's id passed
    // off as a folder.
    for (const BackendCall::Args& args :
         {invitation("not an address"), invitation("a@b"), invitation("a@example.com\n"),
          invitation("ada@example.com"), // oneself
          invitation("a@example.com", "owner"),
          BackendCall::Args{{"email", "a@example.com"},
                            {"role", "editor"},
                            {"resourceKind", "folder"},
                            {"resourceId", note}}})
        EXPECT_EQ(code(call("mutation", "shares:invite", args)), "BAD_REQUEST");
    // None of the refused calls left a row behind on the note.
    EXPECT_TRUE(people().isEmpty());
}

TEST_F(ServerSharing, PagesNeedAPublicNameAndAnAddressOfTheirOwn) {
    const auto publish = [&](const QString& noteId, const QString& slug) {
        return call("mutation", "published:publish", {{"noteId", noteId}, {"slug", slug}});
    };
    // An own note without a page gives a null value and no error, which callers can tell from the
    // NOT_FOUND of a note that is not theirs.
    EXPECT_TRUE(call("query", "published:forNote", {{"noteId", note}}).value.isNull());
    // "notes" is a good address by the slug rules, so the missing handle is the only reason to
    // refuse.
    EXPECT_EQ(code(publish(note, "notes")), "HANDLE_REQUIRED");
    setHandle("ada");
    EXPECT_EQ(code(publish(note, "no")), "INVALID_SLUG");
    EXPECT_EQ(code(publish(note, "admin")), "SLUG_RESERVED");
    EXPECT_EQ(code(publish(note, "scam-alert")), "SLUG_BLOCKED");
    ASSERT_TRUE(publish(note, "notes").ok());
    const JSON record = call("query", "published:forNote", {{"noteId", note}}).value;
    EXPECT_EQ(text(record, "slug"), "notes");
    EXPECT_EQ(text(record, "handle"), "ada");
    // Another note of the same owner cannot take it; the same note may publish again, under another address.
    EXPECT_EQ(code(publish("note-2", "notes")), "SLUG_TAKEN");
    ASSERT_TRUE(publish(note, "notes").ok());
    ASSERT_TRUE(publish(note, "better-notes").ok());
    // Moving the first note to "better-notes" gave its old address up, so the publish refused with
    // SLUG_TAKEN above now succeeds.
    ASSERT_TRUE(publish("note-2", "notes").ok());

    ASSERT_TRUE(call("mutation", "published:unpublish", {{"noteId", note}}).ok());
    EXPECT_TRUE(call("query", "published:forNote", {{"noteId", note}}).value.isNull());
    EXPECT_TRUE(call("mutation", "published:unpublish", {{"noteId", note}}).ok()); // already down
}

TEST_F(ServerSharing, StateSurvivesASaveAndALoad) {
    setHandle("ada");
    ASSERT_TRUE(call("mutation", "shares:invite", invitation("new@example.com")).ok());
    ASSERT_TRUE(call("mutation", "published:publish", {{"noteId", note}, {"slug", "notes"}}).ok());
    // The state is taken as one JSON object and loaded into a separate server, so nothing can pass
    // through shared memory. `user` still works as the key there, although nobody signs in to the
    // second server.
    const QJsonObject saved = server.run([](LocalServer::State& s) { return s.save(); });
    LocalServer::InProcess second;
    second.run([&](LocalServer::State& s) {
        s.load(saved);
        const SharingModule* sharing = s.module<SharingModule>();
        EXPECT_EQ(sharing->handle(user), "ada");
        ASSERT_EQ(sharing->shares().size(), 1);
        EXPECT_EQ(sharing->shares().first().email, "new@example.com");
        // Asserted before the page is read through in the next line. Inside the lambda a failed
        // ASSERT leaves only the lambda.
        ASSERT_TRUE(sharing->page(user, note));
        EXPECT_EQ(sharing->page(user, note)->slug, "notes");
    });
}

} // namespace
