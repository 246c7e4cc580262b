#include "VelnaCommands.h"

#include "AppState.h"
#include "BuildSettings.h"
#include "Workspace.h"
#include "Updater.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>

namespace {

std::function<QString(Lang)> fixed(const char* english) {
    const QString key = QString::fromUtf8(english);
    return [key](Lang lang) { return Strings::text(key, lang); };
}

MenuCommand item(const char* english, QKeySequence shortcut, std::function<void()> action) {
    return {fixed(english), shortcut, {}, {}, std::move(action)};
}

MenuCommand divider() {
    return {};
}

// Shortcuts written for the Mac: its Command key is Ctrl here and its Control key Meta.
constexpr Qt::KeyboardModifiers command = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers shiftCommand = Qt::ShiftModifier | Qt::ControlModifier;
constexpr Qt::KeyboardModifiers controlCommand = Qt::MetaModifier | Qt::ControlModifier;
QKeySequence keys(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    return QKeySequence(QKeyCombination(modifiers, key));
}

QList<MenuCommand> applicationMenu(AppState& app, Updater& updater) {
    MenuCommand update{[&updater](Lang lang) {
                           if (const std::optional<QString>& version = updater.pendingVersion())
                               return Strings::text(QStringLiteral("Update to %@…"), lang, {*version});
                           return Strings::text(QStringLiteral("Check for Updates…"), lang);
                       },
                       {},
                       {},
                       [&updater] { return updater.canCheck(); },
                       [&updater] { updater.checkNow(); }};
    Router& router = app.router();
    return {
        update,
        item("Settings…", keys(command, Qt::Key_Comma), [&router] { router.toggle(Route::settings()); }),
        divider(),
        item("Quit Velna", keys(command, Qt::Key_Q), [] { QApplication::quit(); }),
    };
}

QList<MenuCommand> fileMenu(AppState& app) {
    Router& router = app.router();
    MenuCommand exportNote = item("Export as Markdown…", keys(shiftCommand, Qt::Key_E), [&app, &router] {
        if (router.route().kind() == Route::Kind::note) app.exportNote(*router.route().id());
    });
    exportNote.shown = [&router] { return router.route().kind() == Route::Kind::note; };
    return {
        item("New Note", keys(command, Qt::Key_N), [&app] { app.newNote(std::nullopt, QString()); }),
        item("New Folder", keys(shiftCommand, Qt::Key_N), [&app] { app.newFolderFromAnywhere(); }),
        divider(),
        item("Import Notes…", keys(shiftCommand, Qt::Key_I), [&app] { app.importFiles(); }),
        exportNote,
    };
}

QList<MenuCommand> viewMenu(AppState& app) {
    return {{[&app](Lang lang) {
                 return Strings::text(app.marginHidden() ? QStringLiteral("Show the Margin")
                                                         : QStringLiteral("Hide the Margin"),
                                      lang);
             },
             keys(controlCommand, Qt::Key_S),
             {},
             {},
             [&app] { app.toggleMargin(); }}};
}

QList<MenuCommand> goMenu(AppState& app) {
    Router& router = app.router();
    const auto go = [&router](Route route) { return [&router, route] { router.go(route); }; };
    const auto find = [&app] { app.setPaletteOpen(true); };
    MenuCommand back = item("Back", keys(command, Qt::Key_BracketLeft), [&router] { router.goBack(); });
    back.enabled = [&router] { return !router.backStack().isEmpty(); };
    MenuCommand forward =
        item("Forward", keys(command, Qt::Key_BracketRight), [&router] { router.goForward(); });
    forward.enabled = [&router] { return !router.forwardStack().isEmpty(); };
    return {
        item("Find…", keys(command, Qt::Key_K), find),
        item("Find…", keys(shiftCommand, Qt::Key_F), find),
        divider(),
        item("Home", keys(command, Qt::Key_1), go(Route::home())),
        item("Library", keys(command, Qt::Key_2), go(Route::library())),
        item("Flashcards", keys(command, Qt::Key_3), go(Route::cards())),
        item("Recently Deleted", {}, go(Route::trash())),
        divider(),
        back,
        forward,
        divider(),
        item("Ask Dalo", keys(command, Qt::Key_J), [&app] { app.setDaloOpen(!app.daloOpen()); }),
        item("Study Due Cards", keys(shiftCommand, Qt::Key_R), go(Route::review())),
    };
}

QList<MenuCommand> formatMenu() {
    const auto send = [](const char* slot) { return [slot] { VelnaCommands::sendAction(slot); }; };
    return {
        item("Bold", keys(command, Qt::Key_B), send("toggleBold")),
        item("Italic", keys(command, Qt::Key_I), send("toggleItalic")),
        item("Underline", keys(command, Qt::Key_U), send("underline")),
        item("Strikethrough", keys(shiftCommand, Qt::Key_X), send("toggleStrike")),
    };
}

QList<MenuCommand> helpMenu() {
    return {item("Velna Help", {}, [] { Workspace::open(VelnaCommands::helpPage()); })};
}

// Menu texts treat "&" as a mnemonic marker; titles show it as written.
QString menuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

// The installed bar: the table with the action made for each row, refreshed as the state changes.
class Binding : public QObject {
public:
    Binding(AppState& app, Updater& updater, QMenuBar& bar)
        : QObject(&bar), app(app), menus(VelnaCommands::table(app, updater)) {
        for (const CommandMenu& menu : menus) {
            QMenu* shown = bar.addMenu(QString());
            menuViews.append(shown);
            for (const MenuCommand& command : menu.items) {
                if (command.isDivider()) {
                    shown->addSeparator();
                    continue;
                }
                QAction* action = shown->addAction(QString());
                action->setShortcut(command.shortcut);
                connect(action, &QAction::triggered, this, [action = command.action] { action(); });
                actions.append({action, command});
            }
        }
        connect(&app, &AppState::changed, this, &Binding::refresh);
        connect(&app.router(), &Router::changed, this, &Binding::refresh);
        connect(&updater, &Updater::changed, this, &Binding::refresh);
        refresh();
    }

private:
    void refresh() {
        const Lang lang = app.lang();
        for (qsizetype i = 0; i < menus.size(); ++i)
            menuViews[i]->setTitle(menuText(Strings::text(menus[i].title, lang)));
        for (const auto& [action, command] : actions) {
            action->setText(menuText(command.title(lang)));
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
    new Binding(app, updater, bar);
}

bool sendAction(const char* slot) {
    const QByteArray signature = QByteArray(slot) + "()";
    for (QWidget* view = QApplication::focusWidget(); view; view = view->parentWidget()) {
        const int index = view->metaObject()->indexOfMethod(signature.constData());
        if (index >= 0) return view->metaObject()->method(index).invoke(view);
    }
    return false;
}

QUrl helpPage() {
    return QUrl(QStringLiteral("https://" VELNA_WEB_HOST "/support"));
}

} // namespace VelnaCommands
