#pragma once
// The palette's list: one painted widget for all its rows (symbol, title, optional detail, optional key
// hint), the selected one on the soft accent. Pointer moves and clicks are reported by row position; rows are
// laid out right to left in a right-to-left window.

#include "Access.h"
#include "PaletteResults.h"

#include <QWidget>

#include <functional>
#include <vector>

class PaletteRows : public QWidget, public AccessibleRows {
public:
    static constexpr int padding = 8;
    static constexpr int spacing = 2;

    explicit PaletteRows(QWidget* parent = nullptr);

    void setItems(const QList<PaletteResults::Item>& items);
    // Nothing is highlighted for a position past the last row.
    void setSelected(qsizetype position);
    qsizetype selected() const { return selected_; }
    // The height that shows every row.
    int contentHeight() const { return height_; }
    QRect rowRect(qsizetype position) const;
    // The row under a point, or -1 between and around rows.
    qsizetype rowAt(const QPoint& point) const;

    // The pointer came onto a row.
    std::function<void(qsizetype)> onEnter;
    // A row was clicked (pressed and released on it).
    std::function<void(qsizetype)> onClick;

    QSize sizeHint() const override;

    int accessibleRowCount() const override { return int(items.size()); }
    QString accessibleRowName(int row) const override { return items.value(row).title; }
    QRect accessibleRowRect(int row) const override { return rowRect(row); }
    bool accessibleRowSelected(int row) const override { return row == selected_; }
    void pressAccessibleRow(int row) override {
        if (onClick) onClick(row);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintRow(QPainter& painter, const PaletteResults::Item& item, const QRect& rect, bool on) const;

    QList<PaletteResults::Item> items;
    std::vector<int> tops;
    int height_ = 0;
    qsizetype selected_ = 0;
    qsizetype hovered = -1;
    qsizetype pressed = -1;
};
