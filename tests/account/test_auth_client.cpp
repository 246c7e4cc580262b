// The authentication client against the local server: sign-in by ticket, the client token and its rotation,
// the profile, backend tokens and their cache, sign-out, and what each kind of reply does to the secrets.
#include "AuthClient.h"
#include "Browser.h"
#include "Ids.h"
#include "LocalServer.h"
#include "NetTesting.h"
#include "QtPrint.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <future>

using LocalServer::Fault;

namespace {

// Each test gets its own server, in-memory secret store and client. Tests read the store and the
// keychain directly, so they check what the client really left behind and not just what it
// reports.
class AuthClientTest : public testing::Test {
protected:
    // The clock source is shared by the whole process, so a time fixed by setTime would leak into
    // the next test if it were not replaced here.
    void TearDown() override { Clock::setSource({}); }

    // Builds a canned reply but does not arm it: nothing changes until the result goes to
    // server.addFault. Callers may put `*` in the path for a segment they don't know, such as the
    // session id.
    Fault respond(const QString& path, int status, const QByteArray& body) {
        Fault fault = Fault::make(Fault::Kind::respond, path);
        fault.status = status;
        fault.body = body;
        return fault;
    }
    // Reads the keychain past the client, and gives nullopt when nothing is stored. Tests that
    // dereference the result rely on a sign-in having gone before.
    std::optional<QString> secret(const char* key) { return keychain.get(QString::fromLatin1(key)); }
    // Asks for a new ticket on each call, because a used ticket is refused. That lets a test sign
    // in several times.
    Person signIn() { return client.signIn(Browser::ticket(server, "ada.lovelace@example.com"), session); }
    // Fixes both clocks at `seconds` since 1970.
    void setTime(double seconds) {
        // The client's clock counts milliseconds and the server's counts seconds, so t0 =
        // 1'900'000'000 becomes 1.9e12 here. Both must move together, or the expiry the server
        // writes into a token would not match the time the client compares it with.
        Clock::setSource([seconds] { return seconds * 1000; });
        // `seconds` is captured by value because the stored clock is called long after setTime has
        // returned.
        server.run([seconds](LocalServer::State& s) { s.setClock([seconds] { return seconds; }); });
    }
    // Counts the requests for backend tokens since the log was last cleared, whatever session id
    // is in the path. Requests answered by a fault count too.
    int tokenRequests() const {
        int count = 0;
        for (const LocalServer::Logged& r : server.log())
            count += r.path.endsWith(QStringLiteral("/tokens/") + AuthClient::tokenTemplate);
        return count;
    }

    // The order of these members matters: the keychain is built from the store and the endpoints,
    // and the client from the endpoints and the keychain.
    LocalServer::InProcess server;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    Endpoints endpoints = Browser::endpoints(server);
    Keychain keychain{store, endpoints.secretScope()};
    AuthClient client{endpoints, keychain};
    Net::Session session;
};

} // namespace

TEST_F(AuthClientTest, SignsInWithATicketOnOneClient) {
    EXPECT_FALSE(client.signedIn());
    const Person person = signIn();
    EXPECT_EQ(person, (Person{"ada.lovelace", "ada.lovelace@example.com", std::nullopt}));
    EXPECT_TRUE(client.signedIn());

    // Looks at paths under v1/ alone, so the indexes below do not depend on what else the server
    // logged. A logged path has neither leading slash nor query, while target has both:
    // "v1/client" against "/v1/client?_is_native=true".
    const QList<LocalServer::Logged> auth = [&] {
        QList<LocalServer::Logged> found;
        for (const LocalServer::Logged& r : server.log())
            if (r.path.startsWith("v1/")) found << r;
        return found;
    }();
    ASSERT_EQ(auth.size(), 2); // a client first, then the sign-in
    EXPECT_EQ(auth[0].target, "/v1/client?_is_native=true");
    EXPECT_EQ(auth[0].method, "POST");
    // The first request has no client token to send yet. Its reply brings one, which the sign-in
    // then carries as its bare Authorization value, without a scheme in front.
    EXPECT_TRUE(auth[0].header("Authorization").isEmpty());
    EXPECT_EQ(auth[1].target, "/v1/client/sign_ins?_is_native=true");
    EXPECT_EQ(auth[1].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(auth[1].body.startsWith("strategy=ticket&ticket="));
    // Kept under this server's own accounts: the user's real tokens are never touched.
    const QString token = *secret(Keychain::clientToken);
    EXPECT_EQ(auth[1].header("Authorization"), token.toUtf8());
    EXPECT_TRUE(secret(Keychain::sessionId)->startsWith("sess_"));
    // Two items are the client token and the session id. Nothing else, such as the profile, is
    // written to the store.
    EXPECT_EQ(store->items().keys().size(), 2);
    for (const QString& account : store->items().keys())
        EXPECT_TRUE(account.endsWith("@" + server.url().toString())) << account.toStdString();

    server.clearLog();
    signIn(); // the client is kept: one request
    // The requests are matched by exact path: the sign-in below v1/client does not count as a
    // request for v1/client itself.
    EXPECT_EQ(server.requests("v1/client").size(), 0);
    EXPECT_EQ(server.requests("v1/client/sign_ins").size(), 1);

    // A new client made from the same secrets reads both back.
    AuthClient again(endpoints, keychain);
    // No sign-in happens on this client. It finds the session id and the client token through the
    // keychain, so a restarted program would still be signed in.
    EXPECT_TRUE(again.signedIn());
    EXPECT_EQ(again.me(session), person);
}

TEST_F(AuthClientTest, FormValuesAreEncodedSoAPlusStaysAPlus) {
    // In a form body a bare plus is read as a space, and a bare `&` or `=` would split the value.
    // So "a+b c&d=e" has to travel as "a%2Bb%20c%26d%3De", with the space as %20 rather than a
    // plus.
    EXPECT_EQ(failure([&] { client.signIn("a+b c&d=e", session); }),
              NetError::refused("form_param_value_invalid", "The ticket is unknown, used or expired."));
    const QList<LocalServer::Logged> sent = server.requests("v1/client/sign_ins");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].body, "strategy=ticket&ticket=a%2Bb%20c%26d%3De");
    EXPECT_TRUE(secret(Keychain::clientToken)); // the client stays for the next try
    EXPECT_FALSE(secret(Keychain::sessionId));
}

TEST_F(AuthClientTest, AnIncompleteSignInStoresNoSession) {
    struct Case {
        QByteArray body;
        NetError error;
    };
    // A sign-in counts only with the status "complete" and a session id that is text. Otherwise
    // the status becomes the message: "complete" when the id is missing or is the number 7, and an
    // empty text when the response is no object to read a status from.
    const Case cases[] = {
        {R"({"response":{"status":"needs_second_factor"}})",
         NetError::refused("not_complete", "needs_second_factor")},
        {R"({"response":{"status":"complete"}})", NetError::refused("not_complete", "complete")},
        {R"({"response":{"status":"complete","created_session_id":7}})",
         NetError::refused("not_complete", "complete")},
        {R"({"response":"complete"})", NetError::refused("not_complete", "")},
        // The id would become a path segment.
        {R"({"response":{"status":"complete","created_session_id":"../x"}})", NetError::bad("session id")},
        {R"({"response":{"status":"complete","created_session_id":"a%2Fb"}})", NetError::bad("session id")},
    };
    for (const Case& c : cases) {
        // The canned reply answers in place of the real sign-in, so the made-up ticket is not
        // looked up.
        server.addFault(respond("v1/client/sign_ins", 200, c.body));
        EXPECT_EQ(failure([&] { client.signIn("ticket", session); }), c.error) << c.body.toStdString();
        EXPECT_FALSE(client.signedIn());
        EXPECT_FALSE(secret(Keychain::sessionId));
    }
    // The first attempt creates the client and the later ones reuse it: one request for the client
    // plus six sign-ins gives seven. An eighth would mean that a refused id had been used in a
    // path.
    EXPECT_EQ(server.log().size(), 1 + std::size(cases)); // the one client, and nothing sent to an odd path
}

TEST_F(AuthClientTest, RepliesAndWhatTheyLeaveOfTheSession) {
    signIn();
    const QString sessionId = *secret(Keychain::sessionId);
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        std::optional<NetError> error;
        // Whether both secrets must survive the reply. This is separate from the error: a 401
        // reports signedOut, yet the secrets stay and signedIn() remains true.
        bool kept;
    };
    // A refusal takes its code and long_message from the body and falls back to "http_" plus the
    // status, as in http_500, when there is no usable code. A 200 that can't be read as a client
    // says nothing about the session, so nothing is dropped. Just a readable client whose list
    // lacks our session ends it. That row has to stay last, since it erases the secrets the other
    // rows need.
    const Case cases[] = {
        {"refusal body", 422, R"({"errors":[{"code":"too_many","long_message":"Slow down.","message":"x"}]})",
         NetError::refused("too_many", "Slow down."), true},
        {"refusal without a body", 500, "", NetError::refused("http_500", ""), true},
        {"refusal with a code that is not a text", 403, R"({"errors":[{"code":4}]})",
         NetError::refused("http_403", ""), true},
        {"401 whatever the body", 401, R"({"errors":[{"code":"other","long_message":"m"}]})",
         NetError::signedOut(), true},
        {"a portal's page", 200, "<html>Sign in to the Wi-Fi</html>", NetError::bad("client"), true},
        {"an empty reply", 200, "", NetError::bad("client"), true},
        {"a client without its sessions", 200, R"({"response":{"object":"client"}})", NetError::bad("client"),
         true},
        {"the session is gone", 200, R"({"response":{"sessions":[{"id":"sess_other","user":{}}]}})",
         NetError::signedOut(), false},
    };
    for (const Case& c : cases) {
        server.addFault(respond("v1/client", c.status, c.body));
        EXPECT_EQ(failure([&] { client.me(session); }), c.error) << c.what;
        EXPECT_EQ(client.signedIn(), c.kept) << c.what;
        // The stored id is compared with the one from the sign-in, so a reply that swapped it for
        // another would fail as well.
        EXPECT_EQ(secret(Keychain::sessionId), c.kept ? std::optional(sessionId) : std::nullopt) << c.what;
        EXPECT_EQ(secret(Keychain::clientToken).has_value(), c.kept) << c.what;
    }
    server.clearLog();
    // Without a session the two calls differ: the profile is simply absent, while asking for a
    // token is an error.
    EXPECT_EQ(client.me(session), std::nullopt); // no session: nothing asked
    EXPECT_EQ(failure([&] { client.token(session); }), NetError::signedOut());
    EXPECT_TRUE(server.log().isEmpty());
}

TEST_F(AuthClientTest, EveryReplyMayRotateTheClientToken) {
    server.run([](LocalServer::State& s) { s.rotateClientTokens = true; });
    signIn();
    const QString first = *secret(Keychain::clientToken);
    // A ticket the server does not know gives a refusal, and the token in that reply's header must
    // be stored before the error is thrown.
    EXPECT_EQ(failure([&] { client.signIn("unknown-ticket", session); }).value().kind(),
              NetError::Kind::refused);
    // Read before me() is called, because the reply to that call may replace the token again. The
    // request itself still has to carry the value stored here.
    const QString rotated = *secret(Keychain::clientToken);
    EXPECT_NE(rotated, first); // taken from a 422 too
    client.me(session);
    EXPECT_EQ(server.log().last().header("Authorization"), rotated.toUtf8());

    // An empty header changes nothing.
    Fault empty = respond("v1/client", 200, R"({"response":{"sessions":[]}})");
    empty.headers = {{"Authorization", ""}};
    const QString before = *secret(Keychain::clientToken);
    server.run([](LocalServer::State& s) { s.rotateClientTokens = false; });
    server.addFault(empty);
    failure([&] { client.signIn("unknown-ticket", session); });
    EXPECT_EQ(secret(Keychain::clientToken), before);
}

TEST_F(AuthClientTest, BackendTokensAreCachedUntilTenSecondsBeforeTheyExpire) {
    const double t0 = 1'900'000'000;
    setTime(t0);
    signIn();
    // The server's tokens last 60 s, so this one ends at t0 + 60. With the margin of ten seconds
    // it is reused until t0 + 50, which the steps at 49 and 51 straddle.
    const QString jwt = client.token(session);
    EXPECT_EQ(AuthClient::expiry(jwt), t0 + 60);
    EXPECT_EQ(client.token(session), jwt);
    EXPECT_EQ(tokenRequests(), 1);
    setTime(t0 + 49); // 11 s left
    EXPECT_EQ(client.token(session), jwt);
    EXPECT_EQ(tokenRequests(), 1);
    setTime(t0 + 51); // 9 s left
    const QString fresh = client.token(session);
    EXPECT_EQ(tokenRequests(), 2);
    // The new lifetime starts at the second request: 51 + 60 puts the expiry at t0 + 111.
    EXPECT_EQ(AuthClient::expiry(fresh), t0 + 51 + 60);

    // A token whose expiry cannot be read expires 50 s after the moment before its request.
    setTime(t0 + 200);
    // The last token ended at t0 + 111, so the client has to ask again at t0 + 200 and meets this
    // reply. The text has three pieces but no readable claims.
    server.addFault(respond("v1/client/sessions/*/tokens/*", 200, R"({"jwt":"not.a.jwt"})"));
    EXPECT_EQ(client.token(session), "not.a.jwt");
    // The assumed expiry is 200 + 50 = t0 + 250, and the margin brings the end of use to t0 + 240.
    // One second earlier the token is still served from the cache.
    setTime(t0 + 239);
    EXPECT_EQ(client.token(session), "not.a.jwt");
    // Exactly at the margin the token is already too old, so the boundary itself belongs to the
    // refresh. The fault was used up, and the server answers with a real token.
    setTime(t0 + 240);
    EXPECT_NE(client.token(session), "not.a.jwt");
    EXPECT_EQ(tokenRequests(), 4);

    // A reply without a token says nothing about the session.
    setTime(t0 + 1000);
    server.addFault(Fault::make(Fault::Kind::missingToken, "v1/client/sessions/*/tokens/*"));
    EXPECT_EQ(failure([&] { client.token(session); }), NetError::bad("token"));
    EXPECT_TRUE(client.signedIn());
    const QString path = server.log().last().path;
    EXPECT_EQ(path,
              "v1/client/sessions/" + *secret(Keychain::sessionId) + "/tokens/" + AuthClient::tokenTemplate);
}

TEST(AuthClientExpiry, ReadsTheExpiryClaim) {
    // Puts the claims into the middle piece as unpadded URL-safe base64. The outer pieces are the
    // same for all claims, so reading the expiry can't depend on a signature that fits them.
    auto jwt = [](const QByteArray& claims) {
        return "eyJhbGciOiJIUzI1NiJ9." +
               QString::fromLatin1(
                   claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
               ".c2ln";
    };
    // The claim must be a JSON number, and a fraction is kept. The same digits as a string give no
    // expiry, which makes token() use its assumed 50 s.
    EXPECT_EQ(AuthClient::expiry(jwt(R"({"exp":1900000000,"sub":"u"})")), 1900000000.0);
    EXPECT_EQ(AuthClient::expiry(jwt(R"({"exp":1.5})")), 1.5);
    EXPECT_EQ(AuthClient::expiry(jwt(R"({"exp":"1900000000"})")), std::nullopt);
    EXPECT_EQ(AuthClient::expiry(jwt(R"({"sub":"u"})")), std::nullopt);
    EXPECT_EQ(AuthClient::expiry(jwt("[1]")), std::nullopt);
    EXPECT_EQ(AuthClient::expiry("a..c"), std::nullopt); // two pieces once the empty one is dropped
    EXPECT_EQ(AuthClient::expiry("a.%%%%.c"), std::nullopt);
    // Exactly three pieces must remain after the empty ones are dropped. Four are refused, while
    // the trailing dot in the last check adds just an empty piece and leaves three.
    EXPECT_EQ(AuthClient::expiry("a.b.c.d"), std::nullopt);
    EXPECT_EQ(AuthClient::expiry(jwt(R"({"exp":5})") + "."), 5.0); // empty pieces are dropped
}

TEST(AuthClientPerson, ReadsTheSessionsUser) {
    // The wanted session s1 comes second, behind one with an empty user. A reader that took the
    // first session would return an empty person and fail the rows that expect a name or an
    // address.
    auto client = [](const QString& user) {
        return *JSON::parse(R"({"sessions":[{"id":"s0","user":{}},{"id":"s1","user":)" + user + "}]}");
    };
    struct Case {
        QString user;
        std::optional<Person> person;
    };
    const QString addresses =
        R"("email_addresses":[{"id":"e1","email_address":"one@x"},{"id":"e2","email_address":"two@x"},{"id":"e3","email_address":"three@x"}])";
    // Names are joined by one space and an empty one is skipped, so there is no stray space. The
    // address is the one whose id equals the primary id, else the first. A missing primary id also
    // equals a missing entry id, which is why "noid@x" wins over the first address. A value of the
    // wrong type counts as absent, and a matched address that is no text gives an empty one.
    const Case cases[] = {
        {R"({"first_name":"Ada","last_name":"Lovelace","image_url":"https://img/a"})",
         Person{"Ada Lovelace", "", QString("https://img/a")}},
        {R"({"first_name":"Ada","last_name":""})", Person{"Ada", "", std::nullopt}},
        {R"({"first_name":"","last_name":"Lovelace","image_url":5})", Person{"Lovelace", "", std::nullopt}},
        {R"({"first_name":null})", Person{"", "", std::nullopt}},
        {"null", Person{"", "", std::nullopt}},
        {R"({"primary_email_address_id":"e2",)" + addresses + "}", Person{"", "two@x", std::nullopt}},
        {R"({"primary_email_address_id":"e9",)" + addresses + "}", Person{"", "one@x", std::nullopt}},
        {"{" + addresses + "}", Person{"", "one@x", std::nullopt}},
        {R"({"email_addresses":[{"id":"e1","email_address":"one@x"},{"email_address":"noid@x"}]})",
         Person{"", "noid@x", std::nullopt}},
        {R"({"email_addresses":[{"id":"e1","email_address":5}],"primary_email_address_id":"e1"})",
         Person{"", "", std::nullopt}},
        {R"({"email_addresses":{}})", Person{"", "", std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AuthClient::person(client(c.user), "s1"), c.person) << c.user.toStdString();
    // A missing session is nullopt, unlike a session whose user is empty or null, which gives an
    // empty person. me() needs the difference to tell that the session is gone.
    EXPECT_EQ(AuthClient::person(client("{}"), "s2"), std::nullopt);
    EXPECT_EQ(AuthClient::person(*JSON::parse(R"({"sessions":[{"id":"s1"}]})"), "s1"),
              std::nullopt); // no user
    // An entry that is not an object is passed over and the search goes on to the next one.
    EXPECT_EQ(AuthClient::person(*JSON::parse(R"({"sessions":[5,{"id":"s1","user":{}}]})"), "s1"), Person{});
    EXPECT_EQ(AuthClient::person(*JSON::parse(R"({"sessions":{}})"), "s1"), std::nullopt);
    EXPECT_EQ(AuthClient::person(JSON(), "s1"), std::nullopt);
}

TEST_F(AuthClientTest, SignOutForgetsTheSessionEvenWhenTheServiceCannotBeReached) {
    signIn();
    // Copied before the sign-out erases both, to compare with the request it sends.
    const QString sessionId = *secret(Keychain::sessionId), token = *secret(Keychain::clientToken);
    server.addFault(Fault::make(Fault::Kind::status, "v1/client/sessions/*/remove"));
    // The failed request must not surface as an exception: the user asked to be signed out, and
    // locally that has to work regardless.
    client.signOut(session);
    EXPECT_FALSE(client.signedIn());
    EXPECT_TRUE(store->items().isEmpty());
    const LocalServer::Logged remove = server.log().last();
    EXPECT_EQ(remove.target, "/v1/client/sessions/" + sessionId.toUtf8() + "/remove?_is_native=true");
    EXPECT_EQ(remove.header("Authorization"), token.toUtf8());
    // The request has an empty body but still declares the form content type.
    EXPECT_EQ(remove.body, "");
    EXPECT_EQ(remove.header("content-type"), "application/x-www-form-urlencoded");

    // The client token went with the sign-out, so this sign-in starts from a new client. This time
    // no fault stands in the way and the server's own session can be checked.
    signIn();
    const QString second = *secret(Keychain::sessionId);
    client.signOut(session);
    EXPECT_FALSE(
        server.run([&](LocalServer::State& s) { return s.session(second)->active; })); // ended there too
}

TEST_F(AuthClientTest, AReplyThatLandsAfterSignOutChangesNothing) {
    // Rotation makes the held reply carry a new client token, so the test covers a late write of
    // that secret as well as of the session.
    server.run([](LocalServer::State& s) { s.rotateClientTokens = true; });
    signIn();
    // Holds the reply to the profile request until release(), which leaves room for a whole
    // sign-out in between.
    server.addFault(Fault::make(Fault::Kind::hold, "v1/client"));
    auto late = std::async(std::launch::async, [this] {
        // The worker uses a network session of its own because the test's thread signs out through
        // the other one at the same time.
        Net::Session own;
        return failure([&] { client.me(own); });
    });
    // The sign-out must not start before the request has reached the server. Otherwise me() could
    // find no session, send nothing and leave the race untested.
    ASSERT_TRUE(server.waitForHeld());
    client.signOut(session);
    server.release();
    // Waits for the worker to finish handling its reply. Checking the store earlier could pass
    // before a late write happened.
    late.get(); // whatever it says, it must not bring the session back
    EXPECT_FALSE(client.signedIn());
    EXPECT_TRUE(store->items().isEmpty());
}

TEST_F(AuthClientTest, BackendCallsBorrowTheCachedTokenAndRefreshItOnceRefused) {
    // Answers with the caller the server recognised, so equal replies show that both tokens stand
    // for the same user.
    server.define("query", "t:who",
                  [](LocalServer::Call& call) { return LocalServer::Answer::success(call.user); });
    signIn();
    Backend backend = client.backend(session);
    const JSON first = backend.query("t:who", JSON(JSONObject()));
    backend.query("t:who", JSON(JSONObject()));
    EXPECT_EQ(tokenRequests(), 1);
    // One refusal: the query fails, the cached token is dropped, a new one is fetched and the
    // query is sent again. The caller sees just the second answer.
    server.addFault(Fault::make(Fault::Kind::expiredToken, "api/query"));
    EXPECT_EQ(backend.query("t:who", JSON(JSONObject())), first);
    EXPECT_EQ(tokenRequests(), 2); // the refused token was dropped
    backend.query("t:who", JSON(JSONObject()));
    EXPECT_EQ(tokenRequests(), 2);

    // Two refusals in a row hit the query and its single retry. There is no third attempt, and the
    // caller gets signedOut.
    server.addFault(Fault::make(Fault::Kind::expiredToken, "api/query", 2));
    EXPECT_EQ(failure([&] { backend.query("t:who", JSON(JSONObject())); }), NetError::signedOut());
    client.signOut(session);
    server.clearLog();
    // The backend object outlives the sign-out but holds no token of its own. It asks the client,
    // finds no session and fails before sending anything.
    EXPECT_EQ(failure([&] { backend.query("t:who", JSON(JSONObject())); }), NetError::signedOut());
    EXPECT_TRUE(server.log().isEmpty());
}

TEST_F(AuthClientTest, ASessionTheKeyringCannotKeepLastsForThisRun) {
    // Set before the sign-in so that neither secret reaches the store. The session then lives in
    // memory alone.
    store->failWrites(true);
    signIn();
    EXPECT_TRUE(client.signedIn());
    // Reading the flag also clears it, so a caller that has to warn the user must keep the first
    // answer.
    EXPECT_TRUE(client.takeKeepFailure());
    EXPECT_FALSE(client.takeKeepFailure()); // told once
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(client.token(session).isEmpty());
}

TEST_F(AuthClientTest, ATokenThatIsNotATokensTextIsABadReplyAndGoesNowhere) {
    signIn();
    server.define("query", "t:ok", [](LocalServer::Call&) { return LocalServer::Answer::success(true); });
    const QByteArray tokens[] = {
        R"(a.b.c\r\nX-Injected: 1)", R"(a.b.c\nX-Injected: 1)", R"(a.b.c\u0000x)", "a b.c", "a.b+c/d=", ""};
    for (const QByteArray& jwt : tokens) {
        server.clearLog();
        // One fault per round is enough only because a refused token is not cached: the next round
        // asks again and meets its own reply.
        server.addFault(respond("v1/client/sessions/*/tokens/*", 200, R"({"jwt":")" + jwt + R"("})"));
        Backend backend = client.backend(session);
        EXPECT_EQ(failure([&] { backend.query("t:ok", JSON(JSONObject())); }), NetError::bad("token"))
            << jwt.toStdString();
        EXPECT_TRUE(server.requests("api/query").isEmpty()) << jwt.toStdString();
        for (const LocalServer::Logged& r : server.log())
            EXPECT_FALSE(r.raw.contains("X-Injected")) << r.raw.toStdString();
    }
    // The service's own tokens go through.
    EXPECT_EQ(client.backend(session).query("t:ok", JSON(JSONObject())), JSON(true));
}
