#pragma once
// A labelled on/off switch in the small size: the label, then a rounded track whose knob slides to the
// trailing end and fills with the accent when on.

#include <QAbstractButton>

class StateFade;

class Switch : public QAbstractButton {
public:
    Switch(const QString& label, qreal fontSize, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the track is drawn.
    QRectF track() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    qreal fontSize;
    StateFade* knob;
};
