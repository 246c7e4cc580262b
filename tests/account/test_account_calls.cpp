// The account's backend calls for the features beyond sync, and the one wording of their failures.
#include "BuildSettings.h"
#include "NetTesting.h"
#include "QtPrint.h"
#include "SignedInAccount.h"
#include "Strings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

using LocalServer::Fault;

namespace {

// Adds two functions to the signed-in account's server, both named test:echo: the query returns
// its arguments as they came, the mutation wraps them in "mutated", so a reply shows which of the
// two answered.
class AccountCalls : public SignedInAccount {
protected:
    void SetUp() override {
        SignedInAccount::SetUp();
        server.define("query", "test:echo",
                      [](LocalServer::Call& call) { return LocalServer::Answer::success(call.args); });
        server.define("mutation", "test:echo", [](LocalServer::Call& call) {
            return LocalServer::Answer::success(QJsonObject{{"mutated", call.args}});
        });
    }
    // The interface language is shared by the whole process, so it is put back for the tests that
    // compare English sentences.
    void TearDown() override { Strings::setCurrent(Lang::en); }
};

} // namespace

// Each row is one error and the exact English sentence for it, so English has to be the current
// language here. The rows with a message of their own show that the message is left out of the
// sentence.
TEST(AccountWords, EveryErrorHasOneSentence) {
    const QString host = QStringLiteral(VELNA_WEB_HOST), pages = QStringLiteral(VELNA_PAGES_DOMAIN);
    const QString again = "Something went wrong. Try again.";
    const struct {
        NetError error;
        QString sentence;
    } cases[] = {
        {NetError::refused("SLUG_TAKEN", ""), "That address is taken. Choose another."},
        {NetError::refused("SLUG_RESERVED", ""), "That address is reserved. Choose another."},
        {NetError::refused("SLUG_BLOCKED", "blocked word"), "That address is reserved. Choose another."},
        {NetError::refused("INVALID_SLUG", ""), "Use letters, digits and single hyphens, 3 to 60 of them."},
        {NetError::refused("HANDLE_REQUIRED", ""),
         "Choose your public name on " + host + " first: your pages live at <name>." + pages + "."},
        {NetError::refused("PLAN_LIMIT", ""),
         "Your plan has reached its limit for this. Upgrade on " + host + "."},
        {NetError::refused("NOT_FOUND", ""),
         "This note has not reached your account yet. Wait a moment for it to sync."},
        {NetError::refused("SUSPENDED", ""), "Sharing is paused on this account for now."},
        {NetError::refused("INVITE_BLOCKED", ""), "Sharing is paused on this account for now."},
        {NetError::refused("DAILY_LIMIT", ""), "Sharing is paused on this account for now."},
        {NetError::refused("BAD_REQUEST", "field 'email' is missing"),
         "That did not look right. Check it and try again."},
        // Only the exact codes count; a message never shows, whatever it says.
        {NetError::refused("slug_taken", ""), again},
        {NetError::refused("Not_Found", ""), again},
        {NetError::refused("HTTP_502", "Bad gateway: upstream 10.0.0.7 refused"), again},
        {NetError::refused("", "That address is taken. Choose another."), again},
        {NetError::offline(), "You are offline. Connect to the internet and try again."},
        {NetError::signedOut(), "Sign in again to do that."},
        {NetError::server(500, "push unanswered"), again},
        {NetError::bad("part"), again},
        {NetError::bad("part status"), again},
    };
    // Both overloads are checked with the same row: the error itself, and the error wrapped in an
    // exception pointer as a failed call would carry it.
    for (const auto& c : cases) {
        EXPECT_EQ(Account::words(c.error), c.sentence) << c.error.description().toStdString();
        EXPECT_EQ(Account::words(std::make_exception_ptr(c.error)), c.sentence);
    }
    // Anything that is not a network error.
    EXPECT_EQ(Account::words(std::make_exception_ptr(std::runtime_error("disk"))), again);
    // A thrown value need not derive from std::exception; an int has no what() to ask.
    EXPECT_EQ(Account::words(std::make_exception_ptr(42)), again);
    // Rethrowing an empty pointer is undefined behaviour, so words() must not try to unpack this
    // one.
    EXPECT_EQ(Account::words(std::exception_ptr()), again);
}

TEST(AccountWords, FollowTheInterfaceLanguage) {
    Strings::setCurrent(Lang::ar);
    const QString host = QStringLiteral(VELNA_WEB_HOST), pages = QStringLiteral(VELNA_PAGES_DOMAIN);
    // Every sentence has its Arabic row, the two built from the hosts included.
    for (const NetError& error :
         {NetError::refused("SLUG_TAKEN", ""), NetError::refused("SLUG_RESERVED", ""),
          NetError::refused("INVALID_SLUG", ""), NetError::refused("HANDLE_REQUIRED", ""),
          NetError::refused("PLAN_LIMIT", ""), NetError::refused("NOT_FOUND", ""),
          NetError::refused("SUSPENDED", ""), NetError::refused("BAD_REQUEST", ""), NetError::offline(),
          NetError::signedOut(), NetError::bad("x")}) {
        // The test looks for alef (0627) or lam (0644), two very common Arabic letters. That tells
        // a translated sentence from an English one without repeating the wording here.
        const QString said = Account::words(error);
        EXPECT_TRUE(said.contains(QChar(0x0627)) || said.contains(QChar(0x0644)))
            << error.description().toStdString() << ": " << said.toStdString();
        // With English current, words() gives the sentence that serves as the key of the
        // translation table. Looking that key up must lead to the same Arabic text, and Arabic is
        // then set again for the next error.
        Strings::setCurrent(Lang::en);
        EXPECT_EQ(Strings::text(Account::words(error), Lang::ar), said);
        Strings::setCurrent(Lang::ar);
    }
    // The hosts are not translated, so they have to turn up unchanged within the Arabic sentences.
    EXPECT_TRUE(Account::words(NetError::refused("HANDLE_REQUIRED", "")).contains(host));
    EXPECT_TRUE(Account::words(NetError::refused("HANDLE_REQUIRED", "")).contains(pages));
    EXPECT_TRUE(Account::words(NetError::refused("PLAN_LIMIT", "")).contains(host));
    // A plain TEST has no fixture to put the language back, and the tests after this one expect
    // English.
    Strings::setCurrent(Lang::en);
}

TEST_F(AccountCalls, ArgumentsGoInTheirOrderAndARepeatedKeyOnceWithItsLastValue) {
    Waited queried, mutated;
    QObject receiver;
    // The key "a" is given twice, around "c". It keeps the place of its first appearance, second
    // after "b", and takes the value of its last, [1,2].
    const BackendCall::Args args = {{"b", 1}, {"a", "first"}, {"c", true}, {"a", JSONArray{1, 2}}};
    account.query("test:echo", args, &receiver, queried.done());
    ASSERT_TRUE(queried.wait());
    ASSERT_TRUE(queried.result->ok());
    // The server's echo sorts its keys; the order on the wire is checked below.
    EXPECT_EQ(queried.result->value.text(), R"({"a":[1,2],"b":1,"c":true})");

    account.mutation("test:echo", {{"noteId", "n1"}}, &receiver, mutated.done());
    ASSERT_TRUE(mutated.wait());
    ASSERT_TRUE(mutated.result->ok()) << Account::words(mutated.result->error).toStdString();
    EXPECT_EQ(mutated.result->value.text(), R"({"mutated":{"noteId":"n1"}})");

    const QList<LocalServer::Logged> sent = calls();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, "api/query");
    // The logged body is compared as text, so the order of the keys counts here, unlike in the
    // echoed value.
    EXPECT_EQ(sent[0].body, R"({"path":"test:echo","args":{"b":1,"a":[1,2],"c":true},"format":"json"})");
    EXPECT_EQ(sent[1].path, "api/mutation");
}

// The query is refused with a code and the mutation fails with a bare status, to show what each
// leaves in the error handed to the callback.
TEST_F(AccountCalls, AnErrorComesBackAsItIsWithoutARetry) {
    Fault refusal = Fault::make(Fault::Kind::refusal, "api/query");
    refusal.code = "SLUG_TAKEN";
    refusal.message = "taken by someone else";
    server.addFault(refusal);
    server.addFault(Fault::make(Fault::Kind::status, "api/mutation"));
    Waited refused, failed;
    QObject receiver;
    account.query("test:echo", {}, &receiver, refused.done());
    account.mutation("test:echo", {}, &receiver, failed.done());
    ASSERT_TRUE(refused.wait());
    ASSERT_TRUE(failed.wait());
    // The error keeps the server's own message for the caller, while words() goes by the code
    // alone.
    EXPECT_EQ(refused.result->netError(), NetError::refused("SLUG_TAKEN", "taken by someone else"));
    EXPECT_EQ(Account::words(refused.result->error), "That address is taken. Choose another.");
    ASSERT_TRUE(failed.result->netError());
    EXPECT_EQ(failed.result->netError()->kind(), NetError::Kind::refused);
    // A reply with an error status and no code of its own gets one made from the status, here 500,
    // and counts as refused.
    EXPECT_EQ(failed.result->netError()->code(), "HTTP_500");
    // A retry of either call would show up as a third request.
    EXPECT_EQ(calls().size(), 2); // one request each
}

TEST_F(AccountCalls, SignedOutFailsBeforeAnyRequest) {
    signOut();
    // Emptied after the sign-out, so that the log holds just what the query below causes.
    server.clearLog();
    Waited waited;
    QObject receiver;
    account.query("test:echo", {{"a", 1}}, &receiver, waited.done());
    // The failure comes through the callback like any other result, though nothing is sent.
    ASSERT_TRUE(waited.wait());
    EXPECT_EQ(waited.result->netError(), NetError::signedOut());
    EXPECT_EQ(Account::words(waited.result->error), "Sign in again to do that.");
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(AccountCalls, AReplyForAReceiverThatIsGoneTouchesNothing) {
    server.addFault(Fault::make(Fault::Kind::hold, "api/query"));
    bool told = false;
    auto receiver = std::make_unique<QObject>();
    account.query("test:echo", {}, receiver.get(), [&told](const BackendCall::Result&) { told = true; });
    // The request has to be at the server before the receiver goes; destroyed earlier, the
    // receiver would not be gone in the middle of a call.
    ASSERT_TRUE(server.waitForHeld());
    receiver.reset();
    server.release();
    // A later call on the same account completes, so the first reply has been handled by then.
    Waited later;
    QObject other;
    account.query("test:echo", {}, &other, later.done());
    ASSERT_TRUE(later.wait());
    // A little more time in the event loop, in case a callback was queued and not yet run.
    QTest::qWait(50);
    EXPECT_FALSE(told);
}

TEST_F(AccountCalls, SeveralCallsAreInFlightAtOnce) {
    // The rule covers two requests, and the wait below asks for both to be held together. If the
    // account sent the second only after the first was answered, that wait would fail.
    server.addFault(Fault::make(Fault::Kind::hold, "api/query", 2));
    Waited first, second;
    QObject receiver;
    account.query("test:echo", {{"n", 1}}, &receiver, first.done());
    account.query("test:echo", {{"n", 2}}, &receiver, second.done());
    ASSERT_TRUE(server.waitForHeld(2));
    server.release();
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(second.wait());
    // The two arguments differ, so a reply delivered to the wrong callback would be noticed.
    EXPECT_EQ(first.result->value.text(), R"({"n":1})");
    EXPECT_EQ(second.result->value.text(), R"({"n":2})");
}
