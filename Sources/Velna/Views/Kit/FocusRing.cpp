/*
 * Decides when a focused widget shows its ring and paints it as two nested strokes. A click's
 * focus is marked by an event filter in a property on the widget, which shows() reads back.
 */
#include "FocusRing.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QWidget>

namespace {

constexpr const char* clickedKey = "velnaFocusByClick";

// Notes on its widget whether the focus it has now came from a click.
class ClickWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter runs before the widget handles the event, so a repaint caused by the focus
        // already sees the new value.
        if (event->type() == QEvent::FocusIn)
            watched->setProperty(clickedKey,
                                 static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace FocusRing {

bool shows(const QWidget* widget) {
    // A widget that was never passed to trackClicks() lacks the property, which reads as false, so
    // it shows the ring on any focus.
    return widget && widget->hasFocus() && !widget->property(clickedKey).toBool();
}

void paint(QPainter& painter, const QRectF& rect, qreal radius, const Tokens& tokens) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so insetting by half its width keeps the stroke inside: with
    // radius 8, the path is inset by 1 and rounded by 7.
    const qreal half = width / 2;
    painter.setPen(QPen(tokens.accent(), width));
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max<qreal>(radius - half, 0),
                            std::max<qreal>(radius - half, 0));
    const qreal inner = width + 0.5;
    painter.setPen(QPen(tokens.accentOn(), 1));
    painter.drawRoundedRect(rect.adjusted(inner, inner, -inner, -inner), std::max<qreal>(radius - inner, 0),
                            std::max<qreal>(radius - inner, 0));
    painter.restore();
}

void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QRectF& row, qreal radius,
              const Tokens& tokens) {
    if ((option.state & QStyle::State_HasFocus) && shows(option.widget)) paint(painter, row, radius, tokens);
}

void trackClicks(QWidget* widget) {
    widget->installEventFilter(new ClickWatch(widget));
}

} // namespace FocusRing
