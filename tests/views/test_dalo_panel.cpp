// The assistant's panel in the shell's slot and the home page's ask field: what they show for the note, the
// account and the conversation, how questions leave them, and that untrusted text is never read as HTML.
#include "AppFixture.h"
#include "AskDalo.h"
#include "AuthClient.h"
#include "Browser.h"
#include "DaloPanel.h"
#include "DaloViews.h"
#include "LocalServer.h"
#include "QtPrint.h"
#include "SecretStore.h"
#include "ServerAssistant.h"
#include "Shell.h"
#include "Themed.h"
#include "Workspace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

using LocalServer::Assistant;

namespace {

// Runs the assistant's panel and the home field against a server inside the test process. SetUp
// signs in there and builds the shell; a test then scripts a reply, asks through the widgets and
// compares the bubbles, the field and the request the server logged. The messages belong to the
// app's conversation and not to the panel, so they outlast closing it. Many tests call refresh()
// before they read the panel, so that it shows the state of that moment.
class Panel : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Account& account = app->account();
        // Comes before auth() is used, so that the sign-in goes to the test's server. The secret
        // store is made anew for each test and carries nothing over.
        account.useServer(Browser::endpoints(server), std::make_shared<MemorySecretStore>());
        Net::Session session;
        account.auth()->signIn(Browser::ticket(server, "ada.lovelace@example.com"), session);
        // The sign-in above went through the auth client with a session of its own, so the person
        // is set on the account by hand.
        account.setPerson(Person{"Ada", "ada.lovelace@example.com", std::nullopt});
        // Drops the requests of the sign-in, so the log holds only what the test itself causes.
        server.clearLog();
        Workspace::setOpener([this](const QUrl& url) { opened << url; });
        root = new RootView(*app);
        window = std::make_unique<Themed>(*app, root);
        // The window gets a size but is not shown. For that reason the tests ask widgets for
        // isHidden(), their own flag, where isVisible() would be false throughout.
        window->resize(1000, 700);
    }
    void TearDown() override {
        // The window and the shell in it use the app, so they go before the base fixture takes the
        // app down.
        window.reset();
        Workspace::setOpener({});
        AppFixture::TearDown();
    }

    void script(const Assistant::Reply& reply) {
        // The change is made through run(), which hands over the server's state. The reply is
        // captured by value, so the lambda does not depend on the caller's object.
        server.run([reply](LocalServer::State& state) { state.module<Assistant>()->script(reply); });
    }
    DaloPanel* open() {
        // Opened through the app's state, as the shell sees it; the panel is then taken from the
        // shell's slot.
        app->setDaloOpen(true);
        auto* panel = qobject_cast<DaloPanel*>(root->assistantPanel());
        EXPECT_TRUE(panel);
        return panel;
    }
    bool settle() {
        // Runs the event loop until the answer has ended, for ten seconds at most. It returns
        // false on a timeout, which is why callers assert it.
        return QTest::qWaitFor([&] { return !app->dalo().busy(); }, 10'000);
    }
    QJsonObject lastBody() const {
        const QList<LocalServer::Logged> asked = server.requests("ai/chat");
        // Without a request the result is an empty object, so looking up a value in it gives an
        // empty string and the comparison fails cleanly.
        return asked.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(asked.last().body).object();
    }

    // A member of the fixture, so it is still running while TearDown closes the window and the
    // app.
    LocalServer::InProcess server;
    QList<QUrl> opened;
    std::unique_ptr<Themed> window;
    // Handed to the window and not deleted separately; it must not be used once the window is
    // reset.
    RootView* root = nullptr;
};

} // namespace

TEST_F(Panel, TheReadingLineFollowsTheRouteAndShowsTitlesAsTyped) {
    DaloPanel* panel = open();
    EXPECT_EQ(panel->readingLine(), ""); // home
    const Note cells = *app->library().newNote(std::nullopt, "Cells");
    const Note untitled = *app->library().newNote(std::nullopt, "");
    const Note markup = *app->library().newNote(std::nullopt, "<b>x</b>");
    app->router().go(Route::note(cells.id));
    panel->refresh();
    EXPECT_EQ(panel->readingLine(), "Reading “Cells”");
    app->router().go(Route::note(markup.id));
    panel->refresh();
    // The tags of a title appear as typed characters.
    EXPECT_EQ(panel->readingLine(), "Reading “<b>x</b>”");
    app->router().go(Route::note(untitled.id));
    app->setLang(Lang::ar);
    panel->refresh();
    // The language changes the sentence and the quotation marks, and a note with an empty title
    // gets its name in that language too.
    EXPECT_EQ(panel->readingLine(), "تقرأ «بلا عنوان»");
    app->router().go(Route::library());
    panel->refresh();
    // Leaving the note for a page without one empties the line again.
    EXPECT_EQ(panel->readingLine(), "");
}

TEST_F(Panel, AnEmptyConversationOffersSuggestionsThatAskAboutTheNote) {
    const Note cells = *app->library().newNote(std::nullopt, "Cells");
    app->router().go(Route::note(cells.id));
    DaloPanel* panel = open();
    EXPECT_FALSE(panel->intro()->isHidden());
    EXPECT_TRUE(panel->newConversationButton()->isHidden());
    QStringList labels;
    for (SuggestionButton* button : panel->suggestions())
        labels << button->text();
    EXPECT_EQ(labels,
              QStringList({"Summarize this note", "Quiz me on this", "Explain the hardest part simply"}));

    script(Assistant::answer({"A summary."}));
    // A click sends the button's label as the question, which is then the text of the first
    // bubble.
    panel->suggestions().first()->click();
    ASSERT_TRUE(settle());
    panel->refresh();
    EXPECT_TRUE(panel->intro()->isHidden());
    EXPECT_FALSE(panel->newConversationButton()->isHidden());
    ASSERT_EQ(panel->bubbles().size(), 2);
    EXPECT_TRUE(panel->bubbles()[0]->isQuestion());
    EXPECT_EQ(panel->bubbles()[0]->textView()->toPlainText(), "Summarize this note");
    EXPECT_EQ(panel->bubbles()[1]->textView()->toPlainText(), "A summary.");
    // The note on the current route travels with the question, so "this note" has a meaning for
    // the server.
    EXPECT_EQ(lastBody().value("openNote").toObject().value("title").toString(), "Cells");

    // New conversation empties it all.
    panel->newConversationButton()->click();
    panel->refresh();
    // The conversation itself must be empty, not only the panel's view of it.
    EXPECT_TRUE(app->dalo().messages().isEmpty());
    EXPECT_TRUE(panel->bubbles().isEmpty());
    EXPECT_FALSE(panel->intro()->isHidden());
}

TEST_F(Panel, SignedOutTheFieldAndSuggestionsAreOff) {
    // The session from SetUp is untouched: taking the person away is enough to turn the field off.
    app->account().setPerson(std::nullopt);
    DaloPanel* panel = open();
    EXPECT_FALSE(panel->field()->isEnabled());
    EXPECT_EQ(panel->field()->placeholderText(), "Sign in to ask Dalo");
    for (SuggestionButton* button : panel->suggestions())
        EXPECT_FALSE(button->isEnabled());
    // A person without an e-mail counts as signed in.
    app->account().setPerson(Person{"Ada", "", std::nullopt});
    panel->refresh();
    EXPECT_TRUE(panel->field()->isEnabled());
    EXPECT_EQ(panel->field()->placeholderText(), "Ask Dalo");
    EXPECT_TRUE(panel->suggestions().first()->isEnabled());
}

TEST_F(Panel, ReturnSendsShiftReturnBreaksTheLineAndCompositionWaits) {
    DaloPanel* panel = open();
    DaloField* field = panel->field();
    EXPECT_FALSE(panel->actionButton()->isEnabled()); // nothing typed

    QTest::keyClicks(field, "two");
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, "lines");
    EXPECT_EQ(field->text(), "two\nlines");

    // Return while an input method composes belongs to the input method.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    // The event carries composing text that is not committed, so the Return that follows must not
    // send.
    QCoreApplication::sendEvent(field, &composing);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(app->dalo().messages().isEmpty());
    // An event with neither composing nor committed text ends the composition and leaves
    // "two\nlines" as it was.
    QInputMethodEvent committed;
    committed.setCommitString(QString());
    QCoreApplication::sendEvent(field, &committed);

    // The steps below need this answer to be still under way, so that the button offers to stop
    // it.
    script(Assistant::answer({"ok"}, 0, true));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "");
    // The question and the answer, which has not ended yet, are both in the conversation as soon
    // as the question is sent.
    ASSERT_EQ(app->dalo().messages().size(), 2);
    EXPECT_EQ(app->dalo().messages().first().text, "two\nlines");

    // While answering the button stops; Return empties the field and asks nothing.
    panel->refresh();
    EXPECT_EQ(panel->actionButton()->symbol(), "stop.fill");
    QTest::keyClicks(field, "more");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "");
    // Still two: what was typed during the answer is dropped, not queued for later.
    EXPECT_EQ(app->dalo().messages().size(), 2);
    panel->actionButton()->click();
    EXPECT_FALSE(app->dalo().busy());

    // Blanks enable the button; sending them only empties the field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->dalo().messages().size() == 1; }, 10'000));
    QTest::keyClicks(field, "   ");
    panel->refresh();
    EXPECT_TRUE(panel->actionButton()->isEnabled());
    EXPECT_EQ(panel->actionButton()->symbol(), "arrow.up");
    panel->actionButton()->click();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(app->dalo().messages().size(), 1);
}

TEST_F(Panel, AnswersReadInlineMarkdownAndNeverHTML) {
    DaloPanel* panel = open();
    Assistant::Reply reply =
        Assistant::answer({"<b>x</b> and **bold** ", "<img src=\"http://127.0.0.1:1/i.png\"> ",
                           "[site](https://example.org) [bad](javascript:alert)\n# not a heading"});
    // Holding back the first piece keeps the answer at its very start, so the dots can be seen
    // before any text arrives.
    reply.steps.first().held = true;
    script(reply);
    panel->field()->setPlainText("<i>question</i>");
    QTest::keyClick(panel->field(), Qt::Key_Return);
    panel->refresh();
    ASSERT_EQ(panel->bubbles().size(), 2);
    // This pointer is used again after the answer has come, so the same bubble has to be filled in
    // and not replaced.
    DaloBubble* answer = panel->bubbles()[1];
    EXPECT_FALSE(answer->dots()->isHidden()); // not begun: three dots
    EXPECT_EQ(panel->bubbles()[0]->textView()->toPlainText(), "<i>question</i>");

    // Polled from within qWaitFor, because the event loop must keep running for the client to send
    // its request at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.waitForHeld(1, 0); }, 10'000));
    server.release("ai/chat");
    ASSERT_TRUE(settle());
    panel->refresh();
    EXPECT_TRUE(answer->dots()->isHidden());
    DaloText* view = answer->textView();
    // The marks of bold and links disappear while the HTML stays letter for letter. The "#" stays
    // as well, since only inline marks are read.
    EXPECT_EQ(view->toPlainText(),
              "<b>x</b> and bold <img src=\"http://127.0.0.1:1/i.png\"> site bad\n# not a heading");

    // "bold" is bold; the links carry their addresses, and only the web one opens.
    QTextCursor at(view->document());
    // charFormat() describes the character before the cursor, so one past the start of the word
    // gives the format of its first letter.
    at.setPosition(int(view->toPlainText().indexOf("bold")) + 1);
    EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);
    at.setPosition(int(view->toPlainText().indexOf("site")) + 1);
    EXPECT_EQ(at.charFormat().anchorHref(), "https://example.org");
    // The signal is emitted by hand in place of a click. Of the three addresses only the https one
    // may reach the opener.
    Q_EMIT view->anchorClicked(QUrl("https://example.org"));
    Q_EMIT view->anchorClicked(QUrl("javascript:alert"));
    Q_EMIT view->anchorClicked(QUrl("file:///etc/passwd"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org")});
}

TEST_F(Panel, AGrowingAnswerIsReadAgainOnlyWhereItChanged) {
    DaloText view(DaloText::Kind::markdown, 14.5, 3, [](const Tokens& t) { return t.ink(); });
    // Each step leaves or closes a mark. "**bo" is plain text until the closing stars arrive and
    // turn letters already shown bold, so an update may have to go back before the new characters;
    // "`co" does the same on a second line.
    const QStringList steps = {"Some **bo", "Some **bold** te", "Some **bold** text\nand `co",
                               "Some **bold** text\nand `code`"};
    for (const QString& text : steps) {
        view.setText(text);
        DaloText fresh(DaloText::Kind::markdown, 14.5, 3, [](const Tokens& t) { return t.ink(); });
        fresh.setText(text);
        // Stops the test on a difference, because the loops below walk both documents in step and
        // check only the first for its end.
        ASSERT_EQ(view.toPlainText(), fresh.toPlainText()) << text.toStdString();
        for (QTextBlock a = view.document()->begin(), b = fresh.document()->begin(); a.isValid();
             a = a.next(), b = b.next())
            for (int i = 0; i < a.length() - 1; ++i) {
                // The block's length counts its separator, hence the - 1 in the loop. The + 1
                // below is there because charFormat() looks at the character before the cursor.
                QTextCursor x(a), y(b);
                x.setPosition(a.position() + i + 1);
                y.setPosition(b.position() + i + 1);
                ASSERT_EQ(x.charFormat(), y.charFormat()) << text.toStdString() << " at " << i;
            }
    }
}

TEST_F(Panel, AProblemShowsUnderTheConversationAndEscapeCloses) {
    DaloPanel* panel = open();
    Assistant::Reply limit;
    limit.status = 503;
    // The server answers with a plain error status instead of a stream.
    limit.streamed = false;
    script(limit);
    panel->field()->setPlainText("Why?");
    QTest::keyClick(panel->field(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    panel->refresh();
    EXPECT_FALSE(panel->problemLine()->isHidden());
    EXPECT_EQ(panel->problemLine()->toPlainText(), "Dalo is resting for now. Try again later.");
    // Only the question remains; the failed answer leaves no empty bubble behind.
    EXPECT_EQ(panel->bubbles().size(), 1);

    QTest::keyClick(panel->field(), Qt::Key_Escape);
    EXPECT_FALSE(app->daloOpen());
    // Reopened, the conversation is still there.
    DaloPanel* again = open();
    EXPECT_EQ(again->bubbles().size(), 1);
}

TEST_F(Panel, TheEndStaysInViewAsTheAnswerGrows) {
    // Shown here, unlike in the other tests, because scrolling depends on a real layout.
    window->show();
    DaloPanel* panel = open();
    QStringList pieces;
    for (int i = 0; i < 60; ++i)
        pieces << QStringLiteral("Line %1 of a long answer.\n").arg(i);
    // Sixty lines are more than the 700 pixels of the window can hold, so there is something to
    // scroll.
    script(Assistant::answer(pieces, 5));
    panel->field()->setPlainText("Tell me a lot");
    QTest::keyClick(panel->field(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    QScrollBar* bar = panel->conversation()->verticalScrollBar();
    // A maximum above 0 is required first; otherwise an unscrolled view would pass with 0 equal to
    // 0. The wait leaves time for the last layout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5'000));
}

TEST_F(Panel, TheHomeFieldOpensThePanelAndAsks) {
    const Note cells = *app->library().newNote(std::nullopt, "Cells");
    AskDalo ask(*app, cells.id);
    ASSERT_TRUE(ask.showsField());
    EXPECT_EQ(ask.field()->placeholderText(), "Ask about your notes");
    EXPECT_FALSE(ask.sendButton()->isEnabled());

    // Blanks open the panel and ask nothing.
    QTest::keyClicks(ask.field(), "  ");
    EXPECT_TRUE(ask.sendButton()->isEnabled());
    QTest::keyClick(ask.field(), Qt::Key_Return);
    EXPECT_TRUE(app->daloOpen());
    EXPECT_EQ(ask.field()->text(), "");
    // The panel is open by now, yet the blanks have not become a question.
    EXPECT_TRUE(app->dalo().messages().isEmpty());

    script(Assistant::answer({"ok"}));
    QTest::keyClicks(ask.field(), "What is in it?");
    ask.sendButton()->click();
    EXPECT_EQ(ask.field()->text(), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(app->dalo().messages().first().text, "What is in it?");
    // The router is still on the home page, so this id can only come from the one given to the
    // field.
    EXPECT_EQ(lastBody().value("openNote").toObject().value("id").toString(), cells.id);
    // The panel itself reads no note on the home page.
    auto* panel = qobject_cast<DaloPanel*>(root->assistantPanel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->readingLine(), "");

    // A page whose note changes while the field is shown: the note of the moment goes with the question.
    const Note later = *app->library().newNote(std::nullopt, "Later");
    std::optional<QString> current = cells.id;
    // The function refers to `current`, which therefore has to outlive the field.
    AskDalo following(*app, AskDalo::NoteId([&] { return current; }));
    // Changed after the field was built and before the question is sent: an id read once at the
    // start would still send the first note.
    current = later.id;
    script(Assistant::answer({"ok"}));
    QTest::keyClicks(following.field(), "And now?");
    QTest::keyClick(following.field(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastBody().value("openNote").toObject().value("id").toString(), later.id);
}

TEST_F(Panel, SignedOutTheHomeFieldOffersSignIn) {
    app->account().setPerson(std::nullopt);
    AskDalo ask(*app);
    EXPECT_FALSE(ask.showsField());
    EXPECT_EQ(ask.signInLink()->text(), "Sign in to ask Dalo");
    // One click does both things: it starts the sign-in, which opens the browser, and goes to the
    // settings, where its progress can be followed.
    ask.signInLink()->click();
    EXPECT_EQ(app->router().route(), Route::settings());
    EXPECT_EQ(app->account().phase(), Account::Phase::waiting());
    ASSERT_EQ(opened.size(), 1);
    app->account().setPerson(Person{"Ada", "", std::nullopt});
    // The field was built while signed out and switches over by itself, without a refresh.
    EXPECT_TRUE(ask.showsField());
}
