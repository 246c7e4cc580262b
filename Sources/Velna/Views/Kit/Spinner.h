#pragma once
// A small turning arc while something loads; shown only while it spins.

#include <QTimer>
#include <QWidget>

class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);
    void setSpinning(bool spinning);
    bool isSpinning() const { return turn.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer turn;
    int angle = 0;
};
