/*
 * Gives scroll bars their own geometry and painting, and hands other controls to the Fusion base
 * style. Positions are first worked out along the bar, left to right or top to bottom, by endRoom
 * and thumbSpan; span turns them into rectangles, and subControlRect mirrors those for
 * right-to-left layouts. drawComplexControl paints from the same rectangles that Qt asks for when
 * it finds the part under the pointer, so the drawing and the mouse agree on where the thumb lies.
 */
#include "SlimScrollBar.h"

#include "Themed.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

bool horizontal(const QStyleOptionSlider* bar) {
    return bar->orientation == Qt::Horizontal;
}

// The bar's length along its direction, and the room kept clear at both ends: up to 12, so that a bar at the
// side of a rounded card stays inside its corners.
int lengthOf(const QStyleOptionSlider* bar) {
    return horizontal(bar) ? bar->rect.width() : bar->rect.height();
}

int endRoom(const QStyleOptionSlider* bar) {
    // A sixteenth of the length, capped: a bar 100 long keeps 6 clear at each end, one of 192 or
    // more keeps 12.
    return qBound(0, lengthOf(bar) / 16, 12);
}

// A span along the bar, [from, from + length), as a rectangle across its whole thickness, left to right.
QRect span(const QStyleOptionSlider* bar, int from, int length) {
    const QRect r = bar->rect;
    return horizontal(bar) ? QRect(r.x() + from, r.y(), length, r.height())
                           : QRect(r.x(), r.y() + from, r.width(), length);
}

// The thumb's span within the groove, left to right.
std::pair<int, int> thumbSpan(const QStyleOptionSlider* bar) {
    const int room = endRoom(bar);
    const int groove = qMax(0, lengthOf(bar) - 2 * room);
    // Taken in 64 bits, since the distance between two ints may not fit in an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    // With nothing to scroll the thumb has length 0, which leaves its rectangle empty and the bar
    // unpainted.
    if (range <= 0) return {room, 0};
    const qint64 whole = range + qMax(1, bar->pageStep);
    // The thumb takes the page's share of the whole. A bar 200 long has a groove of 176; a range
    // of 300 and a page of 100 give 176 * 100 / 400 = 44. In a groove shorter than shortestThumb
    // the lower bound drops to the groove itself, because qBound needs its minimum not to exceed
    // its maximum.
    const int length =
        qBound(qMin(SlimScrollBar::shortestThumb, groove), int(groove * bar->pageStep / whole), groove);
    // The thumb travels over the groove less its own length. In the same example, position 150 of
    // 300 is 66 of 132, so the thumb starts at 12 + 66 = 78.
    const int offset = QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                       groove - length, bar->upsideDown);
    return {room + offset, length};
}

// A rectangle across the bar's thickness narrowed to `thickness`, centred.
QRectF narrowed(const QStyleOptionSlider* bar, const QRect& rect, int thickness) {
    if (horizontal(bar)) {
        // A bar 12 thick with a thumb of 6 is inset by 3 on each side; dividing by 2.0 keeps an
        // odd difference centred too.
        const qreal inset = (rect.height() - thickness) / 2.0;
        return QRectF(rect).adjusted(0, inset, 0, -inset);
    }
    const qreal inset = (rect.width() - thickness) / 2.0;
    return QRectF(rect).adjusted(inset, 0, -inset, 0);
}

} // namespace

void SlimScrollBar::install() {
    // Each Themed calls this when it is made, so later calls must leave the style already in
    // place.
    if (qobject_cast<SlimScrollBar*>(QApplication::style())) return;
    // The application owns the style it is given, and the proxy style owns its Fusion base.
    QApplication::setStyle(new SlimScrollBar(QStyleFactory::create(QStringLiteral("Fusion"))));
}

QColor SlimScrollBar::thumbColor(const Tokens& tokens, bool hovered, bool pressed) {
    QColor thumb = tokens.ink3();
    // Pressed is tested first, so it wins when the bar is also hovered.
    thumb.setAlphaF(pressed ? 0.9 : hovered ? 0.7 : 0.45);
    return thumb;
}

SlimScrollBar::SlimScrollBar(QStyle* base) : QProxyStyle(base) {}

int SlimScrollBar::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return extent;
    case PM_ScrollBarSliderMin:
        // The same floor that thumbSpan applies, so the metric and the thumb agree.
        return shortestThumb;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int SlimScrollBar::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returned) const {
    // A bar beside its area, never over it: nothing changes size under the reader's text.
    if (hint == SH_ScrollBar_Transient) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

QRect SlimScrollBar::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl part, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, part, widget);
    const int room = endRoom(bar);
    const auto [thumbFrom, thumbLength] = thumbSpan(bar);
    const int grooveEnd = lengthOf(bar) - room;
    QRect rect;
    switch (part) {
    case SC_ScrollBarGroove:
        rect = span(bar, room, qMax(0, grooveEnd - room));
        break;
    case SC_ScrollBarSlider:
        if (thumbLength > 0) rect = span(bar, thumbFrom, thumbLength);
        break;
    // The two page areas and the thumb fill the groove without gaps: in the example above 12 to
    // 78, the thumb to 122, then on to 188.
    case SC_ScrollBarSubPage:
        if (thumbLength > 0) rect = span(bar, room, thumbFrom - room);
        break;
    case SC_ScrollBarAddPage:
        if (thumbLength > 0) rect = span(bar, thumbFrom + thumbLength, grooveEnd - thumbFrom - thumbLength);
        break;
    default: // no arrows, no first and last buttons
        return {};
    }
    // Mirrors within the bar's own rectangle; a vertical bar's parts span its full width and so
    // stay put.
    return visualRect(bar->direction, bar->rect, rect);
}

void SlimScrollBar::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const QRect thumb = subControlRect(control, bar, SC_ScrollBarSlider, widget);
    if (thumb.isEmpty() || !(bar->state & State_Enabled)) return;
    // Looked up at each paint, so the style holds no colours that could go stale.
    const Tokens tokens = widget ? Themed::tokens(widget) : Tokens{ThemeID::paper};
    const bool hovered = bar->state & State_MouseOver;
    // A press on the groove does not count as holding the thumb.
    const bool pressed = (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
    const int thickness = hovered || pressed ? hoverThickness : restThickness;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const qreal radius = thickness / 2.0;
    // The track goes first so that the thumb lies over it, with the same thickness and rounding.
    if (hovered || pressed) {
        painter->setBrush(tokens.line());
        painter->drawRoundedRect(
            narrowed(bar, subControlRect(control, bar, SC_ScrollBarGroove, widget), thickness), radius,
            radius);
    }
    painter->setBrush(thumbColor(tokens, hovered, pressed));
    painter->drawRoundedRect(narrowed(bar, thumb, thickness), radius, radius);
    painter->restore();
}

void SlimScrollBar::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // The bar widens under the pointer, so it hears the pointer come and go.
    if (qobject_cast<QScrollBar*>(widget)) widget->setAttribute(Qt::WA_Hover);
}
