// The flashcards page and the new-card sheet: the day's figures and the deck lines, the introduction, the
// next card, deleting a deck with undo, and writing cards by hand.
#include "AppFixture.h"
#include "CardPeek.h"
#include "CardsPage.h"
#include "GrowingField.h"
#include "Kit.h"
#include "NewCard.h"
#include "QtPrint.h"
#include "Shell.h"
#include "TextBlock.h"

#include <QComboBox>
#include <QMenu>
#include <QTest>

namespace {
constexpr double minute = 60'000;
constexpr double day = 86'400'000;
constexpr double noon = 1'699'963'200'000; // 2023-11-14 12:00 UTC; the tests run in UTC
} // namespace

class CardsPageTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Clock::setSource([this] { return clock; });
    }
    void TearDown() override {
        page.reset();
        AppFixture::TearDown();
    }

    Flashcard card(const std::optional<QString>& deck, qint64 state = Schedule::newCard, double due = noon) {
        Flashcard made = *library->addCard("q" + QString::number(++made_), "a", deck);
        if (state != Schedule::newCard) {
            made.schedule.state = state;
            made.schedule.due = due;
            made.schedule.stability = 3;
            made.schedule.difficulty = 5;
            made.schedule.lastReview = noon - 3 * day;
            store->put({made}, false);
            library->reload(false);
        }
        clock += 1;
        return made;
    }

    CardsPage& open() {
        page = std::make_unique<CardsPage>(*app);
        page->resize(1100, 800);
        page->show();
        return *page;
    }

    double clock = noon;
    int made_ = 0;
    std::unique_ptr<CardsPage> page;
};

TEST_F(CardsPageTest, FiguresAndDeckLines) {
    const Deck first = *library->newDeck("First");
    clock += 1;
    const Deck second = *library->newDeck("");
    clock += 1;
    const Deck gone = *library->newDeck("Gone");
    for (int i = 0; i < 15; ++i)
        card(first.id);
    for (int i = 0; i < 10; ++i)
        card(second.id);
    card(first.id, Schedule::review, noon + 3 * day);   // learned, not due
    card(second.id, Schedule::learning, noon - minute); // due, not learned
    card(std::nullopt, Schedule::relearning, noon + day);
    card(gone.id, Schedule::newCard);
    library->setDeckDeleted(gone.id, clock);     // its card goes with it
    card(gone.id, Schedule::review, noon - day); // filed into the deleted deck later: deckless, due
    open();

    const CardsContent& c = page->content();
    EXPECT_TRUE(c.anyCard);
    EXPECT_EQ(c.due, 22); // one allowance of 20 new cards over all decks, plus two due
    EXPECT_EQ(c.fresh, 25);
    EXPECT_EQ(c.learned, 2);
    EXPECT_EQ(c.all, 29);
    ASSERT_EQ(c.decks.size(), 3);
    EXPECT_EQ(c.decks[0], (DeckLine{first.id, "First", 16, 15}));
    EXPECT_EQ(c.decks[1], (DeckLine{second.id, "Untitled deck", 11, 11}));
    EXPECT_EQ(c.decks[2], (DeckLine{std::nullopt, "Cards without a deck", 2, 0}));
    EXPECT_EQ(DeckLineDelegate::dueText(c.decks[0], Lang::en), "15 due");
    EXPECT_EQ(DeckLineDelegate::countText(c.decks[2], Lang::en), "2 cards");
    EXPECT_EQ(DeckLineDelegate::countText({std::nullopt, "", 1, 0}, Lang::en), "1 card");
    EXPECT_TRUE(DeckLineDelegate::dueText(c.decks[2], Lang::en).isEmpty());

    // The next card is the head of the queue; Study is on.
    ASSERT_TRUE(c.next);
    EXPECT_TRUE(page->nextUp()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->laterText()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->studyButton()->isEnabled());

    // Lines open their deck; the deckless line a review of every deck, and it has no menu.
    page->openLine(0);
    EXPECT_EQ(app->router().route(), Route::deck(first.id));
    page->openLine(2);
    EXPECT_EQ(app->router().route(), Route::review());
    EXPECT_FALSE(page->lineMenu(2));
    std::unique_ptr<QMenu> menu(page->lineMenu(0));
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items, (QStringList{"Open", "Study", "-", "Delete Deck"}));
}

TEST_F(CardsPageTest, NothingDueTellsWhenTheNextCardComesBack) {
    const Deck deck = *library->newDeck("d");
    card(deck.id, Schedule::review, noon + 3 * day);
    clock = noon;
    open();
    EXPECT_EQ(page->content().due, 0);
    EXPECT_FALSE(page->studyButton()->isEnabled());
    EXPECT_FALSE(page->nextUp()->isVisibleTo(page.get()));
    EXPECT_EQ(page->laterText()->text(), "All caught up. The next card comes back in 3 days.");
    EXPECT_EQ(CardsContent::nextTime(std::nullopt, noon, Lang::en), "Nothing due.");
    // A time synced from far ahead is told, not trusted.
    EXPECT_EQ(CardsContent::nextTime(1e300, noon, Lang::en),
              "All caught up. The next card comes back in 200 years.");
}

TEST_F(CardsPageTest, WithoutCardsTheIntroductionShows) {
    library->newDeck("Empty");
    open();
    EXPECT_TRUE(page->intro()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->columns()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->studyButton());
    EXPECT_FALSE(page->newCardButton());

    const Flashcard c = card(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->columns()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->studyButton());
    library->deleteCard(c.id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->intro()->isVisibleTo(page.get()));
}

TEST_F(CardsPageTest, DeletingADeckAndUndoingIt) {
    const Deck deck = *library->newDeck("d");
    const Flashcard alone = card(deck.id);
    const Flashcard kept = card(deck.id);
    library->deleteCard(alone.id); // deleted on its own before
    clock += minute;
    open();
    page->deleteDeck(deck.id);
    EXPECT_EQ(app->toastText(), "Deck deleted");
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->intro()->isVisibleTo(page.get())); // no live card left
    ASSERT_TRUE(app->undoAction());

    // Undone after leaving the page: the undo holds nothing of it.
    const std::function<void()> undo = app->undoAction();
    page.reset();
    undo();
    EXPECT_TRUE(library->deck(deck.id)->isLive());
    ASSERT_EQ(library->cards(deck.id).size(), 1);
    EXPECT_EQ(library->cards(deck.id).first().id, kept.id);

    // A sync restored the deck meanwhile: the undo writes nothing.
    open();
    page->deleteDeck(deck.id);
    const std::function<void()> again = app->undoAction();
    Deck restored = *library->deck(deck.id);
    restored.deletedAt.reset();
    store->put(restored, false);
    library->reload(false);
    const qsizetype pending = store->pendingCount();
    again();
    EXPECT_EQ(store->pendingCount(), pending);
}

class NewCardTest : public CardsPageTest {
protected:
    void TearDown() override {
        delete sheet.data();
        CardsPageTest::TearDown();
    }

    NewCard& present(const std::optional<QString>& deck) {
        host = std::make_unique<QWidget>();
        host->resize(1000, 800);
        sheet = NewCard::present(*app, host.get(), deck, [this] { ++closed; });
        return *sheet;
    }

    std::unique_ptr<QWidget> host;
    QPointer<NewCard> sheet;
    int closed = 0;
};

TEST_F(NewCardTest, AddIsOnOnlyWhileBothSidesHoldText) {
    NewCard& s = present(std::nullopt);
    const struct {
        QString front, back;
        bool enabled;
    } table[] = {
        {"q", "a", true},     {"", "a", false},     {"  \t", "a", false},
        {"\n\n", "a", false}, {"q", " \n ", false}, {" q ", "\ta\n", true},
    };
    for (const auto& row : table) {
        s.question()->setText(row.front);
        s.answer()->setText(row.back);
        EXPECT_EQ(s.addButton()->isEnabled(), row.enabled)
            << row.front.toStdString() << "|" << row.back.toStdString();
    }
    EXPECT_TRUE(s.add()); // " q " / "\ta\n", stored trimmed
    EXPECT_EQ(library->liveCards().first().front, "q");
    EXPECT_EQ(library->liveCards().first().back, "a");
}

TEST_F(NewCardTest, AddsCardsInARowAndStaysOpen) {
    library->newDeck("Older");
    clock += 1;
    const Deck newer = *library->newDeck("Newer");
    NewCard& s = present(std::nullopt);
    ASSERT_TRUE(s.deckPicker());
    EXPECT_EQ(s.deckPicker()->currentText(), "Older"); // the oldest live deck, not "No deck"
    EXPECT_EQ(s.deckPicker()->itemText(0), "No deck");
    s.deckPicker()->setCurrentIndex(2);
    Q_EMIT s.deckPicker()->activated(2);
    for (int i = 1; i <= 3; ++i) {
        s.question()->setText("q" + QString::number(i));
        s.answer()->setText("a");
        QTest::keyClick(s.answer(), Qt::Key_Return); // Return adds
        EXPECT_TRUE(s.question()->text().isEmpty());
        EXPECT_TRUE(s.answer()->text().isEmpty());
        EXPECT_EQ(app->toastText(), "Card added");
        EXPECT_FALSE(app->undoAction());
    }
    EXPECT_EQ(library->cards(newer.id).size(), 3);
    EXPECT_EQ(closed, 0);

    // Shift+Return breaks the line instead.
    s.question()->setText("line");
    QTest::keyClick(s.question(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(s.question()->text(), "line\n");
    QTest::keyClick(&s, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(library->liveCards().size(), 3);
}

TEST_F(NewCardTest, CardsGoIntoALiveDeckOrNone) {
    // No live deck: no picker.
    EXPECT_FALSE(present(std::nullopt).deckPicker());
    sheet->cancel();

    const Deck deck = *library->newDeck("Deck");
    clock += 1;
    const Deck other = *library->newDeck("Other");
    NewCard& s = present(other.id); // from a deck's page: that deck
    EXPECT_EQ(s.chosenDeck(), other.id);
    EXPECT_EQ(s.deckPicker()->currentText(), "Other");

    // The deck is deleted while the sheet is open: no deck.
    library->setDeckDeleted(other.id, clock);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.chosenDeck(), std::nullopt);
    EXPECT_EQ(s.deckPicker()->currentText(), "No deck");
    s.question()->setText("q");
    s.answer()->setText("a");
    ASSERT_TRUE(s.add());
    EXPECT_EQ(library->liveCards().first().deckId, std::nullopt);

    // Asked for a deck that is not live: no deck either.
    sheet->cancel();
    EXPECT_EQ(present(other.id).chosenDeck(), std::nullopt);
    Q_UNUSED(deck);
}

TEST_F(NewCardTest, TheToastStaysAboveTheSheet) {
    RootView root(*app);
    root.resize(1200, 800);
    app->router().go(Route::cards());
    auto* cards = qobject_cast<CardsPage*>(root.sheet()->page());
    ASSERT_TRUE(cards);
    app->toast("Shown before");
    cards->startCard();
    NewCard* s = cards->newCardSheet();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->parentWidget(), &root);
    const QObjectList order = root.children();
    EXPECT_LT(order.indexOf(s), order.indexOf(root.toast()));
    // A toast that comes later is raised above it too; a change of page closes the sheet.
    s->question()->setText("q");
    s->answer()->setText("a");
    s->add();
    EXPECT_LT(root.children().indexOf(s), root.children().indexOf(root.toast()));
    app->router().go(Route::home());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(root.findChild<NewCard*>());
}
