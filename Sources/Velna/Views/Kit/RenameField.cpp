#include "RenameField.h"

#include "Fonts.h"
#include "Strings.h"
#include "Themed.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {
constexpr int fieldHeight = 34;
constexpr int padding = 10;
constexpr qreal radius = 10;
constexpr qreal outline = 1.5;
} // namespace

RenameField::RenameField(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    setFrame(false);
    setFont(Fonts::text(14.5));
    setTextMargins(padding, 0, padding, 0);
    setFixedHeight(fieldHeight);
    // It lives only while a name is typed, so the language it was made in is the one it speaks.
    setAccessibleName(Strings::text(QStringLiteral("Rename"), Strings::current()));
    // The box is drawn here; the line edit draws only its text.
    QPalette look = palette();
    look.setColor(QPalette::Base, Qt::transparent);
    setPalette(look);
}

QSize RenameField::sizeHint() const {
    return {QLineEdit::sizeHint().width(), fieldHeight};
}

QSize RenameField::minimumSizeHint() const {
    return {2 * padding + 20, fieldHeight};
}

void RenameField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    if (focusAsked) return;
    focusAsked = true;
    // Once the field is on screen, on the next turn of the event loop.
    QTimer::singleShot(0, this, [this] {
        setFocus(Qt::OtherFocusReason);
        selectAll();
    });
}

void RenameField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        Q_EMIT done(true);
        return;
    case Qt::Key_Escape:
        event->accept();
        Q_EMIT done(false);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void RenameField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The field's own context menu, and leaving the window for a moment, keep the rename going.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
    Q_EMIT done(true);
}

void RenameField::paintEvent(QPaintEvent* event) {
    {
        const Tokens t = Themed::tokens(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2);
        painter.setPen(QPen(t.accent(), outline));
        painter.setBrush(t.raised());
        painter.drawRoundedRect(box, radius - outline / 2, radius - outline / 2);
    }
    QLineEdit::paintEvent(event);
}
