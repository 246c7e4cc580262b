// The browser sign-in hand-off: random values, the proof key, the sign-in page, the returning link and the
// trade of the code for a ticket at the local server.
#include "Browser.h"
#include "Handoff.h"
#include "LocalServer.h"
#include "NetTesting.h"
#include "QtPrint.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

using LocalServer::Fault;

namespace {

// Runs one exchange in a session of its own and returns the error it failed with, or nothing when
// it succeeded. The ticket itself is dropped, so success is checked by comparing with nullopt.
std::optional<NetError> exchangeFailure(const QUrl& actions, const QString& code, const QString& verifier) {
    Net::Session session;
    return failure([&] { Handoff::exchange(actions, code, verifier, session); });
}

} // namespace

TEST(Handoff, ProofKeyFollowsTheStandard) {
    // RFC 7636, appendix B.
    EXPECT_EQ(Handoff::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // These bytes split into the six-bit values 62, 63, 63, 62, which plain base64 writes as
    // "+//+". They cover both characters that differ in the URL alphabet.
    EXPECT_EQ(Handoff::base64url(QByteArray("\xfb\xff\xfe", 3)), "-__-");
    // One byte gives two characters, and the "==" padding is left off.
    EXPECT_EQ(Handoff::base64url("a"), "YQ");

    // Anchored at both ends, because an unanchored pattern with a star would match any string, if
    // only with an empty piece.
    const QRegularExpression alphabet(QRegularExpression::anchoredPattern("[A-Za-z0-9_-]*"));
    // Without padding the length is the number of bits divided by six, rounded up: 24 bytes are
    // 192 bits and give 32 characters, 32 bytes are 256 bits and give 43.
    for (const auto& [bytes, length] : {std::pair{24, 32}, std::pair{32, 43}}) {
        const QString a = Handoff::random(bytes), b = Handoff::random(bytes);
        EXPECT_EQ(a.size(), length);
        EXPECT_TRUE(alphabet.match(a).hasMatch()) << a.toStdString();
        EXPECT_NE(a, b);
        EXPECT_TRUE(Handoff::isToken(a));
        const QString challenge = Handoff::challenge(a);
        // A SHA-256 digest has 32 bytes, so the challenge has 43 characters whatever the length of
        // the verifier.
        EXPECT_EQ(challenge.size(), 43);
        EXPECT_TRUE(Handoff::isToken(challenge));
    }
}

TEST(Handoff, ParsesOnlyWellFormedSignInLinks) {
    const QString code(30, 'c'), state(32, 's');
    struct Case {
        QString link;
        std::optional<Handoff::Link> parsed;
    };
    // Parameter order, a path, extra parameters and a fragment make no difference, and the first
    // of two codes wins. The rows of 21, 22, 128 and 129 characters fix the accepted length at 22
    // to 128. The encoded rows show that the check is made on the decoded value: "%2B" becomes a
    // plus sign and "%0A" a line break, neither of which belongs to the alphabet.
    const Case cases[] = {
        {"velna://auth?code=" + code + "&state=" + state, Handoff::Link{code, state}},
        {"velna://auth?state=" + state + "&code=" + code, Handoff::Link{code, state}},
        {"velna://auth/path?x=1&code=" + code + "&state=" + state + "#frag", Handoff::Link{code, state}},
        {"velna://auth?code=" + code + "&code=" + QString(40, 'd') + "&state=" + state,
         Handoff::Link{code, state}},
        {"velna://AUTH?code=" + code + "&state=" + state, Handoff::Link{code, state}}, // hosts have no case
        {"velna://note?code=" + code + "&state=" + state, std::nullopt},
        {"other://auth?code=" + code + "&state=" + state, std::nullopt},
        {"velna://auth?code=" + code, std::nullopt},
        {"velna://auth?code&state=" + state, std::nullopt},
        {"velna://auth?code=" + QString(21, 'c') + "&state=" + state, std::nullopt},
        {"velna://auth?code=" + QString(22, 'c') + "&state=" + state, Handoff::Link{QString(22, 'c'), state}},
        {"velna://auth?code=" + QString(128, 'c') + "&state=" + state,
         Handoff::Link{QString(128, 'c'), state}},
        {"velna://auth?code=" + QString(129, 'c') + "&state=" + state, std::nullopt},
        {"velna://auth?code=" + code + "+&state=" + state, std::nullopt},
        {"velna://auth?code=" + code + "%2B&state=" + state, std::nullopt},
        {"velna://auth?code=" + code + ".&state=" + state, std::nullopt},
        {"velna://auth?code=" + code + "%0A&state=" + state, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Handoff::parse(QUrl(c.link)), c.parsed) << c.link.toStdString();
}

TEST(Handoff, SignInPageCarriesTheChallengeInsideItsRedirect) {
    const QString state = Handoff::random(24), challenge = Handoff::challenge(Handoff::random(32));
    // One pass without a sign-in method and one with, since the method adds a second query
    // parameter.
    for (const std::optional<QString>& method :
         {std::optional<QString>(), std::optional<QString>("oauth_google")}) {
        const QUrl page = Handoff::url(QUrl("https://velna.test"), state, challenge, method);
        const QString text = page.toString(QUrl::FullyEncoded);
        EXPECT_TRUE(text.startsWith("https://velna.test/sign-in?redirect_url=")) << text.toStdString();
        // The redirect is an address with its own query, nested in the page's query. A bare "&"
        // would end the redirect early and make the challenge a parameter of the sign-in page, so
        // it has to appear as "%26", encoded exactly once.
        EXPECT_FALSE(text.contains("&challenge"));
        EXPECT_EQ(text.count("%26challenge"), 1);
        const QUrlQuery query(page);
        // Fatal on purpose: the checks below index into the items.
        ASSERT_EQ(query.queryItems().size(), method ? 2 : 1);
        EXPECT_EQ(query.queryItems().first().first, "redirect_url");
        // Decoding gives back the whole inner address, with the state and the challenge both in
        // it.
        EXPECT_EQ(query.queryItemValue("redirect_url", QUrl::FullyDecoded),
                  "/desktop/handoff?state=" + state + "&challenge=" + challenge);
        if (method) EXPECT_EQ(query.queryItems()[1], (QPair<QString, QString>("method", *method)));
    }
}

TEST(Handoff, ExchangeGivesATicketOnlyForAFreshMatchingCode) {
    LocalServer::InProcess server;
    // Runs the browser part and returns the code the program receives.
    auto codeFor = [&](const QString& verifier) {
        // Each run has a fresh state, while the verifier is the caller's. The code that comes back
        // is therefore bound to the challenge of exactly that verifier.
        const QString state = Handoff::random(24);
        const std::optional<QUrl> link = Browser::signIn(
            Handoff::url(server.url(), state, Handoff::challenge(verifier)), "ada@example.com");
        EXPECT_TRUE(link);
        // With no link, or one that does not parse, the code is empty. The checks that use it then
        // fail normally instead of reading a missing value.
        return link ? Handoff::parse(*link).value_or(Handoff::Link{}).code : QString();
    };
    const QUrl actions = server.url();

    const QString verifier = Handoff::random(32);
    const QString code = codeFor(verifier);
    Net::Session session;
    const QString ticket = Handoff::exchange(actions, code, verifier, session);
    EXPECT_FALSE(ticket.isEmpty());
    const QList<LocalServer::Logged> sent = server.requests("desktop/exchange");
    ASSERT_EQ(sent.size(), 1);
    // Compared as exact bytes: compact JSON with the code before the verifier. A change in key
    // order or spacing fails here too.
    EXPECT_EQ(sent[0].body, ("{\"code\":\"" + code + "\",\"verifier\":\"" + verifier + "\"}").toUtf8());
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    // The trade happens before anyone is signed in, so the request must not carry credentials.
    EXPECT_TRUE(sent[0].header("authorization").isEmpty());

    EXPECT_EQ(exchangeFailure(actions, code, verifier), NetError::server(400, "exchange")) << "used";
    const QString other = codeFor(verifier);
    // The code is fresh, so the verifier alone is the reason for the refusal. This try also uses
    // the code up, which is why the right verifier fails next.
    EXPECT_EQ(exchangeFailure(actions, other, Handoff::random(32)), NetError::server(400, "exchange"))
        << "wrong verifier";
    EXPECT_EQ(exchangeFailure(actions, other, verifier), NetError::server(400, "exchange"))
        << "spent by the wrong try";
    const QString late = codeFor(verifier);
    server.run([](LocalServer::State& s) {
        // The time is read once and captured by value, so the clock stands still at 61 seconds
        // after the code was issued, instead of moving on with each reading.
        const double now = s.now();
        s.setClock([now] { return now + 61; });
    });
    EXPECT_EQ(exchangeFailure(actions, late, verifier), NetError::server(400, "exchange")) << "expired";
    // Ends the moved clock before the cases below, which are not about expiry.
    server.run([](LocalServer::State& s) { s.setClock({}); });

    struct Reply {
        int status;
        QByteArray body;
        std::optional<NetError> error;
    };
    // A ticket counts only with status exactly 200 and a string value: 201 fails although its body
    // is good, and a number, a missing key or an HTML page fails although the status is 200. The
    // error carries the status that was received, even when that is 200.
    const Reply replies[] = {
        {200, R"({"ticket":"t-1"})", std::nullopt},
        {200, "{}", NetError::server(200, "exchange")},
        {200, R"({"ticket":5})", NetError::server(200, "exchange")},
        {200, "<html>portal</html>", NetError::server(200, "exchange")},
        {201, R"({"ticket":"t-1"})", NetError::server(201, "exchange")},
        {500, R"({"ticket":"t-1"})", NetError::server(500, "exchange")},
    };
    for (const Reply& r : replies) {
        // The fault answers in place of the real exchange, so the code that was already used can
        // be sent again for every row.
        Fault fault = Fault::make(Fault::Kind::respond, "desktop/exchange");
        fault.status = r.status;
        fault.body = r.body;
        server.addFault(fault);
        EXPECT_EQ(exchangeFailure(actions, code, verifier), r.error)
            << r.status << ' ' << r.body.toStdString();
    }

    quint16 closed = 0;
    {
        // Listening on port 0 makes the system choose a free port. The probe closes at the end of
        // the block, leaving a port number nobody listens on.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    // A refused connection is reported as being offline and not as a server error, since no status
    // ever came back.
    EXPECT_EQ(exchangeFailure(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed)), code, verifier),
              NetError::offline());
}
