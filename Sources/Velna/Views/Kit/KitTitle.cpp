// The page title and its highlighter stroke.
#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

QPainterPath Brush::path(const QRectF& rect) {
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    QPainterPath path;
    path.moveTo(x, y + 0.58 * h);
    path.cubicTo(x + 0.3 * w, y + 0.12 * h, x + 0.7 * w, y + 0.02 * h, x + w, y + 0.08 * h);
    path.quadTo(x + 1.015 * w, y + 0.26 * h, x + 0.975 * w, y + 0.4 * h);
    path.cubicTo(x + 0.68 * w, y + 0.72 * h, x + 0.32 * w, y + 1.02 * h, x + 0.02 * w, y + h);
    path.quadTo(x - 0.012 * w, y + 0.84 * h, x, y + 0.58 * h);
    path.closeSubpath();
    return path;
}

PageTitle::PageTitle(const QString& text, qreal size, bool brush, QWidget* parent)
    : QWidget(parent), text_(text), size(size), brush(brush) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

PageTitle::Placement PageTitle::placement(qreal lineWidth, qreal lineHeight, qreal size, bool brush) {
    Placement g{QRectF(0, 0, lineWidth, lineHeight), QRectF(), QSizeF(lineWidth, lineHeight)};
    if (!brush) return g;
    const qreal below = lineHeight + extraSpace(size, brush);
    const qreal height = strokeHeight(size);
    // Widened before the leading edge and after the trailing one, and moved down a little.
    g.stroke = QRectF(-size * 0.1, below - height + size * 0.02, lineWidth + size * 0.14, height);
    // The stroke reaches past the text; the widget takes that room in so nothing is clipped.
    const QRectF bounds = QRectF(0, 0, lineWidth, below).united(Brush::path(g.stroke).boundingRect());
    g.line.translate(-bounds.left(), -bounds.top());
    g.stroke.translate(-bounds.left(), -bounds.top());
    g.size = bounds.size();
    return g;
}

QFont PageTitle::font() const {
    return Fonts::display(size, 600);
}

void PageTitle::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

QSize PageTitle::sizeHint() const {
    const QFontMetricsF metrics(font());
    const QSizeF s = placement(metrics.horizontalAdvance(text_), metrics.height(), size, brush).size;
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

QSize PageTitle::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    const QSizeF s =
        placement(metrics.horizontalAdvance(QStringLiteral("…")), metrics.height(), size, brush).size;
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void PageTitle::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    const QFont titleFont = font();
    const QFontMetricsF metrics(titleFont);
    // One line: when the room is short the text is cut with an ellipsis and the stroke follows it.
    const qreal room = width() - (sizeHint().width() - metrics.horizontalAdvance(text_));
    const QString shown = metrics.elidedText(text_, Qt::ElideRight, std::max<qreal>(room, 0));
    const Placement g = placement(metrics.horizontalAdvance(shown), metrics.height(), size, brush);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const auto mirrored = [this](const QRectF& r) { return visualRect(layoutDirection(), rect(), r); };

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (brush) {
        // Laid out left to right, then mirrored about its centre for right-to-left text flow.
        const QRectF stroke = mirrored(g.stroke);
        QPainterPath path = Brush::path(stroke);
        if (rtl) {
            const qreal cx = stroke.center().x();
            path = QTransform().translate(cx, 0).scale(-1, 1).translate(-cx, 0).map(path);
        }
        painter.fillPath(path, paletteColor(t.theme.palette().accent, t.theme.isDark() ? 0.92 : 0.88));
    }
    painter.setFont(titleFont);
    painter.setPen(t.ink());
    painter.drawText(mirrored(g.line), Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextSingleLine, shown);
}
