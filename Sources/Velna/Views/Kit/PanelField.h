#pragma once
// A plain one-line field of the panels: 14-point text in a rounded box of the surface colour with a thin
// line around it, 32 high.

#include <QLineEdit>

class PanelField : public QLineEdit {
public:
    static constexpr int height = 32;

    explicit PanelField(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
