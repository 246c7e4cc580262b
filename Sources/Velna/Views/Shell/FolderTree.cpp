/*
 * Works out which folders are listed and turns drags, drops and menu requests on a folder's row
 * into signals. The row changes no data itself: it reads note ids from the dragged text and
 * reports them.
 */
#include "FolderTree.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMimeData>

namespace FolderTree {

QList<FolderTreeItem> visible(const QList<FolderTreeItem>& tree, const QSet<QString>& open) {
    QList<FolderTreeItem> shown;
    std::optional<int> skipBelow; // depth of the closed folder whose descendants are being passed over
    for (const FolderTreeItem& item : tree) {
        // Needs `tree` parent first. Take A (depth 0, closed), B (1), C (2), D (0): A sets the
        // mark to 0, B and C are deeper and passed over even if B is open, and D ends the skip.
        if (skipBelow && item.depth > *skipBelow) continue;
        shown.append(item);
        skipBelow = open.contains(item.folder.id) ? std::nullopt : std::optional<int>(item.depth);
    }
    return shown;
}

QStringList droppedIds(const QString& text) {
    QStringList ids;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString id = line.trimmed();
        if (!id.isEmpty()) ids.append(id);
    }
    return ids;
}

} // namespace FolderTree

FolderRow::FolderRow(const QString& folderId, Look look, std::function<void()> action, QWidget* parent)
    : PlaceRow(std::move(look), std::move(action), parent), id(folderId) {
    setAcceptDrops(true);
}

void FolderRow::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    event->acceptProposedAction();
    Q_EMIT dragEntered();
}

void FolderRow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}

void FolderRow::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    Q_EMIT dragLeft();
}

void FolderRow::dropEvent(QDropEvent* event) {
    const QStringList ids = FolderTree::droppedIds(event->mimeData()->text());
    // The drag is over either way.
    Q_EMIT dragLeft();
    // Entering asks only whether there is text, so a drag of nothing but blank lines gets this far
    // and is turned down here.
    if (ids.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    Q_EMIT dropped(ids);
}

void FolderRow::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    Q_EMIT menuRequested(event->globalPos());
}
