// The window by keyboard: Tab from the start reaches every control once, in the order the page reads (also
// right to left), Shift+Tab walks the same way back, and the control that has the keyboard shows the ring.
#include "AppFixture.h"
#include "DeckPage.h"
#include "FlatList.h"
#include "Kit.h"
#include "MarginRows.h"
#include "QtPrint.h"
#include "SettingsParts.h"
#include "Shell.h"
#include "Themed.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

namespace {

QString nameOf(QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element ? element->text(QAccessible::Name) : QString();
}

QStringList namesOf(const QList<QWidget*>& widgets) {
    QStringList names;
    for (QWidget* widget : widgets)
        names << nameOf(widget);
    return names;
}

// Whether `part` appears in `whole` in its order, other items allowed between.
bool inOrder(const QStringList& whole, const QStringList& part) {
    qsizetype from = 0;
    for (const QString& name : part) {
        from = whole.indexOf(name, from);
        if (from < 0) return false;
        ++from;
    }
    return true;
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

class Keyboard : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        folder = library->newFolder("Biology", std::nullopt).value();
        const Note pinned = library->newNote(folder.id, "Cells").value();
        library->togglePin(pinned.id);
        deck = library->newDeck("Cells deck").value();
        library->addCard("Powerhouse?", "Mitochondria", deck.id);
        library->addCard("Ribosomes build?", "Proteins", deck.id);
        root = new RootView(*app);
        window = std::make_unique<Themed>(*app, root);
        window->resize(1280, 820);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override {
        window.reset();
        AppFixture::TearDown();
    }

    void go(const Route& route) {
        app->router().go(route);
        QTest::qWait(250); // the page's fade
        root->setFocus();
    }

    // Tab from the window's start until the focus comes round to where it began.
    QList<QWidget*> tabRound() {
        QList<QWidget*> reached;
        for (int i = 0; i < 300; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!reached.isEmpty() && now == reached.first()) break;
            reached << now;
        }
        return reached;
    }

    // Shift+Tab from the first stop, as far as Tab went.
    QList<QWidget*> backtabRound(const QList<QWidget*>& forward) {
        forward.first()->setFocus(Qt::TabFocusReason);
        QList<QWidget*> reached{forward.first()};
        for (qsizetype i = 1; i < forward.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            reached << QApplication::focusWidget();
        }
        return reached;
    }

    // Every control of the window that Tab should reach.
    QSet<QWidget*> tabbable() const {
        QSet<QWidget*> all;
        for (QWidget* widget : root->findChildren<QWidget*>())
            if (widget->isVisible() && widget->isEnabled() &&
                (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
                all.insert(widget);
        return all;
    }

    // The names of the stops on the page under the bar.
    QStringList pageStops(const QList<QWidget*>& reached) const {
        QStringList names;
        for (QWidget* widget : reached)
            if (root->sheet()->page()->isAncestorOf(widget)) names << nameOf(widget);
        return names;
    }

    // Checks one way round and the way back: each control once, all of them, and Shift+Tab retracing Tab.
    QList<QWidget*> walk() {
        const QList<QWidget*> reached = tabRound();
        EXPECT_EQ(QSet<QWidget*>(reached.cbegin(), reached.cend()).size(), reached.size());
        EXPECT_EQ(QSet<QWidget*>(reached.cbegin(), reached.cend()), tabbable());
        QList<QWidget*> back = backtabRound(reached);
        std::reverse(back.begin() + 1, back.end());
        EXPECT_EQ(back, reached);
        return reached;
    }

    // The ring's two lines at the middle of `rect`'s leading side in a picture of the widget.
    static bool ringed(QWidget* painted, const QRect& rect) {
        const QImage picture = painted->grab().toImage();
        const Tokens t = Themed::tokens(painted);
        const int y = rect.center().y();
        const int x = painted->isRightToLeft() ? rect.right() : rect.left();
        const int in = painted->isRightToLeft() ? -2 : 2;
        return near(picture.pixelColor(x, y), t.accent()) &&
               near(picture.pixelColor(x + in, y), t.accentOn());
    }

    Folder folder;
    Deck deck;
    std::unique_ptr<Themed> window;
    RootView* root = nullptr;
};

} // namespace

TEST_F(Keyboard, TabReadsTheMarginThenTheBarThenTheDeckPage) {
    go(Route::home());
    go(Route::deck(deck.id));
    const QList<QWidget*> reached = walk();
    const QStringList names = namesOf(reached);
    EXPECT_TRUE(
        inOrder(names, {"Hide the margin", "New note", "Search", "Home", "Library", "Flashcards", "Cells",
                        "New folder", "Biology", "Recently deleted", "Settings", "Sign in", "Back"}))
        << names.join(", ").toStdString();
    // The list stands in its column, before the side column, though it is drawn over the page's content.
    EXPECT_EQ(pageStops(reached), QStringList({"Flashcards", "New card", "Study now", "Find a card",
                                               "Cells deck", "New cards a day", "Rename", "Delete Deck"}));
}

TEST_F(Keyboard, TabReadsSettingsFromTheLeadingEdgeInBothDirections) {
    for (const Lang lang : {Lang::en, Lang::ar}) {
        app->setLang(lang);
        go(Route::settings());
        const auto say = [lang](const char* key) { return Strings::text(QString::fromUtf8(key), lang); };
        QStringList expected;
        for (const ThemeID theme : ThemeID::allCases())
            expected << theme.name();
        expected << say("Follow the system: Paper by day, Ink by night") << "English"
                 << QString::fromUtf8("العربية") << say("Sign in") << say("Show in File Manager")
                 << say("Import notes…") << say("Privacy") << say("Support");
        const QStringList stops = pageStops(walk());
        EXPECT_TRUE(inOrder(stops, expected)) << stops.join(", ").toStdString();
    }
}

TEST_F(Keyboard, TheControlWithTheKeyboardShowsTheRing) {
    go(Route::deck(deck.id));
    const QList<QWidget*> reached = tabRound();
    const auto first = [&](auto test) -> QWidget* {
        for (QWidget* widget : reached)
            if (test(widget)) return widget;
        return nullptr;
    };
    const QList<std::pair<const char*, QWidget*>> controls{
        {"symbol button", first([](QWidget* w) { return dynamic_cast<IconButton*>(w) != nullptr; })},
        {"margin row", first([](QWidget* w) { return dynamic_cast<PlaceRow*>(w) != nullptr; })},
        {"quiet button", first([](QWidget* w) { return dynamic_cast<QuietButton*>(w) != nullptr; })},
        {"stepper", first([](QWidget* w) { return dynamic_cast<Stepper*>(w) != nullptr; })},
    };
    for (const auto& [what, control] : controls) {
        ASSERT_TRUE(control) << what;
        control->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(ringed(control, control->rect())) << what;
        root->setFocus();
        EXPECT_FALSE(ringed(control, control->rect())) << what;
    }

    // A list rings the row the keyboard is on; the arrows move it.
    auto* cards =
        qobject_cast<FlatList*>(first([](QWidget* w) { return qobject_cast<FlatList*>(w) != nullptr; }));
    ASSERT_TRUE(cards);
    cards->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(cards->currentIndex().row(), 0);
    QTest::keyClick(cards, Qt::Key_Down);
    ASSERT_EQ(cards->currentIndex().row(), 1);
    EXPECT_TRUE(ringed(cards->viewport(), cards->visualRect(cards->currentIndex())));
    EXPECT_FALSE(ringed(cards->viewport(), cards->visualRect(cards->model()->index(0, 0))));

    // In Arabic the ring is on the right-hand side as well.
    app->setLang(Lang::ar);
    go(Route::settings());
    ThemeTile* tile = nullptr;
    for (QWidget* widget : root->findChildren<QWidget*>())
        if ((tile = dynamic_cast<ThemeTile*>(widget))) break;
    ASSERT_TRUE(tile);
    tile->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ringed(tile, tile->rect()));
}
