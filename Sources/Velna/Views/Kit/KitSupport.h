#pragma once
// What the kit's views share inside the kit, and with the window's own views beside it (the margin's
// rows): where they get their theme, short state fades and small drawing helpers. Not for pages.

#include "Theme.h"

#include <QColor>
#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;
class QWidget;

// The tokens a kit view draws with, read at paint time so a theme change shows on the next repaint.
Tokens kitTokens(const QWidget* widget);

// `from` blended towards `to` by t in 0...1, channel by channel.
QColor mixColor(const QColor& from, const QColor& to, qreal t);
// The colour with no opacity, so fading to or from it keeps its hue.
QColor clearOf(const QColor& color);

// A 0...1 value that follows an on/off state over a short time and repaints its widget as it moves. While the
// widget is hidden it jumps, so freshly made views start settled.
class StateFade : public QObject {
public:
    StateFade(QWidget* owner, int milliseconds, QEasingCurve::Type curve = QEasingCurve::OutCubic);
    void set(bool on);
    bool isOn() const { return on; }
    qreal value() const { return value_; }

private:
    QWidget* owner;
    QVariantAnimation* animation;
    qreal value_ = 0;
    bool on = false;
};

// Whether the first letter of the text that decides its direction is Hebrew or Arabic. Digits, spaces,
// punctuation and symbols are passed over; Arabic-Indic digits decide right to left.
bool textIsRightToLeft(const QString& text);

// A fade that follows the pointer entering and leaving its widget.
class HoverFade : public StateFade {
public:
    HoverFade(QWidget* owner, int milliseconds, QEasingCurve::Type curve = QEasingCurve::OutCubic);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
