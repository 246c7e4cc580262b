// The assistant's request and its answer stream, against the local server: the body, the headers, the reply
// statuses, streams cut or stalled, stopping, the bounds and redirects.
#include "AskFixture.h"
#include "NetTesting.h"
#include "QtPrint.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

using LocalServer::Assistant;
using LocalServer::Fault;
using Step = LocalServer::Http::Step;

namespace {

// What a stream handed on.
struct Heard {
    // One entry per piece signal, in arrival order, so a test sees how the text was split and not
    // only the joined answer.
    QStringList pieces;
    bool ended = false;
    // Empty both before the end and after a normal end, so it means something only once ended is
    // true.
    std::optional<NetError> error;
};

// Connect before the event loop runs again, or early signals are missed. The lambdas share
// ownership of the record, so it stays valid whether the stream or the test's pointer goes first.
// A second ended signal fails the test at once instead of silently overwriting the first error.
std::shared_ptr<Heard> hear(AnswerStream& stream) {
    auto heard = std::make_shared<Heard>();
    QObject::connect(&stream, &AnswerStream::piece, [heard](const QString& text) { heard->pieces << text; });
    QObject::connect(&stream, &AnswerStream::ended, [heard](const std::optional<NetError>& error) {
        EXPECT_FALSE(heard->ended) << "ended twice";
        heard->ended = true;
        heard->error = error;
    });
    return heard;
}

// The id is fixed because KeysInOrderTitleCutByCharacters spells it out in its expected JSON;
// change both together.
Note note(const QString& title) {
    Note n;
    n.id = QStringLiteral("6f1c1a52-0d3e-4c0e-9d8e-1f2a3b4c5d6e");
    n.title = title;
    return n;
}

QString repeated(const QString& unit, int times) {
    QString out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Adds to the fixture the two steps nearly every test needs: ask a question while recording its
// signals, and run the event loop until the stream ends.
class AskStream : public AskFixture {
protected:
    // Asks one question; the stream and what it hands on.
    std::pair<std::unique_ptr<AnswerStream>, std::shared_ptr<Heard>> ask(const QString& question = "Hi") {
        auto stream = account.ask({{"user", question}}, std::nullopt, Lang::en);
        auto heard = hear(*stream);
        // The caller must keep the stream for as long as it waits, since the pair holds its only
        // owner.
        return {std::move(stream), heard};
    }

    // Runs the event loop while waiting, which the network signals need. It returns false on a
    // timeout, so callers assert it before they read the error.
    static bool waitEnd(const Heard& heard, int ms = 10'000) {
        return QTest::qWaitFor([&] { return heard.ended; }, ms);
    }
};

} // namespace

TEST(AskBody, KeysInOrderTitleCutByCharacters) {
    const QList<AskEntry> history = {
        {"user", "What is ATP?"}, {"assistant", "A molecule."}, {"user", "And?"}};
    // The comparison is on the raw bytes, so key order counts. An empty history still writes both
    // arrays, and without a note the openNote key is left out altogether.
    EXPECT_EQ(Ask::body({}, std::nullopt, Lang::en), R"({"messages":[],"tools":[],"locale":"en"})");
    EXPECT_EQ(
        Ask::body(history, std::nullopt, Lang::ar),
        R"({"messages":[{"role":"user","content":"What is ATP?"},{"role":"assistant","content":"A molecule."},)"
        R"({"role":"user","content":"And?"}],"tools":[],"locale":"ar"})");
    // A note with an empty title still sends openNote, with the title as an empty string.
    EXPECT_EQ(
        Ask::body({}, note(""), Lang::en),
        R"({"messages":[],"tools":[],"locale":"en","openNote":{"id":"6f1c1a52-0d3e-4c0e-9d8e-1f2a3b4c5d6e","title":""}})");

    struct Title {
        const char* name;
        QString unit; // one user-perceived character
    };
    // The units differ in UTF-16 length: the family emoji takes 11 code units, the flag 4, the
    // combining letter 3. Cutting at 200 code units would keep 18 whole families (198 units) and
    // break the 19th, so only counting whole characters passes every row.
    for (const Title& t :
         {Title{"ascii", "a"}, Title{"arabic", "ب"}, Title{"family emoji", "👨‍👩‍👧‍👦"},
          Title{"flag", "🇸🇦"}, Title{"combining", "e\u0301\u0323"}}) {
        const QByteArray body = Ask::body({}, note(repeated(t.unit, 250)), Lang::en);
        const QString title =
            QJsonDocument::fromJson(body).object().value("openNote").toObject().value("title").toString();
        EXPECT_EQ(title, repeated(t.unit, 200)) << t.name;
    }
    EXPECT_EQ(Ask::leading("short", 200), "short");
}

// Only 200 counts as success: 204 is an error although it is a 2xx status. Statuses without a row
// of their own meaning keep their number in a server error.
TEST(AskBody, StatusTable) {
    const QList<std::pair<int, std::optional<NetError>>> table = {
        {200, std::nullopt},
        {401, NetError::signedOut()},
        {403, NetError::signedOut()},
        {402, NetError::refused("limit", "")},
        {429, NetError::refused("limit", "")},
        {501, NetError::refused("unavailable", "")},
        {503, NetError::refused("unavailable", "")},
        {500, NetError::server(500, "ai")},
        {404, NetError::server(404, "ai")},
        {302, NetError::server(302, "ai")},
        {204, NetError::server(204, "ai")},
    };
    for (const auto& [status, error] : table)
        EXPECT_EQ(Ask::statusError(status), error) << status;
}

TEST_F(AskStream, SendsTheRequestAndHandsOnThePiecesInOrder) {
    script(Assistant::answer({"Mito", "chondria ", "make **ATP**."}));
    auto stream = account.ask({{"user", "Hi"}}, note("Cells"), Lang::ar);
    auto heard = hear(*stream);
    ASSERT_TRUE(waitEnd(*heard));
    EXPECT_EQ(heard->pieces, QStringList({"Mito", "chondria ", "make **ATP**."}));
    EXPECT_EQ(heard->error, std::nullopt);

    const QList<LocalServer::Logged> sent = server.requests("ai/chat");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].header("accept"), "text/event-stream");
    // A JWT starts with its base64url-encoded JSON header, and an opening brace and quote encode
    // to "ey".
    EXPECT_TRUE(sent[0].header("authorization").startsWith("Bearer ey"));
    // Compares with Ask::body for the same arguments; the exact bytes are pinned by the AskBody
    // tests.
    EXPECT_EQ(sent[0].body, Ask::body({{"user", "Hi"}}, note("Cells"), Lang::ar));
}

TEST_F(AskStream, RepliesOtherThan200EndWithTheirError) {
    for (const int status : {401, 403, 402, 429, 501, 503, 500, 404}) {
        Assistant::Reply reply = AskFixture::status(status);
        // The body is a well-formed answer, so a stream that read it despite the status would hand
        // on a piece and fail the check below.
        reply.body = Assistant::piece("never read") + Assistant::done();
        script(reply);
        auto [stream, heard] = ask();
        ASSERT_TRUE(waitEnd(*heard)) << status;
        EXPECT_TRUE(heard->pieces.isEmpty()) << status;
        EXPECT_EQ(heard->error, Ask::statusError(status)) << status;
    }
}

TEST_F(AskStream, ABodyWithoutTheEndMarkerEndsNormally) {
    for (const bool streamed : {true, false}) {
        Assistant::Reply reply = Assistant::answer({"one", "two"});
        // The last step is the end marker; without it only the close of the body tells that the
        // answer is over.
        reply.steps.removeLast();
        reply.streamed = streamed;
        script(reply);
        auto [stream, heard] = ask();
        ASSERT_TRUE(waitEnd(*heard));
        EXPECT_EQ(heard->pieces, QStringList({"one", "two"}));
        EXPECT_EQ(heard->error, std::nullopt);
    }
}

TEST_F(AskStream, ALostConnectionEndsOfflineAfterThePiecesSoFar) {
    // Half the body, then the connection closes. (A chunked body cut between or inside its chunks may look
    // whole to Qt; it then reads as a body without the end marker. With a length, the cut always shows.)
    Assistant::Reply whole = Assistant::answer({"one", "two", "three", "four"});
    whole.streamed = false;
    script(whole);
    server.addFault(Fault::make(Fault::Kind::partial, "ai/chat"));
    auto [stream, heard] = ask();
    ASSERT_TRUE(waitEnd(*heard));
    // Half of this body holds the first two pieces whole. The cut depends on the length of the
    // texts, so changing them can change what is expected here.
    EXPECT_EQ(heard->pieces, QStringList({"one", "two"}));
    EXPECT_EQ(heard->error, NetError::offline());

    // Closed before any reply (Qt tries a second time by itself before it gives up).
    server.addFault(Fault::make(Fault::Kind::dropBefore, "ai/chat", -1));
    auto [second, heardSecond] = ask();
    ASSERT_TRUE(waitEnd(*heardSecond));
    EXPECT_EQ(heardSecond->error, NetError::offline());
}

TEST_F(AskStream, AnAnswerGoesOnWhileBytesArriveAndAStallEndsIt) {
    // Pieces, and heartbeats alone, each well within the idle time, for longer than it in all.
    script(Assistant::answer({"one", "two", "three", "four", "five", "six"}, 150));
    Assistant::Reply beating;
    beating.steps.append(Step{Assistant::piece("one"), 0, false});
    // 40 heartbeats 25 ms apart last about 1000 ms, more than twice the 400 ms idle time, while
    // each gap stays far below it.
    for (int i = 0; i < 40; ++i)
        beating.steps.append(Step{Assistant::heartbeat(), 25, false});
    beating.steps.append(Step{Assistant::piece("two") + Assistant::done(), 0, false});
    script(beating);
    // In the order the replies were scripted, as each question takes the next one.
    const QStringList pieces[] = {{"one", "two", "three", "four", "five", "six"}, {"one", "two"}};
    for (const QStringList& expected : pieces) {
        auto [stream, heard] = ask();
        // Set before the event loop runs again, so it is in place before any reply can arrive.
        stream->setIdleTimeout(400);
        ASSERT_TRUE(waitEnd(*heard));
        EXPECT_EQ(heard->pieces, expected);
        EXPECT_EQ(heard->error, std::nullopt);
    }

    Assistant::Reply stalled = Assistant::answer({"one", "two"});
    stalled.steps[1].held = true; // never released
    script(stalled);
    auto [stream, heard] = ask();
    stream->setIdleTimeout(400);
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(waitEnd(*heard));
    EXPECT_EQ(heard->pieces, QStringList{"one"});
    EXPECT_EQ(heard->error, NetError::offline());
    // Far below the 10 seconds waitEnd allows, so the end must come from the 400 ms set here, with
    // room for a slow machine.
    EXPECT_LT(took.elapsed(), 3000);
}

TEST_F(AskStream, ATokenWithALineBreakIsBadAndNoQuestionGoesOut) {
    Fault token = Fault::make(Fault::Kind::respond, "v1/client/sessions/*/tokens/*");
    token.status = 200;
    // In a raw string the backslashes stay as they are, so the JSON holds escapes; parsing it
    // yields a token with a real carriage return and line feed.
    token.body = R"({"jwt":"a.b.c\r\nX-Injected: 1"})";
    server.addFault(token);
    auto [stream, heard] = ask();
    ASSERT_TRUE(waitEnd(*heard));
    EXPECT_EQ(heard->error, NetError::bad("token"));

    // The stream's own header lines pass the same check as every request's.
    AnswerStream direct(Endpoints::append(Browser::endpoints(server).actions, "ai/chat"), "{}");
    auto heardDirect = hear(direct);
    // Passes the token straight to the stream, past the token check above. Here the compiler turns
    // the escapes into the real control characters.
    direct.start("a.b.c\r\nX-Injected: 1");
    ASSERT_TRUE(waitEnd(*heardDirect));
    EXPECT_EQ(heardDirect->error, NetError::bad("header"));
    // Gives a request sent by mistake time to reach the log before it is checked for being empty.
    QTest::qWait(100);
    EXPECT_TRUE(server.requests("ai/chat").isEmpty());
}

TEST_F(AskStream, AReplyPastItsCapEndsAsBadWithoutWaitingForTheRest) {
    // Comment lines only, never ending: nothing but the cap stops it before the idle time.
    const QByteArray comments = QByteArray(": ") + QByteArray(1024 * 1024 - 3, 'x') + "\n";
    Assistant::Reply endless = Assistant::answer({"start"});
    endless.steps.removeLast(); // no end marker
    // Each block is exactly 1 MiB: 2 + 1048573 + 1 bytes. Since the loop also runs when sent
    // equals the cap, the blocks always add up to more than the cap, even if it is a whole number
    // of MiB.
    for (qint64 sent = 0; sent <= AnswerStream::maxBodyBytes; sent += comments.size())
        endless.steps.append(Step{comments, 0, false});
    // Held, so the body never completes and the stream can't end just because the reply did.
    endless.steps.append(Step{Assistant::piece("never"), 0, true});
    script(endless);
    auto [stream, heard] = ask();
    ASSERT_TRUE(waitEnd(*heard, 30'000));
    EXPECT_EQ(heard->pieces, QStringList{"start"});
    EXPECT_EQ(heard->error, NetError::bad("ai"));
}

TEST_F(AskStream, StoppingEndsNormallyAndDropsTheRequest) {
    Assistant::Reply reply = Assistant::answer({"one", "two", "three"});
    reply.steps[1].held = true;
    script(reply);
    auto [stream, heard] = ask();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard->pieces.size() == 1; }, 10'000));
    // With the first piece received and the second held, the stop falls in the middle of an open
    // reply.
    ASSERT_TRUE(server.waitForHeld());
    stream->cancel();
    EXPECT_FALSE(heard->ended); // reported from the event loop, shortly after
    ASSERT_TRUE(waitEnd(*heard));
    // The connection is closed: the server forgets the step it held for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.waitForHeld(1, 0); }, 10'000));
    EXPECT_EQ(heard->pieces, QStringList{"one"});
    // A stop by the user reports no error, just like a complete answer.
    EXPECT_EQ(heard->error, std::nullopt);
    stream->cancel(); // once ended, nothing
}

TEST_F(AskStream, StoppingWhileTheTokenComesSendsNothing) {
    // Signing in fetched no backend token yet, so this question asks for one.
    server.addFault(Fault::make(Fault::Kind::hold, "v1/client/sessions/*/tokens/*"));
    auto [stream, heard] = ask();
    // Makes sure the token request is already at the server, so the stop comes between asking for
    // the token and getting it.
    ASSERT_TRUE(server.waitForHeld());
    stream->cancel();
    server.release("*");
    ASSERT_TRUE(waitEnd(*heard));
    QTest::qWait(200); // the token arrives after the stop
    EXPECT_EQ(heard->error, std::nullopt);
    EXPECT_TRUE(server.requests("ai/chat").isEmpty());
}

TEST_F(AskStream, TheTokensFailureEndsTheStreamUnchanged) {
    Net::Session session;
    account.auth()->signOut(session);
    // Drops the earlier requests, signing out included, so the empty log below proves that not
    // even a token was asked for.
    server.clearLog();
    auto [stream, heard] = ask();
    ASSERT_TRUE(waitEnd(*heard));
    EXPECT_EQ(heard->error, NetError::signedOut());
    EXPECT_TRUE(server.log().isEmpty());
}

TEST_F(AskStream, AnswersAndLinesPastTheirBoundsEndAsBad) {
    // 614400 characters: one such piece fits the answer's bound, two (1228800) pass it.
    const QString big(600 * 1024, QChar(u'x'));
    script(Assistant::answer({"start ", big, big, "never"}));
    Assistant::Reply longLine = Assistant::answer({"start "});
    longLine.steps.insert(
        1, Step{"data: " + QByteArray(EventStream::Reader::maxLineBytes, 'x') + "\n", 0, false});
    script(longLine);

    auto [stream, heard] = ask();
    ASSERT_TRUE(waitEnd(*heard));
    // The piece that crosses the bound is dropped whole, not cut to fit.
    EXPECT_EQ(heard->pieces, QStringList({"start ", big}));
    EXPECT_EQ(heard->error, NetError::bad("ai"));

    auto [second, heardSecond] = ask();
    ASSERT_TRUE(waitEnd(*heardSecond));
    EXPECT_EQ(heardSecond->pieces, QStringList{"start "});
    EXPECT_EQ(heardSecond->error, NetError::bad("ai"));
}

TEST_F(AskStream, ARedirectIsNotFollowed) {
    // A second server whose log would show a followed redirect.
    LocalServer::InProcess elsewhere;
    Assistant::Reply moved = status(302);
    moved.headers = {{"Location", elsewhere.url().toEncoded() + "/ai/chat"}};
    script(moved);
    auto [stream, heard] = ask();
    ASSERT_TRUE(waitEnd(*heard));
    EXPECT_EQ(heard->error, NetError::server(302, "ai"));
    QTest::qWait(100);
    EXPECT_TRUE(elsewhere.log().isEmpty());
}

TEST_F(AskStream, NoServerIsOffline) {
    // Listening without a port gets a free one from the system; once closed, nothing answers there
    // and connecting fails.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const Endpoints nowhere =
        Endpoints::local(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort())));
    closed.close();
    AnswerStream stream(Endpoints::append(nowhere.actions, "ai/chat"), "{}");
    auto heard = hear(stream);
    // Started directly with a token, so no token request comes first and the error is the stream's
    // own.
    stream.start("token");
    ASSERT_TRUE(waitEnd(*heard));
    EXPECT_EQ(heard->error, NetError::offline());
}
