#pragma once
// The small views of the library page: the breadcrumb of a folder's place, the row of a subfolder (which
// takes notes dropped on it) and the menu of the note order.

#include "Access.h"
#include "Library.h"
#include "Router.h"
#include "Strings.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class AppState;
class HoverFade;
class QMenu;

// "Library" › folder › … › this folder; each crumb opens its place. With the keyboard, the arrows along the
// line choose a crumb and Return opens it.
class Breadcrumb : public QWidget, public AccessibleRows {
public:
    Breadcrumb(AppState& app, QWidget* parent = nullptr);

    // The folders from the top down to the current one; the crumbs are "Library" and their names.
    void setPath(const QList<Folder>& path);
    QStringList crumbs() const;
    // Where crumb `index` (0: "Library") is drawn.
    QRectF crumbRect(int index) const;
    // The place crumb `index` opens.
    Route routeOf(int index) const;

    QSize sizeHint() const override;

    int accessibleRowCount() const override { return int(crumbs().size()); }
    QString accessibleRowName(int row) const override { return crumbs().value(row); }
    QRect accessibleRowRect(int row) const override { return crumbRect(row).toAlignedRect(); }
    void pressAccessibleRow(int row) override;
    int accessibleCurrentRow() const override { return keyCrumb; }
    QAccessible::Role accessibleRowRole() const override { return QAccessible::Link; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Layout {
        QList<QRectF> crumbs;
        QList<QRectF> chevrons;
    };
    Layout layOut() const;
    int crumbAt(const QPointF& point) const;

    AppState& app;
    QList<Folder> path;
    int hovered = -1;
    int keyCrumb = 0; // where the keyboard is
};

// One subfolder: its symbol, its name (or "Untitled folder"), a leader and how many notes it holds. A click
// opens it; notes dragged onto it (their ids in plain text) move into it, and the row is lit while a drag is
// over it.
class FolderLine : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int height = 40;

    FolderLine(const Folder& folder, qsizetype count, QWidget* parent = nullptr);
    const Folder& folder() const { return folder_; }
    qsizetype noteCount() const { return count; }
    void setNoteCount(qsizetype count);
    bool isDropping() const { return dropping; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // A drop of at least one id; it counts as taken whether or not a note moves.
    void dropped(const QStringList& noteIds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDropping(bool on);

    Folder folder_;
    qsizetype count;
    bool dropping = false;
    HoverFade* hoverFade;
};

// The order of the note list: its name and a chevron; a menu of the three orders, the current one checked.
class SortMenu : public QAbstractButton {
public:
    explicit SortMenu(AppState& app, QWidget* parent = nullptr);
    // The name of an order, in the interface language.
    static QString name(NoteSort sort, Lang lang);
    // The menu's items, as it opens.
    void fill(QMenu& menu);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void open();

    AppState& app;
};
