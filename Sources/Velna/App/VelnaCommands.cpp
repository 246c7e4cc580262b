/*
 * Builds the menus as plain rows whose titles and rules are closures, then gives each row a live
 * action on a menu bar. One builder function per menu returns its rows, table() joins them, and
 * Binding keeps the rows beside the actions made from them. When the app state, the router or the
 * updater reports a change, Binding asks the closures again for text, visibility and enabled
 * state, so a rule must depend on something that signals through one of the three. The closures
 * hold references to those objects, which must therefore outlive the bar. Format commands go by
 * slot name to the focused widget instead.
 */
#include "VelnaCommands.h"

#include "AppState.h"
#include "BuildSettings.h"
#include "Shortcuts.h"
#include "Updater.h"
#include "Workspace.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>

namespace {

// The key is converted once, but the lookup runs on each call, so a language switch needs no new
// rows.
std::function<QString(Lang)> fixed(const char* english) {
    const QString key = QString::fromUtf8(english);
    return [key](Lang lang) { return Strings::text(key, lang); };
}

// The two empty fields are `shown` and `enabled`: an item made here is present and usable until
// its builder sets a rule on it.
MenuCommand item(const char* english, QKeySequence shortcut, std::function<void()> action) {
    return {fixed(english), shortcut, {}, {}, std::move(action)};
}

// Leaves the title empty too, which is what isDivider() tests.
MenuCommand divider() {
    return {};
}

QList<MenuCommand> applicationMenu(AppState& app, Updater& updater) {
    // Written out field by field because the title changes with the updater: a pending version
    // fills the %@ of the template, otherwise the plain text is used.
    MenuCommand update{[&updater](Lang lang) {
                           if (const std::optional<QString>& version = updater.pendingVersion())
                               return Strings::text(QStringLiteral("Update to %@…"), lang, {*version});
                           return Strings::text(QStringLiteral("Check for Updates…"), lang);
                       },
                       {},
                       {},
                       [&updater] { return updater.canCheck(); },
                       [&updater] { updater.checkNow(); }};
    // This is a reference, so the lambdas capturing it by reference reach the Router itself and
    // stay valid after the function returns.
    Router& router = app.router();
    return {
        update,
        item("Settings…", Shortcuts::settings(), [&router] { router.toggle(Route::settings()); }),
        divider(),
        item("Quit Velna", Shortcuts::quit(), [] { QApplication::quit(); }),
    };
}

QList<MenuCommand> fileMenu(AppState& app) {
    Router& router = app.router();
    MenuCommand exportNote = item("Export as Markdown…", Shortcuts::exportMarkdown(), [&app, &router] {
        // The route is tested again here because `shown` is only evaluated at a refresh, and the
        // id is dereferenced without a check of its own.
        if (router.route().kind() == Route::Kind::note) app.exportNote(*router.route().id());
    });
    exportNote.shown = [&router] { return router.route().kind() == Route::Kind::note; };
    return {
        item("New Note", Shortcuts::newNote(), [&app] { app.newNote(std::nullopt, QString()); }),
        item("New Folder", Shortcuts::newFolder(), [&app] { app.newFolderFromAnywhere(); }),
        divider(),
        item("Import Notes…", Shortcuts::importNotes(), [&app] { app.importFiles(); }),
        exportNote,
    };
}

QList<MenuCommand> viewMenu(AppState& app) {
    // The title names what the command will do next, so it is the opposite of the present state.
    return {{[&app](Lang lang) {
                 return Strings::text(app.marginHidden() ? QStringLiteral("Show the Margin")
                                                         : QStringLiteral("Hide the Margin"),
                                      lang);
             },
             Shortcuts::toggleMargin(),
             {},
             {},
             [&app] { app.toggleMargin(); }}};
}

QList<MenuCommand> goMenu(AppState& app) {
    Router& router = app.router();
    // The route is captured by value: the parameter is gone by the time the menu item is chosen.
    const auto go = [&router](Route route) { return [&router, route] { router.go(route); }; };
    const auto find = [&app] { app.setPaletteOpen(true); };
    MenuCommand back = item("Back", Shortcuts::back(), [&router] { router.goBack(); });
    // Moving through the history changes the stacks, and the router's change signal is what gets
    // this rule asked again.
    back.enabled = [&router] { return !router.backStack().isEmpty(); };
    MenuCommand forward = item("Forward", Shortcuts::forward(), [&router] { router.goForward(); });
    forward.enabled = [&router] { return !router.forwardStack().isEmpty(); };
    // A row carries one shortcut, so the second key for Find needs a row of its own with the same
    // action.
    return {
        item("Find…", Shortcuts::find(), find),
        item("Find…", Shortcuts::findOther(), find),
        divider(),
        item("Home", Shortcuts::home(), go(Route::home())),
        item("Library", Shortcuts::library(), go(Route::library())),
        item("Flashcards", Shortcuts::flashcards(), go(Route::cards())),
        item("Recently Deleted", {}, go(Route::trash())),
        divider(),
        back,
        forward,
        divider(),
        item("Ask Dalo", Shortcuts::askDalo(), [&app] { app.setDaloOpen(!app.daloOpen()); }),
        item("Study Due Cards", Shortcuts::studyDueCards(), go(Route::review())),
    };
}

QList<MenuCommand> formatMenu() {
    // Only the pointer is captured, not the characters, so pass string literals. The names are
    // matched at run time: a misspelt one still compiles and simply finds no receiver.
    const auto send = [](const char* slot) { return [slot] { VelnaCommands::sendAction(slot); }; };
    return {
        item("Bold", Shortcuts::bold(), send("toggleBold")),
        item("Italic", Shortcuts::italic(), send("toggleItalic")),
        item("Underline", Shortcuts::underline(), send("underline")),
        item("Strikethrough", Shortcuts::strikethrough(), send("toggleStrike")),
    };
}

QList<MenuCommand> helpMenu() {
    return {item("Velna Help", {}, [] { Workspace::open(VelnaCommands::helpPage()); })};
}

// Menu texts treat "&" as a mnemonic marker; titles show it as written.
QString menuText(const QString& text) {
    // "R&D" becomes "R&&D", which the menu draws as "R&D" with no underlined letter.
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

// The installed bar: the table with the action made for each row, refreshed as the state changes.
class Binding : public QObject {
public:
    // The bar is the parent, so this object and its connections end with the bar. The table is
    // built once; later changes alter texts and states but never add or remove rows.
    Binding(AppState& app, Updater& updater, QMenuBar& bar)
        : QObject(&bar), app(app), menus(VelnaCommands::table(app, updater)) {
        for (const CommandMenu& menu : menus) {
            QMenu* shown = bar.addMenu(QString());
            // Dividers get no entry in `actions`, but every menu gets one here, so menuViews[i]
            // always belongs to menus[i].
            menuViews.append(shown);
            for (const MenuCommand& command : menu.items) {
                if (command.isDivider()) {
                    shown->addSeparator();
                    continue;
                }
                QAction* action = shown->addAction(QString());
                action->setShortcut(command.shortcut);
                // The closure is copied into the connection, and `this` as context ends the
                // connection together with the Binding.
                connect(action, &QAction::triggered, this, [action = command.action] { action(); });
                actions.append({action, command});
            }
        }
        connect(&app, &AppState::changed, this, &Binding::refresh);
        connect(&app.router(), &Router::changed, this, &Binding::refresh);
        connect(&updater, &Updater::changed, this, &Binding::refresh);
        // Menus and actions were created with empty texts; this first pass fills them in.
        refresh();
    }

private:
    void refresh() {
        const Lang lang = app.lang();
        for (qsizetype i = 0; i < menus.size(); ++i)
            menuViews[i]->setTitle(menuText(Strings::text(menus[i].title, lang)));
        // Texts are set anew each time, since both the language and the state behind a title may
        // have changed.
        for (const auto& [action, command] : actions) {
            action->setText(menuText(command.title(lang)));
            // A missing rule counts as true, and testing it first also avoids calling an empty
            // std::function, which would throw.
            action->setVisible(!command.shown || command.shown());
            action->setEnabled(!command.enabled || command.enabled());
        }
    }

    AppState& app;
    const QList<CommandMenu> menus;
    QList<QMenu*> menuViews;
    QList<std::pair<QAction*, MenuCommand>> actions;
};

} // namespace

namespace VelnaCommands {

QList<CommandMenu> table(AppState& app, Updater& updater) {
    return {
        {QStringLiteral("Velna"), applicationMenu(app, updater)},
        {QStringLiteral("File"), fileMenu(app)},
        {QStringLiteral("View"), viewMenu(app)},
        {QStringLiteral("Go"), goMenu(app)},
        {QStringLiteral("Format"), formatMenu()},
        {QStringLiteral("Help"), helpMenu()},
    };
}

void install(AppState& app, QMenuBar& bar) {
    install(app, bar, Updater::shared());
}

void install(AppState& app, QMenuBar& bar, Updater& updater) {
    // Owned by the bar through its QObject parent. Each call adds another full set of menus, so
    // install once per bar.
    new Binding(app, updater, bar);
}

bool sendAction(const char* slot) {
    // The meta-object lists methods by full signature, so "toggleBold" is looked up as
    // "toggleBold()".
    const QByteArray signature = QByteArray(slot) + "()";
    // With no focused widget the loop never runs and the result is false.
    for (QWidget* view = QApplication::focusWidget(); view; view = view->parentWidget()) {
        const int index = view->metaObject()->indexOfMethod(signature.constData());
        // The first view that has the method ends the walk, and the result is whether the call
        // could be made.
        if (index >= 0) return view->metaObject()->method(index).invoke(view);
    }
    return false;
}

QUrl helpPage() {
    return QUrl(QStringLiteral("https://" VELNA_WEB_HOST "/support"));
}

} // namespace VelnaCommands
