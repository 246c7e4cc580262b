#pragma once
// A small preview of one card: its front, then a bold "::" and its back, on a raised rounded card. It fills
// the width it is given and is as tall as its texts at that width; it has no action of its own.

#include "TextBlock.h"

#include <QString>
#include <QWidget>

class CardPeek : public QWidget {
public:
    CardPeek(const QString& front, const QString& back, QWidget* parent = nullptr);

    QString front() const { return front_; }
    QString back() const { return back_; }
    void setCard(const QString& front, const QString& back);

    // The card inside the widget, which keeps room below it for the shadow.
    QRectF card() const;

    static WrapStyle frontStyle();
    static WrapStyle backStyle();
    static QFont markFont();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Places {
        QRectF card, front, mark, back;
        qreal height = 0; // of the whole widget
    };
    Places places(qreal width) const;

    QString front_;
    QString back_;
};
