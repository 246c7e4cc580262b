/*
 * Lists the headings of the open editor and keeps one of them marked. OutlineRows copies the
 * headings and the current heading's id from the EditorLink in follow, which runs on each change
 * of the link; painting, hit testing and the accessible rows all read that copy. Clicks and keys
 * go the other way, as link.scroll calls, and the mark moves only when the link reports a new
 * current heading. NoteOutline adds the label and a scroll area around the rows.
 */
#include "NoteOutline.h"

#include "FocusRing.h"
#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"
#include "ReadingOrder.h"
#include "RowKeys.h"
#include "Strings.h"
#include "Themed.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int padding = 8; // inside a row, at both ends
constexpr int barWidth = 2;
constexpr int barHeight = 14;
constexpr int barGap = 8;
} // namespace

OutlineRows::OutlineRows(EditorLink& link, QWidget* parent)
    : QWidget(parent), link(link), currentFade(new StateFade(this, 150)) {
    setMouseTracking(true);
    // Tab reaches the rows, but a click leaves the focus where it was, so choosing a heading with
    // the mouse does not take it from the editor.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&link, &EditorLink::changed, this, &OutlineRows::follow);
    follow();
}

void OutlineRows::follow() {
    if (link.headings() != shown) {
        shown = link.headings();
        // hovered and pressed are row positions and mean nothing in a new list. The keyboard's row
        // is kept but clamped: row 4 of five becomes row 1 when two are left, and 0 when none are.
        hovered = pressed = -1;
        keyRow = std::clamp(keyRow, 0, std::max(int(shown.size()) - 1, 0));
        setFixedHeight(sizeHint().height());
        updateGeometry();
        update();
    }
    if (link.current() != current) {
        // previous and current hold heading ids, not row positions, so the mark stays with its
        // heading when rows are added above it; -1 stands for none.
        previous = current.value_or(-1);
        current = link.current();
        // The mark moves from the row it was on to the new one.
        currentFade->set(false);
        currentFade->set(true);
        update();
    }
}

QSize OutlineRows::sizeHint() const {
    const int rows = int(shown.size());
    // Three rows take 3 * 28 + 2 * 1 = 86 pixels. An empty list is a case of its own, as the
    // formula would give -1.
    return {200, rows == 0 ? 0 : rows * rowHeight + (rows - 1) * spacing};
}

QRect OutlineRows::rowRect(int row) const {
    if (row < 0 || row >= shown.size()) return {};
    return {0, row * (rowHeight + spacing), width(), rowHeight};
}

int OutlineRows::rowAt(const QPoint& point) const {
    if (point.x() < 0 || point.x() >= width()) return -1;
    // A row and the gap below it make one step of 29 pixels, so y 28 gives row 0 but lies outside
    // its rectangle and counts as no row. The same test turns away a y above the first row or
    // below the last.
    const int row = point.y() / (rowHeight + spacing);
    return rowRect(row).contains(point) ? row : -1;
}

int OutlineRows::indentOf(int level, int minLevel) {
    return qMin(level - minLevel, 3) * stepIndent;
}

QString OutlineRows::textOf(int row) const {
    const QString& text = shown.value(row).text;
    return text.isEmpty() ? Strings::text(QStringLiteral("Untitled"), Strings::current()) : text;
}

void OutlineRows::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Indents count from the shallowest heading present, so a note whose headings start at level 2
    // has no empty step.
    int minLevel = shown.isEmpty() ? 1 : shown.first().level;
    for (const EditorLink::Heading& heading : shown)
        minLevel = qMin(minLevel, heading.level);
    const Qt::LayoutDirection direction = layoutDirection();
    for (int row = 0; row < shown.size(); ++row) {
        const EditorLink::Heading& heading = shown[row];
        const QRectF box = rowRect(row);
        if (row == hovered) Wash::paint(painter, box, 8, row == pressed ? t.washStrong() : t.wash());
        // How much the row is the one the reader is at, moving with the mark.
        const qreal marked = current && *current == heading.id ? currentFade->value()
                             : heading.id == previous     ? 1 - currentFade->value()
                                                           : 0;
        // For a heading one level below the shallowest: indent 12 + 8 = 20, bar from 20 to 22,
        // text from 30. All this is reckoned left to right and mirrored by visualRect.
        const qreal lead = indentOf(heading.level, minLevel) + padding;
        const QRectF bar(lead, box.center().y() - barHeight / 2.0, barWidth, barHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(mixColor(clearOf(t.accent()), t.accent(), marked));
        painter.drawRoundedRect(visualRect(direction, box, bar), 1, 1);

        const qreal size = heading.level == minLevel ? 13.5 : 13;
        painter.setFont(Fonts::text(size, marked > 0.5 ? QFont::Medium : QFont::Normal));
        painter.setPen(mixColor(t.ink3(), t.ink(), marked));
        const qreal textLead = bar.right() + barGap;
        const QRectF line(textLead, box.top(), qMax<qreal>(0, box.width() - textLead - padding), box.height());
        paintTextLine(painter, visualRect(direction, box, line), textOf(row), direction);
        if (row == keyRow && FocusRing::shows(this)) FocusRing::paint(painter, box, 8, t);
    }
}

void OutlineRows::pressAccessibleRow(int row) {
    if (row >= 0 && row < shown.size()) link.scroll(shown[row]);
}

void OutlineRows::keyPressEvent(QKeyEvent* event) {
    if (RowKeys::activates(*event)) {
        event->accept();
        pressAccessibleRow(keyRow);
        return;
    }
    const int row = RowKeys::step(*event, keyRow, int(shown.size()));
    if (row < 0) return QWidget::keyPressEvent(event);
    event->accept();
    keyRow = row;
    ReadingOrder::keepInView(this, rowRect(row));
    Access::rowFocused(this, row);
    update();
}

void OutlineRows::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (row == hovered) return;
    hovered = row;
    setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void OutlineRows::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed = rowAt(event->position().toPoint());
    update();
}

void OutlineRows::mouseReleaseEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    // The press and the release must fall on the same row. The test for row >= 0 is needed because
    // a press and a release both off the rows would compare equal at -1.
    const bool clicked = event->button() == Qt::LeftButton && row >= 0 && row == pressed;
    pressed = -1;
    update();
    if (clicked) link.scroll(shown[row]);
}

void OutlineRows::leaveEvent(QEvent*) {
    hovered = pressed = -1;
    update();
}

NoteOutline::NoteOutline(EditorLink& link, QWidget* parent)
    : QWidget(parent), label(new SectionLabel(QString(), this)), scroller(new QScrollArea(this)),
      rows_(new OutlineRows(link)) {
    setObjectName(QStringLiteral("outline"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(10, 0, 0, 10);
    head->addWidget(label);
    column->addLayout(head);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->viewport()->setAutoFillBackground(false);
    // The rows were made without a parent; the scroll area takes ownership of them here. This call
    // also turns their background fill on, so it is turned off afterwards.
    scroller->setWidget(rows_);
    rows_->setAutoFillBackground(false);
    column->addWidget(scroller, 1);
    retranslate();
}

void NoteOutline::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) retranslate();
}

void NoteOutline::retranslate() {
    label->setText(Strings::text(QStringLiteral("On this page"), Strings::current()));
    Access::setName(rows_, label->text());
    rows_->update();
}
