#pragma once
// A list of painted rows that shows every row at once and lets the page around it scroll: a QListView as tall
// as its rows, without frame, scroll bars, background or selection. Its delegate says how tall each row is at
// a width; the list tracks the row under the pointer (for the rows' hover wash) and reports clicks and
// context menus by row. Tab reaches it (a click does not take the keyboard): the arrows move the keyboard
// from row to row, kept in view, Return or Space is a click on that row and the menu key opens its menu.
//
// A list drawn wider than the column it sits in (rows whose hover wash reaches past the texts above and below
// them) lives in a wider ancestor and leaves a slot of its height in the column's layout: outsetIn().

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

class FlatList;

// The painting and the heights of a FlatList's rows.
class FlatDelegate : public QStyledItemDelegate {
public:
    explicit FlatDelegate(FlatList* list);

    // How tall a row is when the list is `width` wide.
    virtual int rowHeight(const QModelIndex& index, int width) const = 0;
    // How tall all rows are together; a delegate of long lists may add them up faster than row by row.
    virtual int rowsHeight(int width) const;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    FlatList* list() const { return list_; }

private:
    FlatList* list_;
};

class FlatList : public QListView {
    Q_OBJECT
public:
    explicit FlatList(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void setRowDelegate(FlatDelegate* delegate);
    FlatDelegate* rowDelegate() const { return rows; }
    // The row under the pointer, or -1.
    int hoveredRow() const { return hovered; }
    // Rows took other heights with no change of the model (a row opened or grew): lays them out again.
    void rowsResized();
    // Shows `widget` (taken over) over one row, which is as tall as the widget is at the list's width; a row
    // of -1 or a null widget shows none. The widget that was shown before is hidden, not deleted.
    void setRowWidget(int row, QWidget* widget);
    int rowWidgetRow() const { return widgetRow; }
    QWidget* rowWidget() const { return widget_; }
    // How tall the row widget is at a width.
    int rowWidgetHeight(int width) const;

    // Puts the list in `host`, `outset` wider than its column at each side, and gives the widget to put in
    // the column's layout in its place. The host must hold the column and reach past it.
    QWidget* outsetIn(QWidget* host, int outset);
    QWidget* slot() const { return slot_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A row was pressed and released with the left button.
    void rowClicked(int row);
    void rowMenu(int row, const QPoint& globalPosition);
    // The rows' total height changed (rows came, went or resized).
    void heightChanged();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    void placeRowWidget();
    void setHovered(int row);
    void heightsChanged();

    FlatDelegate* rows = nullptr;
    int hovered = -1;
    int pressed = -1;
    static constexpr qsizetype measuredKept = 6;
    mutable QList<std::pair<int, int>> measured; // the rows' total height at a width
    QPointer<QWidget> slot_;
    QPointer<QWidget> widget_;
    int widgetRow = -1;
    QList<QMetaObject::Connection> modelWatch;
};
