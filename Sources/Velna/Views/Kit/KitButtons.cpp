// The three button styles and the text link.
#include "FocusRing.h"
#include "Fonts.h"
#include "KeyText.h"
#include "Kit.h"
#include "KitSupport.h"
#include "Symbols.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <cmath>

namespace {
// labelSize and paintLabel must use the same gaps. If the drawn gaps were wider than the measured
// ones, text that should fit would be cut short.
constexpr qreal symbolSpacing = 6;
constexpr qreal keyHintSpacing = 10;
} // namespace

// KitButton

KitButton::KitButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), hoverFade(new HoverFade(this, 120)) {
    setText(text);
    // Tab reaches the button, but a click does not move focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The symbol adds to the label's width, so the layout has to ask for the size again as well as
// repaint.
void KitButton::setSymbol(const QString& name) {
    symbol_ = name;
    updateGeometry();
    update();
}

void KitButton::setKeyHint(const QString& text) {
    keyHint_ = text;
    updateGeometry();
    update();
}

void KitButton::setKeyHint(const QKeySequence& keys) {
    setKeyHint(KeyText::of(keys));
}

// Alignment moves the label without resizing it, so a repaint is enough.
void KitButton::setContentAlignment(Qt::Alignment alignment) {
    contentAlignment = alignment;
    update();
}

qreal KitButton::hoverAmount() const {
    return hoverFade->value();
}

QFont KitButton::labelFont() const {
    const Metrics m = metrics();
    // A label with a count in it ("Study 3 cards") keeps its width while the count changes.
    return Fonts::figures(m.fontSize, m.weight);
}

// The natural size of symbol, text and key hint in one row. Widths and gaps add up and the tallest
// part sets the height. paintLabel lays out the same parts in the same order, so a change here
// needs the matching change there.
QSizeF KitButton::labelSize() const {
    const Metrics m = metrics();
    const QFontMetricsF font(labelFont());
    qreal width = font.horizontalAdvance(text());
    qreal height = font.height();
    if (!symbol_.isEmpty()) {
        const qreal box = Symbols::boxFor(m.fontSize);
        // The gap separates symbol and text, so a button without text leaves it out.
        width += box + (text().isEmpty() ? 0 : symbolSpacing);
        height = std::max(height, box);
    }
    if (!keyHint_.isEmpty()) {
        const QSizeF chip = KeyHint::chipSize(keyHint_);
        width += chip.width() + keyHintSpacing;
        height = std::max(height, chip.height());
    }
    return QSizeF(width, height);
}

// The height comes from the metrics alone, and only the width follows the label. With a padding of
// 15, a label 80.2 wide gives 110.2, rounded up to 111.
QSize KitButton::sizeHint() const {
    const Metrics m = metrics();
    return QSize(int(std::ceil(labelSize().width() + 2 * m.padding)), int(std::ceil(m.height)));
}

QSize KitButton::minimumSizeHint() const {
    return sizeHint();
}

bool KitButton::isHovered() const {
    return hoverFade->isOn();
}

// Colours and mirrored positions are worked out during painting, so a repaint is all that these
// two changes need here.
void KitButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::LayoutDirectionChange) update();
    QAbstractButton::changeEvent(event);
}

// Places symbol, text and key hint from x onwards inside rect. When rect is narrower than the
// label, the text gives way while the symbol and the hint keep their full size.
void KitButton::paintLabel(QPainter& painter, const QRectF& rect, const QColor& color) {
    const Metrics m = metrics();
    const QSizeF label = labelSize();
    const qreal width = std::min(label.width(), rect.width());
    qreal left = rect.left() + (rect.width() - width) / 2;
    // This is the left edge before mirroring; visualRect turns it into the right edge in
    // right-to-left layouts.
    if (contentAlignment & Qt::AlignLeading) left = rect.left();
    const qreal mid = rect.center().y();

    // Laid out left to right within the label's box, then mirrored for right-to-left layouts.
    qreal x = left;
    if (!symbol_.isEmpty()) {
        const qreal box = Symbols::boxFor(m.fontSize);
        Symbols::paint(painter, visualRect(layoutDirection(), rect, QRectF(x, mid - box / 2, box, box)),
                       symbol_, color, layoutDirection());
        x += box + (text().isEmpty() ? 0 : symbolSpacing);
    }
    const QSizeF chip = keyHint_.isEmpty() ? QSizeF() : KeyHint::chipSize(keyHint_);
    const qreal chipRoom = keyHint_.isEmpty() ? 0 : chip.width() + keyHintSpacing;
    // The text gets what the other parts leave. In a label 100 wide, a symbol of 16 with its gap
    // of 6 and a hint of 20 with its gap of 10 leave 48. The floor of 0 keeps a very narrow button
    // from giving a negative width.
    const qreal textRoom = std::max<qreal>(left + width - x - chipRoom, 0);
    if (!text().isEmpty()) {
        painter.setFont(labelFont());
        painter.setPen(color);
        // The room is rounded up, so that text measured at 47.3 is tested against 48 and not
        // shortened for the lost fraction.
        const QString shown =
            painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(std::ceil(textRoom)));
        const QRectF textRect =
            visualRect(layoutDirection(), rect, QRectF(x, rect.top(), textRoom, rect.height()));
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
        // Moves on by the whole room, not by the width of the shown text, so the hint stays at the
        // end of the label.
        x += textRoom;
    }
    if (!keyHint_.isEmpty()) {
        x += keyHintSpacing;
        const QRectF chipRect(x, mid - chip.height() / 2, chip.width(), chip.height());
        KeyHint::paintChip(painter, visualRect(layoutDirection(), rect, chipRect), keyHint_, kitTokens(this),
                           keyHintOnAccent);
    }
}

// A look with full opacity is painted straight onto the widget. Others go through an image,
// because fading each part separately would let the fill show through the label and the shadow
// through the fill.
void KitButton::paintEvent(QPaintEvent*) {
    const ButtonLook look = currentLook();
    QPainter painter(this);
    if (look.opacity >= 1) {
        paintButton(painter, look);
        return;
    }
    // The opacity is the whole button's: drawn whole first, then faded as one.
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels and then given the ratio, so paintButton can keep using
    // logical coordinates and the result stays sharp on dense screens.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QPainter layerPainter(&layer);
    // A painter on an image does not take over the widget's direction, so it is set by hand.
    layerPainter.setLayoutDirection(layoutDirection());
    paintButton(layerPainter, look);
    layerPainter.end();
    painter.setOpacity(look.opacity);
    painter.drawImage(QPointF(0, 0), layer);
}

// Paints from back to front: what lies under the fill, the fill, the label and the focus ring.
// Subclasses change the result through metrics, the look and paintUnderFill.
void KitButton::paintButton(QPainter& painter, const ButtonLook& look) {
    const Metrics m = metrics();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // Moving the origin to the centre makes the button shrink evenly: at 0.97 a width of 100 loses
    // 1.5 on each side. It comes before any drawing, so the focus ring shrinks too.
    if (look.scale != 1) {
        const QPointF centre = bounds.center();
        painter.translate(centre);
        painter.scale(look.scale, look.scale);
        painter.translate(-centre);
    }
    // The strip below the body is left for the shadow, and the label is centred in the body rather
    // than in the whole widget.
    const QRectF body = bounds.adjusted(0, 0, 0, -shadowRoom());
    QPainterPath shape;
    shape.addRoundedRect(body, m.radius, m.radius);
    paintUnderFill(painter, shape);
    if (look.fill.alpha() > 0) painter.fillPath(shape, look.fill);
    paintLabel(painter, body.adjusted(m.padding, 0, -m.padding, 0), look.label);
    if (FocusRing::shows(this)) FocusRing::paint(painter, body, m.radius, kitTokens(this));
}

// PrimaryButton

PrimaryButton::PrimaryButton(const QString& text, bool compact, QWidget* parent)
    : KitButton(text, parent), compact(compact) {
    // paintLabel hands this to the key hint, which then takes its colours from accentOn to show up
    // on the accent fill.
    keyHintOnAccent = true;
}

// Disabled wins over pressed. Both set an opacity below 1, so both are painted through the image
// in paintEvent.
ButtonLook PrimaryButton::look(const Tokens& t, bool enabled, bool pressed) {
    ButtonLook look{t.accent(), t.accentOn()};
    if (!enabled)
        look.opacity = 0.45;
    else if (pressed) {
        look.opacity = 0.88;
        look.scale = 0.97;
    }
    return look;
}

ButtonLook PrimaryButton::currentLook() const {
    return look(kitTokens(this), isEnabled(), pressed());
}

// The values are font size, weight, padding, height and corner radius.
KitButton::Metrics PrimaryButton::metrics() const {
    return compact ? Metrics{13.0, QFont::DemiBold, 12, 30, 9} : Metrics{13.5, QFont::DemiBold, 15, 34, 10};
}

void PrimaryButton::paintUnderFill(QPainter& painter, const QPainterPath& shape) {
    const Tokens t = kitTokens(this);
    // The strength is split between core and edge: 0.35 gives 0.245 and 0.105, while 0.12 gives
    // 0.084 and 0.036.
    const qreal opacity = t.theme.isDark() ? 0.35 : 0.12;
    // A soft shadow one pixel down: a firm core and a fainter, slightly wider edge.
    painter.fillPath(shape.translated(0, 1), QColor::fromRgbF(0, 0, 0, float(opacity * 0.7)));
    QPainterPathStroker edge;
    // The stroke is centred on the outline, so 0.75 of it falls outside the core.
    edge.setWidth(1.5);
    painter.fillPath(edge.createStroke(shape.translated(0, 1)),
                     QColor::fromRgbF(0, 0, 0, float(opacity * 0.3)));
}

// QuietButton

QuietButton::QuietButton(const QString& text, bool compact, QWidget* parent)
    : KitButton(text, parent), compact(compact) {}

// Hover blends the fill gradually from wash to washStrong, while a press jumps to the full
// washStrong whatever the fade has reached.
ButtonLook QuietButton::look(const Tokens& t, bool enabled, bool pressed, qreal hover) {
    ButtonLook look{mixColor(t.wash(), t.washStrong(), pressed ? 1.0 : hover), t.ink()};
    if (!enabled)
        look.opacity = 0.45;
    else if (pressed)
        look.scale = 0.97;
    return look;
}

ButtonLook QuietButton::currentLook() const {
    return look(kitTokens(this), isEnabled(), pressed(), hoverAmount());
}

KitButton::Metrics QuietButton::metrics() const {
    return compact ? Metrics{13.0, QFont::Medium, 11, 30, 9} : Metrics{13.5, QFont::Medium, 14, 34, 10};
}

// IconButton

IconButton::IconButton(const QString& symbol, qreal size, QWidget* parent)
    : KitButton({}, parent), side(size) {
    setSymbol(symbol);
}

// Only colours are set here, never opacity or scale, because this class's paintEvent ignores both.
// The disabled state therefore dims the symbol's colour itself.
ButtonLook IconButton::look(const Tokens& t, bool enabled, bool pressed, qreal hover) {
    if (!enabled) return ButtonLook{clearOf(t.wash()), paletteColor(t.theme.palette().ink3, 0.5)};
    const QColor fill = pressed ? t.washStrong() : mixColor(clearOf(t.wash()), t.wash(), hover);
    return ButtonLook{fill, t.ink2()};
}

ButtonLook IconButton::currentLook() const {
    return look(kitTokens(this), isEnabled(), pressed(), hoverAmount());
}

// The button's size depends on side alone, so a new symbol size needs no new layout.
void IconButton::setSymbolSize(qreal pointSize) {
    symbolSize = pointSize;
    update();
}

KitButton::Metrics IconButton::metrics() const {
    return Metrics{14, QFont::Medium, 0, side, 8};
}

QSize IconButton::sizeHint() const {
    const int s = int(std::ceil(side));
    return QSize(s, s);
}

QSize IconButton::minimumSizeHint() const {
    return sizeHint();
}

// Replaces the base painting entirely: there is no label row, shadow room or image layer, only a
// centred symbol on a rounded fill.
void IconButton::paintEvent(QPaintEvent*) {
    const ButtonLook look = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    if (look.fill.alpha() > 0) painter.fillPath(shape, look.fill);
    const qreal box = Symbols::boxFor(symbolSize);
    const QPointF centre = QRectF(rect()).center();
    Symbols::paint(painter, QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box), symbol(),
                   look.label, layoutDirection());
    if (FocusRing::shows(this)) FocusRing::paint(painter, rect(), 8, kitTokens(this));
}

// LinkButton

namespace {
constexpr qreal arrowSpacing = 6;
constexpr qreal arrowTravel = 3;

QFont linkFont() {
    return Fonts::text(13.5, QFont::DemiBold);
}

qreal arrowBox() {
    return Symbols::boxFor(11);
}
} // namespace

// OutBack runs past its end value before settling, which gives the arrow a small spring.
LinkButton::LinkButton(const QString& title, bool arrow, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), arrow(arrow), hoverFade(new HoverFade(this, 250, QEasingCurve::OutBack)) {
    setText(title);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty function is not connected, since calling it would throw. The lambda drops the
    // checked flag that clicked carries.
    if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

QString LinkButton::arrowSymbol() const {
    return layoutDirection() == Qt::RightToLeft ? QStringLiteral("arrow.left")
                                                : QStringLiteral("arrow.right");
}

// The arrow moves towards the trailing side: at a hover of 0.5 the shift is 1.5, or -1.5 in
// right-to-left layouts.
qreal LinkButton::arrowShift(qreal hover) const {
    return (layoutDirection() == Qt::RightToLeft ? -arrowTravel : arrowTravel) * hover;
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF font(linkFont());
    qreal width = font.horizontalAdvance(text());
    // Room for the arrow's travel is reserved in advance, so hovering neither resizes the link nor
    // pushes the settled arrow past the edge.
    if (arrow) width += arrowSpacing + arrowBox() + arrowTravel;
    return QSize(int(std::ceil(width)), int(std::ceil(std::max(font.height(), arrowBox()))));
}

QSize LinkButton::minimumSizeHint() const {
    return sizeHint();
}

bool LinkButton::isHovered() const {
    return hoverFade->isOn();
}

void LinkButton::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    const QColor color = t.accent();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(linkFont());
    painter.setPen(color);
    const QRectF bounds = rect();
    const qreal textWidth = painter.fontMetrics().horizontalAdvance(text());
    painter.drawText(visualRect(layoutDirection(), bounds, QRectF(0, 0, textWidth, height())),
                     Qt::AlignCenter | Qt::TextSingleLine, text());
    if (arrow) {
        const qreal box = arrowBox();
        QRectF arrowRect = visualRect(layoutDirection(), bounds,
                                      QRectF(textWidth + arrowSpacing, (height() - box) / 2, box, box));
        // The shift comes after mirroring because arrowShift already has the sign for the
        // direction. Applied earlier, it would be reversed in right-to-left layouts.
        arrowRect.translate(arrowShift(hoverFade->value()), 0);
        Symbols::paint(painter, arrowRect, arrowSymbol(), color);
    }
    if (FocusRing::shows(this)) FocusRing::paint(painter, bounds, 4, t);
}
