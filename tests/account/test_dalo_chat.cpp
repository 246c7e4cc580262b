// The assistant's conversation: what a question adds and sends, the answer filling in, stopping, a new
// conversation, and the sentence for each way an answer fails, in English and Arabic.
#include "AskFixture.h"
#include "BuildSettings.h"
#include "DaloChat.h"
#include "QtPrint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using LocalServer::Assistant;

namespace {

// Fixture for the conversation tests. A test scripts the server's replies first and then sends,
// because the chat works through the event loop: state checked right after a call shows what
// happened at once, and anything later has to be waited for with one of the helpers.
class Chat : public AskFixture {
protected:
    // The current language outlives a test, so one that switched to Arabic has to put English back
    // or later sentence checks would compare against the wrong text.
    void TearDown() override { Strings::setCurrent(Lang::en); }

    // Roles and texts, oldest first.
    QStringList shown() const {
        QStringList out;
        for (const DaloChat::Message& m : chat.messages())
            out << m.role + ": " + m.text;
        return out;
    }
    // A step of the answer is held (the events go on meanwhile).
    bool held() {
        // The predicate is polled while events are processed. Blocking here for the server instead
        // would also stop the chat, which needs this thread's event loop.
        return QTest::qWaitFor([&] { return server.waitForHeld(1, 0); }, 10'000);
    }
    // Gives false when the answer is still running after ten seconds, so callers assert on it
    // before they look at the final messages.
    bool settle() {
        return QTest::qWaitFor([&] { return !chat.busy(); }, 10'000);
    }
    // The messages the last question sent, as "role: text".
    QStringList sent() const {
        // Reads the last logged request only, so after several questions this is what the newest
        // one carried. With no request the list is empty, and last() must not be reached.
        const QList<LocalServer::Logged> asked = server.requests("ai/chat");
        if (asked.isEmpty()) return {};
        QStringList out;
        for (const QJsonValue& m :
             QJsonDocument::fromJson(asked.last().body).object().value("messages").toArray())
            out << m.toObject().value("role").toString() + ": " + m.toObject().value("content").toString();
        return out;
    }
    // The index picks the step the server waits at: 0 holds before any piece, 1 lets the first
    // piece through and holds the second. It must be a valid index into the steps that the pieces
    // produced.
    static Assistant::Reply heldAfter(const QStringList& pieces, qsizetype heldStep) {
        Assistant::Reply reply = Assistant::answer(pieces);
        reply.steps[heldStep].held = true;
        return reply;
    }

    DaloChat chat;
};

} // namespace

TEST_F(Chat, AQuestionAddsItselfAndAnAnswerThatFillsIn) {
    // Held at the second piece, so the half-filled answer stays observable until the release
    // below.
    script(heldAfter({"Mito", "chondria."}, 1));
    chat.setProblem(QStringLiteral("an old problem"));
    chat.send(" \n\t", account, std::nullopt);
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_EQ(chat.problem(), "an old problem"); // a blank question changes nothing

    chat.send("  What makes ATP?\n", account, std::nullopt);
    // The text is trimmed, and both messages exist as soon as send returns. The empty assistant
    // message is the place the pieces are written into.
    EXPECT_EQ(shown(), QStringList({"user: What makes ATP?", "assistant: "}));
    EXPECT_TRUE(chat.busy());
    EXPECT_EQ(chat.problem(), std::nullopt);
    // A send while busy is dropped, not queued: the count stays at two here, and the request count
    // at the end stays at one.
    chat.send("Ignored while answering", account, std::nullopt);
    EXPECT_EQ(chat.messages().size(), 2);

    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.messages().last().text == "Mito"; }, 10'000));
    EXPECT_TRUE(chat.busy());
    server.release("ai/chat");
    ASSERT_TRUE(settle());
    EXPECT_EQ(shown(), QStringList({"user: What makes ATP?", "assistant: Mitochondria."}));
    // The empty assistant message is already in the conversation when the request is made, but it
    // must not be sent along with the question.
    EXPECT_EQ(sent(), QStringList{"user: What makes ATP?"});
    EXPECT_EQ(server.requests("ai/chat").size(), 1);
}

TEST_F(Chat, AQuestionTakesTheLastTwentyMessages) {
    QList<DaloChat::Message> earlier;
    // Odd numbers are the user and even ones the assistant, so each expected entry can be worked
    // out from its number alone.
    for (int i = 1; i <= 30; ++i)
        earlier.append({QUuid::createUuid(), i % 2 ? "user" : "assistant", QString::number(i)});
    chat.setMessages(earlier);
    script(Assistant::answer({"ok"}));
    chat.send("31", account, std::nullopt);
    ASSERT_TRUE(settle());
    QStringList expected;
    // The limit of twenty includes the new question: 19 earlier messages, 12 to 30, plus 31. The
    // window therefore opens with an assistant message.
    for (int i = 12; i <= 30; ++i)
        expected << QString(i % 2 ? "user: " : "assistant: ") + QString::number(i);
    expected << "user: 31";
    EXPECT_EQ(sent(), expected);
}

TEST_F(Chat, StoppingKeepsWhatCameAndRemovesAnEmptyAnswer) {
    // Before the first piece: the empty answer goes, with the nothing-to-say sentence.
    script(heldAfter({"never"}, 0));
    chat.send("First?", account, std::nullopt);
    ASSERT_TRUE(held());
    chat.stop();
    // Stopping ends the busy state at once, but the empty answer is removed and the sentence set
    // only when the stopped request reports its end, hence the wait that follows.
    EXPECT_FALSE(chat.busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.problem().has_value(); }, 10'000));
    EXPECT_EQ(shown(), QStringList{"user: First?"});
    EXPECT_EQ(chat.problem(), "Dalo had nothing to say. Ask again.");

    // After a piece: the partial answer stays, with no sentence.
    script(heldAfter({"Half", "never"}, 1));
    chat.send("Second?", account, std::nullopt);
    EXPECT_EQ(chat.problem(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.messages().last().text == "Half"; }, 10'000));
    chat.stop();
    // Nothing is expected to change, so there is no condition to wait for. The pause gives the
    // stopped answer time to report its end, which must neither remove the partial text nor set a
    // sentence.
    QTest::qWait(100);
    EXPECT_EQ(shown(), QStringList({"user: First?", "user: Second?", "assistant: Half"}));
    EXPECT_EQ(chat.problem(), std::nullopt);
    EXPECT_FALSE(chat.busy());
}

TEST_F(Chat, StopThenSendLeavesTheNewAnswerAlone) {
    // Replies are used in the order they are scripted: the held one goes to the old question, the
    // complete one to the new.
    script(heldAfter({"old"}, 0));
    script(Assistant::answer({"New ", "answer."}, 30));
    chat.send("Old question", account, std::nullopt);
    ASSERT_TRUE(held());
    chat.stop();
    // Asked again before the stopped answer has reported its end.
    chat.send("New question", account, std::nullopt);
    // The old answer's end arrives while the new one is running. If it were taken for the current
    // answer's end, it would clear the busy state, remove the new empty message or set the
    // nothing-to-say sentence.
    EXPECT_TRUE(chat.busy());
    ASSERT_TRUE(settle());
    EXPECT_EQ(shown(), QStringList({"user: Old question", "user: New question", "assistant: New answer."}));
    EXPECT_EQ(chat.problem(), std::nullopt);
    EXPECT_EQ(sent(), QStringList({"user: Old question", "user: New question"}));
}

TEST_F(Chat, ANewConversationMidAnswerEndsClean) {
    script(heldAfter({"one", "two"}, 1));
    chat.send("Question", account, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.messages().last().text == "one"; }, 10'000));
    // The order is that of starting a new conversation: stop, then empty the messages, then clear
    // the sentence. The release comes last, so that whatever still arrives from the old answer
    // meets an empty list and must leave it empty.
    chat.stop();
    chat.setMessages({});
    chat.setProblem(std::nullopt);
    server.release("ai/chat");
    QTest::qWait(150);
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_EQ(chat.problem(), std::nullopt);
    EXPECT_FALSE(chat.busy());
}

TEST_F(Chat, AFailedAnswerLeavesTheQuestionAndOneSentence) {
    struct Case {
        const char* name;
        Assistant::Reply reply;
        QString english;
        QStringList answer; // what is left of the answer
    };
    // Cut in the middle of its second event.
    Assistant::Reply cut = Assistant::answer({"Part", " never"});
    // Sent as one body instead of step by step, so that the partial fault added below can cut it.
    cut.streamed = false;
    const QString host = QStringLiteral(VELNA_WEB_HOST);
    // Only the cut-off row leaves part of an answer. The rows with an error status fail before any
    // text, so their empty assistant message has to disappear.
    const QList<Case> cases = {
        {"limit",
         status(429),
         "You have used today's questions. More come tomorrow, or upgrade on " + host + ".",
         {}},
        {"unavailable", status(503), "Dalo is resting for now. Try again later.", {}},
        {"server", status(500), "Dalo had a problem answering. Ask again.", {}},
        {"signed out", status(401), "Sign in to ask Dalo.", {}},
        {"cut off", cut, "Dalo needs the internet. Check the connection and ask again.", {"assistant: Part"}},
    };
    for (const Lang lang : allLangs) {
        Strings::setCurrent(lang);
        for (const Case& c : cases) {
            chat.setMessages({});
            script(c.reply);
            // The cut-off row is the only one with status 200. The others fail through their
            // status and need no fault.
            if (c.reply.status == 200)
                server.addFault(LocalServer::Fault::make(LocalServer::Fault::Kind::partial, "ai/chat"));
            chat.send("Why?", account, std::nullopt);
            ASSERT_TRUE(settle()) << c.name;
            EXPECT_EQ(shown(), QStringList{"user: Why?"} + c.answer) << c.name;
            const QString expected = Strings::text(c.english, lang);
            EXPECT_EQ(chat.problem(), expected) << c.name;
            // A missing translation would pass the comparison above, since both sides would be the
            // same English text. This check catches it.
            if (lang == Lang::ar) {
                EXPECT_NE(expected, c.english) << c.name << ": no Arabic row";
            }
        }
    }
}

TEST_F(Chat, TheProblemClearsBeforeTheNextQuestionShows) {
    chat.setProblem(QStringLiteral("Dalo had nothing to say. Ask again."));
    QList<std::pair<qsizetype, bool>> seen; // messages and whether a problem showed, at each change
    QObject::connect(&chat, &DaloChat::changed, [&] {
        // Records the state inside each signal, because the final state could not show in which
        // order the sentence and the messages changed.
        seen.append({chat.messages().size(), chat.problem().has_value()});
    });
    script(Assistant::answer({"ok"}));
    chat.send("Again", account, std::nullopt);
    ASSERT_FALSE(seen.isEmpty());
    // Zero messages and no problem: the sentence is cleared and announced before the question is
    // added, so the old sentence is never shown under the new question.
    EXPECT_EQ(seen.first(), std::make_pair(qsizetype(0), false));
    ASSERT_TRUE(settle());
}

TEST_F(Chat, TheOpenNoteGoesWithTheQuestion) {
    Note note;
    note.id = QStringLiteral("0d6c7a36-5b0a-4c55-9b4f-1f6a2f5f7e10");
    note.title = QStringLiteral("Krebs cycle");
    script(Assistant::answer({"ok"}));
    chat.send("Summarize", account, note);
    ASSERT_TRUE(settle());
    // The note travels as its own object beside the messages, not as text inside the question.
    const QJsonObject body = QJsonDocument::fromJson(server.requests("ai/chat").last().body).object();
    EXPECT_EQ(body.value("openNote").toObject().value("title").toString(), "Krebs cycle");
}
