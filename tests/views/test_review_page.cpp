// The review page: its keys, which cards come back in the same visit, taking a grade back, cards that vanish
// during the visit, and what it says when the queue is empty.
#include "AppFixture.h"
#include "CardFace.h"
#include "FSRS.h"
#include "KeyText.h"
#include "QtPrint.h"
#include "RawDatabase.h"
#include "ReviewPage.h"
#include "Shell.h"

#include <QKeyEvent>
#include <QTest>

namespace {
// Milliseconds, like the clock and the due times, held as doubles.
constexpr double minute = 60'000;
constexpr double day = 86'400'000;
// 2023-11-14 12:00 UTC: the tests run in UTC.
constexpr double noon = 1'699'963'200'000;
} // namespace

// Runs the review page on a clock that moves only when a test moves it, so due times and the order
// of the queue come out the same on every run.
class ReviewTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Clock::setSource([this] { return clock; });
    }
    void TearDown() override {
        // The page was built on *app, so it goes before the base class takes the app down.
        page.reset();
        AppFixture::TearDown();
    }

    // A new card goes through the library as a user's would. Any other state is written over it in
    // the store, with a last review three days before it is due, and then the library reloads. The
    // due argument has no effect on a new card. The returned copy does not follow later changes,
    // so tests look the card up again by its id.
    Flashcard card(const QString& front, qint64 state = Schedule::newCard, double due = noon,
                   const std::optional<QString>& deck = std::nullopt) {
        Flashcard made = *library->addCard(front, front + " back", deck);
        if (state != Schedule::newCard) {
            made.schedule.state = state;
            made.schedule.due = due;
            made.schedule.stability = 3;
            made.schedule.difficulty = 5;
            made.schedule.lastReview = due - 3 * day;
            store->put({made}, false);
            library->reload(false);
        }
        clock += 1; // cards made in this order are queued in it
        return made;
    }

    // Replaces the page of an earlier call. The new page is built before the old one is destroyed,
    // so for a moment both exist.
    ReviewPage& open(const std::optional<QString>& deck = std::nullopt) {
        page = std::make_unique<ReviewPage>(*app, deck);
        page->resize(1000, 760);
        page->show();
        return *page;
    }

    // Sends a key to the page; whether the page took it.
    bool press(int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        // A key event starts out accepted. Cleared here, it comes back accepted only if a handler
        // says so, and that is what press() reports.
        event.setAccepted(false);
        QApplication::sendEvent(page.get(), &event);
        return event.isAccepted();
    }

    // The fronts in queue order; the first is the card being asked.
    QStringList queued() const {
        QStringList fronts;
        for (const Flashcard& c : page->session().queue())
            fronts << c.front;
        return fronts;
    }

    // What Clock reads during the test. card() moves it on by one millisecond each time.
    double clock = noon;
    std::unique_ptr<ReviewPage> page;
};

TEST_F(ReviewTest, Keys) {
    card("one");
    card("two");
    card("three");
    open();
    // These digits arrive with their own character code as the key, outside Qt::Key_0 to
    // Qt::Key_9, so a check of those key codes alone would miss them.
    const QString arabicOne = QString(QChar(0x0661));   // Arabic-Indic 1
    const QString easternFour = QString(QChar(0x06F4)); // Extended Arabic-Indic 4
    // The rows are one continuous visit, each starting from the state the row before left, so they
    // cannot be reordered or run alone. Grades count only while the answer shows, and each grade
    // hides the next card again.
    const struct {
        const char* what;
        int key;
        QString text;
        Qt::KeyboardModifiers mods;
        bool accepted;
        bool shownAfter;
        qint64 doneAfter;
    } table[] = {
        {"1 while hidden", Qt::Key_1, "1", Qt::NoModifier, false, false, 0},
        {"4 on the keypad while hidden", Qt::Key_4, "4", Qt::KeypadModifier, false, false, 0},
        {"Space turns the card", Qt::Key_Space, " ", Qt::NoModifier, true, true, 0},
        {"Space again does nothing more", Qt::Key_Space, " ", Qt::NoModifier, true, true, 0},
        {"5 is no grade", Qt::Key_5, "5", Qt::NoModifier, false, true, 0},
        {"Ctrl+1 is no grade", Qt::Key_1, "1", Qt::ControlModifier, false, true, 0},
        {"3 grades Good", Qt::Key_3, "3", Qt::NoModifier, true, false, 1},
        {"Space", Qt::Key_Space, " ", Qt::NoModifier, true, true, 1},
        {"keypad 4 grades Easy", Qt::Key_4, "4", Qt::KeypadModifier, true, false, 2},
        {"Space", Qt::Key_Space, " ", Qt::NoModifier, true, true, 2},
        {"Arabic-Indic 1 grades Again", 0x0661, arabicOne, Qt::NoModifier, true, false, 3},
        {"Extended Arabic-Indic 4 while hidden", 0x06F4, easternFour, Qt::NoModifier, false, false, 3},
    };
    for (const auto& row : table) {
        EXPECT_EQ(press(row.key, row.text, row.mods), row.accepted) << row.what;
        EXPECT_EQ(page->session().isShown(), row.shownAfter) << row.what;
        EXPECT_EQ(page->session().done(), row.doneAfter) << row.what;
    }
    // The refused keys must leave no review behind, so there are exactly three, in the order 3, 4,
    // 1.
    ASSERT_EQ(library->reviews().size(), 3);
    EXPECT_EQ(library->reviews()[0].grade, 3);
    EXPECT_EQ(library->reviews()[1].grade, 4);
    EXPECT_EQ(library->reviews()[2].grade, 1);

    // Escape goes to the flashcards page.
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_EQ(app->router().route(), Route::cards());
}

TEST_F(ReviewTest, CtrlZTakesTheGradeBackBeforeTheToastsUndo) {
    card("one");
    int toastUndos = 0;
    // Undo is decided in the root view, so this test reaches the page through the router and
    // leaves the fixture's own page empty.
    RootView root(*app);
    app->router().go(Route::review());
    auto* review = qobject_cast<ReviewPage*>(root.sheet()->page());
    ASSERT_TRUE(review);
    // The toast is already up when the card is graded, so two things can be undone at once and
    // their order can be seen.
    app->toast("Something", [&] { ++toastUndos; });
    review->reveal();
    review->answer(Grade::good);
    ASSERT_EQ(library->reviews().size(), 1);

    EXPECT_TRUE(root.undo()); // the page's take-back first
    EXPECT_TRUE(library->reviews().isEmpty());
    EXPECT_EQ(toastUndos, 0);
    // The first undo must leave the toast and its own undo in place for the second.
    EXPECT_TRUE(app->toastText());
    EXPECT_TRUE(root.undo()); // nothing left to take back: the toast's undo
    EXPECT_EQ(toastUndos, 1);
    EXPECT_FALSE(app->toastText());
    EXPECT_FALSE(root.undo());
}

TEST_F(ReviewTest, LearningCardsDueAgainTodayComeBackAtTheEnd) {
    // A card returns in the same visit only if it is still being learned and due again before the
    // day ends. The last row answers at 23:55: ten minutes later is 00:05 the next day, so the
    // card stays away, though the same grade at noon brings it back.
    const struct {
        const char* what;
        qint64 state;
        Grade grade;
        double at; // when it is answered
        bool back;
    } table[] = {
        {"new, Again: one minute", Schedule::newCard, Grade::again, noon, true},
        {"new, Good: ten minutes", Schedule::newCard, Grade::good, noon, true},
        {"new, Easy: graduates", Schedule::newCard, Grade::easy, noon, false},
        {"review, Again: relearning", Schedule::review, Grade::again, noon, true},
        {"review, Good: stays in review", Schedule::review, Grade::good, noon, false},
        {"learning, Again: one minute", Schedule::learning, Grade::again, noon, true},
        {"new, Good just before midnight: due tomorrow", Schedule::newCard, Grade::good,
         noon + 12 * 60 * minute - 5 * minute, false},
    };
    for (const auto& row : table) {
        for (const Flashcard& c : library->liveCards()) // nothing else in the way
            library->deleteCard(c.id);
        // The clock is set before the cards are made, since both their creation and their due
        // times are taken from it.
        clock = row.at;
        // A card that is not new was due a minute ago, so it is already in the queue when the page
        // opens.
        card("asked", row.state, clock - minute);
        card("other");
        open();
        ASSERT_EQ(queued(), (QStringList{"asked", "other"})) << row.what;
        page->reveal();
        page->answer(row.grade);
        EXPECT_EQ(queued(), (row.back ? QStringList{"other", "asked"} : QStringList{"other"})) << row.what;
        // A returning card counts as left, so the text says 2 although one card was just answered.
        EXPECT_EQ(page->leftText(), row.back ? "2 left" : "1 left") << row.what;
        // The page goes before the next round deletes its cards, so it never reacts to that.
        page.reset();
    }
}

TEST_F(ReviewTest, TakingBackPutsTheCardFirstWithItsAnswerShown) {
    card("one");
    card("two");
    open();
    page->reveal();
    page->answer(Grade::again); // comes back at the end
    EXPECT_EQ(queued(), (QStringList{"two", "one"}));
    page->takeBack();
    EXPECT_EQ(queued(), (QStringList{"one", "two"})); // the requeued copy is gone
    EXPECT_TRUE(page->session().isShown());
    EXPECT_EQ(page->session().done(), 0);
    EXPECT_TRUE(library->reviews().isEmpty());
    // Read from the library and not from the queue, to show that the stored schedule went back
    // too.
    EXPECT_EQ(library->card(page->session().queue().first().id)->schedule.state, Schedule::newCard);
    // Only the latest grade can be taken back, and only once.
    EXPECT_FALSE(page->canTakeBack());
    page->takeBack(); // nothing left: nothing changes, the count stays at 0
    EXPECT_EQ(page->session().done(), 0);

    // From the finished view.
    page->answer(Grade::easy);
    // The first card needed no reveal, since the take-back had left its answer showing. The second
    // comes up hidden.
    page->reveal();
    page->answer(Grade::easy);
    // Easy takes a new card out of learning, so neither card comes back and the finished view
    // appears.
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_TRUE(page->finishedView()->isVisibleTo(page.get()));
    EXPECT_EQ(page->finishedTitle(), "That is all for now");
    EXPECT_EQ(page->finishedSentence(), "You answered 2 cards. Each comes back when it is due.");
    page->takeBack();
    EXPECT_EQ(queued(), QStringList{"two"});
    EXPECT_TRUE(page->session().isShown());
    EXPECT_TRUE(page->face()->isShown());
    EXPECT_FALSE(page->finishedView()->isVisibleTo(page.get()));
    // One step only: the grade for "one" stays, with its review and its place in the count.
    EXPECT_EQ(page->session().done(), 1);
    EXPECT_EQ(library->reviews().size(), 1);
}

TEST_F(ReviewTest, ACardGoneDuringTheVisitLeavesTheQueue) {
    const Flashcard one = card("one");
    const Flashcard two = card("two");
    const Flashcard three = card("three");
    open();
    // The answer is shown on purpose, so that the next card coming up hidden can be told from one
    // that kept the old state.
    page->reveal();

    // A sync purges the card on screen: the next one comes, hidden.
    store->drop("card", one.id);
    library->reload(false);
    // The page catches up with the library through the event loop, so the queue is read only after
    // the events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(queued(), (QStringList{"two", "three"}));
    EXPECT_FALSE(page->session().isShown());
    EXPECT_EQ(page->face()->cardId(), two.id);

    // Deleted just before it is graded, with no refresh in between: not graded, and gone.
    page->reveal();
    // No events run between this and the answer, so the page still shows the card. answer() has to
    // check the library itself before it writes a review.
    library->deleteCard(two.id);
    page->answer(Grade::good);
    EXPECT_TRUE(library->reviews().isEmpty());
    EXPECT_EQ(queued(), QStringList{"three"});

    // Edited by a sync: the card shows its new texts.
    library->edit(three.id, "three, edited", "back");
    QCoreApplication::processEvents();
    EXPECT_EQ(page->face()->front(), "three, edited");

    // Graded, then purged: taking the grade back removes the review and asks nothing.
    page->reveal();
    page->answer(Grade::easy);
    // The card is gone when its grade is taken back, so there is nothing to put in the queue. The
    // review still goes and the count still falls.
    store->drop("card", three.id);
    library->reload(false);
    page->takeBack();
    EXPECT_TRUE(library->reviews().isEmpty());
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(page->session().done(), 0);
    // With the count back at 0 the empty queue reads as nothing due, not as a finished visit.
    EXPECT_EQ(page->finishedTitle(), "Nothing due right now");
}

TEST_F(ReviewTest, ATakeBackTheLibraryRefusesChangesNothingAndSaysSo) {
    const Flashcard one = card("one");
    card("two");
    open();
    page->reveal();
    page->answer(Grade::good);
    // A copy taken after the grade, to compare with the stored schedule once the take-back has
    // failed.
    const Flashcard graded = *library->card(one.id);
    const QStringList before = queued();
    // A second connection to the library's own file. The trigger makes every insert into outbox
    // fail, and with it the change the take-back tries to save.
    RawDatabase raw(dir.filePath("library.sqlite"));
    ASSERT_TRUE(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON outbox "
                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));

    page->takeBack();
    // The sentence about the disk comes from the message the trigger raises.
    EXPECT_EQ(app->toastText(), "Velna could not save this change. The disk is full.");
    // The queue, the count, the review and the schedule must all stay as the grade left them;
    // undoing just some of them would let the page and the library disagree.
    EXPECT_EQ(queued(), before);
    EXPECT_FALSE(page->session().isShown());
    EXPECT_EQ(page->session().done(), 1);
    EXPECT_EQ(library->reviews().size(), 1);
    EXPECT_EQ(library->card(one.id)->schedule, graded.schedule);

    // The grade can still be taken back once the library writes again, and only once.
    ASSERT_TRUE(raw.exec("DROP TRIGGER refuse;"));
    // A failed attempt must not use up the take-back.
    EXPECT_TRUE(page->canTakeBack());
    page->takeBack();
    EXPECT_EQ(queued(), (QStringList{"one", "two"}));
    EXPECT_TRUE(library->reviews().isEmpty());
    EXPECT_FALSE(page->canTakeBack());
    // The answer shows again after the take-back, so the card can be graded at once, and that
    // leaves one review, not two.
    page->answer(Grade::good);
    EXPECT_EQ(library->reviews().size(), 1);
}

TEST_F(ReviewTest, EmptyQueueAndTitles) {
    const Deck deck = *library->newDeck("Cells");
    open(deck.id);
    EXPECT_EQ(page->title(), "Cells");
    EXPECT_TRUE(page->leftText().isEmpty());
    EXPECT_TRUE(page->finishedView()->isVisibleTo(page.get()));
    EXPECT_EQ(page->finishedTitle(), "Nothing due right now");
    EXPECT_EQ(page->finishedSentence(), "You answered 0 cards. Each comes back when it is due.");
    EXPECT_TRUE(press(Qt::Key_Space)); // handled, nothing happens
    EXPECT_FALSE(page->session().isShown());

    card("q", Schedule::newCard, noon, deck.id);
    // Opened again so that the visit starts with the new card in the deck and a count of 0.
    open(deck.id);
    page->reveal();
    page->answer(Grade::easy);
    // One card has its own wording, in both halves of the sentence.
    EXPECT_EQ(page->finishedSentence(), "You answered 1 card. It comes back when it is due.");

    // The empty name is written straight to the store, and the title falls back to "Untitled deck"
    // once the events have run.
    Deck blank = *library->deck(deck.id);
    blank.name.clear();
    store->put(blank, false);
    library->reload(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->title(), "Untitled deck");
    // The name is put back before the deck is deleted, so the title below can only come from the
    // stored deck and not from the fallback.
    library->renameDeck(deck.id, "Cells");
    library->setDeckDeleted(deck.id, clock);
    open(deck.id);
    EXPECT_EQ(page->title(), "Cells"); // a deleted deck still has its stored name
    // An id that no deck has falls back to the title for all decks.
    open(QStringLiteral("no-such-deck"));
    EXPECT_EQ(page->title(), "All decks");
}

TEST_F(ReviewTest, GradeButtonsShowTheirIntervalsAndKeys) {
    card("one");
    open();
    EXPECT_TRUE(page->showAnswerButton()->isVisibleTo(page.get()));
    // A click on the card turns it, as Space and the answer button do.
    QTest::mouseClick(page->face(), Qt::LeftButton);
    EXPECT_TRUE(page->session().isShown());
    EXPECT_FALSE(page->showAnswerButton()->isVisibleTo(page.get()));
    // In the order of the grades, so button i stands for grade i + 1: index 2 is Good and its key
    // is 3.
    const QList<GradeButton*> buttons = page->gradeButtons();
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_EQ(buttons[0]->text(), "Again");
    // The same steps that decide whether a new card returns in this visit: one minute for Again,
    // ten for Good.
    EXPECT_EQ(buttons[0]->interval(), "1m");
    EXPECT_EQ(buttons[2]->interval(), "10m");
    EXPECT_TRUE(buttons[2]->isStrong());
    EXPECT_EQ(buttons[2]->toolTip(), KeyText::tip("Good", QKeySequence(Qt::Key_3)));
    // Tab reaches them; a click leaves the keyboard with the page, whose keys study.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(buttons[0]), page->showAnswerButton(), page->doneButton()})
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    QTest::mouseClick(buttons[3], Qt::LeftButton);
    EXPECT_EQ(library->reviews().size(), 1);
}

TEST_F(ReviewTest, AButtonPressedFromTheKeyboardHandsTheKeyboardBackToThePage) {
    card("one");
    card("two");
    open();
    page->activateWindow();
    // QApplication::focusWidget is null unless a window of the program is active, so the checks
    // below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    page->showAnswerButton()->setFocus(Qt::TabFocusReason);
    // Sent to the button and not to the page, so it is the button's own press that turns the card.
    QTest::keyClick(page->showAnswerButton(), Qt::Key_Space);
    ASSERT_TRUE(page->session().isShown());
    // The button that was pressed gives way to the grade buttons, so the focus must return to the
    // page or its keys would stop working.
    EXPECT_EQ(QApplication::focusWidget(), page.get());
    page->gradeButtons()[2]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->gradeButtons()[2], Qt::Key_Space);
    EXPECT_EQ(library->reviews().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), page.get());
    // The next card is studied with the page's own keys.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(page->session().isShown());
}

TEST_F(ReviewTest, GradingWhileTheAnsweredCardFadesGradesTheNextCardOnce) {
    card("one");
    card("two");
    card("three");
    open();
    EXPECT_FALSE(page->face()->isLeaving()); // the first card replaces none
    EXPECT_TRUE(press(Qt::Key_Space, " "));
    EXPECT_TRUE(press(Qt::Key_4, "4"));
    // The face already holds the next card while the answered one fades, so its id matches the
    // front of the queue from the first moment.
    EXPECT_TRUE(page->face()->isLeaving());
    EXPECT_EQ(page->face()->cardId(), page->session().queue().first().id);
    // Keys during the fade act on the card now asked, each once.
    EXPECT_FALSE(press(Qt::Key_3, "3")); // its answer is not shown yet
    EXPECT_TRUE(press(Qt::Key_Space, " "));
    EXPECT_TRUE(press(Qt::Key_4, "4"));
    EXPECT_EQ(page->session().done(), 2);
    ASSERT_EQ(library->reviews().size(), 2);
    // Two different cards, so no key during the fade graded the first one a second time.
    EXPECT_NE(library->reviews()[0].cardId, library->reviews()[1].cardId);
    EXPECT_EQ(queued(), QStringList{"three"});
    EXPECT_EQ(page->face()->front(), "three");
    // Taking back during the fade brings the graded card back at once.
    page->takeBack();
    // The card graded last comes back, not the one whose fade began first.
    EXPECT_EQ(page->face()->front(), "two");
    EXPECT_TRUE(page->face()->isShown());
    EXPECT_EQ(library->reviews().size(), 1);
    // The fade ends on its own.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !page->face()->isLeaving(); }, 2000));
}

TEST_F(ReviewTest, TheLastCardFadesOverTheFinishedViewWithoutTakingClicksOrKeys) {
    card("one");
    open();
    // Nothing fades on opening; the row of grades starts to fade in when the answer is shown, and
    // its buttons are there to use from the start.
    EXPECT_FALSE(page->isAnswersFading()); // the first card comes with its row
    EXPECT_TRUE(press(Qt::Key_Space, " "));
    EXPECT_TRUE(page->isAnswersFading());
    EXPECT_EQ(page->gradeButtons().size(), 4);
    EXPECT_TRUE(page->gradeButtons()[2]->isVisible());
    EXPECT_TRUE(press(Qt::Key_4, "4"));
    EXPECT_TRUE(page->finishedView()->isVisible());
    // With no next card to take its place, the last card fades in a widget of its own over the
    // finished view.
    QWidget* leaving = page->lastCardLeaving();
    ASSERT_NE(leaving, nullptr);
    // childAt passes over widgets that let the mouse through, so getting anything else here shows
    // that the fading card takes no clicks.
    EXPECT_NE(page->childAt(leaving->geometry().center()), leaving); // clicks go to what is under it
    EXPECT_FALSE(press(Qt::Key_4, "4"));
    // Taking back during the fade brings the card back at once, its answer shown, with no ghost over it.
    page->takeBack();
    EXPECT_EQ(page->lastCardLeaving(), nullptr);
    EXPECT_FALSE(page->finishedView()->isVisible());
    EXPECT_EQ(page->face()->front(), "one");
    EXPECT_TRUE(page->face()->isShown());
    // Its answer is showing, so the key grades it at once, without Space first.
    EXPECT_TRUE(press(Qt::Key_4, "4"));
    EXPECT_EQ(page->session().done(), 1);
    // The second grade starts a new fade, which has to end on its own, as the fade of the answers
    // must.
    EXPECT_TRUE(QTest::qWaitFor([this] { return page->lastCardLeaving() == nullptr; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !page->isAnswersFading(); }, 2000));
    // The first review went with the take-back, so only the second is left.
    EXPECT_EQ(library->reviews().size(), 1);
}
