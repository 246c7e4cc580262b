// What a screen reader finds in the window: every control it can reach (by Tab, by its press action, or by
// being a button, a check box, a field, a list item...) has a name, on every page and in every panel, and
// the names follow the interface language when it changes while the window is open.
#include "AppFixture.h"
#include "CardsPage.h"
#include "DeckPage.h"
#include "EditorHost.h"
#include "FindBar.h"
#include "HistorySheet.h"
#include "MakeCards.h"
#include "Margin.h"
#include "MenuBarExtra.h"
#include "NoteBar.h"
#include "NotePage.h"
#include "NoteTextView.h"
#include "ReviewPage.h"
#include "SecretStore.h"
#include "Shell.h"
#include "TrashPage.h"
#include "VelnaApp.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

// The class an object was made as, which Qt's own name hides for classes without Q_OBJECT.
QString classOf(const QObject& object) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status), std::free);
    return status == 0 ? QString::fromLatin1(name.get())
                       : QString::fromLatin1(object.metaObject()->className());
}

// Whether a screen reader would offer the element as something to act on.
bool interactive(QAccessibleInterface* element) {
    static const QSet<QAccessible::Role> controls{
        QAccessible::Button,     QAccessible::CheckBox,       QAccessible::RadioButton,
        QAccessible::ComboBox,   QAccessible::EditableText,   QAccessible::ListItem,
        QAccessible::SpinBox,    QAccessible::Slider,         QAccessible::Link,
        QAccessible::ButtonMenu, QAccessible::ButtonDropDown, QAccessible::TreeItem,
        QAccessible::PageTab,    QAccessible::MenuItem};
    if (controls.contains(element->role()) || element->state().focusable) return true;
    if (QAccessibleActionInterface* actions = element->actionInterface())
        for (const QString& action : actions->actionNames())
            if (action == QAccessibleActionInterface::pressAction() ||
                action == QAccessibleActionInterface::toggleAction() ||
                action == QAccessibleActionInterface::increaseAction())
                return true;
    return false;
}

// Every element under a window, reached both through the accessibility tree (rows that widgets paint are
// only there) and through the widgets themselves (the widgets inside a list's rows are only there).
struct Walk {
    QStringList unnamed;                      // where: what
    QList<std::pair<QString, QString>> named; // where, name
    QHash<QString, QAccessible::Role> roles;  // class: the role its widgets are reported in
    QSet<QAccessibleInterface*> visited;
    int elements = 0;

    static QString describe(QAccessibleInterface* element) {
        QString what = QString::fromLatin1(qAccessibleRoleString(element->role()));
        if (QObject* object = element->object()) {
            what += QStringLiteral(" ") + classOf(*object);
            if (!object->objectName().isEmpty()) what += QStringLiteral(" #") + object->objectName();
        }
        return what;
    }

    void visit(QAccessibleInterface* element, const QString& where, int depth = 0) {
        if (!element || !element->isValid() || visited.contains(element) || depth > 60) return;
        visited.insert(element);
        if (element->state().invisible) return;
        ++elements;
        if (QObject* object = element->object()) roles.insert(classOf(*object), element->role());
        const QString here = where + " > " + describe(element);
        if (interactive(element)) {
            const QString name = element->text(QAccessible::Name).trimmed();
            if (name.isEmpty())
                unnamed << here;
            else
                named.append({here, name});
        }
        for (int i = 0; i < element->childCount(); ++i)
            visit(element->child(i), here, depth + 1);
    }

    void window(QWidget& window, const QString& where) {
        visit(QAccessible::queryAccessibleInterface(&window), where);
        for (QWidget* widget : window.findChildren<QWidget*>())
            if (widget->isVisible() && widget->window() == &window)
                visit(QAccessible::queryAccessibleInterface(widget), where + " (widget)");
    }
};

class AccessWalk : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        biology = library->newFolder("Biology", std::nullopt).value();
        library->newFolder("Organelles", biology.id);
        pinned = library->newNote(biology.id, "Mitochondria basics").value();
        library->togglePin(pinned.id);
        // Two headings (the note page shows its outline) and a card line (the make-cards panel lists it).
        JSONArray blocks;
        for (const char* heading : {"Structure", "Function"})
            blocks.append(
                JSONObject{{"type", "heading"},
                           {"attrs", JSONObject{{"level", 2}}},
                           {"content", JSONArray{JSONObject{{"type", "text"}, {"text", heading}}}}});
        blocks.append(JSONObject{
            {"type", "paragraph"},
            {"content", JSONArray{JSONObject{{"type", "text"}, {"text", "Powerhouse of the cell :: ATP"}}}}});
        library->save(pinned.id, pinned.title, JSONObject{{"type", "doc"}, {"content", blocks}});
        library->newNote(std::nullopt, QString()); // untitled
        doomed = library->newNote(std::nullopt, "Scratchpad").value();
        library->addCard("Powerhouse?", "Mitochondria", std::nullopt);
        deck = library->newDeck("Cells").value();
        library->addCard("Ribosomes build?", "Proteins", deck.id);
        quiet = library->newDeck("Resting").value();
        notebook.id = newId();
        notebook.kind = NoteKind::notebook;
        notebook.title = "Lecture notebook";
        notebook.rank = "1";
        notebook.createdAt = notebook.updatedAt = nowMs();
        store->put(notebook, std::nullopt, std::nullopt, false);
        store->adopt(notebook.id, R"({"pages":[{"id":"a"}]})", 1);
        library->reload(false);
        library->setDeleted(doomed.id, nowMs());
    }

    // Every page and panel of the window, walked as it stands in the language of the moment.
    void walkEverything(Walk& walk, VelnaApp& scenes) {
        QMainWindow& window = *scenes.mainWindow();
        auto* root = window.findChild<RootView*>();
        ASSERT_TRUE(root);
        const auto look = [&](const QString& where) {
            QTest::qWait(20);
            walk.window(window, where);
        };
        root->margin()->toggleOpen(biology.id);
        const QList<std::pair<QString, Route>> routes = {
            {"home", Route::home()},
            {"library", Route::library()},
            {"folder", Route::library(biology.id)},
            {"flashcards", Route::cards()},
            {"deck", Route::deck(deck.id)},
            {"gone deck", Route::deck("gone")},
            {"review", Route::review()},
            {"finished review", Route::review(quiet.id)},
            {"note", Route::note(pinned.id)},
            {"deleted note", Route::note(doomed.id)},
            {"missing note", Route::note("gone")},
            {"notebook", Route::note(notebook.id)},
            {"trash", Route::trash()},
            {"settings", Route::settings()},
        };
        for (const auto& [where, route] : routes) {
            app->router().go(route);
            look(where);
        }

        // Recently deleted with a row's buttons out.
        app->router().go(Route::trash());
        QTest::qWait(20);
        auto* trash = root->sheet()->findChild<TrashPage*>();
        ASSERT_TRUE(trash);
        trash->list()->hover(doomed.id);
        look("trash, row buttons");

        // The review with its answer shown.
        app->router().go(Route::review());
        QTest::qWait(20);
        auto* review = qobject_cast<ReviewPage*>(root->sheet()->page());
        ASSERT_TRUE(review);
        review->reveal();
        look("review, answer shown");

        // A deck with a card open, and the new-card sheet over it.
        app->router().go(Route::deck(deck.id));
        QTest::qWait(20);
        auto* deckPage = qobject_cast<DeckPage*>(root->sheet()->page());
        ASSERT_TRUE(deckPage);
        deckPage->toggle(deckPage->shownCards().first().id);
        look("deck, open card");
        deckPage->startCard();
        look("new card");
        app->router().go(Route::cards());

        // The note page's panels: find, make cards, share (signed out and in), version history.
        app->router().go(Route::note(pinned.id));
        QTest::qWait(20);
        auto* page = qobject_cast<NotePage*>(root->sheet()->page());
        ASSERT_TRUE(page && page->host());
        page->host()->text()->setFocus();
        page->host()->text()->openFind();
        look("find bar");
        NoteBar* bar = root->sheet()->bar()->noteBar();
        ASSERT_TRUE(bar);
        bar->openCards();
        QTest::qWait(20);
        ASSERT_TRUE(bar->cardsPanel());
        ASSERT_TRUE(bar->cardsPanel()->findChild<MakeCards*>()->showsList());
        walk.window(*bar->cardsPanel(), "make cards");
        bar->cardsPanel()->close();
        for (const bool signedIn : {false, true}) {
            if (signedIn) {
                app->account().useServer(Endpoints::local(QUrl("http://127.0.0.1:1")),
                                         std::make_shared<MemorySecretStore>());
                app->account().setPerson(Person{"Ada", "ada@example.com", std::nullopt});
            }
            bar->shareButton()->click();
            QTest::qWait(100);
            const QPointer<QWidget> popover = bar->sharePanel();
            ASSERT_TRUE(popover);
            walk.window(*popover, signedIn ? "share panel" : "share panel, signed out");
            popover->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        app->router().go(Route::settings());
        look("settings, signed in");
        app->router().go(Route::note(pinned.id));
        QTest::qWait(20);
        bar = root->sheet()->bar()->noteBar();
        ASSERT_TRUE(bar);
        bar->openHistory();
        QTest::qWait(50);
        ASSERT_TRUE(bar->historySheet());
        walk.window(*bar->historySheet(), "version history");
        bar->historySheet()->findChild<HistorySheet*>()->closeButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app->account().setPerson(std::nullopt);

        // The overlays: the assistant, a toast with its Undo, the palette with and without rows, and the
        // bar with the margin hidden.
        app->setDaloOpen(true);
        look("assistant");
        app->setDaloOpen(false);
        app->toast("Moved to Recently deleted", [] {});
        app->setMarginHidden(true);
        QTest::qWait(400);
        look("margin hidden, toast");
        app->setMarginHidden(false);
        app->setPaletteOpen(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return root->palette() != nullptr; }));
        look("palette");
        root->palette()->findChild<QLineEdit*>()->setText(QString::fromUtf8("زرافة"));
        look("palette, nothing found");
        app->setPaletteOpen(false);
        QTest::qWait(200);

        // The menu-bar panel.
        MenuBarExtra extra(
            *app, [] {}, [](QMenu&) {});
        extra.togglePanel();
        QTest::qWait(50);
        walk.window(extra.popup(), "menu-bar panel");
        extra.popup().hide();
    }

    Folder biology;
    Deck deck, quiet;
    Note pinned, doomed, notebook;
};

} // namespace

TEST_F(AccessWalk, EveryControlHasANameInBothLanguages) {
    VelnaApp scenes(*app);
    scenes.openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scenes.mainWindow()));

    Walk english;
    walkEverything(english, scenes);
    EXPECT_GT(english.elements, 500);
    EXPECT_TRUE(english.unnamed.isEmpty()) << english.unnamed.join('\n').toStdString();

    // The language changes under the open window.
    app->setLang(Lang::ar);
    Walk arabic;
    walkEverything(arabic, scenes);
    EXPECT_TRUE(arabic.unnamed.isEmpty()) << arabic.unnamed.join('\n').toStdString();

    // Arabic names hold no English word but the user's own (titles, cards, folders, the account), the
    // languages named in themselves and the web host.
    QStringList own{QStringLiteral("Switch to English"), QStringLiteral("Ada ada@example.com"),
                    Endpoints::current().site.host()};
    for (const Note& note : library->notes())
        own << note.title << note.searchText;
    for (const Folder& folder : library->folders())
        own << folder.name;
    for (const Deck& d : library->decks())
        own << d.name;
    for (const Flashcard& card : library->cards())
        own << card.front << card.back;
    const QRegularExpression latinWord(QStringLiteral("[A-Za-z][A-Za-z.@]*"));
    QSet<QString> ownWords;
    for (const QString& text : std::as_const(own))
        for (const auto& word : latinWord.globalMatch(text))
            ownWords.insert(word.captured());
    QStringList strays;
    for (const auto& [where, name] : arabic.named)
        for (const auto& word : latinWord.globalMatch(name))
            if (!ownWords.contains(word.captured())) {
                strays << where + ": " + name;
                break;
            }
    EXPECT_TRUE(strays.isEmpty()) << strays.join('\n').toStdString();

    // Painted controls are reported in their roles.
    const QList<std::pair<const char*, QAccessible::Role>> expectedRoles{
        {"ThemeTile", QAccessible::RadioButton}, {"LanguageButton", QAccessible::RadioButton},
        {"Switch", QAccessible::CheckBox},       {"Stepper", QAccessible::SpinBox},
        {"RecentRow", QAccessible::Button},      {"PlaceRow", QAccessible::Button},
        {"PaletteRows", QAccessible::List},      {"OutlineRows", QAccessible::List},
        {"Breadcrumb", QAccessible::Grouping},   {"SortMenu", QAccessible::ButtonMenu},
        {"DraftRows", QAccessible::List},        {"VersionRows", QAccessible::List},
        {"FlatList", QAccessible::List}};
    for (const auto& [type, role] : expectedRoles) {
        EXPECT_TRUE(english.roles.contains(type)) << type;
        EXPECT_EQ(english.roles.value(type), role) << type;
    }

    // The walk reached the rows a widget paints and the rows of item views.
    const auto saw = [&](const Walk& walk, const QString& name) {
        return std::any_of(walk.named.cbegin(), walk.named.cend(),
                           [&](const auto& n) { return n.second == name; });
    };
    EXPECT_TRUE(saw(english, "Scratchpad"));                       // a trash row
    EXPECT_TRUE(saw(english, "Cells"));                            // a deck line
    EXPECT_TRUE(saw(english, "Go to Flashcards"));                 // a palette row
    EXPECT_TRUE(saw(arabic, Strings::text("Settings", Lang::ar))); // the margin's row
    EXPECT_TRUE(saw(arabic, Strings::text("Share", Lang::ar)));    // a symbol button
}
