// The menu bar: menus, items, order, shortcuts, presence, enabled states, titles in both languages, and what
// the items do.
#include "AppFixture.h"
#include "KeyText.h"
#include "PaletteResults.h"
#include "QtPrint.h"
#include "Updater.h"
#include "VelnaCommands.h"
#include "Workspace.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace {

// Installs the commands into a bare menu bar with no window, so most tests read titles and trigger
// actions directly. Tests that need real key presses or keyboard focus build a QMainWindow and
// install the commands there a second time.
class Commands : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        VelnaCommands::install(*app, bar);
    }

    // The index must be below the number of menus: value() gives a null action past the end, and
    // that pointer is dereferenced here.
    QMenu* menu(qsizetype index) const { return bar.actions().value(index)->menu(); }
    QStringList menuTitles() const {
        QStringList titles;
        for (QAction* action : bar.actions())
            titles.append(action->menu()->title());
        return titles;
    }
    // Each item as "title  shortcut", with "(hidden)" and "(disabled)" marks; dividers as "-".
    QStringList items(qsizetype index) const {
        QStringList rows;
        for (QAction* action : menu(index)->actions()) {
            if (action->isSeparator()) {
                rows.append("-");
                continue;
            }
            QString row = action->text();
            // toString() defaults to Qt's portable text, so the expected rows read the same on
            // every platform. The two spaces before the shortcut are also what the Arabic test
            // splits on to get the title back.
            if (!action->shortcut().isEmpty()) row += "  " + action->shortcut().toString();
            if (!action->isVisible())
                row += " (hidden)"; // a hidden item is disabled too, shortcut and all
            else if (!action->isEnabled())
                row += " (disabled)";
            rows.append(row);
        }
        return rows;
    }
    // Matches the text the item shows now, so a lookup after a language or state change must use
    // the new title. The first match wins: "Find…" in the Go menu gives the Ctrl+K item, never the
    // Ctrl+Shift+F one. Callers dereference the result, so a title that matches nothing crashes
    // the test.
    QAction* item(qsizetype index, const QString& text) const {
        for (QAction* action : menu(index)->actions())
            if (action->text() == text) return action;
        return nullptr;
    }

    QMenuBar bar;
};

// The values are positions in the menu bar, 0 to 5, and serve as indexes for menu(), items() and
// item(). They must stay in the order in which the menus are installed.
enum Menu { velna, file, view, go, format, help };

} // namespace

TEST_F(Commands, EveryMenuItemAndShortcutInOrder) {
    EXPECT_EQ(menuTitles(), (QStringList{"Velna", "File", "View", "Go", "Format", "Help"}));
    EXPECT_EQ(items(velna),
              (QStringList{"Check for Updates… (disabled)", "Settings…  Ctrl+,", "-", "Quit Velna  Ctrl+Q"}));
    EXPECT_EQ(items(file),
              (QStringList{"New Note  Ctrl+N", "New Folder  Ctrl+Shift+N", "-", "Import Notes…  Ctrl+Shift+I",
                           "Export as Markdown…  Ctrl+Shift+E (hidden)"}));
    EXPECT_EQ(items(view), (QStringList{"Hide the Margin  Meta+Ctrl+S"}));
    EXPECT_EQ(items(go), (QStringList{"Find…  Ctrl+K", "Find…  Ctrl+Shift+F", "-", "Home  Ctrl+1",
                                      "Library  Ctrl+2", "Flashcards  Ctrl+3", "Recently Deleted", "-",
                                      "Back  Ctrl+[ (disabled)", "Forward  Ctrl+] (disabled)", "-",
                                      "Ask Dalo  Ctrl+J", "Study Due Cards  Ctrl+Shift+R"}));
    EXPECT_EQ(items(format), (QStringList{"Bold  Ctrl+B", "Italic  Ctrl+I", "Underline  Ctrl+U",
                                          "Strikethrough  Ctrl+Shift+X"}));
    EXPECT_EQ(items(help), (QStringList{"Velna Help"}));
}

// Hints are the bound keys as the desktop writes them, and every key the palette names is one a menu item
// binds.
TEST_F(Commands, HintsNameTheKeysTheMenusBind) {
    QList<QKeySequence> bound;
    for (QAction* menuAction : bar.actions())
        for (QAction* action : menuAction->menu()->actions())
            if (!action->shortcut().isEmpty()) bound.append(action->shortcut());
    const PaletteResults::Index index(*library);
    // Counts the rows that carry keys, so the loop cannot pass by finding none. The two result
    // lists are joined without removing repeats, so a command that appears in both counts twice.
    int hinted = 0;
    for (const PaletteResults::Item& row :
         PaletteResults::results(index, "", *app) + PaletteResults::results(index, "margin", *app))
        if (row.keys) {
            ++hinted;
            EXPECT_TRUE(bound.contains(*row.keys)) << row.title.toStdString();
        }
    EXPECT_EQ(hinted, 8);

    EXPECT_EQ(KeyText::of(item(go, "Find…")->shortcut()), "Ctrl+K");
    EXPECT_EQ(KeyText::of(item(file, "New Folder")->shortcut()), "Ctrl+Shift+N");
    EXPECT_EQ(KeyText::of(item(go, "Home")->shortcut()), "Ctrl+1");
    EXPECT_EQ(KeyText::of(item(go, "Back")->shortcut()), "Ctrl+[");
    // The tip wraps the keys in left-to-right marks (U+200E), which keep "Ctrl+[" in reading order
    // inside right-to-left text.
    EXPECT_EQ(KeyText::tip("Back", item(go, "Back")->shortcut()), "Back  \u200ECtrl+[\u200E");
}

TEST_F(Commands, ItemsFollowTheRouteTheHistoryAndTheMargin) {
    const Note note = *library->newNote(std::nullopt, "Plan");
    // The three actions are fetched once and read again after each route change, so the menus must
    // update their items in place rather than rebuild them.
    QAction* exportItem = item(file, "Export as Markdown…");
    QAction* back = item(go, "Back");
    QAction* forward = item(go, "Forward");

    app->router().go(Route::note(note.id));
    EXPECT_TRUE(exportItem->isVisible());
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    exportItem->trigger();
    EXPECT_EQ(proposedNames, QStringList{"Plan.md"}); // exports the note shown

    // The history was home, then the note. Going back lands on home with nothing behind it and the
    // note ahead, so Back and Forward swap their enabled states.
    back->trigger();
    EXPECT_EQ(app->router().route(), Route::home());
    EXPECT_FALSE(exportItem->isVisible());
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());

    item(view, "Hide the Margin")->trigger();
    EXPECT_TRUE(app->marginHidden());
    EXPECT_EQ(items(view), (QStringList{"Show the Margin  Meta+Ctrl+S"}));
    // The item renames itself when the margin is hidden, so the old title would find nothing here.
    item(view, "Show the Margin")->trigger();
    EXPECT_FALSE(app->marginHidden());
}

TEST_F(Commands, ItemsActOnSharedState) {
    const Folder folder = *library->newFolder("Work", std::nullopt);
    Router& router = app->router();

    // Both Find items open the palette and leave it open.
    item(go, "Find…")->trigger();
    EXPECT_TRUE(app->paletteOpen());
    // Reached by position because item() would return the first Find again. The palette is already
    // open, so this also shows that a second Find does not toggle it closed.
    menu(go)->actions()[1]->trigger();
    EXPECT_TRUE(app->paletteOpen());

    // The others do not touch it; Library always shows the top level.
    router.go(Route::library(folder.id));
    item(go, "Library")->trigger();
    EXPECT_EQ(router.route(), Route::library());
    item(go, "Home")->trigger();
    EXPECT_EQ(router.route(), Route::home());
    item(go, "Flashcards")->trigger();
    EXPECT_EQ(router.route(), Route::cards());
    item(go, "Study Due Cards")->trigger();
    EXPECT_EQ(router.route(), Route::review());
    item(go, "Recently Deleted")->trigger();
    item(go, "Recently Deleted")->trigger();
    EXPECT_EQ(router.route(), Route::trash());
    // Had the repeated go been recorded, the last entry would be the trash route instead of
    // review.
    EXPECT_EQ(router.backStack().last(), Route::review()); // the second go changed nothing
    EXPECT_TRUE(app->paletteOpen());

    // Settings toggles; Ask Dalo flips.
    item(velna, "Settings…")->trigger();
    EXPECT_EQ(router.route(), Route::settings());
    item(velna, "Settings…")->trigger();
    // The second trigger returns to the page that was showing before Settings, which is the trash.
    EXPECT_EQ(router.route(), Route::trash());
    item(go, "Ask Dalo")->trigger();
    EXPECT_TRUE(app->daloOpen());
    item(go, "Ask Dalo")->trigger();
    EXPECT_FALSE(app->daloOpen());

    // New Note and New Folder take the library page's folder; no window is involved.
    router.go(Route::library(folder.id));
    item(file, "New Note")->trigger();
    ASSERT_EQ(router.route().kind(), Route::Kind::note);
    EXPECT_EQ(library->note(router.route().id())->folderId, folder.id);
    // New Note moved the route to the new note, so the folder page has to be opened again before
    // New Folder can use it.
    router.go(Route::library(folder.id));
    item(file, "New Folder")->trigger();
    ASSERT_EQ(router.route().kind(), Route::Kind::library);
    // The kind alone proves little, as the route was a library page before the trigger too. Had
    // nothing been created, the id would still be that of "Work", whose parent is not itself.
    EXPECT_EQ(library->folder(router.route().id())->parentId, folder.id);

    QList<QUrl> opened;
    Workspace::setOpener([&](const QUrl& url) { opened.append(url); });
    item(help, "Velna Help")->trigger();
    // The opener captures a local list by reference, so it is cleared before the test ends, and
    // before the ASSERT below, which can return early.
    Workspace::setOpener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), "https");
    EXPECT_EQ(opened[0].path(), "/support");
}

TEST_F(Commands, ArabicRetitlesEveryMenuAndItemAndKeepsTheShortcuts) {
    const QStringList englishMenus = menuTitles();
    QList<QStringList> english;
    for (qsizetype i = 0; i < englishMenus.size(); ++i)
        english.append(items(i));

    app->setLang(Lang::ar);
    EXPECT_EQ(menuTitles()[go], Strings::text("Go", Lang::ar));
    // Guards against a lookup that merely hands back the English text, which would satisfy the
    // line above.
    EXPECT_NE(menuTitles()[go], "Go");
    for (qsizetype i = 0; i < englishMenus.size(); ++i) {
        EXPECT_EQ(menuTitles()[i], Strings::text(englishMenus[i], Lang::ar));
        const QList<QAction*> actions = menu(i)->actions();
        for (qsizetype j = 0; j < actions.size(); ++j) {
            if (actions[j]->isSeparator()) continue;
            // Recovers the bare title from a recorded row. "Back  Ctrl+[ (disabled)" is cut at the
            // double space to "Back"; "Check for Updates… (disabled)" has no shortcut, so the
            // second cut, at " (", does the work. Dividers were recorded as rows too, which keeps
            // j in step.
            const QString englishTitle = english[i][j].section("  ", 0, 0).section(" (", 0, 0);
            EXPECT_EQ(actions[j]->text(), Strings::text(englishTitle, Lang::ar))
                << englishTitle.toStdString();
        }
    }
    EXPECT_NE(item(format, Strings::text("Bold", Lang::ar)), nullptr);
    EXPECT_EQ(item(format, Strings::text("Bold", Lang::ar))->shortcut(), QKeySequence("Ctrl+B"));

    app->setLang(Lang::en);
    EXPECT_EQ(menuTitles(), englishMenus);
}

namespace {
// A view that answers the bold action, with a child that does not.
class Editor : public QWidget {
    Q_OBJECT
public:
    int bold = 0;
public Q_SLOTS:
    // Reached by name through sendAction, so it has to be a slot known to the meta-object system;
    // that is why the class carries Q_OBJECT and the file includes its own moc output.
    void toggleBold() { ++bold; }
};
} // namespace

TEST_F(Commands, FormatItemsGoToTheFocusedViewOrAViewAboveIt) {
    QMainWindow window;
    window.setMenuBar(new QMenuBar);
    VelnaCommands::install(*app, *window.menuBar());
    auto* editor = new Editor;
    auto* inner = new QWidget(editor);
    inner->setFocusPolicy(Qt::StrongFocus);
    auto* elsewhere = new QWidget;
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    auto* central = new QWidget;
    editor->setParent(central);
    elsewhere->setParent(central);
    window.setCentralWidget(central);
    window.show();
    // Shortcuts and keyboard focus need an active window, so the test stops here if it does not
    // get one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The focused child has no toggleBold of its own, so the action must climb to its parent, the
    // editor. The key press and the direct call below each add one.
    inner->setFocus();
    QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(editor->bold, 1);
    EXPECT_TRUE(VelnaCommands::sendAction("toggleBold"));
    EXPECT_EQ(editor->bold, 2);

    // This view is a sibling of the editor, and nothing from it up to the window answers
    // toggleBold, so the call reports false and the count stays at 2.
    elsewhere->setFocus();
    EXPECT_FALSE(VelnaCommands::sendAction("toggleBold"));
    EXPECT_EQ(editor->bold, 2);
}

TEST_F(Commands, ExportShortcutWorksOnlyOnANotePage) {
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    VelnaCommands::install(*app, *window.menuBar());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const Note note = *library->newNote(std::nullopt, "a/b");

    // Away from a note page the export item is hidden, and Qt does not fire the shortcut of a
    // hidden action.
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(proposedNames.isEmpty());
    app->router().go(Route::note(note.id));
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    // The slash in the title "a/b" cannot stand in a file name, so a dash takes its place.
    EXPECT_EQ(proposedNames, QStringList{"a-b.md"});
}

namespace {
// A framework that can always check and lets the test report an update a background check found.
class FoundUpdate : public UpdateFramework {
public:
    explicit FoundUpdate(Delegate& delegate) : delegate(delegate) {}
    // Always true, so when the menu item is disabled before start() the reason lies in the
    // updater, not in this framework.
    bool canCheck() const override { return true; }
    void start() override {}
    std::optional<QDateTime> lastCheckDate() const override { return std::nullopt; }
    void checkForUpdates() override { ++checks; }
    bool automaticChecks() const override { return true; }
    void setAutomaticChecks(bool) override {}
    void find(const QString& version) { delegate.willShowUpdate(false, {version, QUrl()}, {}); }
    void attended() { delegate.willFinishUpdateSession(); }

    Delegate& delegate;
    int checks = 0;
};
} // namespace

TEST_F(Commands, TheUpdateItemFollowsTheUpdater) {
    FoundUpdate* framework = nullptr;
    Updater::Setup setup;
    setup.feedPresent = true;
    setup.environment = QProcessEnvironment();
    setup.makeFramework = [&](UpdateFramework::Delegate& delegate) {
        auto made = std::make_unique<FoundUpdate>(delegate);
        // A non-owning pointer, taken before ownership passes to the caller. Moving the unique_ptr
        // leaves the object where it is, so the pointer holds for as long as the framework is kept
        // alive.
        framework = made.get();
        return made;
    };
    setup.isActive = [] { return false; };
    Updater updater(setup);
    // Declared after the updater so that it is destroyed first, and its items never outlive the
    // updater they follow.
    QMenuBar withUpdates;
    VelnaCommands::install(*app, withUpdates, updater);
    // Taken by position and kept, because the title of this item changes during the test.
    QAction* update = withUpdates.actions()[velna]->menu()->actions()[0];
    EXPECT_EQ(update->text(), "Check for Updates…");
    EXPECT_FALSE(update->isEnabled()); // not started, so it cannot check

    updater.start();
    // Waits up to two seconds, so the item may become enabled some time after start() returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return update->isEnabled(); }, 2000));
    update->trigger();
    EXPECT_EQ(framework->checks, 1);

    framework->find("2.1");
    EXPECT_EQ(update->text(), "Update to 2.1…");
    // Switching language while an update is waiting must keep the version: the translated title is
    // filled with 2.1 again.
    app->setLang(Lang::ar);
    EXPECT_EQ(update->text(), Strings::text("Update to %@…", Lang::ar, {"2.1"}));
    framework->attended();
    EXPECT_EQ(update->text(), Strings::text("Check for Updates…", Lang::ar));
}

#include "test_commands.moc"
