// The deck page and its card rows: searching, one open row at a time, saving and deleting a card, renaming
// the deck, new cards a day, deleting the deck with undo, and a deck that is gone.
#include "AppFixture.h"
#include "CardLines.h"
#include "DeckPage.h"
#include "FlatList.h"
#include "Fonts.h"
#include "GrowingField.h"
#include "Ids.h"
#include "Kit.h"
#include "QtPrint.h"
#include "RenameField.h"
#include "TextBlock.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {
constexpr double noon = 1'699'963'200'000; // 2023-11-14 12:00 UTC; the tests run in UTC
} // namespace

class DeckPageTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Clock::setSource([this] { return clock; });
        deck = *library->newDeck("Cells");
    }
    void TearDown() override {
        page.reset();
        AppFixture::TearDown();
    }

    Flashcard card(const QString& front, const QString& back = "answer") {
        const Flashcard made = *library->addCard(front, back, deck.id);
        clock += 1;
        return made;
    }

    DeckPage& open() {
        app->router().go(Route::deck(deck.id));
        page = std::make_unique<DeckPage>(*app, deck.id);
        page->resize(1100, 800);
        page->show();
        QCoreApplication::processEvents();
        return *page;
    }

    void settleEvents() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QStringList shown() const {
        QStringList fronts;
        for (const Flashcard& c : page->shownCards())
            fronts << c.front;
        return fronts;
    }

    double clock = noon;
    Deck deck;
    std::unique_ptr<DeckPage> page;
};

TEST_F(DeckPageTest, SearchListsWhatMatchesAndSaysWhatDoesNot) {
    card("Café", "drink");
    card("Capital", "Paris");
    open();
    EXPECT_EQ(shown(), (QStringList{"Café", "Capital"}));
    EXPECT_EQ(page->countText(), "2 cards");
    EXPECT_TRUE(page->emptyText().isEmpty());

    const struct {
        QString query;
        QStringList fronts;
        QString empty;
    } table[] = {
        {"cafe", {"Café"}, ""},
        {"PARIS", {"Capital"}, ""},
        {"  ", {"Café", "Capital"}, ""},
        {"zebra ", {}, "No card has “zebra ” in it."}, // as typed, spaces included
        {"%1", {}, "No card has “%1” in it."},
        {"%@ and %d", {}, "No card has “%@ and %d” in it."}, // filled once, as typed
    };
    for (const auto& row : table) {
        page->searchField()->setText(row.query);
        EXPECT_EQ(shown(), row.fronts) << row.query.toStdString();
        EXPECT_EQ(page->emptyText(), row.empty) << row.query.toStdString();
        EXPECT_EQ(page->countText(), "2 cards"); // the deck's count, whatever the search
    }

    // An empty deck says so whatever the search.
    for (const Flashcard& c : library->cards(deck.id))
        library->deleteCard(c.id);
    settleEvents();
    EXPECT_EQ(page->emptyText(), "No cards in this deck yet.");
    EXPECT_EQ(page->countText(), "0 cards");
}

TEST_F(DeckPageTest, OneRowOpenAtATime) {
    const Flashcard first = card("first");
    const Flashcard second = card("second");
    open();
    page->toggle(first.id);
    ASSERT_TRUE(page->editor());
    EXPECT_EQ(page->editor()->question()->text(), "first");
    page->editor()->question()->setText("first, typed");

    // Another row: the first closes without saving.
    page->toggle(second.id);
    settleEvents();
    ASSERT_TRUE(page->editor());
    EXPECT_EQ(page->editor()->cardId(), second.id);
    EXPECT_EQ(library->card(first.id)->front, "first");

    // Opening the first again shows what is stored.
    page->toggle(first.id);
    settleEvents();
    EXPECT_EQ(page->editor()->question()->text(), "first");
    // The list makes room for the open row and shows it there.
    EXPECT_EQ(page->cardList()->rowWidgetRow(), 0);
    EXPECT_EQ(page->cardList()->rowWidget(), page->editor());
    QTest::qWait(20);
    const QRect row = page->cardList()->visualRect(page->cardList()->model()->index(0, 0));
    EXPECT_GT(page->editor()->height(), 80);
    EXPECT_EQ(page->editor()->geometry().top(), row.top());
    EXPECT_GE(row.height(), page->editor()->height());
    EXPECT_TRUE(page->editor()->isVisible());

    // A refresh of the library keeps what is being typed.
    page->editor()->answer()->setText("typed, not saved");
    CardEditor* before = page->editor();
    library->edit(second.id, "second, edited", "b");
    settleEvents();
    EXPECT_EQ(page->editor(), before);
    EXPECT_EQ(page->editor()->answer()->text(), "typed, not saved");
    EXPECT_EQ(shown(), (QStringList{"first", "second, edited"}));

    page->toggle(first.id);
    EXPECT_FALSE(page->editor());
    EXPECT_FALSE(page->editing());
}

TEST_F(DeckPageTest, RowsFadeAsTheyOpenAndCloseAndTakeKeysMeanwhile) {
    const Flashcard first = card("first");
    const Flashcard second = card("second");
    open();
    const auto* rows = static_cast<const CardLineDelegate*>(page->cardList()->rowDelegate());
    page->toggle(first.id);
    ASSERT_TRUE(page->editor());
    EXPECT_TRUE(page->editor()->isFading());
    // Another row opened while the first fades in: the first row fades back, the second box fades in.
    page->toggle(second.id);
    settleEvents();
    ASSERT_TRUE(page->editor());
    EXPECT_EQ(page->editor()->cardId(), second.id);
    EXPECT_TRUE(page->editor()->isFading());
    EXPECT_EQ(rows->fadingIn(), first.id);
    // Typing and Return during the fade save, and the closed row fades back.
    page->editor()->question()->setText("second, typed");
    QTest::keyClick(page->editor()->question(), Qt::Key_Return);
    EXPECT_FALSE(page->editor());
    EXPECT_EQ(library->card(second.id)->front, "second, typed");
    EXPECT_EQ(rows->fadingIn(), second.id);
    EXPECT_TRUE(QTest::qWaitFor([rows] { return rows->fadingIn().isEmpty(); }, 2000));
    // A box left to settle stops fading.
    page->toggle(first.id);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !page->editor()->isFading(); }, 2000));
    EXPECT_EQ(page->editor()->question()->text(), "first");
}

TEST_F(DeckPageTest, ARowSavesOnlyWithBothSidesAndClosesOnEscape) {
    const Flashcard c = card("question", "answer");
    open();
    page->toggle(c.id);
    CardEditor* editor = page->editor();
    ASSERT_TRUE(editor);

    // A blank side: Done is off and Return does nothing; the row stays open.
    editor->answer()->setText("  \n ");
    EXPECT_FALSE(editor->doneButton()->isEnabled());
    QTest::keyClick(editor->answer(), Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(page->editor(), editor);
    EXPECT_EQ(library->card(c.id)->back, "answer");

    // Escape drops what was typed.
    QTest::keyClick(editor->question(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(page->editor());
    EXPECT_EQ(library->card(c.id)->front, "question");

    // Return saves, trimmed, and closes.
    page->toggle(c.id);
    page->editor()->question()->setText("  new question ");
    QTest::keyClick(page->editor()->question(), Qt::Key_Return);
    settleEvents();
    EXPECT_FALSE(page->editor());
    EXPECT_EQ(library->card(c.id)->front, "new question");
}

TEST_F(DeckPageTest, DeletingACardAndUndoingItOpensItAgain) {
    const Note source = *library->newNote(std::nullopt, QString());
    library->save(source.id, QString(), JSON(JSONObject{{"type", "doc"}}));
    Flashcard c = card("from a note");
    c.noteId = source.id;
    store->put({c}, false);
    library->reload(false);
    const Flashcard loose = card("by hand");
    open();
    page->toggle(loose.id);
    EXPECT_FALSE(page->editor()->noteLink()); // made by hand: no note
    page->toggle(c.id);
    ASSERT_TRUE(page->editor()->noteLink());
    EXPECT_EQ(page->editor()->noteLink()->text(), "Untitled");

    page->editor()->question()->setText("typed before deleting");
    page->editor()->deleteButton()->click();
    EXPECT_EQ(app->toastText(), "Card deleted");
    settleEvents();
    EXPECT_EQ(shown(), QStringList{"by hand"});
    EXPECT_FALSE(page->editor());
    EXPECT_EQ(page->editing(), c.id); // the open row stays on the deleted card

    app->undoAction()();
    settleEvents();
    EXPECT_EQ(shown(), (QStringList{"from a note", "by hand"}));
    ASSERT_TRUE(page->editor());
    EXPECT_EQ(page->editor()->question()->text(), "from a note"); // loaded afresh

    page->editor()->noteLink()->click();
    EXPECT_EQ(app->router().route(), Route::note(source.id));
}

TEST_F(DeckPageTest, RenameAndNewCardsADay) {
    Deck blank = deck;
    blank.name.clear();
    store->put(blank, false);
    library->reload(false);
    open();
    EXPECT_EQ(page->head()->titleView()->text(), "Untitled deck");
    page->startRename();
    ASSERT_TRUE(page->renamer());
    EXPECT_TRUE(page->renamer()->text().isEmpty());
    page->renamer()->setText("  Organelles  ");
    Q_EMIT page->renamer()->done(true);
    settleEvents();
    EXPECT_FALSE(page->isRenaming());
    EXPECT_EQ(library->deck(deck.id)->name, "Organelles");
    EXPECT_EQ(page->head()->titleView()->text(), "Organelles");

    // Escape cancels; a report after the field ended counts for nothing.
    page->startRename();
    RenameField* field = page->renamer();
    field->setText("Other");
    Q_EMIT field->done(false);
    Q_EMIT field->done(true);
    settleEvents();
    EXPECT_EQ(library->deck(deck.id)->name, "Organelles");

    // The stepper: steps of 5 within 0 to 200, each one written; Western digits in Arabic too.
    app->setLang(Lang::ar);
    settleEvents();
    EXPECT_EQ(page->stepperLabel()->text(), "20");
    page->stepper()->stepBy(1);
    settleEvents();
    EXPECT_EQ(library->deck(deck.id)->newPerDay, 25);
    EXPECT_EQ(page->stepperLabel()->text(), "25");
    Deck high = *library->deck(deck.id);
    high.newPerDay = 200;
    store->put(high, false);
    library->reload(false);
    settleEvents();
    const qsizetype pending = store->pendingCount();
    page->stepper()->stepBy(1); // nothing above 200
    EXPECT_EQ(store->pendingCount(), pending);
    page->stepper()->stepBy(-1);
    EXPECT_EQ(library->deck(deck.id)->newPerDay, 195);
}

// Another device may have stored a value the stepper would not offer: it is shown as stored (the queue uses
// it), and a step lands inside the range.
TEST_F(DeckPageTest, NewCardsADayShowsTheStoredValueAndStepsIntoTheRange) {
    open();
    const struct {
        qint64 stored;
        int step;
        std::optional<qint64> written; // nothing: no write
    } cases[] = {
        {250, 1, std::nullopt},           {250, -1, 200},           {-5, -1, std::nullopt}, {-5, 1, 0},
        {5'000'000'000, 1, std::nullopt}, {5'000'000'000, -1, 200},
    };
    for (const auto& c : cases) {
        Deck stored = *library->deck(deck.id);
        stored.newPerDay = c.stored;
        store->put(stored, false);
        library->reload(false);
        settleEvents();
        EXPECT_EQ(page->stepperLabel()->text(), QString::number(c.stored)) << c.stored;
        const qsizetype pending = store->pendingCount();
        page->stepper()->stepBy(c.step);
        settleEvents();
        EXPECT_EQ(library->deck(deck.id)->newPerDay, c.written.value_or(c.stored)) << c.stored << c.step;
        EXPECT_EQ(store->pendingCount() > pending, c.written.has_value()) << c.stored << c.step;
    }
}

// The stepper's arrows stay under the pointer while its value keeps its count of digits.
TEST_F(DeckPageTest, TheSteppersArrowsStayStillWhileTheValueKeepsItsDigits) {
    if (!QFontDatabase::hasFamily("Rubik")) Fonts::registerFonts(); // whose own digits differ in width
    open();
    const auto arrowsAt = [&](int value) {
        Deck changed = *library->deck(deck.id);
        changed.newPerDay = value;
        store->put(changed, false);
        library->reload(false);
        settleEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(page->stepperLabel()->text(), QString::number(value));
        return page->stepper()->mapTo(page.get(), QPoint()).x();
    };
    for (const QList<int>& values :
         {QList<int>{0, 5}, QList<int>{10, 15, 20, 45, 70, 85, 95}, QList<int>{100, 115, 150, 180, 200}}) {
        const int first = arrowsAt(values.first());
        for (const int value : values)
            EXPECT_EQ(arrowsAt(value), first) << value;
    }
}

TEST_F(DeckPageTest, DeletingTheDeckLeavesThePageAndUndoBringsItBack) {
    const Flashcard kept = card("kept");
    const Flashcard earlier = card("deleted earlier");
    library->deleteCard(earlier.id);
    clock += 1000;
    app->router().go(Route::cards());
    open();
    page->deleteDeck();
    EXPECT_EQ(app->router().route(), Route::cards()); // back to where it came from
    EXPECT_FALSE(app->router().backStack().contains(Route::deck(deck.id)));
    EXPECT_EQ(app->toastText(), "Deck deleted");
    settleEvents();
    EXPECT_TRUE(page->goneView()->isVisibleTo(page.get()));

    const std::function<void()> undo = app->undoAction();
    page.reset();
    undo();
    EXPECT_TRUE(library->deck(deck.id)->isLive());
    ASSERT_EQ(library->cards(deck.id).size(), 1);
    EXPECT_EQ(library->cards(deck.id).first().id, kept.id);
    EXPECT_EQ(app->router().route(), Route::cards()); // the undo does not come back here
}

TEST_F(DeckPageTest, ADeckThatIsGoneWritesNothing) {
    card("q");
    library->setDeckDeleted(deck.id, clock);
    open();
    EXPECT_TRUE(page->goneView()->isVisibleTo(page.get()));
    const qsizetype pending = store->pendingCount();
    page->startRename();
    page->startCard();
    page->deleteDeck();
    page->stepper()->stepBy(1);
    EXPECT_FALSE(page->isRenaming());
    EXPECT_FALSE(page->newCardSheet());
    EXPECT_EQ(store->pendingCount(), pending);

    // Purged: gone as well; its link goes to the flashcards page.
    page.reset();
    deck.id = "no-such-deck";
    open();
    EXPECT_TRUE(page->goneView()->isVisibleTo(page.get()));
    auto* back = page->goneView()->findChild<LinkButton*>();
    ASSERT_TRUE(back);
    back->click();
    EXPECT_EQ(app->router().route(), Route::cards());
}

TEST_F(DeckPageTest, DueTextAndStudy) {
    open();
    EXPECT_EQ(page->dueText(), "Nothing due.");
    EXPECT_FALSE(page->studyButton()->isEnabled());
    card("q");
    settleEvents();
    EXPECT_EQ(page->dueText(), "1 card due");
    EXPECT_TRUE(page->studyButton()->isEnabled());
    card("q2");
    settleEvents();
    EXPECT_EQ(page->dueText(), "2 cards due");
    page->studyButton()->click();
    EXPECT_EQ(app->router().route(), Route::review(deck.id));
}

// Most fronts are not shaped to tell whether they take a second line: the letters' widths are added up where
// that sum is clearly on one side. The answer is the shaped width's, kerned pairs, accents, other scripts and
// line breaks included.
TEST_F(DeckPageTest, AFrontTakesTwoLinesExactlyWhenItIsWiderThanItsRoom) {
    if (!QFontDatabase::hasFamily("Rubik")) Fonts::registerFonts();
    const QFontMetricsF metrics(Fonts::text(15, QFont::Medium));
    const QStringList fronts = {
        "What is the powerhouse of the cell?",
        "AVAVAVAV To Ta Ty LT WAVE VAWA AVAVAVAV To Ta Ty LT WAVE VAWA",
        "crème brûlée, façade, naïve, smörgåsbord, Ærøskøbing, piñata",
        "ما وظيفة الميتوكوندريا في الخلية النباتية والحيوانية؟",
        "Mitochondria — الميتوكوندريا — 線粒體 — митохондрии",
        "fi fl ffi ffl office affluent waffle",
        "Two lines\nhowever short",
        "الخلية\nسطران",
        "e\u0301e\u0301e\u0301 combining accents",
        "",
    };
    QList<Flashcard> cards;
    for (const QString& front : fronts) {
        Flashcard c;
        c.id = newId();
        c.front = front;
        cards << c;
    }
    CardLinesModel model;
    model.setCards(cards, noon, Lang::en);
    for (int row = 0; row < cards.size(); ++row) {
        const QString& front = cards[row].front;
        const qreal width = metrics.horizontalAdvance(front);
        for (qreal room = 1; room < width * 1.2 + 20; room += 0.5)
            ASSERT_EQ(model.frontWider(row, room), front.contains('\n') || width > room)
                << front.toStdString() << " at " << room << " (shaped " << width << ")";
    }
}

// A large deck shows its first screen as the page is made, with a row for every card, and every card once the
// library has read them; a search typed before then finds what it would after.
TEST_F(DeckPageTest, ALargeDeckShowsItsFirstScreenThenEveryCard) {
    for (int i = 0; i < 200; ++i)
        card(QStringLiteral("card %1").arg(i, 3, 10, QLatin1Char('0')));
    QStringList all;
    for (int i = 0; i < 200; ++i)
        all << QStringLiteral("card %1").arg(i, 3, 10, QLatin1Char('0'));
    // Read afresh: the library holds none of the cards whole.
    const auto reopen = [&] {
        page.reset();
        app.reset();
        library.reset();
        library = std::make_unique<Library>(store);
        makeApp();
    };
    reopen();
    QSignalSpy read(library.get(), &Library::deckCardsRead);
    page = std::make_unique<DeckPage>(*app, deck.id);
    page->resize(1100, 800);
    EXPECT_EQ(shown(), all.mid(0, shown().size()));
    EXPECT_LT(shown().size(), 200);
    EXPECT_EQ(page->cardList()->model()->rowCount(), 200);
    EXPECT_EQ(page->countText(), "200 cards");
    EXPECT_TRUE(page->emptyText().isEmpty());
    page->show();
    ASSERT_TRUE(read.wait(10'000));
    EXPECT_EQ(shown(), all);

    reopen();
    page = std::make_unique<DeckPage>(*app, deck.id);
    page->searchField()->setText("card 19");
    EXPECT_EQ(shown(), all.mid(190));
    page->searchField()->clear();
    EXPECT_EQ(shown(), all);
}
