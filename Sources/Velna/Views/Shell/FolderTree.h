#pragma once
// The folder tree of the margin: which folders are listed, the folder row that takes dropped notes and
// offers the folder's menu.

#include "Library.h"
#include "Margin.h"

#include <QSet>
#include <QStringList>

namespace FolderTree {
// The entries of `tree` to list: top-level folders always, a folder's descendants only while it and every
// ancestor are in `open`.
QList<FolderTreeItem> visible(const QList<FolderTreeItem>& tree, const QSet<QString>& open);
// The note ids a drop of plain text carries: one per line, surrounding white space and blank lines left out.
QStringList droppedIds(const QString& text);
} // namespace FolderTree

// The row of one folder: it opens the folder's page, takes notes dragged onto it as their ids in plain text,
// and asks for the folder's menu.
class FolderRow : public PlaceRow {
    Q_OBJECT
public:
    FolderRow(const QString& folderId, Look look, std::function<void()> action, QWidget* parent = nullptr);
    const QString& folderId() const { return id; }

Q_SIGNALS:
    void dragEntered();
    void dragLeft();
    // A drop of at least one id; the drop counts as taken whether or not a note moves.
    void dropped(const QStringList& noteIds);
    void menuRequested(const QPoint& globalPos);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString id;
};
