/*
 * Sizes, lays out and paints a capsule-shaped message with a soft shadow and an optional button.
 * setContent stores the texts and resizes the widget to sizeHint, and a change of size places the
 * button through placeUndo. Whether the button is hidden is the one record of whether there is an
 * undo: measuring, painting and undoTitle read it through hasUndo. sizeHint adds the margins of
 * shadowRoom and capsule takes them off again, so the two must stay in step.
 */
#include "Toast.h"

#include "Fonts.h"
#include "Presence.h"
#include "Themed.h"

#include <QEvent>
#include <QPainter>

namespace {

// The Undo button of the toast: plain text in the toast's accent.
class UndoButton : public QAbstractButton {
public:
    explicit UndoButton(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setFont(Fonts::text(14, QFont::DemiBold));
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The 2 extra pixels leave one on either side of the centred title.
        return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = Themed::tokens(this).theme.isDark();
        QPainter painter(this);
        // The darker accent belongs to dark themes, where the capsule behind it is filled with the
        // theme's ink.
        QColor color = dark ? QColor(0x9A, 0x6A, 0x34) : QColor(0xE2, 0xBF, 0x8C);
        if (isDown()) color.setAlphaF(0.7);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

constexpr int toastHeight = 42;
constexpr int toastPadding = 18;
constexpr int toastSpacing = 14;

} // namespace

QMargins Toast::shadowRoom() {
    // The shadow spreads 14 around the capsule, 6 down.
    return {16, 10, 16, 22};
}

Toast::Toast(QWidget* parent) : QWidget(parent), undo(new UndoButton(this)) {
    setObjectName(QStringLiteral("toast"));
    setFont(Fonts::text(14, QFont::Medium));
    // An explicit hide keeps the button hidden when the toast is shown, which would otherwise show
    // its children too.
    undo->hide();
    connect(undo, &QAbstractButton::clicked, this, &Toast::undoClicked);
}

bool Toast::hasUndo() const {
    // isHidden looks at the button alone. isVisible would also be false while the toast itself is
    // not shown, and sizeHint would then leave out the button.
    return !undo->isHidden();
}

QString Toast::undoTitle() const {
    return hasUndo() ? undo->text() : QString();
}

void Toast::setContent(const QString& text, const QString& undoTitle) {
    text_ = text;
    undo->setText(undoTitle);
    undo->setVisible(!undoTitle.isEmpty());
    // The button's title and visibility must be set by now, because sizeHint reads both.
    resize(sizeHint());
    updateGeometry();
    update();
}

QRect Toast::capsule() const {
    return rect().marginsRemoved(shadowRoom());
}

QSize Toast::sizeHint() const {
    int width = toastPadding * 2 + QFontMetrics(font()).horizontalAdvance(text_);
    if (hasUndo()) width += toastSpacing + undo->sizeHint().width();
    // A text 100 wide without an undo gives a capsule of 136 by 42, and a widget of 168 by 74.
    return QSize(width, toastHeight).grownBy(shadowRoom());
}

void Toast::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeUndo();
}

void Toast::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A change of direction alone brings no resize event, so the button is placed again here.
    if (event->type() == QEvent::LayoutDirectionChange) placeUndo();
}

void Toast::placeUndo() {
    const QSize button = undo->sizeHint();
    const QRect box = capsule();
    // QRect::right() is the last pixel inside, hence the + 1. For a capsule from 16, 200 wide, and
    // a button 40 wide, the left edge is 215 + 1 - 18 - 40 = 158, which leaves 18 free after the
    // button.
    const QRect at(box.right() + 1 - toastPadding - button.width(), box.center().y() - button.height() / 2,
                   button.width(), button.height());
    undo->setGeometry(visual(this, at));
}

void Toast::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    const bool dark = t.theme.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = capsule();
    const qreal round = box.height() / 2;

    // A soft shadow: black at 0.2 in all, spread over 14 and 6 down.
    painter.setPen(Qt::NoPen);
    constexpr int layers = 7;
    // Seven fills of alpha 7 lie on top of each other, reaching from 12 beyond the capsule down to
    // its own size, so the shadow darkens inwards. Moved 6 down, the widest reaches 18 below,
    // within the 22 that shadowRoom leaves.
    for (int i = layers; i >= 1; --i) {
        const qreal spread = i * 2.0;
        painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.2 / layers)));
        painter.drawRoundedRect(
            box.translated(0, 6).adjusted(-spread, -spread, spread, spread).adjusted(2, 2, -2, -2),
            round + spread - 2, round + spread - 2);
    }

    painter.setBrush(dark ? t.ink() : QColor(0x1F, 0x1B, 0x16));
    painter.drawRoundedRect(box, round, round);

    painter.setFont(font());
    painter.setPen(dark ? t.bg() : QColor(Qt::white));
    QRect textRect = capsule().adjusted(toastPadding, 0, -toastPadding, 0);
    // Takes off what sizeHint added for the button, so at that size the text has exactly its own
    // width left.
    if (hasUndo()) textRect.setRight(textRect.right() - toastSpacing - undo->sizeHint().width());
    painter.drawText(visual(this, textRect), Qt::AlignVCenter | Qt::AlignLeading, text_);
}
