// Network errors, the server addresses, one HTTP exchange and the backend's function API, against the local
// server.
#include "AuthClient.h"
#include "Backend.h"
#include "Browser.h"
#include "Endpoints.h"
#include "Handoff.h"
#include "LocalServer.h"
#include "Net.h"
#include "NetTesting.h"
#include "QtPrint.h"

#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

#include <future>

using LocalServer::Fault;
using Step = LocalServer::Http::Step;

namespace {

// A backend whose tokens are counted, and whose refused tokens are noted.
struct Tokens {
    // Counts the calls for a token, not the different tokens given out.
    int fetched = 0;
    QStringList refused;
    // Handed out again on later calls too, so a retry in these tests carries the same text unless
    // the test changes it.
    QString next = QStringLiteral("token");

    // Both functions capture this object's address, so it must outlive the backend that holds them
    // and stay where it is.
    Backend::Token source() {
        return {[this] {
                    ++fetched;
                    return next;
                },
                [this](const QString& token) { refused << token; }};
    }
};

} // namespace

// Errors are equal when the kind and all its details agree: bad("x") and server(0, "x") share a
// text but not a kind. The description quotes its texts, so an empty message still shows as "".
TEST(NetError, EqualityAndDiagnosticText) {
    EXPECT_EQ(NetError::refused("A", "m"), NetError::refused("A", "m"));
    EXPECT_NE(NetError::refused("A", "m"), NetError::refused("A", "n"));
    EXPECT_NE(NetError::offline(), NetError::signedOut());
    EXPECT_NE(NetError::server(200, "x"), NetError::server(201, "x"));
    EXPECT_NE(NetError::bad("x"), NetError::server(0, "x"));

    EXPECT_EQ(NetError::server(200, "push unanswered").description(), R"(server(200, "push unanswered"))");
    EXPECT_EQ(NetError::refused("PLAN_LIMIT", "").description(), R"(refused("PLAN_LIMIT", ""))");
    EXPECT_EQ(NetError::bad("no response").description(), R"(bad("no response"))");
    EXPECT_EQ(NetError::offline().description(), "offline");
    EXPECT_EQ(NetError::signedOut().description(), "signedOut");
}

// The joint gets exactly one slash whether or not the base ends in one. Slashes inside the
// appended part stay separators, and the base's own path is kept, as "/deploy" shows.
TEST(Endpoints, AppendsOnePathComponent) {
    const QUrl base("https://auth.example.com");
    EXPECT_EQ(Endpoints::append(base, "v1/client/sign_ins").toString(),
              "https://auth.example.com/v1/client/sign_ins");
    EXPECT_EQ(Endpoints::append(QUrl("https://example.com/deploy"), "api/query").toString(),
              "https://example.com/deploy/api/query");
    EXPECT_EQ(Endpoints::append(QUrl("https://example.com/deploy/"), "sign-in").toString(),
              "https://example.com/deploy/sign-in");
}

// VELNA_SERVER sets all four addresses at once, and a variable for a single address takes
// precedence over it. Plain http is accepted for this computer alone, by name or by loopback
// address. User names, other schemes and queries are refused.
TEST(Endpoints, EnvironmentOverridesOnlyToSafeAddresses) {
    const Endpoints built = Endpoints::builtIn();
    for (const QUrl& address : {built.site, built.auth, built.backend, built.actions})
        EXPECT_TRUE(Endpoints::acceptable(address)) << address.toString().toStdString();
    EXPECT_TRUE(built.secretScope().isEmpty());

    struct Case {
        QList<std::pair<QString, QString>> environment;
        // The address expected after the overrides, where empty means that the built-in one stays.
        QString site, auth, backend, actions;
        // A refused override is reported once and otherwise behaves as if it had not been set.
        int problems;
    };
    const QString b = "http://127.0.0.1:8790";
    const Case cases[] = {
        {{{"VELNA_SERVER", b}}, b, b, b, b, 0},
        {{{"VELNA_SERVER", b + "/"}}, b, b, b, b, 0},
        {{{"VELNA_SERVER", "http://localhost:9"}, {"VELNA_AUTH_URL", "https://auth.test"}},
         "http://localhost:9",
         "https://auth.test",
         "http://localhost:9",
         "http://localhost:9",
         0},
        {{{"VELNA_BACKEND_URL", "http://[::1]:7"}}, "", "", "http://[::1]:7", "", 0},
        // Plain http leaves this computer: refused, the built-in address stays.
        {{{"VELNA_SERVER", "http://example.com"}}, "", "", "", "", 1},
        {{{"VELNA_AUTH_URL", "http://10.0.0.1"}}, "", "", "", "", 1},
        {{{"VELNA_SITE_URL", "https://user:pw@example.com"}}, "", "", "", "", 1},
        {{{"VELNA_ACTIONS_URL", "ftp://127.0.0.1"}}, "", "", "", "", 1},
        {{{"VELNA_SITE_URL", "https://example.com/?next=x"}}, "", "", "", "", 1},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.environment)
            environment.insert(name, value);
        // Fresh for each case, so that the count covers this environment alone.
        QStringList problems;
        const Endpoints e = Endpoints::fromEnvironment(environment, built, &problems);
        auto expect = [](const QString& wanted, const QUrl& fallback) {
            return wanted.isEmpty() ? fallback : QUrl(wanted);
        };
        EXPECT_EQ(e.site, expect(c.site, built.site)) << c.environment.first().second.toStdString();
        EXPECT_EQ(e.auth, expect(c.auth, built.auth)) << c.environment.first().second.toStdString();
        EXPECT_EQ(e.backend, expect(c.backend, built.backend)) << c.environment.first().second.toStdString();
        EXPECT_EQ(e.actions, expect(c.actions, built.actions)) << c.environment.first().second.toStdString();
        EXPECT_EQ(problems.size(), c.problems) << c.environment.first().second.toStdString();
        // No override in the table touches this domain.
        EXPECT_EQ(e.pagesDomain, built.pagesDomain);
        // The scope is empty exactly when nothing changed. That includes the rows whose override
        // was refused, since they end up equal to the built-in addresses.
        EXPECT_EQ(e.secretScope().isEmpty(), e == built);
    }
}

TEST(Endpoints, BuiltInAddressesPassTheSameCheckAsOverrides) {
    // Two of these fail the check: the site is plain http to another host, and the actions address
    // carries a user name. The backend is plain http too, but on the loopback address, so it
    // stays.
    const Endpoints unsafe{QUrl("http://example.com"), QUrl("https://auth.example.com"),
                           QUrl("http://127.0.0.1:9"), QUrl("https://user@actions.example.com"),
                           "pages.example"};
    QStringList problems;
    // An empty environment, so the problems can come only from the built-in addresses.
    const Endpoints e = Endpoints::fromEnvironment({}, unsafe, &problems);
    EXPECT_EQ(e.site, QUrl()); // nothing goes there
    EXPECT_EQ(e.auth, unsafe.auth);
    EXPECT_EQ(e.backend, unsafe.backend);
    EXPECT_EQ(e.actions, QUrl());
    // One for the site and one for the actions address.
    EXPECT_EQ(problems.size(), 2) << problems.join("; ").toStdString();

    QProcessEnvironment environment;
    environment.insert("VELNA_SITE_URL", "https://site.example.com");
    // An override still replaces an address refused that way.
    EXPECT_EQ(Endpoints::fromEnvironment(environment, unsafe).site, QUrl("https://site.example.com"));
}

// The scope names the addresses under which secrets are filed. It is empty for the built-in set,
// the bare address when one server answers for everything, and otherwise a list of the addresses
// that differ, in the order site, auth, backend, actions.
TEST(Endpoints, SecretsAreFiledApartForEveryAddressNotBuiltIn) {
    const Endpoints built = Endpoints::builtIn();
    const QString b = "http://127.0.0.1:8790";
    const struct {
        QList<std::pair<QString, QString>> environment;
        // In the last row VELNA_SERVER changes all four and the backend is then replaced again, so
        // the short form no longer fits and each address is listed by name.
        QString scope;
    } rows[] = {
        {{}, ""},
        {{{"VELNA_BACKEND_URL", built.backend.toString()}}, ""}, // the built-in address itself
        {{{"VELNA_SERVER", b}}, b}, // one server for everything, filed as it always was
        {{{"VELNA_AUTH_URL", "https://x.test"}}, "auth=https://x.test"},
        {{{"VELNA_BACKEND_URL", "https://x.test"}}, "backend=https://x.test"},
        {{{"VELNA_ACTIONS_URL", "https://x.test"}}, "actions=https://x.test"},
        {{{"VELNA_SITE_URL", "https://x.test"}}, "site=https://x.test"},
        {{{"VELNA_SERVER", b}, {"VELNA_BACKEND_URL", "https://x.test"}},
         "site=" + b + " auth=" + b + " backend=https://x.test actions=" + b},
    };
    for (const auto& row : rows) {
        QProcessEnvironment environment;
        for (const auto& [name, value] : row.environment)
            environment.insert(name, value);
        EXPECT_EQ(Endpoints::fromEnvironment(environment, built).secretScope(), row.scope)
            << row.scope.toStdString();
    }
}

// The envelope decides the outcome, not the HTTP status: a success envelope under status 500 still
// gives its value. The status serves for naming an error that has no usable code, so 502 with an
// HTML page becomes HTTP_502.
TEST(BackendEnvelope, DecodesAsTheTableSays) {
    struct Case {
        int status;
        QByteArray body;
        // A success without a value is a null JSON value, which differs from the empty optional
        // that marks an expected error.
        std::optional<JSON> value; // else the error
        // The message in errorData comes before errorMessage, which is used when the former is
        // missing. The code UNAUTHENTICATED means signed out, but only in this exact case.
        std::optional<NetError> error;
    };
    const Case cases[] = {
        {200, R"({"status":"success","value":{"a":1}})", JSON(JSONObject{{"a", 1}}), {}},
        {200, R"({"status":"success"})", JSON(), {}},
        {200, R"({"status":"success","value":[]})", JSON(JSONArray()), {}},
        {500, R"({"status":"success","value":7})", JSON(7), {}},
        {200, R"({"status":"Success","value":7})", {}, NetError::refused("HTTP_200", "")},
        {502, "<html>bad gateway</html>", {}, NetError::refused("HTTP_502", "")},
        {401, "not json", {}, NetError::refused("HTTP_401", "")},
        {200, "", {}, NetError::refused("HTTP_200", "")},
        {400,
         R"({"status":"error","errorData":{"code":"UNAUTHENTICATED","message":"x"}})",
         {},
         NetError::signedOut()},
        {400,
         R"({"status":"error","errorData":{"code":"unauthenticated"}})",
         {},
         NetError::refused("unauthenticated", "")},
        {400,
         R"({"status":"error","errorData":{"code":"SLUG_TAKEN","message":"from data"},"errorMessage":"top"})",
         {},
         NetError::refused("SLUG_TAKEN", "from data")},
        {400,
         R"({"status":"error","errorData":{"code":7},"errorMessage":"top"})",
         {},
         NetError::refused("HTTP_400", "top")},
        {400,
         R"({"status":"error","errorData":{"code":"X"},"errorMessage":"top"})",
         {},
         NetError::refused("X", "top")},
        {404,
         R"({"status":"error","errorData":"gone","errorMessage":5})",
         {},
         NetError::refused("HTTP_404", "")},
        {200, R"(["status","success"])", {}, NetError::refused("HTTP_200", "")},
        // Invalid UTF-8 is replaced, not a reason to fail the parse.
        {200, "{\"status\":\"success\",\"value\":\"a\xff\"}", JSON(QStringLiteral("a\uFFFD")), {}},
    };
    for (const Case& c : cases) {
        // Gives the NetError thrown inside, or nothing when the call returns.
        const std::optional<NetError> error = failure([&] {
            const JSON value = Backend::decode(c.status, c.body);
            // Reached only when decoding returns. If an error was expected, the value here is
            // empty and this fails along with the comparison below.
            EXPECT_EQ(std::optional<JSON>(value), c.value) << c.body.toStdString();
        });
        EXPECT_EQ(error, c.error) << c.body.toStdString();
    }
}

// The request is compared byte for byte with what the server logged, and the handler echoes the
// user it found, which shows that the token was understood as well as sent.
TEST(BackendCall, SendsExactlyTheRequestTheServerReads) {
    LocalServer::InProcess server;
    // Answers with what the server made of the request: the user behind the token and the decoded
    // arguments.
    server.define("query", "sync:changed", [](LocalServer::Call& call) {
        return LocalServer::Answer::success(QJsonObject{{"user", call.user}, {"args", call.args}});
    });
    const QString ticketUser =
        server.run([](LocalServer::State& s) { return s.addUser("ada@example.com", "Ada").id; });
    // A token the server will accept needs the whole chain: a client, a session of that client for
    // the user, and a token issued from that session.
    const QString jwt = server.run([&](LocalServer::State& s) {
        const QString client = *s.clientOf(s.newClient());
        return s.issueToken(*s.session(s.openSession(client, ticketUser)));
    });

    Tokens tokens;
    tokens.next = jwt;
    Net::Session session;
    Backend backend(tokens.source(), session, Browser::endpoints(server));
    const JSON value = backend.query("sync:changed", JSON(JSONObject()));
    // The user comes from the token, since nothing in the arguments names one.
    EXPECT_EQ(value[QStringLiteral("user")]->string(), ticketUser);
    EXPECT_EQ(tokens.fetched, 1);

    const QList<LocalServer::Logged> sent = server.requests("api/query");
    // The entry is indexed below, so a missing request must end the test here.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/api/query");
    // Both the key order and the empty args object are fixed by this comparison.
    EXPECT_EQ(sent[0].body, R"({"path":"sync:changed","args":{},"format":"json"})");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + jwt.toUtf8());
    EXPECT_TRUE(sent[0].raw.startsWith("POST /api/query HTTP/1.1\r\n"));
    EXPECT_TRUE(sent[0].raw.endsWith(sent[0].body));

    // No such mutation is defined, so the server answers 404. Its own message has to come through
    // in the error, not just the status.
    EXPECT_EQ(failure([&] {
                  backend.mutation("nothing:push", JSON(JSONObject{{"deviceId", "mac-1"}}));
              }),
              NetError::refused("HTTP_404", "No mutation named nothing:push."));
    // A refusal that is not about the session is not sent again.
    EXPECT_EQ(server.requests("api/mutation").size(), 1);
}

// A session refused once leads to a second try with another token fetched. A second refusal ends
// the call as signed out, so the retry cannot loop.
TEST(BackendCall, OneRefusedSessionIsRetriedWithAFreshToken) {
    LocalServer::InProcess server;
    server.define("query", "t:ok", [](LocalServer::Call&) { return LocalServer::Answer::success(true); });
    const QString jwt = server.run([](LocalServer::State& s) {
        const QString user = s.addUser("ada@example.com", "Ada").id;
        return s.issueToken(*s.session(s.openSession(*s.clientOf(s.newClient()), user)));
    });
    for (int refusals : {0, 1, 2}) {
        // A fault left from the previous round would add to the refusals counted here.
        server.clearFaults();
        // The count says how many requests meet the fault. With 0 the first request goes through.
        server.addFault(Fault::make(Fault::Kind::expiredToken, "api/query", refusals));
        Tokens tokens;
        tokens.next = jwt;
        Net::Session session;
        Backend backend(tokens.source(), session, Browser::endpoints(server));
        const std::optional<NetError> error = failure([&] { backend.query("t:ok", JSON(JSONObject())); });
        EXPECT_EQ(error, refusals < 2 ? std::nullopt : std::optional(NetError::signedOut())) << refusals;
        // No refusal needs one token. One refusal needs two, and so do two refusals, because the
        // call gives up after the second try.
        EXPECT_EQ(tokens.fetched, refusals == 0 ? 1 : 2) << refusals;
        // Only the token of the first try is reported as refused, even when the second try is
        // refused as well.
        EXPECT_EQ(tokens.refused.size(), refusals == 0 ? 0 : 1) << refusals;
    }
}

// A closed port, a dropped connection, a cut-off body and a reply that is too slow all have to end
// as the same error, so that callers need not tell them apart.
TEST(NetSend, EveryWayOfGettingNoReplyIsOffline) {
    LocalServer::InProcess server;
    quint16 closedPort = 0;
    {
        // Listening on port 0 lets the system pick a free one. The probe closes at the end of this
        // block, which leaves a port number that nothing is listening on.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    struct Case {
        const char* name;
        // Absent for the closed port, where no request reaches the server.
        std::optional<Fault::Kind> fault;
        bool closedPort = false;
        // More than one where the outcome varies between runs: a single run could pass by luck.
        int runs = 1;
    };
    const Case cases[] = {
        {"closed port", std::nullopt, true},
        {"drop before", Fault::Kind::dropBefore},
        {"drop after", Fault::Kind::dropAfter},
        // Qt now and then hands over a body cut short as if it were whole: enough runs to meet that.
        {"partial body", Fault::Kind::partial, false, 30},
        {"held past the deadline", Fault::Kind::hold},
        {"delayed past the deadline", Fault::Kind::delay},
    };
    for (const Case& c : cases) {
        server.clearFaults();
        // Qt sends a request again once when a connection closes before the reply; each try meets the fault.
        if (c.fault) {
            // A count of -1 keeps the fault in place for all the tries and runs of this case.
            Fault fault = Fault::make(*c.fault, "desktop/exchange", -1);
            // Well past the 300 ms of idle time set below, so the delayed reply cannot arrive in
            // time.
            fault.delayMs = 1000;
            server.addFault(fault);
        }
        Net::Request request;
        request.url = c.closedPort ? QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort))
                                   : Endpoints::append(server.url(), "desktop/exchange");
        request.method = "POST";
        request.body = "{}";
        for (int run = 0; run < c.runs; ++run) {
            Net::Session session;
            // Short, because the held and delayed cases have to wait it out in full.
            session.idleMs = 300;
            EXPECT_EQ(failure([&] { Net::send(request, session); }), NetError::offline()) << c.name;
        }
        // Lets go of a request still held, so that it does not linger into the next case.
        server.release();
    }
}

// The counterpart to the timeouts: a wait of 100 ms lies well inside the 5000 allowed.
TEST(NetSend, ASlowReplyWithinTheDeadlineIsAReply) {
    LocalServer::InProcess server;
    Fault slow = Fault::make(Fault::Kind::delay, "desktop/exchange");
    slow.delayMs = 100;
    server.addFault(slow);
    Net::Session session;
    Net::Request request;
    request.url = Endpoints::append(server.url(), "desktop/exchange");
    request.method = "POST";
    request.deadlineMs = 5000;
    // The server turns the empty request down, but a 400 is still a reply. The sender hands over
    // its status and does not throw.
    EXPECT_EQ(Net::send(request, session).status, 400);
}

TEST(NetSend, RedirectsComeBackUnfollowedAndCancelEndsASendInFlight) {
    LocalServer::InProcess server;
    Net::Session session;
    Net::Request request;
    request.url =
        Endpoints::append(server.url(), "desktop/handoff"); // unapproved: sent back to the sign-in page
    // Filler of 22 and 43 characters stands in for the state and the challenge. They only need to
    // get the request as far as the redirect.
    request.url.setQuery("state=" + QString(22, 'a') + "&challenge=" + QString(43, 'b'));
    const Net::Reply reply = Net::send(request, session);
    EXPECT_EQ(reply.status, 302);
    EXPECT_TRUE(reply.header("location").startsWith("/sign-in?"));
    // Following the redirect would have left a second entry in the log.
    EXPECT_EQ(server.log().size(), 1);

    server.addFault(Fault::make(Fault::Kind::hold, "desktop/exchange"));
    // Shared between this thread and the sending one, as well as with the session made afterwards.
    auto cancel = std::make_shared<Net::Cancel>();
    // Sending blocks until it ends, so it needs a thread of its own while this one cancels it.
    auto sent = std::async(std::launch::async, [&] {
        Net::Session worker(cancel);
        Net::Request held;
        held.url = Endpoints::append(server.url(), "desktop/exchange");
        held.method = "POST";
        return failure([&] { Net::send(held, worker); });
    });
    // Cancelling before the request has reached the server would test a send that never began,
    // which is the case further down.
    ASSERT_TRUE(server.waitForHeld());
    cancel->cancel();
    // A cancelled send ends like any other without a reply.
    EXPECT_EQ(sent.get(), NetError::offline());
    // The cancellation lasts: a session made with it afterwards is cancelled from the start.
    Net::Session later(cancel);
    EXPECT_EQ(failure([&] { Net::send(request, later); }), NetError::offline()); // no request at all
    // The redirect and the held request. The send after the cancellation added nothing.
    EXPECT_EQ(server.log().size(), 2);
    server.release();
}

// Two limits work side by side. The idle time measures the gap since the last byte, while a
// request's deadline measures the whole call whether bytes arrive or not.
TEST(NetSend, TheIdleTimeStartsAgainWithEveryByteAndADeadlineBoundsTheWhole) {
    LocalServer::InProcess server;
    // Makes the server answer with single bytes, waiting the given time before each of them.
    const auto trickle = [&](int gapMs, int bytes) {
        Fault fault = Fault::make(Fault::Kind::respond, "desktop/exchange");
        fault.status = 200;
        for (int i = 0; i < bytes; ++i)
            fault.steps.append(Step{"x", gapMs, false});
        server.addFault(fault);
    };
    Net::Request request;
    request.url = Endpoints::append(server.url(), "desktop/exchange");
    request.method = "POST";

    // Eight gaps of 100 ms make 800 in all against an idle time of 400, so this succeeds only if
    // the idle clock starts again with the bytes.
    trickle(100, 8); // twice the idle time in all, never idle for long
    Net::Session session;
    session.idleMs = 400;
    EXPECT_EQ(Net::send(request, session).body, "xxxxxxxx");

    // A single gap of 900 ms is longer than the idle time of 400.
    trickle(900, 2);
    EXPECT_EQ(failure([&] { Net::send(request, session); }), NetError::offline());

    // The reply that was accepted before needs about 800 ms, twice this deadline, although no gap
    // comes near the idle limit.
    trickle(100, 8); // a call with a deadline of its own ends there, bytes coming or not
    Net::Request small = request;
    small.deadlineMs = 400;
    EXPECT_EQ(failure([&] { Net::send(small, session); }), NetError::offline());
}

// A line break in a name or value would begin another header line in the request, so such a header
// stops the send before anything goes out.
TEST(NetSend, HeaderLinesWithALineBreakOrNulNeverGoOut) {
    LocalServer::InProcess server;
    // The first four have a carriage return, a line feed or a NUL in the value. The rest have
    // names that are no header name: broken, with a space, with a colon, or empty.
    const Net::Header refused[] = {
        {"x-token", "a\r\nX-Injected: 1"},
        {"x-token", "a\nX-Injected: 1"},
        {"x-token", "a\rX-Injected: 1"},
        {"x-token", QByteArray("a\0b", 3)},
        {"x-in\r\njected", "1"},
        {"x token", "1"},
        {"x-token:", "1"},
        {"", "1"},
    };
    Net::Request request;
    request.url = Endpoints::append(server.url(), "desktop/exchange");
    request.method = "POST";
    for (const Net::Header& header : refused) {
        // The bad header comes after a good one, so the check has to reach past the first.
        request.headers = {{"content-type", "application/json"}, header};
        Net::Session session;
        EXPECT_EQ(failure([&] { Net::send(request, session); }), NetError::bad("header"))
            << header.first.toStdString() << ": " << header.second.toStdString();
    }
    // No connection got as far as a request, not even one with the bad header left out.
    EXPECT_TRUE(server.log().isEmpty());

    // The check must not be too strict either: tabs, commas and colons belong in a value and
    // arrive unchanged.
    request.headers = {{"authorization", "Bearer a.b-c_d"}, {"x-note", "tab\there, and: colons"}};
    Net::Session session;
    Net::send(request, session);
    ASSERT_EQ(server.log().size(), 1);
    EXPECT_EQ(server.log()[0].header("authorization"), "Bearer a.b-c_d");
    EXPECT_EQ(server.log()[0].header("x-note"), "tab\there, and: colons");
}

// Each call has a cap of its own, and passing it is a different error from getting no reply. A
// length announced beforehand and a body that just keeps coming must end alike.
TEST(NetSend, RepliesPastTheCapOfTheirCallEndAsBadWhileTheyArrive) {
    LocalServer::InProcess server;
    const Endpoints endpoints = Browser::endpoints(server);
    const auto secrets = std::make_shared<MemorySecretStore>();
    const struct {
        const char* what;
        QString path;
        // The largest body the call accepts. One byte more is too long.
        qint64 cap;
        std::function<void(Net::Session&)> call;
    } rows[] = {
        {"a backend call", "api/query", Backend::maxReplyBytes,
         [&](Net::Session& session) {
             // Lives as long as the call, which is what the functions from source() need.
             Tokens tokens;
             Backend(tokens.source(), session, endpoints).query("sync:pull", JSON(JSONObject()));
         }},
        {"the sign-in exchange", "desktop/exchange", Net::smallReplyBytes,
         [&](Net::Session& session) {
             Handoff::exchange(endpoints.actions, QString(22, 'c'), QString(43, 'v'), session);
         }},
        {"the authentication service", "v1/client", Net::smallReplyBytes,
         [&](Net::Session& session) {
             AuthClient(endpoints, Keychain(secrets, {})).signIn("ticket", session);
         }},
    };
    for (const auto& row : rows)
        for (const bool announced : {true, false}) {
            server.clearFaults();
            Fault fault = Fault::make(Fault::Kind::respond, row.path);
            fault.status = 200;
            if (announced) {
                // One byte past the cap, sent with its length.
                fault.body = QByteArray(row.cap + 1, 'x');
            } else {
                // In pieces without a length, and never ending: only stopping at the cap ends the call.
                for (qint64 sent = 0; sent <= row.cap; sent += Net::smallReplyBytes)
                    fault.steps.append(Step{QByteArray(Net::smallReplyBytes, 'x'), 0, false});
                // The pieces before this pass the cap: where it equals smallReplyBytes, the loop
                // adds two of them, twice the cap. This last step then goes on without end.
                fault.steps.append(Step{"x", 0, true});
            }
            server.addFault(fault);
            Net::Session session;
            // Long enough that the cap and not the clock ends the call. A timeout would show as
            // offline instead.
            session.idleMs = session.deadlineMs = 20'000;
            EXPECT_EQ(failure([&] { row.call(session); }), NetError::bad("too long"))
                << row.what << (announced ? ", announced" : ", in pieces");
            // Frees the server from a reply it may still be sending.
            server.release();
        }
}

// The cap counts the bytes after inflating, not those on the wire, since a few compressed bytes
// can grow into a very long reply.
TEST(NetSend, DeflatedRepliesAreReadWholeUpToTheirCapAndABrokenOneIsNoReply) {
    LocalServer::InProcess server;
    const Endpoints endpoints = Browser::endpoints(server);
    const auto deflated = [](const QByteArray& body) {
        Fault fault = Fault::make(Fault::Kind::respond, "api/query");
        fault.status = 200;
        // qCompress puts four bytes with the original length in front, and these are not part of
        // the zlib stream.
        fault.body = qCompress(body).mid(4); // a zlib stream, which is what "deflate" sends
        fault.headers = {{"Content-Encoding", "deflate"}};
        return fault;
    };
    // A success envelope whose value is a run of one letter, so its size can be set to the byte
    // and it still parses.
    const auto envelope = [](qint64 valueBytes) {
        return R"({"status":"success","value":")" + QByteArray(valueBytes, 'a') + R"("})";
    };
    // The envelope around an empty value is 31 bytes. A value of the cap less 31 therefore makes a
    // body of exactly the cap, and one letter more goes past it.
    const qint64 frame = envelope(0).size();
    const struct {
        const char* what;
        Fault fault;
        std::optional<NetError> error;
    } rows[] = {
        // Packing far better than a hundred to one, as long runs of one text do.
        {"a long reply within the cap", deflated(envelope(12 * 1024 * 1024)), std::nullopt},
        {"exactly the cap", deflated(envelope(Backend::maxReplyBytes - frame)), std::nullopt},
        {"one byte past the cap", deflated(envelope(Backend::maxReplyBytes - frame + 1)),
         NetError::bad("too long")},
        // Inflated far past the cap: Qt's own guard stops it early.
        {"a reply three times the cap", deflated(envelope(3 * Backend::maxReplyBytes)), NetError::offline()},
        {"a stream that does not inflate",
         [] {
             // The body is plain JSON but is announced as deflated. It must fail as no reply and
             // not be read as the valid envelope it looks like.
             Fault fault = Fault::make(Fault::Kind::respond, "api/query");
             fault.status = 200;
             fault.body = R"({"status":"success","value":1})";
             fault.headers = {{"Content-Encoding", "deflate"}};
             return fault;
         }(),
         NetError::offline()},
    };
    for (const auto& row : rows) {
        server.clearFaults();
        server.addFault(row.fault);
        Tokens tokens;
        Net::Session session;
        // A reply cut short would not parse, and fail as a refusal.
        EXPECT_EQ(failure([&] {
                      Backend(tokens.source(), session, endpoints).query("sync:pull", JSON(JSONObject()));
                  }),
                  row.error)
            << row.what;
    }
}

// Sizes lie around the point where the reader's buffer is full, since that is where a piece could
// be lost or read twice.
TEST(NetSend, RepliesOfEverySizeArriveWholeAndInOrder) {
    LocalServer::InProcess server;
    // No two neighbouring bytes alike, so that a piece read twice, dropped or out of place shows.
    const auto pattern = [](qint64 size) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Neighbours lie 7 letters apart, or 8 where i / 251 steps up, so they are never alike: it
        // begins a, h, o, and byte 250 is i while 251 is q. The step also shifts the pattern,
        // which keeps it from repeating every 26 bytes throughout.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char('a' + (i * 7 + i / 251) % 26);
        return bytes;
    };
    const qint64 slice = 256 * 1024; // what Qt may hold for the reader at once
    // Nothing, a single byte, one less and one more than a full buffer, and several buffers with a
    // remainder.
    const qint64 sizes[] = {0, 1, 3000, slice - 1, slice, slice + 1, 3 * slice + 17, 5 * 1024 * 1024};
    for (const qint64 size : sizes)
        for (const bool announced : {true, false}) {
            const QByteArray body = pattern(size);
            server.clearFaults();
            Fault fault = Fault::make(Fault::Kind::respond, "desktop/exchange");
            fault.status = 200;
            // The pieces grow as 1, 4, 13, 40 and so on. For 3000 bytes the first seven make 1636,
            // and the eighth is cut to the 1364 that remain. An empty body has no pieces at all.
            if (announced) {
                fault.body = body;
            } else {
                // Chunks of uneven sizes, which arrive in reads of their own.
                for (qint64 at = 0, step = 1; at < size; at += step, step = step * 3 + 1)
                    fault.steps.append(Step{body.mid(at, step), 0, false});
            }
            server.addFault(fault);
            Net::Session session;
            Net::Request request;
            request.url = Endpoints::append(server.url(), "desktop/exchange");
            request.method = "POST";
            request.body = "{}";
            // The cap is exactly the size of the body, so a reply that just reaches it has to be
            // accepted, down to an empty one under a cap of 0.
            request.maxBodyBytes = size;
            const Net::Reply reply = Net::send(request, session);
            EXPECT_EQ(reply.status, 200) << size;
            // Compared as a truth value, so a failure prints the sizes and not megabytes of
            // letters.
            EXPECT_TRUE(reply.body == body) << size << (announced ? ", announced" : ", in pieces") << ": "
                                            << reply.body.size() << " bytes";
        }
}
