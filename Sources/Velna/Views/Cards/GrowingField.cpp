/*
 * A text field that asks its layout for as much height as its laid-out lines need, up to a limit.
 * A change of the document's size calls updateGeometry(), the parent layout asks for sizeHint()
 * again, and that counts the lines afresh. Keys and focus changes go out as signals, which let a
 * form submit and let FieldBox redraw its outline. Colours are taken from the theme while
 * painting.
 */
#include "GrowingField.h"

#include "Themed.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace {
constexpr int boxPadding = 10;
constexpr qreal boxRadius = 10;
} // namespace

GrowingField::GrowingField(const QFont& font, int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), maxLines(maxLines) {
    setFont(font);
    // Without a margin the text height is just lines times line spacing, as sizeHint() reckons.
    document()->setDocumentMargin(0);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette look = palette();
    look.setColor(QPalette::Base, Qt::transparent);
    setPalette(look);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

void GrowingField::setText(const QString& text) {
    setPlainText(text);
    // setPlainText() leaves the caret at the start.
    moveCursor(QTextCursor::End);
}

void GrowingField::setInk(QColor (*colour)(const QWidget*)) {
    ink = colour;
    update();
}

// Wrapped lines count too, so a narrower field can grow taller. An empty text still counts as one
// line, and 7 lines with a limit of 5 give 5, the rest being scrolled.
int GrowingField::lines() const {
    // The plain text layout counts its size in lines.
    const int laid = int(std::ceil(document()->documentLayout()->documentSize().height()));
    return std::clamp(laid, 1, maxLines);
}

QSize GrowingField::sizeHint() const {
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    // At a line spacing of 18, three lines ask for 58 pixels.
    return {200, lines() * lineHeight + 4};
}

// The height equals the hint, so a tight layout may narrow the field but not squash its lines.
QSize GrowingField::minimumSizeHint() const {
    return {40, sizeHint().height()};
}

void GrowingField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        // A plain newline starts a new paragraph, where the base class would insert a line
        // separator.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    // Enter on the number pad carries the keypad modifier, which is masked out here. Return with
    // Ctrl or Alt falls through to the base class.
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        Q_EMIT submitted();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Left unaccepted, so it climbs to a parent such as NewCard, which closes on it.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void GrowingField::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void GrowingField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}

void GrowingField::paintEvent(QPaintEvent* event) {
    // The theme's ink, and a placeholder in its faint ink, whatever the theme was when the field was made.
    const Tokens t = Themed::tokens(this);
    QPalette look = palette();
    const QColor text = ink ? ink(this) : t.ink();
    // setPalette() asks for another repaint, so it is called only on a difference; the next paint
    // then finds the colours equal and settles.
    if (look.color(QPalette::Text) != text || look.color(QPalette::PlaceholderText) != t.ink3()) {
        look.setColor(QPalette::Text, text);
        look.setColor(QPalette::PlaceholderText, t.ink3());
        look.setColor(QPalette::Highlight, t.accentSoft());
        look.setColor(QPalette::HighlightedText, text);
        setPalette(look);
    }
    QPlainTextEdit::paintEvent(event);
}

// FieldBox

FieldBox::FieldBox(GrowingField* field, QWidget* parent) : QWidget(parent), field_(field) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(boxPadding, boxPadding, boxPadding, boxPadding);
    row->addWidget(field);
    connect(field, &GrowingField::focusChanged, this, [this] { update(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FieldBox::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = field_->hasFocus();
    const qreal outline = focused ? 1.5 : 1;
    // The outline is inset by half its width, so its outer edge stays put as it thickens: 0.5 in
    // with radius 9.5 at rest, 0.75 in with radius 9.25 when focused.
    const QRectF box = QRectF(rect()).adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2);
    painter.setPen(QPen(focused ? t.accent() : t.line(), outline));
    painter.setBrush(t.surface());
    painter.drawRoundedRect(box, boxRadius - outline / 2, boxRadius - outline / 2);
}
