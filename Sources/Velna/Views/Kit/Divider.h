#pragma once
// A 1-wide line in the theme's line colour: across a panel, or down between two columns.

#include "Themed.h"

#include <QPainter>
#include <QWidget>

class Divider : public QWidget {
public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr)
        : QWidget(parent) {
        if (orientation == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Themed::tokens(this).line()); }
};
