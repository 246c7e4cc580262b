/*
 * Moves a widget in or out by animating one number, its presence, and deletes it once it is out.
 * The number is kept as a property on the widget, so a later call can take over midway and a
 * relayout can ask where the widget stands.
 */
#include "Presence.h"

#include <QGraphicsOpacityEffect>
#include <QStyle>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

qreal presence(const QWidget* widget) {
    const QVariant value = widget->property(presenceKey);
    return value.isValid() ? value.toReal() : 1.0;
}

void setOpacity(QWidget* widget, qreal opacity) {
    // Full opacity drops the effect altogether, which also deletes it, so a settled widget is
    // painted directly. Values above 1 from an overshooting curve end here too.
    if (opacity >= 1) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void present(QWidget* widget, bool in, int ms, QEasingCurve curve,
             std::function<void(QWidget*, qreal)> place) {
    const auto set = [widget, place](qreal p) {
        widget->setProperty(presenceKey, p);
        place(widget, p);
        setOpacity(widget, p);
    };
    // The animation is found by its object name. Stopped before its end it does not emit finished,
    // so a departure cut short does not delete the widget.
    if (auto* running = widget->findChild<QVariantAnimation*>(presenceKey, Qt::FindDirectChildrenOnly)) {
        running->stop();
        delete running;
    }
    // A widget caught at 0.6 on its way in leaves from 0.6, without a jump, over the full
    // duration.
    const qreal from = widget->property(presenceKey).isValid() ? presence(widget) : (in ? 0 : 1);
    const qreal to = in ? 1 : 0;
    if (in)
        widget->show();
    else
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (ms <= 0 || !widget->window()->isVisible()) {
        set(to);
        if (!in) widget->deleteLater();
        return;
    }
    set(from);
    auto* motion = new QVariantAnimation(widget);
    motion->setObjectName(presenceKey);
    motion->setDuration(ms);
    motion->setEasingCurve(curve);
    motion->setStartValue(from);
    motion->setEndValue(to);
    QObject::connect(motion, &QVariantAnimation::valueChanged, widget,
                     [set](const QVariant& value) { set(value.toReal()); });
    if (!in) QObject::connect(motion, &QVariantAnimation::finished, widget, &QObject::deleteLater);
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

// The figure is the strength of the curve, not a distance: 0.8 peaks at about 1.023 before it
// comes back to 1.
QEasingCurve springy(qreal overshoot) {
    QEasingCurve curve(QEasingCurve::OutBack);
    curve.setOvershoot(overshoot);
    return curve;
}

QRect visual(const QWidget* widget, const QRect& rect) {
    return QStyle::visualRect(widget->layoutDirection(), widget->rect(), rect);
}
