#pragma once
// The outline beside a wide note: "On this page" over one row per heading of the open editor, the heading
// the reader is at marked with the accent bar. A click scrolls the editor to its heading, as Return does on
// the row the keyboard is on (the arrows move it). Everything shown is read from the editor link.

#include "Access.h"
#include "EditorLink.h"

#include <QWidget>

class QScrollArea;
class SectionLabel;
class StateFade;

// The rows, painted by one widget.
class OutlineRows : public QWidget, public AccessibleRows {
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;
    static constexpr int spacing = 1;
    static constexpr int stepIndent = 12;

    explicit OutlineRows(EditorLink& link, QWidget* parent = nullptr);

    // The row's rectangle in the widget, for the heading at that position of the link's list.
    QRect rowRect(int row) const;
    int rowAt(const QPoint& point) const;
    // The indent of a heading's row below the shallowest level shown: 0, 12, 24 or 36.
    static int indentOf(int level, int minLevel);
    QString textOf(int row) const;

    QSize sizeHint() const override;

    int accessibleRowCount() const override { return int(shown.size()); }
    QString accessibleRowName(int row) const override { return textOf(row); }
    QRect accessibleRowRect(int row) const override { return rowRect(row); }
    void pressAccessibleRow(int row) override;
    int accessibleCurrentRow() const override { return keyRow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void follow();

    EditorLink& link;
    QList<EditorLink::Heading> shown;
    std::optional<int> current;
    int hovered = -1;
    int pressed = -1;
    int keyRow = 0;         // where the keyboard is
    StateFade* currentFade; // the move of the marked row
    int previous = -1;      // the row marked before the last move
};

class NoteOutline : public QWidget {
    Q_OBJECT
public:
    explicit NoteOutline(EditorLink& link, QWidget* parent = nullptr);
    OutlineRows* rows() const { return rows_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    SectionLabel* label;
    QScrollArea* scroller;
    OutlineRows* rows_;
};
