/*
 * Builds the small widgets of a question and answer conversation on top of Qt's own button, text
 * edit and plain widget classes. Each takes its colours from the theme tokens while painting, so a
 * repaint is enough to show a new state. The question field sets its own height from its
 * document's layout and reports Return through a signal. A bubble is put together once, as a
 * question or as an answer, and after that only its text and the visibility of its parts change.
 */
#include "DaloViews.h"

#include "Access.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "KitSupport.h"
#include "Strings.h"
#include "Symbols.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

// RoundButton

RoundButton::RoundButton(const QString& symbol, qreal diameter, qreal symbolSize, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), diameter(diameter), symbolSize(symbolSize) {
    // Focus comes by Tab only, so a click on the button does not take it from the field being
    // typed in.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void RoundButton::setSymbol(const QString& symbol, qreal size) {
    if (symbol_ == symbol && symbolSize == size) return;
    symbol_ = symbol;
    symbolSize = size;
    update();
}

void RoundButton::setFilled(bool fill) {
    if (filled == fill) return;
    filled = fill;
    update();
}

QSize RoundButton::sizeHint() const {
    // Rounded up so that a fractional diameter still fits. A diameter of 27.5 gives a side of 28,
    // and paintEvent centres the circle with 0.25 to spare on each side.
    const int side = int(std::ceil(diameter));
    return QSize(side, side);
}

void RoundButton::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle((width() - diameter) / 2, (height() - diameter) / 2, diameter, diameter);
    painter.setPen(Qt::NoPen);
    QColor fill = filled ? t.accent() : t.wash();
    // A pressed button darkens or lightens towards the ink colour when filled, and takes the
    // stronger wash when quiet.
    if (isDown()) fill = filled ? mixColor(fill, t.ink(), 0.15) : t.washStrong();
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    const qreal box = Symbols::boxFor(symbolSize);
    const QPointF centre = circle.center();
    Symbols::paint(painter, QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box), symbol_,
                   filled ? t.accentOn() : t.ink3(), layoutDirection());
    if (FocusRing::shows(this)) FocusRing::paint(painter, circle, diameter / 2, t);
}

// DaloField

DaloField::DaloField(qreal fontSize, int maxLines, QWidget* parent) : QTextEdit(parent), maxLines(maxLines) {
    // Pasted text loses its formatting, in keeping with text(), which returns plain text.
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    viewport()->setAutoFillBackground(false);
    setFont(Fonts::text(fontSize));
    // Without a margin the document's height is that of its lines, which lets fit() compare it
    // with heightFor().
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The signal also comes when a new width wraps the text differently, so the height follows
    // resizing as well as typing.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &DaloField::fit);
    // Gives the empty field its one-line height before any change of size is signalled. The font
    // must be set by now, because heightFor() measures it.
    fit();
}

int DaloField::heightFor(int lines) const {
    return int(std::ceil(lines * QFontMetricsF(font()).lineSpacing()));
}

// With a line spacing of 18.5 and maxLines of 4, the limits are 19 and 74. Three lines (55.5) give
// a height of 56, while six lines (111) stop at 74 and scroll. maxLines must be at least 1, or the
// lower limit would exceed the upper one, which std::clamp does not allow.
void DaloField::fit() {
    const int content = int(std::ceil(document()->size().height()));
    setFixedHeight(std::clamp(content, heightFor(1), heightFor(maxLines)));
}

QSize DaloField::sizeHint() const {
    return QSize(200, height());
}

QSize DaloField::minimumSizeHint() const {
    return QSize(40, heightFor(1));
}

// Shift is the only modifier looked at, so Return with Ctrl submits too. The signal is sent for an
// empty field as well, and the text stays in place: checking and clearing it are up to the
// receiver.
void DaloField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !composing) {
        if (event->modifiers() & Qt::ShiftModifier)
            insertPlainText(QStringLiteral("\n"));
        else
            Q_EMIT submitted();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void DaloField::inputMethodEvent(QInputMethodEvent* event) {
    // An input method still composing has a non-empty preedit string. Return then goes to
    // QTextEdit instead of submitting, and the commit, which empties the string, ends this state.
    composing = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
}

// SuggestionButton

SuggestionButton::SuggestionButton(const QString& text, QWidget* parent) : QuietButton(text, false, parent) {
    setFocusPolicy(Qt::TabFocus);
}

KitButton::Metrics SuggestionButton::metrics() const {
    return Metrics{13.5, QFont::Medium, 12, 34, 10};
}

// TypingDots

namespace {
constexpr qreal dot = 5;
constexpr qreal dotSpacing = 4;
constexpr qreal dotsPadding = 6;
} // namespace

TypingDots::TypingDots(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TypingDots::sizeHint() const {
    // Three dots of 5 with two gaps of 4 make 23 across, and 5 with 6 above and below makes 17
    // high. The dots are painted at 0, 9 and 18.
    return QSize(int(std::ceil(3 * dot + 2 * dotSpacing)), int(std::ceil(dot + 2 * dotsPadding)));
}

void TypingDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kitTokens(this).ink3());
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(
            visualRect(layoutDirection(), rect(), {i * (dot + dotSpacing), dotsPadding, dot, dot}));
}

// DaloBubble

namespace {
constexpr qreal bubbleRadius = 13;
} // namespace

// Only the role "user" makes a question; any other role is laid out as an answer.
DaloBubble::DaloBubble(const QString& role, QWidget* parent) : QWidget(parent), question(role == u"user") {
    const DaloText::Tone ink = [](const Tokens& t) { return t.ink(); };
    if (question) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The stretching space pushes the bubble to the trailing side and keeps at least 40 free
        // beside it. The bubble's Maximum policy stops it from growing past the width its text
        // asks for.
        row->addSpacerItem(new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        bubble = new QWidget(this);
        bubble->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        auto* inside = new QVBoxLayout(bubble);
        inside->setContentsMargins(12, 9, 12, 9);
        view = new DaloText(DaloText::Kind::plain, 14, 0, ink, bubble);
        inside->addWidget(view);
        row->addWidget(bubble);
        // A question leaves dots_ null, and an answer leaves bubble null. setText and paintEvent
        // rely on this to tell which parts exist.
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    view = new DaloText(DaloText::Kind::markdown, 14.5, 3, ink, this);
    dots_ = new TypingDots(this);
    column->addWidget(view);
    column->addWidget(dots_, 0, Qt::AlignLeading);
    // Until setText brings some text, the dots stand alone.
    view->hide();
}

void DaloBubble::setText(const QString& text) {
    text_ = text;
    // Set on each call, so the name is in the language current at that time.
    Access::setName(view, Strings::text(question ? QStringLiteral("Your question") : QStringLiteral("Dalo"),
                                        Strings::current()));
    // An answer whose text becomes empty again goes back to the dots.
    if (dots_) {
        dots_->setVisible(text.isEmpty());
        view->setVisible(!text.isEmpty());
    }
    view->setText(text);
}

void DaloBubble::paintEvent(QPaintEvent*) {
    if (!bubble) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kitTokens(this).accentSoft());
    // The box is painted here, beneath its child widgets. geometry() is already in this widget's
    // coordinates.
    painter.drawRoundedRect(QRectF(bubble->geometry()), bubbleRadius, bubbleRadius);
}
