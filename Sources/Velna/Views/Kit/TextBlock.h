#pragma once
// Text that wraps: measured and drawn to a width, cut after a number of lines with "…", each text laid out in
// its own direction. TextBlock is the widget form (a label whose height follows its width); Wrapped is the
// measuring and drawing that painted rows and cards use directly.

#include "Theme.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

// How a text wraps.
struct WrapStyle {
    QFont font;
    int maxLines = 0;      // 0: as many as the text takes; otherwise the last line shown ends in "…"
    qreal lineSpacing = 0; // added between two lines
    // Where the lines sit, in the view's terms: Qt::AlignLeading, Qt::AlignTrailing or Qt::AlignHCenter.
    Qt::Alignment align = Qt::AlignLeading;
};

namespace Wrapped {
// The height the text takes at `width`. An empty text takes none.
qreal height(const QString& text, const WrapStyle& style, qreal width);
// Draws the text from the top of `rect`, wrapped at its width, for a view laid out in `direction`.
void paint(QPainter& painter, const QRectF& rect, const QString& text, const WrapStyle& style,
           const QColor& color, Qt::LayoutDirection direction);
// How many lines the text takes unwrapped, one per line break (at least 1).
int hardLines(const QString& text);
} // namespace Wrapped

// A painted paragraph in one of the theme's colours, as tall as its text at the width it is given.
class TextBlock : public QWidget {
public:
    // A colour of the theme, read when painting.
    using Colour = QColor (Tokens::*)() const;

    TextBlock(const QString& text, const WrapStyle& style, Colour colour, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setColour(Colour colour);
    Colour colour() const { return colour_; }
    // The whole text's opacity; the block keeps its place at 0.
    void setOpacity(qreal opacity);
    const WrapStyle& style() const { return style_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    WrapStyle style_;
    Colour colour_;
    qreal opacity = 1;
};
