/*
 * Lays out, paints and hit-tests a vertical list of rows inside one widget. Setting the items
 * works out the top of each row once; painting, hit-testing and the accessible interface then all
 * go through rowRect, so they agree on where a row stands. Pointer positions become row numbers
 * that the two callbacks hand to the owner. Hovering or clicking does not move the selection here:
 * that takes a call to setSelected.
 */
#include "PaletteRows.h"

#include "Fonts.h"
#include "KeyText.h"
#include "Kit.h"
#include "Symbols.h"
#include "Themed.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int rowHeight = 40;
constexpr int rowWithDetailHeight = 50;
constexpr int inset = 12;     // inside a row, at both ends
constexpr int iconFrame = 20; // the symbol's column
constexpr int gap = 12;       // between the row's parts
constexpr qreal iconPoints = 14;
constexpr qreal radius = 10;

int heightOf(const PaletteResults::Item& item) {
    return item.detail.isEmpty() ? rowHeight : rowWithDetailHeight;
}

QFont titleFont() {
    return Fonts::text(15, QFont::Medium);
}
QFont detailFont() {
    return Fonts::text(12.5);
}

} // namespace

PaletteRows::PaletteRows(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

// Stacks the rows with padding at both ends and spacing between them. A row without detail
// followed by one with detail gets tops 8 and 50, and y ends at 102; less the last spacing and
// plus the padding, the height is 108. The selection keeps its position, whichever item is there
// now.
void PaletteRows::setItems(const QList<PaletteResults::Item>& list) {
    items = list;
    tops.clear();
    int y = padding;
    for (const auto& item : items) {
        tops.push_back(y);
        y += heightOf(item) + spacing;
    }
    height_ = items.isEmpty() ? 0 : y - spacing + padding;
    // Row numbers of the old list mean nothing in the new one: the next move over a row is
    // reported afresh, and a press begun on the old list cannot end as a click.
    hovered = pressed = -1;
    setFixedHeight(height_);
    update();
}

void PaletteRows::setSelected(qsizetype position) {
    if (selected_ == position) return;
    selected_ = position;
    update();
    // The field keeps the keyboard; the row it would open is read out.
    Access::rowFocused(this, int(position));
}

QRect PaletteRows::rowRect(qsizetype position) const {
    // The empty rectangle contains no point and intersects nothing, so callers need no range check
    // of their own.
    if (position < 0 || position >= items.size()) return {};
    return QRect(padding, tops[size_t(position)], width() - 2 * padding, heightOf(items[position]));
}

qsizetype PaletteRows::rowAt(const QPoint& point) const {
    for (qsizetype i = 0; i < items.size(); ++i)
        if (rowRect(i).contains(point)) return i;
    return -1;
}

QSize PaletteRows::sizeHint() const {
    return QSize(640, height_);
}

void PaletteRows::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QRect rect = rowRect(i);
        if (rect.intersects(event->rect())) paintRow(painter, items[i], rect, i == selected_);
    }
}

void PaletteRows::paintRow(QPainter& painter, const PaletteResults::Item& item, const QRect& rect,
                           bool on) const {
    const Tokens t = Themed::tokens(this);
    // The parts below are measured left to right; this mirrors each within the row when the window
    // runs right to left.
    const auto visual = [&](const QRectF& part) { return visualRect(layoutDirection(), rect, part); };

    if (on) Wash::paint(painter, rect, radius, Wash::fill(t, 1, 0));

    const qreal box = Symbols::boxFor(iconPoints);
    const QRectF frame(rect.left() + inset, rect.top(), iconFrame, rect.height());
    Symbols::paint(painter,
                   visual(QRectF(frame.center().x() - box / 2, frame.center().y() - box / 2, box, box)),
                   item.icon, on ? t.accent() : t.ink3(), layoutDirection());

    // QRect::right() is left + width - 1, hence the + 1. In a row at 8 that is 624 wide the text
    // may run to 620; a key chip takes its own width and a gap off that.
    qreal textEnd = rect.right() + 1 - inset;
    if (item.keys) {
        const QString keys = KeyText::of(*item.keys);
        const QSizeF chip = KeyHint::chipSize(keys);
        const QRectF chipRect(textEnd - chip.width(), rect.center().y() + 0.5 - chip.height() / 2,
                              chip.width(), chip.height());
        KeyHint::paintChip(painter, visual(chipRect), keys, t, false);
        textEnd = chipRect.left() - gap;
    }

    const qreal textStart = frame.right() + gap;
    // A wide chip in a narrow row can leave less than nothing, so the width stops at 0.
    const qreal room = std::max<qreal>(0, textEnd - textStart);
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF detailMetrics(detailFont());
    const qreal stack =
        titleMetrics.height() + (item.detail.isEmpty() ? 0 : spacing + detailMetrics.height());
    qreal y = rect.top() + (rect.height() - stack) / 2;

    painter.setFont(titleFont());
    painter.setPen(t.ink());
    paintTextLine(painter, visual(QRectF(textStart, y, room, titleMetrics.height())), item.title,
                  layoutDirection());
    if (item.detail.isEmpty()) return;
    y += titleMetrics.height() + spacing;
    painter.setFont(detailFont());
    painter.setPen(t.ink3());
    paintTextLine(painter, visual(QRectF(textStart, y, room, detailMetrics.height())), item.detail,
                  layoutDirection());
}

void PaletteRows::mouseMoveEvent(QMouseEvent* event) {
    const qsizetype row = rowAt(event->position().toPoint());
    // Moves within one row are dropped, so onEnter is called once for each row entered. The space
    // between rows counts as -1, and coming back from it reports the row again.
    if (row == hovered) return;
    hovered = row;
    if (row >= 0 && onEnter) onEnter(row);
}

void PaletteRows::leaveEvent(QEvent*) {
    hovered = -1;
}

void PaletteRows::mousePressEvent(QMouseEvent* event) {
    // Pressing another button forgets the row, so a left press under way no longer ends as a
    // click.
    pressed = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    event->accept();
}

void PaletteRows::mouseReleaseEvent(QMouseEvent* event) {
    const qsizetype row = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    const bool clicked = row >= 0 && row == pressed;
    // The press is over before onClick runs, so the handler may set new items; no member is
    // touched after it.
    pressed = -1;
    event->accept();
    if (clicked && onClick) onClick(row);
}
