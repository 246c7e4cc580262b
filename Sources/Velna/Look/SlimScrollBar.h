#pragma once
// The one scroll bar of the application, drawn for every QScrollBar by a style over Fusion: no arrows, no
// track at rest, a thin rounded thumb in the theme's quiet ink; under the pointer the thumb widens and the
// track shows in the theme's line colour. Vertical and horizontal alike, mirrored right to left. The colours
// are those of the themed root above the bar (paper outside any).

#include "Theme.h"

#include <QProxyStyle>

class SlimScrollBar : public QProxyStyle {
    Q_OBJECT
public:
    // Room the bar takes beside its area, and the thumb's thickness at rest and under the pointer.
    static constexpr int extent = 12;
    static constexpr int restThickness = 6;
    static constexpr int hoverThickness = 10;
    static constexpr int shortestThumb = 28;

    // Makes this style, over Fusion, the application's style; once per process.
    static void install();

    static QColor thumbColor(const Tokens& tokens, bool hovered, bool pressed);

    explicit SlimScrollBar(QStyle* base);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};
