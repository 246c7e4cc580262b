#include "SyncDot.h"

#include "Themed.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int breathMs = 700; // one way; it comes back as long
constexpr qreal faintest = 0.35;
} // namespace

SyncDot::SyncDot(Account::SyncState state, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), pulse(new QVariantAnimation(this)) {
    setFixedSize(sizeHint());
    pulse->setStartValue(0.0);
    pulse->setKeyValueAt(0.5, 1.0);
    pulse->setEndValue(0.0);
    pulse->setDuration(2 * breathMs);
    pulse->setEasingCurve(QEasingCurve::InOutSine);
    pulse->setLoopCount(-1);
    connect(pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void SyncDot::setState(const Account::SyncState& state) {
    if (state == state_) return;
    state_ = state;
    follow();
    update();
}

QColor SyncDot::fill(Account::SyncState::Kind state, const Tokens& tokens) {
    switch (state) {
    case Account::SyncState::Kind::idle:
        return synced;
    case Account::SyncState::Kind::syncing:
        return tokens.accent();
    case Account::SyncState::Kind::offline:
        return tokens.ink3();
    case Account::SyncState::Kind::failed:
        return paused;
    }
    return synced;
}

qreal SyncDot::opacity() const {
    if (state_.kind != Account::SyncState::Kind::syncing || pulse->state() != QAbstractAnimation::Running)
        return 1;
    return 1 - (1 - faintest) * pulse->currentValue().toReal();
}

void SyncDot::follow() {
    // It breathes only while syncing and on screen.
    const bool breathe = state_.kind == Account::SyncState::Kind::syncing && isVisible();
    if (breathe && pulse->state() != QAbstractAnimation::Running) pulse->start();
    if (!breathe) pulse->stop();
}

void SyncDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    follow();
}

void SyncDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    follow();
}

void SyncDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill(state_.kind, Themed::tokens(this)));
    painter.drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
}
