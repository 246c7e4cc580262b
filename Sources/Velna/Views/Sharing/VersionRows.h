#pragma once
// The version history's list: one painted widget for all its rows (the version's name or age over its author
// and word count), the chosen one on the soft accent, the hovered one on the wash. Only the rows in view are
// painted, so a long history costs no more than a short one. The arrows choose the row above or below.

#include "Access.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class VersionRows : public QWidget, public AccessibleRows {
public:
    struct Row {
        QString id;
        QString first;  // the name, or how long ago it was kept
        QString second; // "author · 12 words", either part, or empty
        bool operator==(const Row&) const = default;
    };

    static constexpr int spacing = 2;

    explicit VersionRows(QWidget* parent = nullptr);

    void setRows(const QList<Row>& rows);
    const QList<Row>& rows() const { return rows_; }
    // The row drawn chosen: the one whose id this is.
    void setChosen(const std::optional<QString>& id);
    int rowHeight() const;
    QRect rowRect(qsizetype position) const;
    qsizetype rowAt(const QPoint& point) const;

    // A row was clicked (pressed and released on it).
    std::function<void(qsizetype)> onClick;

    QSize sizeHint() const override;

    int accessibleRowCount() const override { return int(rows_.size()); }
    QString accessibleRowName(int row) const override { return rows_.value(row).first; }
    QRect accessibleRowRect(int row) const override { return rowRect(row); }
    bool accessibleRowSelected(int row) const override { return row == chosenRow(); }
    int accessibleCurrentRow() const override { return std::max<int>(chosenRow(), 0); }
    void pressAccessibleRow(int row) override {
        if (onClick && row >= 0 && row < rows_.size()) onClick(row);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int chosenRow() const;

    QList<Row> rows_;
    std::optional<QString> chosen;
    qsizetype hovered = -1;
    qsizetype pressed = -1;
};
