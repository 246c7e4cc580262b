#pragma once
// A small dot for the state of syncing: green when synced, the accent (breathing) while syncing, quiet ink
// offline, red when paused.

#include "Account.h"
#include "Theme.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class SyncDot : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal side = 7;
    static inline const QColor synced = QColor(0x4F, 0x9D, 0x69);
    static inline const QColor paused = QColor(0xC2, 0x55, 0x3D);

    explicit SyncDot(Account::SyncState state = {}, QWidget* parent = nullptr);

    Account::SyncState state() const { return state_; }
    void setState(const Account::SyncState& state);
    // The fill for a state in a theme.
    static QColor fill(Account::SyncState::Kind state, const Tokens& tokens);
    // The opacity drawn now: it breathes down to 0.35 while syncing, else 1.
    qreal opacity() const;
    // How far into its breath the dot is at `ms` since it began: 0 at full strength, 1 at its faintest.
    static qreal breath(qint64 ms);

    QSize sizeHint() const override { return {int(side), int(side)}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    Account::SyncState state_;
    // The breath is worked out from the time when drawn; a frame is asked for at a pace a 7-pixel dot needs,
    // not at every animation tick: a long sync keeps it breathing all along.
    QTimer frames;
    QElapsedTimer breathing;
};
