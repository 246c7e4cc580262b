/*
 * Gives views their theme tokens, colour blends, on/off fades and a text direction test. A fade's
 * set() starts the animation, whose value changes are stored and trigger a repaint of the owner,
 * which can read value() as it paints. HoverFade calls set() from the owner's enter and leave
 * events.
 */
#include "KitSupport.h"

#include "Themed.h"

#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

Tokens kitTokens(const QWidget* widget) {
    return Themed::tokens(widget);
}

QColor mixColor(const QColor& from, const QColor& to, qreal t) {
    // Keeps the channels between the two colours: a t of 1.2 counts as 1.
    t = std::clamp(t, 0.0, 1.0);
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

QColor clearOf(const QColor& color) {
    QColor clear = color;
    clear.setAlphaF(0);
    return clear;
}

StateFade::StateFade(QWidget* owner, int milliseconds, QEasingCurve::Type curve)
    : QObject(owner), owner(owner), animation(new QVariantAnimation(this)) {
    animation->setDuration(milliseconds);
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        value_ = value.toReal();
        this->owner->update();
    });
}

void StateFade::set(bool on) {
    if (on == this->on) return;
    this->on = on;
    const qreal target = on ? 1.0 : 0.0;
    // Comes before the jump below too, or a running fade would go on overwriting value_.
    animation->stop();
    if (!owner->isVisible()) {
        value_ = target;
        owner->update();
        return;
    }
    // Starts from where the last fade got to: turned off at 0.4, it runs from 0.4 to 0 without a
    // jump.
    animation->setStartValue(value_);
    animation->setEndValue(target);
    animation->start();
}

HoverFade::HoverFade(QWidget* owner, int milliseconds, QEasingCurve::Type curve)
    : StateFade(owner, milliseconds, curve) {
    owner->installEventFilter(this);
}

bool HoverFade::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter) set(true);
    if (event->type() == QEvent::Leave) set(false);
    return QObject::eventFilter(watched, event);
}

bool textIsRightToLeft(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
            return true;
        // Tested after the ranges, since Hebrew and Arabic letters are letters too.
        if (QChar::isLetter(c) || QChar::category(c) == QChar::Number_Letter) return false;
    }
    return false;
}
