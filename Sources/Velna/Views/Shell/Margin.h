#pragma once
// The margin: the sidebar at the leading edge of the main window. From the top: the hide button, the brand
// with the new-note button, the search row that opens the palette, the scrolling list (Home, Library,
// Flashcards with today's due count, the pinned notes, the folder tree) and at the foot Recently deleted,
// Settings and the account row. It holds no model data: what it lists is worked out from the library once per
// library version and again when a card falls due or the day ends, and every click navigates or calls the app
// state or the library.

#include "Library.h"
#include "MarginRows.h"
#include "Router.h"
#include "Strings.h"

#include <QHash>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class AppState;
class FolderRow;
class QueueWatch;
class QScrollArea;
class QVBoxLayout;
class RenameField;

// What the margin lists, worked out from the library's mirrors.
struct MarginContent {
    struct Pin {
        QString id;
        QString title; // as stored, possibly empty
        bool operator==(const Pin&) const = default;
    };

    static constexpr qsizetype pinLimit = 8;

    QList<Pin> pinned;                   // the pinned notes, most recently edited first, at most pinLimit
    qint64 due = 0;                      // cards in today's study queue of all decks
    qint64 trashed = 0;                  // notes in Recently deleted
    QList<FolderTreeItem> tree;          // every live folder reachable from the top, in tree order
    QHash<QString, qsizetype> noteCount; // live notes directly in each folder, where any
    QSet<QString> parents;               // ids of folders that have a live child folder
    bool anyFolder = false;              // whether any folder is live, listed or not

    bool operator==(const MarginContent&) const = default;

    // Made anew on every change of the library: what depends on the folders alone is taken from `before`
    // while the folders are the ones it was made from.
    static MarginContent of(const Library& library, double now, const MarginContent* before = nullptr);
};

class Margin : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 252;

    explicit Margin(AppState& app, QWidget* parent = nullptr);
    ~Margin() override;

    // View state: none of it outlives the margin.
    const std::optional<QString>& renaming() const { return renaming_; }
    const QString& draft() const { return draft_; }
    const QSet<QString>& open() const { return open_; }
    const std::optional<QString>& dropTarget() const { return dropTarget_; }

    // The folders listed: top-level ones always, the descendants of a folder only while it and every
    // ancestor are open.
    QList<FolderTreeItem> visibleFolders() const;
    // Makes a folder named "New folder" in `parent` (none: the top level) and starts naming it in place.
    void startFolder(const std::optional<QString>& parent);
    // Shows the rename field in place of the folder's row, holding its current name.
    void startRename(const QString& folderId);
    // Opens a closed folder, closes an open one.
    void toggleOpen(const QString& folderId);

    const MarginContent& content() const { return content_; }
    // Every row shown, top to bottom: the list, then the foot.
    QList<PlaceRow*> rows() const;
    // The row of a listed folder, or null.
    FolderRow* folderRow(const QString& folderId) const;
    RenameField* renameField() const { return renameField_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Fixed;

    void build();
    // Reads the library again when its version moved (or, with `anyway`, when the time alone may have changed
    // the due count), and relists what changed.
    void refreshContent(bool anyway = false);
    // Places the rows of the list in order, reusing the ones still shown.
    void relist();
    // Lights the rows that stand for the route shown.
    void applyRoute();
    void retranslate();
    void applyMargins();
    QScrollArea* scroller() const;

    FolderRow* makeFolderRow(const QString& folderId);
    PlaceRow::Look folderLook(const FolderTreeItem& item) const;
    // The rename field's report for a folder; it counts only while that folder is the one being renamed.
    void finishRename(const QString& folderId, bool commit);
    void setDropTarget(const std::optional<QString>& target);
    void dropped(const QString& folderId, const QStringList& ids);
    void showFolderMenu(const QString& folderId, const QPoint& globalPos);

    AppState& app;
    std::unique_ptr<Fixed> fixed;

    MarginContent content_;
    qint64 contentVersion = -1;
    QueueWatch* dueWatch = nullptr; // the due count changes with the time too
    Route shownRoute;
    Lang shownLang = Lang::en;

    std::optional<QString> renaming_;
    QString draft_;
    QSet<QString> open_;
    std::optional<QString> dropTarget_;

    QList<PlaceRow*> pinnedRows;
    QHash<QString, FolderRow*> folderRows;
    RenameField* renameField_ = nullptr;
    QWidget* renameSlot = nullptr;
};
