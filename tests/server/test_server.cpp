// The local server itself: its HTTP reading, the sign-in pages, the services' answers to requests the program
// does not make, the function table, its saved state and the velna-server program.
#include "Browser.h"
#include "Handoff.h"
#include "LocalServer.h"
#include "QtPrint.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using LocalServer::Fault;

namespace {

// Writes raw bytes to the server and reads until it closes or `replies` replies have come.
QByteArray exchangeRaw(const LocalServer::InProcess& server, const QList<QByteArray>& pieces,
                       int replies = 1) {
    // Gives back whatever came, possibly nothing, and leaves judging it to the caller: a failed
    // connection or a silent server shows up as an empty array, which fails any startsWith check.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(server.url().port()));
    if (!socket.waitForConnected(5000)) return {};
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        // Flushes each piece before the next is queued, so that the server can meet a request in
        // parts rather than in one read.
        socket.waitForBytesWritten(1000);
    }
    QByteArray received;
    // Counts status lines, not whole replies. The loop may stop once the last expected status line
    // is in, with that reply's headers or body still on their way, so callers look only at status
    // lines and at the first reply's head.
    while (received.count("HTTP/1.1 ") < replies || !received.contains("\r\n\r\n")) {
        // The 5 seconds apply to each wait, not to the whole exchange. The wait also fails when
        // the server closes the connection, which is how a caller asking for 2 replies gets back
        // just 1.
        if (!socket.waitForReadyRead(5000)) break;
        received += socket.readAll();
    }
    return received;
}

// Each call has a Session of its own, so nothing a session keeps carries over from one post to the
// next.
Net::Reply post(const QUrl& address, const QByteArray& body, const QList<Net::Header>& headers = {}) {
    Net::Session session;
    Net::Request request;
    request.url = address;
    request.method = "POST";
    request.body = body;
    request.headers = headers;
    return Net::send(request, session);
}

} // namespace

TEST(LocalServerHttp, ReadsRequestsWhateverHowTheyArriveAndRefusesWhatItCannotRead) {
    LocalServer::InProcess server;
    // Split anywhere, two on one connection.
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.url().port()) + "\r\n";
    // The cuts fall inside the path ("/work" + "space"), between two requests that share a piece,
    // inside a header name ("Content-Le" + "ngth") and inside the two-byte body. The server has to
    // keep what follows the first request as the start of the second.
    const QByteArray reply = exchangeRaw(
        server,
        {"GET /work",
         "space HTTP/1.1\r\n" + host + "\r\nPOST /desktop/exchange HTTP/1.1\r\n" + host + "Content-Le",
         "ngth: 2\r\n\r\n{", "}"},
        2);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\n")) << reply.toStdString();
    // This 400 is the exchange turning down an empty object, not a reading error: the log below
    // holds the second request complete.
    EXPECT_TRUE(reply.contains("HTTP/1.1 400 Bad Request")) << reply.toStdString();
    // An ASSERT, because the next check indexes entry 1.
    ASSERT_EQ(server.log().size(), 2);
    EXPECT_EQ(server.log()[1].raw,
              "POST /desktop/exchange HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}");

    // None of these four requests has a Host line, yet they get 400, 501 and 431 rather than the
    // 421 a missing Host earns in the next test. What cannot be read is answered before the host
    // is looked at.
    EXPECT_TRUE(exchangeRaw(server, {"nonsense\r\n\r\n"}).startsWith("HTTP/1.1 400"));
    EXPECT_TRUE(exchangeRaw(server, {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"})
                    .startsWith("HTTP/1.1 501"));
    EXPECT_TRUE(
        exchangeRaw(server, {"POST /x HTTP/1.1\r\nContent-Length: -4\r\n\r\n"}).startsWith("HTTP/1.1 400"));
    // 71,680 bytes of path with no line end. The reply must come on size alone; a server waiting
    // for the rest of the line would leave exchangeRaw with nothing after 5 seconds.
    EXPECT_TRUE(exchangeRaw(server, {"GET /" + QByteArray(70 * 1024, 'a')}).startsWith("HTTP/1.1 431"));
}

TEST(LocalServerHttp, AnswersOnlyRequestsNamingItsOwnLoopbackAddress) {
    // A web page whose own name the attacker points at 127.0.0.1 (DNS rebinding) reaches the server with its
    // name in the Host header; it must not get to sign anybody in.
    LocalServer::InProcess server;
    const QByteArray port = QByteArray::number(server.url().port());
    const QUrl page =
        Handoff::url(server.url(), Handoff::random(24), Handoff::challenge(Handoff::random(32)));
    // With "as" in the query the page signs that user in at once and redirects, so a 302 means the
    // request was carried out. The address is new to the server, so a user in its list shows that
    // it was.
    const QByteArray target = page.path(QUrl::FullyEncoded).toUtf8() + '?' +
                              page.query(QUrl::FullyEncoded).toUtf8() + "&as=eve%40example.com";
    // The name is compared without regard to case, the port must be there and exact, and a second
    // Host line spoils a good first one.
    const struct {
        QByteArray headers;
        bool served;
    } rows[] = {
        {"Host: 127.0.0.1:" + port + "\r\n", true},
        {"Host: localhost:" + port + "\r\n", true},
        {"Host: LocalHost:" + port + "\r\n", true},
        {"Host: attacker.example:" + port + "\r\n", false},
        {"Host: attacker.example\r\n", false},
        {"Host: 127.0.0.1:" + QByteArray::number(server.url().port() + 1) + "\r\n", false},
        {"Host: 127.0.0.1\r\n", false},
        {"Host: 127.0.0.1:" + port + ".attacker.example\r\n", false},
        {"Host: [::1]:" + port + "\r\n", false},
        {"Host: 127.0.0.1:" + port + "\r\nHost: attacker.example\r\n", false},
        {"", false},
    };
    int users = 0;
    for (const auto& row : rows) {
        const QByteArray reply =
            exchangeRaw(server, {"GET " + target + " HTTP/1.1\r\n" + row.headers + "\r\n"});
        // Adds 1 for a served row. The three served rows all sign in the same address, so the list
        // below holds one user, not three.
        users += row.served;
        EXPECT_EQ(reply.startsWith("HTTP/1.1 302 "), row.served)
            << row.headers.toStdString() << reply.toStdString();
        if (!row.served) {
            EXPECT_TRUE(reply.startsWith("HTTP/1.1 421 "))
                << row.headers.toStdString() << reply.toStdString();
        }
        EXPECT_EQ(server.run([](LocalServer::State& s) { return s.users().size(); }), users ? 1 : 0)
            << row.headers.toStdString();
    }
}

TEST(LocalServerSite, SignInPagesBindACodeToTheChallenge) {
    LocalServer::InProcess server;
    // The markup in the name is there to be escaped when the page lists it.
    server.run([](LocalServer::State& s) { s.addUser("ada@example.com", "Ada <b>Lovelace</b>"); });
    const QString state = Handoff::random(24), challenge = Handoff::challenge(Handoff::random(32));
    const QUrl page = Handoff::url(server.url(), state, challenge);

    // Without "as" the page offers the users there are, and a form for a new one.
    const Net::Reply choose = Browser::get(page);
    EXPECT_EQ(choose.status, 200);
    const QString html = QString::fromUtf8(choose.body);
    EXPECT_TRUE(html.contains("Ada &lt;b&gt;Lovelace&lt;/b&gt;")) << html.toStdString();
    EXPECT_TRUE(html.contains("as=ada%40example.com"));
    EXPECT_TRUE(html.contains("<form"));

    const std::optional<QUrl> link = Browser::signIn(page, "new.user@example.com");
    ASSERT_TRUE(link);
    // The state comes back unchanged in the link, which lets a program match the link to the
    // sign-in it began.
    EXPECT_EQ(Handoff::parse(*link)->state, state);
    // Ada, added above, and the address that has just signed in for the first time.
    EXPECT_EQ(server.run([](LocalServer::State& s) { return s.users().size(); }), 2);

    // An approval counts once; without one the hand-off sends the browser to sign in.
    Net::Session session;
    Net::Request handoff;
    handoff.url = Endpoints::append(server.url(), "desktop/handoff");
    // The same state and challenge that were approved a moment ago: signing in has used that
    // approval up, so asking again must lead back to the sign-in page.
    handoff.url.setQuery("state=" + state + "&challenge=" + challenge);
    const Net::Reply unapproved = Net::send(handoff, session);
    EXPECT_EQ(unapproved.status, 302);
    // The return address is percent-encoded as a whole, which keeps its own "?" and "&" from being
    // read as part of the sign-in query.
    EXPECT_TRUE(unapproved.header("Location").startsWith("/sign-in?redirect_url=%2Fdesktop%2Fhandoff"));

    // Only the program's own hand-off is a place to return to; nothing else reaches the Location header.
    for (const QString& redirect :
         {QString("https://elsewhere.example/"), QString("/desktop/handoff?state=x"),
          "/desktop/handoff?state=" + state + "%0D%0ASet-Cookie:%20a=b&challenge=" + challenge}) {
        QUrl hostile = Endpoints::append(server.url(), "sign-in");
        // Encoding turns the "%0D%0A" of the third address into "%250D%250A". One decoding
        // restores the escaped text, and a second would make a real line break, so the check has
        // to hold for the inner query too. "as" names an existing user, which leaves the return
        // address as the reason for the 400.
        hostile.setQuery("redirect_url=" + QUrl::toPercentEncoding(redirect) + "&as=ada%40example.com");
        const Net::Reply refused = Browser::get(hostile);
        EXPECT_EQ(refused.status, 400) << redirect.toStdString();
    }
}

TEST(LocalServerServices, AnswerWhatTheProgramGetsWrong) {
    LocalServer::InProcess server;
    const QUrl base = server.url();
    // The authentication service serves native clients only, and knows its clients.
    EXPECT_EQ(post(Endpoints::append(base, "v1/client"), {}).status, 400);
    QUrl client = Endpoints::append(base, "v1/client");
    client.setQuery("_is_native=true");
    EXPECT_EQ(post(client, {}, {{"Authorization", "made-up"}}).status,
              200); // a new client, whatever was sent
    QUrl signIns = Endpoints::append(base, "v1/client/sign_ins");
    signIns.setQuery("_is_native=true");
    // The same made-up authorization that v1/client answered with a new client is turned away
    // here, where an existing one is needed.
    const Net::Reply unknown = post(signIns, "strategy=ticket&ticket=x", {{"Authorization", "made-up"}});
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(QJsonDocument::fromJson(unknown.body)["errors"][0]["code"].toString(),
              "authentication_invalid");

    // The backend wants a live token and a known function.
    server.define("query", "t:echo", [](LocalServer::Call& call) {
        // A missing "refuse" reads as false, so the plain echo call takes the success path.
        if (call.args["refuse"].toBool()) return LocalServer::Answer::refuse("PLAN_LIMIT", "Too many.");
        return LocalServer::Answer::success(QJsonObject{{"user", call.user}, {"args", call.args}});
    });
    const QString user =
        server.run([](LocalServer::State& s) { return s.addUser("ada@example.com", "").id; });
    // Builds client, session and token directly in the state, without the sign-in pages. The
    // pointers are followed unchecked because each belongs to something made in the same
    // expression.
    const QString jwt = server.run([&](LocalServer::State& s) {
        return s.issueToken(*s.session(s.openSession(*s.clientOf(s.newClient()), user)));
    });
    const QUrl query = Endpoints::append(base, "api/query");
    auto call = [&](const QByteArray& body, const QByteArray& bearer) {
        const Net::Reply reply = post(query, body, {{"authorization", "Bearer " + bearer}});
        return std::pair{reply.status, QJsonDocument::fromJson(reply.body)};
    };
    const QByteArray echo = R"({"path":"t:echo","args":{"n":1},"format":"json"})";
    EXPECT_EQ(call(echo, jwt.toUtf8()).second["value"]["user"].toString(), user);
    EXPECT_EQ(call(echo, jwt.toUtf8()).second["value"]["args"]["n"].toInt(), 1);
    EXPECT_EQ(call(echo, "x.y.z").second["errorData"]["code"].toString(), "UNAUTHENTICATED");
    // A live token with one character added no longer verifies, although its beginning is intact.
    EXPECT_EQ(call(echo, jwt.toUtf8() + "x").first, 401);
    EXPECT_EQ(call(R"({"path":"t:none","args":{},"format":"json"})", jwt.toUtf8()).first, 404);
    EXPECT_EQ(
        call(R"({"path":"t:echo","args":{"refuse":true},"format":"json"})", jwt.toUtf8()).second["errorData"],
        QJsonValue(QJsonObject({{"code", "PLAN_LIMIT"}, {"message", "Too many."}})));
    server.run([](LocalServer::State& s) {
        const double now = s.now();
        // Captures the time as a value: a clock that called s.now() would call itself. Time then
        // stands still at 61 past the moment of the change, beyond the token's life.
        s.setClock([now] { return now + 61; });
    });
    EXPECT_EQ(call(echo, jwt.toUtf8()).second["errorData"]["code"].toString(), "UNAUTHENTICATED"); // expired
}

TEST(LocalServerState, SurvivesASaveAndALoad) {
    LocalServer::InProcess first;
    const auto [saved, jwt] = first.run([](LocalServer::State& s) {
        const QString user = s.addUser("ada@example.com", "Ada Lovelace").id;
        const QString token = s.newClient();
        s.openSession(*s.clientOf(token), user);
        const QString jwt = s.issueToken(s.sessionsOf(*s.clientOf(token)).first());
        // Saves after the user, client and session exist, so that all three are in the saved
        // object. The token travels beside it, to be tried on the other server.
        return std::pair{s.save(), jwt};
    });
    LocalServer::InProcess second;
    second.run([&](LocalServer::State& s) {
        s.load(saved);
        EXPECT_EQ(s.users().size(), 1);
        EXPECT_EQ(s.users().first().lastName, "Lovelace");
        // The second server did not issue this token; it can accept it only because the key came
        // along in the saved state.
        EXPECT_EQ(s.tokenUser(jwt), s.users().first().id); // the same signing key
        // The client's token was not handed out of the first block, so it is read from the saved
        // object.
        const QString token = saved["clients"][0]["tokens"][0].toString();
        // Inside a lambda a failed ASSERT leaves the lambda, not the test, and it needs the lambda
        // to return void.
        ASSERT_TRUE(s.clientOf(token));
        EXPECT_EQ(s.sessionsOf(*s.clientOf(token)).size(), 1);
    });
}

TEST(VelnaServerProgram, PrintsWhereItListensAndKeepsItsStatePrivate) {
    QTemporaryDir dir;
    // The "state" directory does not exist yet in the fresh temporary one; the program has to make
    // it.
    const QString statePath = dir.filePath("state/server.json");
    QProcess program;
    // Port 0 lets the system pick a free port, which is why the address must be read from the
    // output.
    program.start(VELNA_SERVER_BINARY, {"--port", "0", "--state", statePath});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray output;
    // The line end is part of the pattern, so that output arriving in pieces cannot match with
    // half a port number, such as 51 of 51234.
    const QRegularExpression address("VELNA_SERVER=(http://127\\.0\\.0\\.1:\\d+)\n");
    while (!address.match(QString::fromUtf8(output)).hasMatch() && program.waitForReadyRead(10'000))
        output += program.readAllStandardOutput();
    const QRegularExpressionMatch found = address.match(QString::fromUtf8(output));
    ASSERT_TRUE(found.hasMatch()) << output.toStdString();
    const QUrl base(found.captured(1));

    // The code in the link is not exchanged here, so a random challenge without a verifier will
    // do.
    const std::optional<QUrl> link =
        Browser::signIn(Handoff::url(base, Handoff::random(24), Handoff::random(32)), "ada@example.com");
    EXPECT_TRUE(link);
    program.terminate();
    // The file is read once the process has ended, when it can no longer be writing to it.
    program.waitForFinished();
    QFile state(statePath);
    ASSERT_TRUE(state.exists());
    // Masks out the two read bits for group and others; both must be clear.
    EXPECT_EQ(state.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(state.readAll())["users"][0]["email"].toString(), "ada@example.com");
}

TEST(LocalServerHttp, KeepsAConnectionOpenUnlessToldAndSaysSoWhereTheVersionDoesNot) {
    LocalServer::InProcess server;
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.url().port()) + "\r\n";
    const struct {
        QByteArray version;
        QByteArray connection; // the request's
        QByteArray said;       // the reply's Connection line; none when empty
        bool open;
    } rows[] = {
        {"HTTP/1.1", "", "", true},
        {"HTTP/1.0", "", "Connection: keep-alive", true},
        {"HTTP/1.1", "Connection: close\r\n", "Connection: close", false},
        {"HTTP/1.0", "Connection: close\r\n", "Connection: close", false},
    };
    for (const auto& row : rows) {
        // The request is sent twice in one write, so the second is already waiting when the server
        // decides whether to close.
        const QByteArray one = "GET /workspace " + row.version + "\r\n" + host + row.connection + "\r\n";
        const QByteArray reply = exchangeRaw(server, {one + one}, 2);
        // Keeps the line end of the last header, so that a Connection line is matched with its
        // "\r\n" even when it comes last.
        const QByteArray head = reply.left(reply.indexOf("\r\n\r\n") + 2);
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\n")) << reply.toStdString();
        // HTTP/1.1 keeps connections open by default, so that row expects no Connection line at
        // all; HTTP/1.0 does not, so staying open must be said.
        EXPECT_EQ(head.contains("Connection:"), !row.said.isEmpty()) << head.toStdString();
        if (!row.said.isEmpty()) EXPECT_TRUE(head.contains(row.said + "\r\n")) << head.toStdString();
        // A closing server leaves the second request unanswered. Replies say HTTP/1.1 to an
        // HTTP/1.0 request as well, so one count serves every row.
        EXPECT_EQ(reply.count("HTTP/1.1 200 OK"), row.open ? 2 : 1) << row.version.toStdString();
    }
}
