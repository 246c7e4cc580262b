// The whole interface in Arabic: every text the main window, its menus, the tray menu and the menu-bar panel
// show (painted, or held as titles, tooltips and placeholders) comes from the Arabic column of the string
// table or from the user's own notes and folders. Qt's own dialogs speak Arabic too.
#include "AppDelegate.h"
#include "AppFixture.h"
#include "BuildSettings.h"
#include "CardsPage.h"
#include "DeckPage.h"
#include "EditorHost.h"
#include "FindBar.h"
#include "FolderTree.h"
#include "HistorySheet.h"
#include "KeyText.h"
#include "LibraryPage.h"
#include "LibraryParts.h"
#include "Margin.h"
#include "MenuBarExtra.h"
#include "MenuBarPanel.h"
#include "NoteBar.h"
#include "NoteMenu.h"
#include "NotePage.h"
#include "NoteTextView.h"
#include "PaintedText.h"
#include "ReviewPage.h"
#include "SecretStore.h"
#include "SettingsPage.h"
#include "SettingsParts.h"
#include "Shell.h"
#include "StandardTexts.h"
#include "StringsAr.h"
#include "TrashPage.h"
#include "VelnaApp.h"
#include "When.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEngine>
#include <QPointer>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

namespace {

// The words of a text: runs of letters, marks and digits.
QStringList wordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{M}\\p{N}]+"));
    QStringList words;
    for (const auto& match : word.globalMatch(text))
        words << match.captured();
    return words;
}

bool isNumber(const QString& word) {
    static const QRegularExpression digits(QStringLiteral("^[0-9\\x{0660}-\\x{0669}]+$"));
    return digits.match(word).hasMatch();
}

// Everything a walk read, with where it was read.
struct Seen {
    QList<std::pair<QString, QString>> texts; // where, text

    void add(const QString& where, const QString& text) {
        if (!text.trimmed().isEmpty()) texts.append({where, text});
    }
    // Every text painted by a widget and its children, with graphics effects (which paint through pixmaps)
    // turned off while it is read.
    void paint(const QString& where, QWidget& widget) {
        for (const QString& text : paintedTexts(widget))
            add(where + " painted", text);
    }
    void action(const QString& where, QAction* action) {
        add(where + " action", action->text());
        add(where + " action tip", action->toolTip());
        add(where + " action status", action->statusTip());
        if (QMenu* menu = action->menu()) this->menu(where + " > " + action->text(), *menu);
    }
    void menu(const QString& where, QMenu& menu) {
        add(where + " title", menu.title());
        for (QAction* item : menu.actions())
            action(where, item);
    }
    // The texts widgets hold whether or not they are shown now: titles, tooltips, placeholders, names.
    void held(const QString& where, QWidget& root) {
        QList<QWidget*> widgets = root.findChildren<QWidget*>();
        widgets.prepend(&root);
        for (QWidget* widget : widgets) {
            const QString at = where + " " + widget->metaObject()->className();
            if (widget->isWindow()) add(at + " window title", widget->windowTitle());
            add(at + " tooltip", widget->toolTip());
            add(at + " status tip", widget->statusTip());
            add(at + " accessible name", widget->accessibleName());
            if (auto* field = qobject_cast<QLineEdit*>(widget))
                add(at + " placeholder", field->placeholderText());
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(at + " button", button->text());
            for (QAction* action : widget->actions())
                this->action(at, action);
        }
    }
};

class ArabicWalk : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The user's own data, in both scripts.
        biology = library->newFolder("Biology", std::nullopt).value();
        const Folder cells = library->newFolder("Organelles", biology.id).value();
        library->newFolder("الوراثة", std::nullopt);
        pinned = library->newNote(biology.id, "Mitochondria basics").value();
        library->togglePin(pinned.id);
        arabic = library->newNote(cells.id, "الخلية النباتية").value();
        library->togglePin(arabic.id);
        library->newNote(std::nullopt, QString()); // untitled
        doomed = library->newNote(std::nullopt, "Scratchpad").value();
        doomedForGood = library->newNote(std::nullopt, "Old list").value();
        library->addCard("Powerhouse?", "Mitochondria", std::nullopt);
        deck = library->newDeck("الأحياء").value();
        const Flashcard ribosome = library->addCard("Ribosomes build?", "Proteins", deck.id).value();
        library->addCard("ما وظيفة النواة؟", "تخزين المادة الوراثية", deck.id);
        // One card in review, which tells when it comes back.
        Flashcard reviewed = ribosome;
        reviewed.schedule.state = Schedule::review;
        reviewed.schedule.due = nowMs() + 3 * 86'400'000.0;
        reviewed.schedule.stability = 3;
        store->put({reviewed}, false);
        // A handwriting notebook of two pages, as another device left it.
        notebook.id = newId();
        notebook.kind = NoteKind::notebook;
        notebook.title = QString::fromUtf8("دفتر المحاضرات");
        notebook.rank = "1";
        notebook.createdAt = notebook.updatedAt = nowMs();
        store->put(notebook, std::nullopt, std::nullopt, false);
        store->adopt(notebook.id, R"({"pages":[{"id":"a"},{"id":"b","bg":"grid","tone":"dark"}]})", 1);
        library->reload(false);
        app->setLang(Lang::ar);
    }

    // Words the Arabic interface may show: the Arabic column, the user's data and what the user typed, the
    // keys as the desktop names them, and the texts shown as they stand in every language.
    QSet<QString> allowedWords() const {
        QSet<QString> words;
        const auto allow = [&](const QString& text) {
            for (const QString& word : wordsOf(text))
                words.insert(word);
        };
        for (const StringsAr::Row& row : StringsAr::rows())
            allow(QString::fromUtf8(row.ar).remove(QStringLiteral("%d")).remove(QStringLiteral("%@")));
        for (const Note& note : library->notes())
            allow(note.title + " " + note.searchText);
        for (const Folder& folder : library->folders())
            allow(folder.name);
        for (const Deck& deck : library->decks())
            allow(deck.name);
        // Cards, and the times they come back as the date formatter words them.
        for (const Flashcard& card : library->cards()) {
            allow(card.front + " " + card.back);
            allow(When::relative(card.schedule.due, nowMs(), true));
        }
        for (const double ahead :
             {60'000.0, 3'600'000.0, 86'400'000.0, 40 * 86'400'000.0, 400 * 86'400'000.0})
            allow(When::interval(ahead)); // the grade buttons' times
        allow(typed);
        allow(When::today());                    // the date's names, from the locale's own data
        allow(LanguageButton::nameOf(Lang::ar)); // each language named in itself
        for (const QKeySequence& keys : boundKeys)
            allow(KeyText::of(keys));
        allow("esc");               // the palette's Escape chip, shown as it stands
        allow("Switch to English"); // the palette's other language, named in itself
        return words;
    }

    // Each text with a word the Arabic interface has no business showing.
    QStringList strays(const Seen& seen) const {
        const QSet<QString> allowed = allowedWords();
        QStringList found;
        for (const auto& [where, text] : seen.texts)
            for (const QString& word : wordsOf(text))
                if (!isNumber(word) && !allowed.contains(word)) {
                    const QString stray = where + ": \"" + text + "\" (" + word + ")";
                    if (!found.contains(stray)) found << stray;
                    break;
                }
        return found;
    }

    // Reads the folder menu the margin opens for a folder row, then closes it.
    void folderMenu(Seen& seen, Margin& margin) {
        FolderRow* row = margin.folderRow(biology.id);
        ASSERT_TRUE(row);
        QTimer::singleShot(0, [&seen] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                seen.menu("folder menu", *menu);
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(row, &event);
    }

    // What the card pages show beyond their first look: an answer with its grades, an open card row, the
    // new-card sheet and a deck line's menu.
    void cardPages(Seen& seen, RootView& root) {
        QWidget& window = *root.window();
        app->router().go(Route::review());
        auto* review = qobject_cast<ReviewPage*>(root.sheet()->page());
        ASSERT_TRUE(review);
        review->reveal();
        seen.paint("answer shown", window);
        seen.held("answer shown", window);

        app->router().go(Route::deck(deck.id));
        auto* deckPage = qobject_cast<DeckPage*>(root.sheet()->page());
        ASSERT_TRUE(deckPage);
        ASSERT_FALSE(deckPage->shownCards().isEmpty());
        deckPage->toggle(deckPage->shownCards().first().id);
        QTest::qWait(20);
        seen.paint("open card row", window);
        seen.held("open card row", window);
        deckPage->searchField()->setText(typed);
        seen.paint("deck search, nothing found", window);
        deckPage->startCard();
        QTest::qWait(20);
        seen.paint("new card in a deck", window);
        seen.held("new card in a deck", window);

        app->router().go(Route::cards());
        auto* cards = qobject_cast<CardsPage*>(root.sheet()->page());
        ASSERT_TRUE(cards);
        std::unique_ptr<QMenu> menu(cards->lineMenu(0));
        ASSERT_TRUE(menu);
        seen.menu("deck line menu", *menu);
        cards->startCard();
        QTest::qWait(20);
        seen.paint("new card", window);
        seen.held("new card", window);
        app->router().go(Route::home());
        QTest::qWait(20);
    }

    // The note page's own texts: the bar's menu, the editor's context menu and find bar, the make-cards
    // panel, the banner of a deleted note and the page of a missing one.
    void notePage(Seen& seen, RootView& root) {
        app->router().go(Route::note(arabic.id));
        QTest::qWait(20);
        NoteBar* bar = root.sheet()->bar()->noteBar();
        ASSERT_TRUE(bar);
        std::unique_ptr<QMenu> more(bar->makeMoreMenu());
        seen.menu("note menu", *more);
        more.reset();
        auto* page = qobject_cast<NotePage*>(root.sheet()->page());
        ASSERT_TRUE(page && page->host());
        NoteTextView* text = page->host()->text();
        // The editor takes these keys itself and names them in its menu.
        for (const QKeySequence::StandardKey keys :
             {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut, QKeySequence::Copy,
              QKeySequence::Paste, QKeySequence::SelectAll})
            boundKeys << QKeySequence(keys);
        QTimer::singleShot(0, [&seen] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                seen.menu("editor menu", *menu);
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), text->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(text->viewport(), &event);
        text->setFocus();
        text->openFind();
        text->findBar()->field()->setText(typed);
        seen.paint("find bar", *text->findBar());
        seen.held("find bar", *text->findBar());
        bar->openCards();
        ASSERT_TRUE(bar->cardsPanel());
        QTest::qWait(20);
        seen.paint("make cards", *bar->cardsPanel());
        bar->cardsPanel()->close();
        sharePanel(seen, *bar);
        bar->openHistory();
        ASSERT_TRUE(bar->historySheet());
        QTest::qWait(50);
        seen.paint("version history", *bar->historySheet());
        seen.held("version history", *bar->historySheet());
        auto* history = bar->historySheet()->findChild<HistorySheet*>();
        ASSERT_TRUE(history);
        history->closeButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Deleted just now: Recently deleted, visited later, sweeps notes deleted long ago.
        library->setDeleted(doomedForGood.id, nowMs());
        for (const Route& route : {Route::note(doomedForGood.id), Route::note("gone")}) {
            app->router().go(route);
            QTest::qWait(20);
            seen.paint("note page", *root.sheet());
        }
    }

    // The share panel signed out, then signed in at a loopback address where no session is kept, so every
    // call fails before it leaves (and is worded).
    void sharePanel(Seen& seen, NoteBar& bar) {
        for (const bool signedIn : {false, true}) {
            if (signedIn) {
                app->account().useServer(Endpoints::local(QUrl("http://127.0.0.1:1")),
                                         std::make_shared<MemorySecretStore>());
                app->account().setPerson(Person{"Ada", "ada@example.com", std::nullopt});
            }
            bar.shareButton()->click();
            const QPointer<QWidget> popover = bar.sharePanel();
            ASSERT_TRUE(popover);
            QTest::qWait(200);
            ASSERT_TRUE(popover);
            seen.paint(signedIn ? "share panel" : "share panel, signed out", *popover);
            seen.held("share panel", *popover);
            popover->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        app->account().setPerson(std::nullopt);
    }

    Folder biology;
    Deck deck;
    Note pinned, arabic, doomed, doomedForGood, notebook;
    QString typed = QString::fromUtf8("زرافة");
    QList<QKeySequence> boundKeys;
};

} // namespace

TEST_F(ArabicWalk, EveryVisibleTextComesFromTheArabicColumnOrTheUsersData) {
    VelnaApp scenes(*app);
    scenes.openMainWindow();
    QMainWindow& window = *scenes.mainWindow();
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (!action->shortcut().isEmpty()) boundKeys << action->shortcut();
    ASSERT_FALSE(boundKeys.isEmpty());
    auto* root = window.findChild<RootView*>();
    ASSERT_TRUE(root);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    Seen seen;
    // The menu bar, every item whether shown on this page or not.
    for (QAction* menu : window.menuBar()->actions())
        seen.action("menu bar", menu);

    // Every page, with the margin's pinned notes and folders open.
    root->margin()->toggleOpen(biology.id);
    const QList<Route> routes = {Route::home(),        Route::library(),       Route::library(biology.id),
                                 Route::cards(),       Route::review(),        Route::review(deck.id),
                                 Route::deck(deck.id), Route::deck(QString()), Route::note(arabic.id),
                                 Route::trash(),       Route::settings(),      Route::note(notebook.id)};
    for (const Route& route : routes) {
        app->router().go(route);
        QTest::qWait(20);
        seen.paint("window", window);
        seen.held("window", window);
    }
    folderMenu(seen, *root->margin());
    cardPages(seen, *root);
    notePage(seen, *root);

    // A toast with its Undo; then the margin hidden, which shows the page bar's own buttons.
    app->trash(doomed.id);
    app->setMarginHidden(true);
    QTest::qWait(400);
    seen.paint("window with toast", window);
    seen.held("window with toast", window);
    app->setMarginHidden(false);

    // The whole settings page, below its fold too.
    app->router().go(Route::settings());
    QTest::qWait(20);
    auto* settings = root->sheet()->findChild<SettingsPage*>();
    ASSERT_TRUE(settings);
    seen.paint("settings", *settings->widget());

    // Recently deleted with its one note, the row's buttons under the pointer; the menus of a deleted and
    // of a live note, and the library's order.
    app->router().go(Route::trash());
    QTest::qWait(20);
    auto* trash = root->sheet()->findChild<TrashPage*>();
    ASSERT_TRUE(trash);
    trash->list()->hover(doomed.id);
    seen.paint("trash", window);
    seen.held("trash", window);
    QMenu deletedMenu;
    NoteMenu::fill(deletedMenu, *app, *library->note(doomed.id));
    seen.menu("deleted note menu", deletedMenu);
    QMenu liveMenu;
    NoteMenu::fill(liveMenu, *app, pinned);
    seen.menu("note menu", liveMenu);
    app->router().go(Route::library());
    QTest::qWait(20);
    auto* libraryPage = root->sheet()->findChild<LibraryPage*>();
    ASSERT_TRUE(libraryPage);
    QMenu order;
    libraryPage->sortMenu()->fill(order);
    seen.menu("sort menu", order);

    // The palette: its commands, then what it says when nothing matches.
    app->setPaletteOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->palette() != nullptr; }));
    QTest::qWait(200);
    seen.paint("palette", window);
    seen.held("palette", window);
    auto* field = root->palette()->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    field->setText(typed);
    seen.paint("palette, nothing found", window);
    app->setPaletteOpen(false);

    // The tray: its tooltip, its menu and the panel it drops.
    MenuBarExtra extra(
        *app, [] {}, [&](QMenu& menu) { scenes.delegate().fillDockMenu(menu); });
    seen.add("tray tooltip", extra.icon().toolTip());
    ASSERT_TRUE(extra.icon().contextMenu());
    Q_EMIT extra.icon().contextMenu()->aboutToShow();
    seen.menu("tray menu", *extra.icon().contextMenu());
    extra.togglePanel();
    QTest::qWait(50);
    seen.paint("menu-bar panel", extra.popup());
    seen.held("menu-bar panel", extra.popup());

    EXPECT_GT(seen.texts.size(), 100);
    const QStringList found = strays(seen);
    EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
    // The walk sees the user's data and the table's Arabic, so it is looking where the texts are.
    const auto saw = [&](const QString& text) {
        for (const auto& [where, shown] : seen.texts)
            if (shown.contains(text)) return true;
        return false;
    };
    EXPECT_TRUE(saw("Mitochondria basics"));
    EXPECT_TRUE(saw("Ribosomes build?"));
    EXPECT_TRUE(saw(Strings::text("Show answer", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Again", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Add card", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Delete Deck", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Quit Velna", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("File", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Undo", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("All decks", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Rename", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Find a note or a command", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Quick note", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Continue where you left off", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Delete for Good", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Put Back", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Your order", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Follow the system: Paper by day, Ink by night", Lang::ar)));
    // Its first words: the host within it is drawn as a run of its own.
    EXPECT_TRUE(saw(Strings::text("Updates come with the app from " VELNA_WEB_HOST ".", Lang::ar).left(12)));
    EXPECT_TRUE(saw(Strings::text("Sign in to see this notebook's handwriting.", Lang::ar)));
    EXPECT_TRUE(saw(Strings::text("Open on the web", Lang::ar)));
    for (const char* notePageText : {"Move to", "Select All", "Find in note", "Flashcards from this note",
                                     "What is the powerhouse of the cell?", "This note is in Recently deleted.",
                                     "This note is gone.", "Make a link that lets people edit", "Version history",
                                     "Choose a version to read it.", "Restore this version"})
        EXPECT_TRUE(saw(Strings::text(notePageText, Lang::ar))) << notePageText;
    EXPECT_EQ(window.windowTitle(), Strings::text("Velna", Lang::ar));
}

// The same walk in English: no key glyph and no other system's name anywhere.
TEST_F(ArabicWalk, EnglishShowsLinuxKeysAndWords) {
    app->setLang(Lang::en);
    VelnaApp scenes(*app);
    scenes.openMainWindow();
    QMainWindow& window = *scenes.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Seen seen;
    for (QAction* menu : window.menuBar()->actions())
        seen.action("menu bar", menu);
    seen.paint("window", window);
    seen.held("window", window);
    app->setPaletteOpen(true);
    QTest::qWait(200);
    seen.paint("palette", window);

    const QRegularExpression foreign(QString::fromUtf8("[⌘⇧⌃⌥]|\\bMac\\b|Finder"));
    bool sawCtrl = false;
    for (const auto& [where, text] : seen.texts) {
        EXPECT_FALSE(text.contains(foreign)) << where.toStdString() << ": " << text.toStdString();
        sawCtrl = sawCtrl || text.contains("Ctrl+K");
    }
    EXPECT_TRUE(sawCtrl); // the margin's search chip
}

// Qt's own texts (file choosers, message box buttons) follow the interface language, live.
TEST_F(ArabicWalk, QtsOwnTextsFollowTheLanguage) {
    const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
    EXPECT_TRUE(StandardTexts::arabic());
    EXPECT_NE(lookIn, "Look in:");
    EXPECT_FALSE(wordsOf(lookIn).isEmpty());
    EXPECT_TRUE(QChar(wordsOf(lookIn).first().at(0)).script() == QChar::Script_Arabic)
        << lookIn.toStdString();
    app->setLang(Lang::en);
    EXPECT_FALSE(StandardTexts::arabic());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}
