/*
 * Draws a list of two-line rows in a single widget and reports clicks on them. Painting and hit
 * testing both rely on rowRect(), so what is seen and what reacts to the mouse agree. Hover and
 * press are kept as positions, which a new list resets, while the choice is kept as an id and
 * survives a list that still holds it. A click only calls onClick; the highlight moves when
 * setChosen() is called.
 */
#include "VersionRows.h"

#include "FocusRing.h"
#include "Fonts.h"
#include "Kit.h"
#include "ReadingOrder.h"
#include "RowKeys.h"
#include "Themed.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int insetX = 12;
constexpr int insetY = 8;
constexpr int lineGap = 2;
constexpr qreal radius = 9;

QFont firstFont() {
    return Fonts::text(13.5, QFont::Medium);
}
QFont secondFont() {
    return Fonts::figures(12);
}

} // namespace

VersionRows::VersionRows(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int VersionRows::rowHeight() const {
    return int(std::ceil(2 * insetY + QFontMetricsF(firstFont()).height() + lineGap +
                         QFontMetricsF(secondFont()).height()));
}

void VersionRows::setRows(const QList<Row>& rows) {
    rows_ = rows;
    hovered = pressed = -1;
    // The gap after the last row is taken off again: three rows have two gaps. An empty list needs
    // its own case, as the formula would give a negative height.
    setFixedHeight(rows_.isEmpty() ? 0 : int(rows_.size()) * (rowHeight() + spacing) - spacing);
    update();
}

void VersionRows::setChosen(const std::optional<QString>& id) {
    if (chosen == id) return;
    chosen = id;
    update();
    // Scrolling and announcing happen only with keyboard focus here, so a choice made from
    // elsewhere does not move the view.
    if (hasFocus()) {
        ReadingOrder::keepInView(this, rowRect(chosenRow()));
        Access::rowFocused(this, chosenRow());
    }
}

int VersionRows::chosenRow() const {
    // Testing `chosen` in the loop condition guards the dereference below. Should an id occur
    // twice, the first row wins.
    for (qsizetype i = 0; chosen && i < rows_.size(); ++i)
        if (rows_[i].id == *chosen) return int(i);
    return -1;
}

void VersionRows::keyPressEvent(QKeyEvent* event) {
    const int row = RowKeys::step(*event, chosenRow() < 0 ? -1 : chosenRow(), int(rows_.size()));
    // A negative step means the key is not one for the rows, so it goes to the base class and can
    // reach the parent.
    if (row < 0) return QWidget::keyPressEvent(event);
    event->accept();
    pressAccessibleRow(row);
}

QRect VersionRows::rowRect(qsizetype position) const {
    if (position < 0 || position >= rows_.size()) return {};
    return QRect(0, int(position) * (rowHeight() + spacing), width(), rowHeight());
}

qsizetype VersionRows::rowAt(const QPoint& point) const {
    if (point.x() < 0 || point.x() >= width() || point.y() < 0) return -1;
    const qsizetype position = point.y() / (rowHeight() + spacing);
    // Dividing by the full step also assigns the gap below a row to that row; the rectangle test
    // turns such points, and those past the last row, into -1.
    return rowRect(position).contains(point) ? position : -1;
}

QSize VersionRows::sizeHint() const {
    return {220, height()};
}

void VersionRows::paintEvent(QPaintEvent* event) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF firstMetrics(firstFont()), secondMetrics(secondFont());
    const int step = rowHeight() + spacing;
    const qsizetype from = std::max(0, event->rect().top() / step);
    // Limits painting to the exposed rows. With a step of 50 and an area from y 60 to 140, `from`
    // is 1 and `to` is 3, so rows 1 and 2 are drawn.
    const qsizetype to = std::min(rows_.size(), qsizetype(event->rect().bottom() / step) + 1);
    for (qsizetype i = from; i < to; ++i) {
        const QRect rect = rowRect(i);
        const Row& row = rows_[i];
        const bool on = chosen && row.id == *chosen;
        Wash::paint(painter, rect, radius, Wash::fill(t, on ? 1 : 0, i == hovered ? 1 : 0));
        const qreal width = std::max(0, rect.width() - 2 * insetX);
        const QRectF first(rect.left() + insetX, rect.top() + insetY, width, firstMetrics.height());
        painter.setFont(firstFont());
        painter.setPen(t.ink());
        // Rectangles are computed left to right and mirrored only here, so `second` can be derived
        // from the unmirrored `first`.
        paintTextLine(painter, visualRect(layoutDirection(), rect, first), row.first, layoutDirection());
        const QRectF second(first.left(), first.bottom() + lineGap, width, secondMetrics.height());
        painter.setFont(secondFont());
        painter.setPen(t.ink3());
        paintTextLine(painter, visualRect(layoutDirection(), rect, second), row.second, layoutDirection());
        if (i == accessibleCurrentRow() && FocusRing::shows(this)) FocusRing::paint(painter, rect, radius, t);
    }
}

void VersionRows::mouseMoveEvent(QMouseEvent* event) {
    const qsizetype row = rowAt(event->position().toPoint());
    if (row == hovered) return;
    hovered = row;
    update();
}

void VersionRows::leaveEvent(QEvent*) {
    hovered = -1;
    update();
}

void VersionRows::mousePressEvent(QMouseEvent* event) {
    pressed = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    event->accept();
}

void VersionRows::mouseReleaseEvent(QMouseEvent* event) {
    const qsizetype row = rowAt(event->position().toPoint());
    // A click counts only if press and release hit the same row. `pressed` is cleared before
    // onClick runs, so the handler finds no press pending.
    const bool clicked = event->button() == Qt::LeftButton && row >= 0 && row == pressed;
    pressed = -1;
    if (clicked && onClick) onClick(row);
}
