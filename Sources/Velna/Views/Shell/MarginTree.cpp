/*
 * Turns folders into row looks and carries out what the rows report. The set of open folders and
 * the rename state belong to the margin, and changing either ends in relist(); a new drop target
 * is passed straight to the existing rows instead. A rename lives in three members, the folder's
 * id, the field and the draft text, so the text can still be used once the field is gone.
 */
#include "Margin.h"

#include "AppState.h"
#include "FolderTree.h"
#include "Ids.h"
#include "RenameField.h"

#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

// The margin's folder tree: which folders are listed and how, making, naming and deleting them in place, and
// notes dropped on them.

QList<FolderTreeItem> Margin::visibleFolders() const {
    return FolderTree::visible(content_.tree, open_);
}

PlaceRow::Look Margin::folderLook(const FolderTreeItem& item) const {
    const Folder& folder = item.folder;
    PlaceRow::Look look = PlaceRow::Look::of(QStringLiteral("folder"));
    look.title =
        folder.name.isEmpty() ? Strings::text(QStringLiteral("Untitled folder"), app.lang()) : folder.name;
    // A folder without an entry counts as 0, and PlaceRow shows no count below 1.
    look.count = content_.noteCount.value(folder.id);
    look.quietCount = true;
    look.active = shownRoute == Route::library(folder.id);
    look.depth = item.depth;
    // Only a folder with children gets a value here; without one the row has no chevron and leaves
    // the arrow keys to its base class.
    if (content_.parents.contains(folder.id)) look.disclosure = open_.contains(folder.id);
    look.dropping = dropTarget_ == folder.id;
    return look;
}

FolderRow* Margin::makeFolderRow(const QString& folderId) {
    Router& router = app.router();
    // The handlers hold their own copy of the id, so they do not depend on the caller's string.
    auto* row = new FolderRow(folderId, {}, [&router, folderId] { router.go(Route::library(folderId)); });
    row->onDisclose = [this, folderId] { toggleOpen(folderId); };
    connect(row, &FolderRow::dragEntered, this, [this, folderId] { setDropTarget(folderId); });
    connect(row, &FolderRow::dragLeft, this, [this, folderId] {
        // Entering the next row may be reported before leaving this one. The target is then
        // already the other folder and must not be cleared.
        if (dropTarget_ == folderId) setDropTarget(std::nullopt);
    });
    connect(row, &FolderRow::dropped, this,
            [this, folderId](const QStringList& ids) { dropped(folderId, ids); });
    connect(row, &FolderRow::menuRequested, this,
            [this, folderId](const QPoint& at) { showFolderMenu(folderId, at); });
    return row;
}

FolderRow* Margin::folderRow(const QString& folderId) const {
    // Null when the folder has no row at present.
    return folderRows.value(folderId);
}

void Margin::toggleOpen(const QString& folderId) {
    // remove() reports whether the folder was in the set, so a single call both closes an open
    // folder and detects a closed one.
    if (!open_.remove(folderId)) open_.insert(folderId);
    relist();
}

void Margin::setDropTarget(const std::optional<QString>& target) {
    if (target == dropTarget_) return;
    dropTarget_ = target;
    // No target equals no key, so std::nullopt turns the highlight off on each row.
    for (auto it = folderRows.cbegin(); it != folderRows.cend(); ++it)
        it.value()->setDropping(dropTarget_ == it.key());
}

void Margin::dropped(const QString& folderId, const QStringList& ids) {
    app.library().moveNotes(ids, folderId);
}

void Margin::startFolder(const std::optional<QString>& parent) {
    const std::optional<Folder> folder =
        app.library().newFolder(Strings::text(QStringLiteral("New folder"), app.lang()), parent);
    if (!folder) return;
    // The parent is opened first so that the new folder is listed and its name field has a place
    // to appear.
    if (parent) open_.insert(*parent);
    startRename(folder->id);
}

void Margin::startRename(const QString& folderId) {
    // Asking again for the folder being renamed keeps the field and what has been typed in it.
    if (renaming_ == folderId && renameField_) return;
    // A rename in progress elsewhere ends as a focus loss would end it: with its text kept.
    if (renaming_) finishRename(*renaming_, true);
    const std::optional<Folder> folder = app.library().folder(folderId);
    draft_ = folder ? folder->name : QString();
    renaming_ = folderId;
    auto* field = new RenameField(draft_, this);
    field->hide(); // until its folder's place in the list takes it
    field->setObjectName(QStringLiteral("renameField"));
    connect(field, &QLineEdit::textChanged, this, [this, field](const QString& text) {
        // A field already replaced may live on until its deletion; its text must not overwrite the
        // draft of the current one.
        if (field == renameField_) draft_ = text;
    });
    connect(field, &RenameField::done, this,
            [this, folderId](bool commit) { finishRename(folderId, commit); });
    renameField_ = field;
    relist();
    // Once laid out, the list scrolls to the field.
    QTimer::singleShot(0, this, [this, field] {
        // The captured pointer is only compared, never followed, so it does not matter if that
        // field has been deleted by now.
        if (field == renameField_ && renameSlot) scroller()->ensureWidgetVisible(renameSlot, 0, 12);
    });
}

void Margin::finishRename(const QString& folderId, bool commit) {
    // Late reports (the focus loss after Return or Escape removed the field) find the rename over.
    if (renaming_ != folderId) return;
    renaming_.reset();
    RenameField* field = renameField_;
    renameField_ = nullptr;
    if (field) {
        field->hide();
        // The field may be the sender of the signal being handled, so its deletion waits for the
        // event loop.
        field->deleteLater();
    }
    if (commit) {
        // An emptied name falls back to the same text a new folder starts with.
        const QString name =
            draft_.isEmpty() ? Strings::text(QStringLiteral("New folder"), app.lang()) : draft_;
        app.library().renameFolder(folderId, name);
    }
    relist();
}

void Margin::showFolderMenu(const QString& folderId, const QPoint& globalPos) {
    const Lang lang = app.lang();
    QMenu menu(this);
    QAction* newNote = menu.addAction(Strings::text(QStringLiteral("New Note Here"), lang));
    QAction* newFolder = menu.addAction(Strings::text(QStringLiteral("New Folder Inside"), lang));
    menu.addSeparator();
    QAction* rename = menu.addAction(Strings::text(QStringLiteral("Rename"), lang));
    QAction* remove = menu.addAction(Strings::text(QStringLiteral("Delete Folder"), lang));
    QPointer<Margin> alive(this);
    QAction* chosen = menu.exec(globalPos);
    if (!alive || !chosen) return;
    if (chosen == newNote) {
        // The route changes only if a note was really made.
        if (const std::optional<Note> note = app.library().newNote(folderId, QString()))
            app.router().go(Route::note(note->id));
    } else if (chosen == newFolder) {
        startFolder(folderId);
    } else if (chosen == rename) {
        startRename(folderId);
    } else if (chosen == remove) {
        // After a failed save the route stays as it is.
        if (app.library().trash(folderId) != SaveOutcome::failed)
            app.router().leave(Route::library(folderId), Route::library());
    }
}
