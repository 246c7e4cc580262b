/*
 * Builds a note's menu and runs it in place. exec makes the menu on the stack, lets fill add the
 * items, then blocks in QMenu::exec until the menu closes; the chosen item's handler runs before
 * that call returns. The handlers hold the note's id and a guarded AppState pointer, so they work
 * on stored data and not on the Note passed in.
 */
#include "NoteMenu.h"

#include "AppState.h"
#include "Themed.h"

#include <QMenu>
#include <QPointer>

void NoteMenu::fill(QMenu& menu, AppState& app, const Note& note) {
    const Lang lang = app.lang();
    const auto text = [lang](const char* key) { return Strings::text(QString::fromUtf8(key), lang); };
    // An event loop runs while the menu is open, so the app state can go away; the pointer then
    // turns null and each handler does nothing.
    QPointer<AppState> state(&app);
    const QString id = note.id;

    if (note.deletedAt) {
        QObject::connect(menu.addAction(text("Put Back")), &QAction::triggered, &menu, [state, id] {
            if (state) state->library().restoreNote(id);
        });
        // Only while the note is still in the trash: a sync may have put it back since the menu opened.
        QObject::connect(menu.addAction(text("Delete for Good")), &QAction::triggered, &menu, [state, id] {
            if (state) state->library().purgeNote(id);
        });
        // A deleted note ends here, so it can't be opened, pinned or moved from this menu.
        return;
    }

    QObject::connect(menu.addAction(text("Open")), &QAction::triggered, &menu, [state, id] {
        if (state) state->router().go(Route::note(id));
    });
    QObject::connect(menu.addAction(note.pinned ? text("Unpin") : text("Pin")), &QAction::triggered, &menu,
                     [state, id] {
                         if (state) state->library().togglePin(id);
                     });
    QMenu* move = menu.addMenu(text("Move to"));
    const auto moveTo = [state, id](const std::optional<QString>& folder) {
        if (state) state->library().moveNotes({id}, folder);
    };
    QObject::connect(move->addAction(text("No folder")), &QAction::triggered, move,
                     [moveTo] { moveTo(std::nullopt); });
    const QList<FolderTreeItem> tree = app.library().folderTree();
    if (!tree.isEmpty()) move->addSeparator();
    for (const FolderTreeItem& item : tree) {
        const QString name = item.folder.name.isEmpty() ? text("Untitled folder") : item.folder.name;
        const QString folder = item.folder.id;
        // Depth shows as leading spaces, three a level: a folder at depth 2 gets six before its
        // name.
        QObject::connect(move->addAction(QString(item.depth * 3, QLatin1Char(' ')) + name),
                         &QAction::triggered, move, [moveTo, folder] { moveTo(folder); });
    }
    menu.addSeparator();
    QObject::connect(menu.addAction(text("Delete")), &QAction::triggered, &menu, [state, id] {
        if (state) state->trash(id);
    });
}

void NoteMenu::exec(AppState& app, const Note& note, const QPoint& globalPos, QWidget* parent) {
    QMenu menu(parent);
    menu.setPalette(Themed::paletteFor(Themed::tokens(parent)));
    fill(menu, app, note);
    menu.exec(globalPos);
}
