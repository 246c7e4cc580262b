/*
 * Wraps text with QTextLayout, both to measure and to paint, through the same layOut(), so the
 * height reported and the lines drawn agree at equal widths. Past the style's last line the text
 * is cut, and Wrapped::paint() rebuilds that line with an ellipsis. TextBlock is a widget around
 * these functions: heightForWidth() measures, paintEvent() draws, and nothing laid out is kept
 * between calls.
 */
#include "TextBlock.h"

#include "KitSupport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace {

// Line breaks as the layout engine breaks lines.
QString laidText(const QString& text) {
    // One character replaces one character, so positions in the layout are also positions in the
    // original text; Wrapped::paint() finds the rest of the text by them.
    QString out = text;
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return out;
}

QTextOption optionFor(const QString& text, const WrapStyle& style, Qt::LayoutDirection direction) {
    // The alignment is already turned into left or right for the layout direction; AlignAbsolute
    // stops the text's own direction from swapping it again.
    QTextOption option(QStyle::visualAlignment(direction, style.align) | Qt::AlignAbsolute);
    option.setTextDirection(textIsRightToLeft(text) ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The text laid out at a width, up to the style's last line; `cut` when more would follow.
struct Laid {
    QTextLayout layout;
    int lines = 0;
    bool cut = false;
    qreal height = 0;
};

void layOut(Laid& laid, const QString& text, const WrapStyle& style, qreal width,
            Qt::LayoutDirection direction) {
    laid.layout.setText(laidText(text));
    laid.layout.setFont(style.font);
    laid.layout.setTextOption(optionFor(text, style, direction));
    laid.layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = laid.layout.createLine();
        if (!line.isValid()) break;
        // Tested after createLine(): a valid line past the limit proves that more text follows.
        // That extra line gets no width or position and must not be drawn. A maxLines of 0 or less
        // means no limit.
        if (style.maxLines > 0 && laid.lines == style.maxLines) {
            laid.cut = true;
            break;
        }
        line.setLineWidth(width);
        // Spacing goes between lines: three lines of 17 with spacing 4 make 59, not 63.
        if (laid.lines > 0) y += style.lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++laid.lines;
    }
    laid.layout.endLayout();
    laid.height = y;
}

} // namespace

namespace Wrapped {

qreal height(const QString& text, const WrapStyle& style, qreal width) {
    // The layout would still make one line for empty text and give it a height.
    if (text.isEmpty()) return 0;
    Laid laid;
    layOut(laid, text, style, std::max<qreal>(width, 1), Qt::LeftToRight);
    return laid.height;
}

void paint(QPainter& painter, const QRectF& rect, const QString& text, const WrapStyle& style,
           const QColor& color, Qt::LayoutDirection direction) {
    if (text.isEmpty()) return;
    const qreal width = std::max<qreal>(rect.width(), 1);
    Laid laid;
    layOut(laid, text, style, width, direction);
    painter.save();
    painter.setPen(color);
    const int whole = laid.cut ? laid.lines - 1 : laid.lines;
    for (int i = 0; i < whole; ++i)
        laid.layout.lineAt(i).draw(&painter, rect.topLeft());
    if (laid.cut) {
        // The last line shown holds the rest of the text on one line, cut with "…".
        const QTextLine last = laid.layout.lineAt(whole);
        QString rest = text.mid(last.textStart());
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString shown = QFontMetricsF(style.font).elidedText(rest, Qt::ElideRight, width);
        QTextLayout line(shown, style.font);
        // The direction comes from the full text, not the shortened rest, so the last line reads
        // the same way as those above it.
        QTextOption option = optionFor(text, style, direction);
        option.setWrapMode(QTextOption::NoWrap);
        line.setTextOption(option);
        line.beginLayout();
        QTextLine only = line.createLine();
        only.setLineWidth(width);
        only.setPosition(last.position());
        line.endLayout();
        line.draw(&painter, rect.topLeft());
    }
    painter.restore();
}

int hardLines(const QString& text) {
    return int(text.count(QLatin1Char('\n'))) + 1;
}

} // namespace Wrapped

// TextBlock

namespace {
// What a paragraph asks for across when nothing narrower is offered.
constexpr int preferredWidthMax = 360;
} // namespace

TextBlock::TextBlock(const QString& text, const WrapStyle& style, Colour colour, QWidget* parent)
    : QWidget(parent), text_(text), style_(style), colour_(colour) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TextBlock::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void TextBlock::setColour(Colour colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void TextBlock::setOpacity(qreal value) {
    if (value == opacity) return;
    opacity = value;
    update();
}

int TextBlock::heightForWidth(int width) const {
    // A layout may ask about more width than the widget can take; measuring at that width could
    // give too few lines.
    return int(std::ceil(Wrapped::height(text_, style_, std::min(width, maximumWidth()))));
}

QSize TextBlock::sizeHint() const {
    const QFontMetricsF metrics(style_.font);
    qreal natural = 0;
    for (const QString& line : text_.split(QLatin1Char('\n')))
        natural = std::max(natural, metrics.horizontalAdvance(line));
    // Text 900 wide asks for 360, or less under a smaller maximum width; the height is then
    // measured at the width chosen.
    const int width = std::min({int(std::ceil(natural)), maximumWidth(), preferredWidthMax});
    return {width, heightForWidth(width)};
}

QSize TextBlock::minimumSizeHint() const {
    // The real height comes from heightForWidth.
    return {0, text_.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(style_.font).height()))};
}

void TextBlock::paintEvent(QPaintEvent*) {
    if (opacity <= 0) return;
    QPainter painter(this);
    painter.setOpacity(opacity);
    const Tokens t = kitTokens(this);
    Wrapped::paint(painter, QRectF(rect()), text_, style_, (t.*colour_)(), layoutDirection());
}
