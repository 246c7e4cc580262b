/*
 * Paints a dot whose opacity is worked out from elapsed time. The frame timer just asks for
 * repaints, while a separate clock holds the start of the breath. follow() starts and stops the
 * timer, and is called after a state change, a show and a hide. A dot made in the syncing state
 * starts to breathe when it is shown.
 */
#include "SyncDot.h"

#include "Themed.h"

#include <QEasingCurve>
#include <QPainter>

namespace {
constexpr int breathMs = 700; // one way; it comes back as long
constexpr int frameMs = 33;
constexpr qreal faintest = 0.35;
} // namespace

SyncDot::SyncDot(Account::SyncState state, QWidget* parent) : QWidget(parent), state_(std::move(state)) {
    setFixedSize(sizeHint());
    frames.setInterval(frameMs);
    connect(&frames, &QTimer::timeout, this, [this] { update(); });
}

qreal SyncDot::breath(qint64 ms) {
    // Eased over the whole breath, out and back, as an animation from 0 through 1 (halfway) to 0 would be.
    static const QEasingCurve curve(QEasingCurve::InOutSine);
    // One breath takes 1400 ms: at 350 the eased value is about 0.15 and gives 0.29, at 700 it is
    // 0.5 and gives 1, and at 1050 the result is back at 0.29.
    const qreal eased = curve.valueForProgress(qreal(ms % (2 * breathMs)) / (2 * breathMs));
    return eased < 0.5 ? 2 * eased : 2 * (1 - eased);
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
    // A stopped timer counts as full strength, so the clock is not read before it was started.
    if (state_.kind != Account::SyncState::Kind::syncing || !frames.isActive()) return 1;
    return 1 - (1 - faintest) * breath(breathing.elapsed());
}

void SyncDot::follow() {
    // It breathes only while syncing and on screen.
    const bool breathe = state_.kind == Account::SyncState::Kind::syncing && isVisible();
    // A breath under way is left alone; a restart would make the opacity jump back to 1.
    if (breathe && !frames.isActive()) {
        breathing.start();
        frames.start();
    }
    if (!breathe) frames.stop();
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
