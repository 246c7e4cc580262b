// Fault rules from outside the program: their text, the control request that changes them while the server
// runs (from this computer only), and velna-server's --fault.
#include "LocalServer.h"
#include "QtPrint.h"
#include "ServerControl.h"
#include "ServerFaultText.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>

using LocalServer::Fault;

namespace {

struct Reply {
    int status = 0;
    QByteArray body;
};

// One request on a connection of its own to `host`:`port`, naming 127.0.0.1 as its host; status 0 when no
// reply came.
Reply send(const QHostAddress& host, quint16 port, const QByteArray& method, const QByteArray& path,
           const QByteArray& body = {}) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                 body);
    QByteArray received;
    while (socket.waitForReadyRead(5000))
        received += socket.readAll();
    received += socket.readAll();
    const QRegularExpressionMatch status =
        QRegularExpression("^HTTP/1.1 (\\d+)").match(QString::fromLatin1(received));
    if (!status.hasMatch()) return {};
    return {status.captured(1).toInt(), received.mid(received.indexOf("\r\n\r\n") + 4)};
}

Reply send(const LocalServer::InProcess& server, const QByteArray& method, const QByteArray& path,
           const QByteArray& body = {}) {
    return send(QHostAddress::LocalHost, quint16(server.url().port()), method, path, body);
}

// A backend query of no function: 400 from the server itself, unless a rule answers first.
const QByteArray query = "{\"path\":\"t:none\",\"format\":\"json\",\"args\":{}}";

} // namespace

TEST(FaultRuleText, ReadsRulesAndWritesThemBack) {
    struct Case {
        const char* text;
        Fault::Kind kind;
        const char* path;
        std::optional<QString> function;
        int count;
        int status, delayMs;
        const char* code;
        const char* written; // as ruleText writes it back
    };
    const Case rules[] = {
        {"dropAfter@api/mutation#sync:push", Fault::Kind::dropAfter, "api/mutation", "sync:push", 1, 500, 0,
         "", "dropAfter@api/mutation#sync:push"},
        {" status=503:*@/api/* ", Fault::Kind::status, "api/*", {}, -1, 503, 0, "", "status=503:*@api/*"},
        {"status:2@v1/client", Fault::Kind::status, "v1/client", {}, 2, 500, 0, "", "status=500:2@v1/client"},
        {"refusal=PLAN_LIMIT@api/mutation#sync:push", Fault::Kind::refusal, "api/mutation", "sync:push", 1,
         400, 0, "PLAN_LIMIT", "refusal=PLAN_LIMIT/400@api/mutation#sync:push"},
        {"refusal=UNAUTHENTICATED/401:3@api/query",
         Fault::Kind::refusal,
         "api/query",
         {},
         3,
         401,
         0,
         "UNAUTHENTICATED",
         "refusal=UNAUTHENTICATED/401:3@api/query"},
        {"delay=35000@api/query#sync:pull", Fault::Kind::delay, "api/query", "sync:pull", 1, 500, 35000, "",
         "delay=35000@api/query#sync:pull"},
        {"hold@v1/client/sessions/*/remove",
         Fault::Kind::hold,
         "v1/client/sessions/*/remove",
         {},
         1,
         500,
         0,
         "",
         "hold@v1/client/sessions/*/remove"},
        {"missingToken:1000000@//odd@path",
         Fault::Kind::missingToken,
         "/odd@path",
         {},
         1'000'000,
         500,
         0,
         "",
         "missingToken:1000000@//odd@path"},
    };
    for (const Case& c : rules) {
        SCOPED_TRACE(c.text);
        const LocalServer::ParsedRule parsed = LocalServer::parseRule(c.text);
        ASSERT_TRUE(parsed.fault) << parsed.error.toStdString();
        const Fault& f = *parsed.fault;
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.path, c.path);
        EXPECT_EQ(f.function, c.function);
        EXPECT_EQ(f.method, std::nullopt);
        EXPECT_EQ(f.count, c.count);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.delayMs, c.delayMs);
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(LocalServer::ruleText(f), c.written);
    }

    // What is not a rule says why.
    const char* notRules[] = {
        "",                       // nothing
        "hold",                   // no path
        "hold@",                  // an empty path
        "hold@/",                 // the same
        "hold@api/query#",        // an empty function
        "hold@api/query#a#b",     // two functions
        "hold @api/query",        // a blank
        "hold@api/\tquery",       // a control character
        "respond@api/query",      // a body no rule can carry
        "Hold@api/query",         // kinds are written as they are
        "hold=1@api/query",       // a value for a kind without one
        "status=99@api/query",    // not an HTTP status
        "status=600@api/query",   // nor this
        "status=5x3@api/query",   // not a number
        "refusal@api/query",      // a refusal without a code
        "refusal=@api/query",     // an empty code
        "refusal=A:B@api/query",  // the count is "B"
        "refusal=A B@api/query",  // a blank
        "refusal=A/1000@api/*",   // not a status
        "delay@api/query",        // a delay without its time
        "delay=600001@api/query", // too long
        "delay=-1@api/query",     // not a number
        "hold:0@api/query",       // a rule for no request
        "hold:-1@api/query",      // "*" says every one
        "hold:1000001@api/query", // too many to mean anything but "*"
        "hold:99999999999@api/q", // nor this
        "hold:@api/query",        // an empty count
    };
    for (const char* text : notRules) {
        SCOPED_TRACE(text);
        const LocalServer::ParsedRule parsed = LocalServer::parseRule(text);
        EXPECT_FALSE(parsed.fault);
        EXPECT_FALSE(parsed.error.isEmpty());
    }
}

TEST(FaultRuleControl, RulesAreAddedListedAndClearedWhileTheServerRuns) {
    LocalServer::InProcess server;
    EXPECT_EQ(send(server, "POST", "/api/query", query).status, 401); // no token

    // All or none: the second line is not a rule.
    const Reply refused = send(server, "POST", "/_faults", "status=503:2@api/query\nstatus=42@api/query\n");
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(refused.body.startsWith("Line 2: ")) << refused.body.toStdString();
    EXPECT_EQ(send(server, "GET", "/_faults").body, "");

    EXPECT_EQ(send(server, "POST", "/_faults", "status=503:2@api/query\r\n\r\nhold@v1/client\n").status, 200);
    EXPECT_EQ(send(server, "POST", "/api/query", query).status, 503);
    EXPECT_EQ(send(server, "GET", "/_faults").body, "status=503@api/query\nhold@v1/client\n");
    EXPECT_EQ(send(server, "POST", "/api/query", query).status, 503);
    EXPECT_EQ(send(server, "POST", "/api/query", query).status, 401); // used up

    // A held request is carried out once released, by pattern.
    QTcpSocket held;
    held.connectToHost(QHostAddress::LocalHost, quint16(server.url().port()));
    ASSERT_TRUE(held.waitForConnected(5000));
    held.write("POST /v1/client?_is_native=true HTTP/1.1\r\nHost: 127.0.0.1:" +
               QByteArray::number(server.url().port()) + "\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(held.waitForBytesWritten(5000));
    ASSERT_TRUE(server.waitForHeld());
    EXPECT_EQ(send(server, "POST", "/_faults/release", "api/*").status, 200);
    EXPECT_EQ(server.waitForHeld(1, 0), true);
    EXPECT_EQ(send(server, "POST", "/_faults/release").status, 200);
    ASSERT_TRUE(held.waitForReadyRead(5000));
    EXPECT_TRUE(held.readAll().startsWith("HTTP/1.1 200"));

    EXPECT_EQ(send(server, "POST", "/_faults", "status:*@api/*").status, 200);
    EXPECT_EQ(send(server, "DELETE", "/_faults").status, 200);
    EXPECT_EQ(send(server, "GET", "/_faults").body, "");
    EXPECT_EQ(send(server, "POST", "/api/query", query).status, 401);
    EXPECT_EQ(send(server, "PUT", "/_faults").status, 405);
    EXPECT_EQ(send(server, "GET", "/_faults/other").status, 404);
    // Nothing of it was logged: the log is the program's requests.
    for (const LocalServer::Logged& logged : server.log())
        EXPECT_FALSE(logged.path.startsWith("_faults")) << logged.path.toStdString();
}

TEST(FaultRuleControl, OnlyThisComputerChangesTheRules) {
    for (const char* address : {"127.0.0.1", "127.8.9.10", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(LocalServer::Control::allowed(QHostAddress(QString(address)))) << address;
    for (const char* address :
         {"192.0.2.2", "10.0.0.1", "::ffff:192.0.2.2", "fe80::1", "2001:db8::1", "0.0.0.0"})
        EXPECT_FALSE(LocalServer::Control::allowed(QHostAddress(QString(address)))) << address;

    // A server listening on every address, reached through one of this computer's own that is not loopback.
    std::optional<QHostAddress> outside;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) outside = address;
    if (!outside) GTEST_SKIP() << "this computer has no address but loopback";
    LocalServer::InProcess server{QHostAddress(QHostAddress::AnyIPv4)};
    const quint16 port = quint16(server.url().port());
    EXPECT_EQ(send(*outside, port, "POST", "/_faults", "status:*@*").status, 403);
    EXPECT_EQ(send(*outside, port, "DELETE", "/_faults").status, 403);
    EXPECT_EQ(send(QHostAddress::LocalHost, port, "GET", "/_faults").body, "");
    EXPECT_EQ(send(QHostAddress::LocalHost, port, "POST", "/_faults", "status:*@*").status, 200);
}

TEST(VelnaServerProgram, TakesFaultRulesOnItsCommandLine) {
    QProcess wrong;
    wrong.start(VELNA_SERVER_BINARY, {"--port", "0", "--fault", "hold@api/query", "--fault", "hold"});
    ASSERT_TRUE(wrong.waitForFinished(20'000));
    EXPECT_EQ(wrong.exitCode(), 2);
    EXPECT_TRUE(wrong.readAllStandardError().contains("not a fault rule: hold"));

    QProcess program;
    program.start(VELNA_SERVER_BINARY, {"--port", "0", "--fault", "status=502@api/query", "--fault",
                                        "refusal=PLAN_LIMIT:*@api/query"});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray output;
    const QRegularExpression address("VELNA_SERVER=http://127\\.0\\.0\\.1:(\\d+)\n");
    while (!address.match(QString::fromUtf8(output)).hasMatch() && program.waitForReadyRead(10'000))
        output += program.readAllStandardOutput();
    const QRegularExpressionMatch found = address.match(QString::fromUtf8(output));
    ASSERT_TRUE(found.hasMatch()) << output.toStdString();
    const quint16 port = quint16(found.captured(1).toUInt());
    EXPECT_EQ(send(QHostAddress::LocalHost, port, "POST", "/api/query", query).status, 502);
    const Reply refusal = send(QHostAddress::LocalHost, port, "POST", "/api/query", query);
    EXPECT_EQ(refusal.status, 400);
    EXPECT_TRUE(refusal.body.contains("PLAN_LIMIT")) << refusal.body.toStdString();
    EXPECT_EQ(send(QHostAddress::LocalHost, port, "GET", "/_faults").body,
              "refusal=PLAN_LIMIT/400:*@api/query\n");
    program.terminate();
    program.waitForFinished();
}
