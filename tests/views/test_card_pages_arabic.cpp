// The card pages in Arabic, rendered in the window as it shows them: each reads from the right and keeps
// within its page card; the deck's search glass leads its bar and an open row holds its editor; the review's
// grades run from the right; the new-card sheet keeps its picker whole.
#include "AppFixture.h"
#include "CardFace.h"
#include "CardLines.h"
#include "CardsPage.h"
#include "DeckPage.h"
#include "FlatList.h"
#include "Kit.h"
#include "NewCard.h"
#include "QtPrint.h"
#include "ReviewPage.h"
#include "Shell.h"
#include "SymbolView.h"
#include "TextBlock.h"
#include "Themed.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {

// A widget's rectangle in the page's coordinates.
QRect placed(const QWidget* widget, const QWidget* page) {
    return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
}

// The page's columns (the kit's layouts are no QObjects of their own type).
Columns* columnsOf(QWidget* page) {
    for (QWidget* widget : page->findChildren<QWidget*>())
        if (auto* columns = dynamic_cast<Columns*>(widget)) return columns;
    return nullptr;
}

std::string describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

class ArabicCardPages : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        deck = *library->newDeck(QString::fromUtf8("الخلية"));
        for (const char* front : {"ما هي الميتوكوندريا؟", "أين تحفظ المادة الوراثية؟", "ما وظيفة الريبوسوم؟"})
            library->addCard(QString::fromUtf8(front), QString::fromUtf8("جواب"), deck.id);
        app->setThemeChoice(ThemeID::dusk);
        app->setLang(Lang::ar);
        root = new RootView(*app);
        window = std::make_unique<Themed>(*app, root);
        window->resize(1280, 820);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        app->setLang(Lang::en);
        window.reset();
        AppFixture::TearDown();
    }

    template <typename P> P* go(const Route& route) {
        app->router().go(route);
        auto* page = qobject_cast<P*>(root->sheet()->page());
        EXPECT_TRUE(page);
        QTest::qWait(300); // the page change's fade, and the rows
        return page;
    }

    // The horizontal run of the pixels the widget paints in a render of the window that differ from the
    // ground at its corner, in the coordinates of `page`.
    std::pair<int, int> inked(const QWidget* widget, const QWidget* page) const {
        const QImage shot = window->grab().toImage();
        const QRect area(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        const QColor ground = shot.pixelColor(area.topLeft());
        int first = area.right() + 1, last = area.left() - 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                        std::abs(c.blue() - ground.blue()) >
                    90) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        const int shift = page->mapTo(window.get(), QPoint(0, 0)).x();
        return {first - shift, last - shift};
    }

    // Every visible widget of the page that reaches beyond its left or right edge.
    static QStringList spilling(QWidget* page) {
        QStringList out;
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(page) || widget->size().isEmpty()) continue;
            const QRect r = placed(widget, page);
            if (r.left() < 0 || r.right() > page->width() - 1)
                out << QString::fromLatin1(widget->metaObject()->className()) + ' ' +
                           QString::fromStdString(describe(r));
        }
        return out;
    }

    Deck deck;
    RootView* root = nullptr;
    std::unique_ptr<Themed> window;
};

TEST_F(ArabicCardPages, EachPageReadsFromTheRightWithinItsCard) {
    const auto check = [&](QWidget* page, PageHead* head, Columns* columns, const char* what) {
        ASSERT_TRUE(page) << what;
        EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft) << what;
        EXPECT_EQ(spilling(page), QStringList()) << what;
        // The title is painted at the right.
        const auto [from, to] = inked(head->titleView(), page);
        EXPECT_LE(from, to) << what << ": nothing painted";
        EXPECT_GT(from, page->width() / 2) << what;
        // The main column on the right, the side column on its left.
        ASSERT_TRUE(columns->isWide()) << what;
        EXPECT_GT(placed(columns->mainColumn(), page).left(), placed(columns->marginColumn(), page).right())
            << what;
    };
    CardsPage* cards = go<CardsPage>(Route::cards());
    check(cards, cards->head(), cards->columns(), "cards");
    DeckPage* deckPage = go<DeckPage>(Route::deck(deck.id));
    check(deckPage, deckPage->head(), columnsOf(deckPage), "deck");
}

TEST_F(ArabicCardPages, TheDeckSearchLeadsWithItsGlassAndAnOpenRowHoldsItsEditor) {
    DeckPage* page = go<DeckPage>(Route::deck(deck.id));
    ASSERT_TRUE(page);
    QWidget* bar = page->searchField()->parentWidget();
    SymbolView* glass = nullptr;
    for (QWidget* widget : bar->findChildren<QWidget*>())
        if (auto* symbol = dynamic_cast<SymbolView*>(widget); symbol && symbol->name() == "magnifyingglass")
            glass = symbol;
    ASSERT_TRUE(glass);
    const QRect field = placed(page->searchField(), page), lens = placed(glass, page);
    EXPECT_GT(lens.left(), field.right());
    EXPECT_GT(placed(bar, page).right() - lens.right(), 0);
    EXPECT_LE(placed(bar, page).right() - lens.right(), 14);
    // The value of new cards a day stands to the right of its stepper.
    EXPECT_GT(placed(page->stepperLabel(), page).left(), placed(page->stepper(), page).right());

    page->toggle(page->shownCards().first().id);
    QTest::qWait(300);
    ASSERT_TRUE(page->editor());
    const QRect row = placed(page->cardList()->viewport(), page)
                          .intersected(page->cardList()
                                           ->visualRect(page->cardList()->model()->index(0, 0))
                                           .translated(placed(page->cardList()->viewport(), page).topLeft()));
    const QRect editor = placed(page->editor(), page);
    EXPECT_TRUE(row.contains(editor)) << describe(row) << " " << describe(editor);
    EXPECT_GT(editor.height(), 80);
    EXPECT_EQ(spilling(page), QStringList());
}

TEST_F(ArabicCardPages, TheReviewsGradesRunFromTheRightAndTheSheetKeepsItsPicker) {
    ReviewPage* review = go<ReviewPage>(Route::review(deck.id));
    ASSERT_TRUE(review);
    review->reveal();
    QTest::qWait(300);
    const QList<GradeButton*> grades = review->gradeButtons();
    ASSERT_EQ(grades.size(), 4);
    for (int i = 1; i < 4; ++i) // again, hard, good, easy
        EXPECT_LT(placed(grades[i], review).right(), placed(grades[i - 1], review).left()) << i;
    EXPECT_LT(placed(review->doneButton(), review).right(), review->width() / 2);
    EXPECT_EQ(spilling(review), QStringList());

    CardsPage* cards = go<CardsPage>(Route::cards());
    ASSERT_TRUE(cards);
    cards->startCard();
    NewCard* sheet = cards->newCardSheet();
    ASSERT_TRUE(sheet);
    QTest::qWait(100);
    const QRect box = placed(sheet->card(), sheet);
    const QRect picker = placed(sheet->deckPicker(), sheet);
    EXPECT_GE(picker.height(), 28);
    EXPECT_TRUE(box.contains(picker));
    EXPECT_EQ(sheet->deckPicker()->layoutDirection(), Qt::RightToLeft);
}
