#pragma once
// The library: the top of it, or one folder with its breadcrumb. Its subfolders (which take dropped notes),
// its notes in the chosen order with a preview of the selected one beside them, a new subfolder named in
// place and a new note. The top lists every live note and folder that no live folder holds. A folder that is
// deleted or that no folder has offers nothing new to make in it.

#include "Kit.h"
#include "Library.h"
#include "Strings.h"

#include <optional>

class AppState;
class Breadcrumb;
class FolderLine;
class NoteListView;
class NotePreview;
class Outset;
class RenameField;
class SortMenu;
class TextBlock;

class LibraryPage : public Page {
    Q_OBJECT
public:
    LibraryPage(AppState& app, const std::optional<QString>& folderId, QWidget* parent = nullptr);

    const std::optional<QString>& folderId() const { return folderId_; }
    // Reads everything again.
    void refresh();

    // Makes a subfolder named "New folder" and starts naming it in place.
    void startFolder();
    // The folder being named, and the name typed so far.
    const std::optional<QString>& namingFolder() const { return newFolder; }
    RenameField* renameField() const { return field; }

    PageHead* head() const { return head_; }
    Breadcrumb* breadcrumb() const { return crumbs; }
    IconButton* newFolderButton() const { return newFolderButton_; }
    PrimaryButton* newNoteButton() const { return newNoteButton_; }
    TextBlock* countLine() const { return count; }
    SortMenu* sortMenu() const { return sort; }
    QList<FolderLine*> folderLines() const { return lines; }
    QWidget* foldersSection() const { return folders; }
    NoteListView* noteList() const { return list; }
    TextBlock* emptyText() const { return nothing; }
    // The preview shown, or null.
    NotePreview* preview() const;

private:
    void build();
    void relistFolders(const QList<Folder>& subfolders);
    void finishFolder(const QString& id, bool keep);
    void showPreview();

    AppState& app;
    const std::optional<QString> folderId_;
    std::optional<QString> newFolder;
    QString draft;

    Breadcrumb* crumbs = nullptr;
    PageHead* head_ = nullptr;
    IconButton* newFolderButton_ = nullptr;
    PrimaryButton* newNoteButton_ = nullptr;
    TextBlock* count = nullptr;
    SortMenu* sort = nullptr;
    QWidget* folders = nullptr;
    SectionLabel* foldersLabel = nullptr;
    QWidget* folderRows = nullptr;
    Outset* folderRoom = nullptr;
    QList<FolderLine*> lines;
    // What the folder rows show now.
    QList<std::pair<Folder, qsizetype>> listedFolders;
    std::optional<QString> listedNaming;
    Lang previewLang = Lang::en;
    RenameField* field = nullptr;
    SectionLabel* notesLabel = nullptr;
    NoteListView* list = nullptr;
    Outset* listRoom = nullptr;
    QWidget* nothingRoom = nullptr;
    TextBlock* nothing = nullptr;
    NotePreview* preview_ = nullptr;
};
