#pragma once
// The menu bar: every menu and item the application adds, from one table of titles, shortcuts, rules and
// actions. The commands act on shared state only (the app state, the router, the updater, the focused view,
// the browser) and never open or raise the main window. Titles follow the interface language.
// The keys come from Shortcuts, where the hints shown elsewhere get them too.

#include "Strings.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class AppState;
class QMenuBar;
class Updater;

// One row of a menu: an item, or a divider when it has no title.
struct MenuCommand {
    // The text shown in a language: the English title looked up in the string table (templates filled).
    std::function<QString(Lang)> title;
    QKeySequence shortcut;
    // Whether the item is in the menu at all; no rule means always.
    std::function<bool()> shown;
    // No rule means always.
    std::function<bool()> enabled;
    std::function<void()> action;

    bool isDivider() const { return !title; }
};

struct CommandMenu {
    QString title; // English, looked up like the items
    QList<MenuCommand> items;
};

namespace VelnaCommands {

// The menus in menu-bar order: Velna, File, View, Go, Format, Help.
QList<CommandMenu> table(AppState& app, Updater& updater);

// Fills the bar from the table and keeps its titles, items present and enabled states in step with the app
// state, the router and the updater (the process's own unless given).
void install(AppState& app, QMenuBar& bar);
void install(AppState& app, QMenuBar& bar, Updater& updater);

// Hands an action (a slot taking no arguments, such as "toggleBold") to the focused view, or else to the
// nearest view above it that has it. False when none has it: the action goes nowhere.
bool sendAction(const char* slot);

// The support page of the web site.
QUrl helpPage();

} // namespace VelnaCommands
