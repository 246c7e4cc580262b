/*
 * Stateless functions turn a page's size in page points and the room on screen into a view size, a
 * scale, an image size in pixels, and the widths and colours of the drawing. The view width comes
 * first, because the scale k follows from it and k then sizes the ruling, dots, text and strokes.
 * Page widths are raised to at least 1 before they divide, so a page without width still gives
 * finite results.
 */
#include "InkPageLayout.h"

#include "InkColors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace InkPageLayout {

double viewWidth(double available) {
    // From 984 up the result is 880; at 104 or less it is 0 rather than negative.
    return std::clamp(available - 2 * sidePadding, 0.0, maxViewWidth);
}

double scale(double viewWidth, double pageWidth) {
    return viewWidth / std::max(pageWidth, 1.0);
}

double aspect(double pageWidth, double pageHeight) {
    return std::clamp(pageHeight / std::max(pageWidth, 1.0), 1 / maxAspect, maxAspect);
}

double viewHeight(double viewWidth, double pageWidth, double pageHeight) {
    return viewWidth * aspect(pageWidth, pageHeight);
}

double drawnHeight(double pageWidth, double pageHeight) {
    // Multiplied by scale() this gives viewHeight(), since both use the same clamped aspect. A
    // page 100 wide and 2000 high has the aspect 20, clamped to 8, so 800 of its points are shown.
    return std::max(pageWidth, 1.0) * aspect(pageWidth, pageHeight);
}

QSize imagePixels(QSizeF size, double pixelRatio) {
    return {int(std::ceil(size.width() * pixelRatio)), int(std::ceil(size.height() * pixelRatio))};
}

double imageRatio(QSizeF size, double pixelRatio) {
    const auto pixels = [&size](double ratio) {
        const QSize image = imagePixels(size, ratio);
        return qint64(image.width()) * image.height();
    };
    // An empty size returns here and so never reaches the division by its area. A view of 880 by
    // 7040 at ratio 2 would need 1760 by 14080 pixels, so its ratio starts near 1.16.
    if (size.isEmpty() || pixels(pixelRatio) <= maxImagePixels) return pixelRatio;
    // Scaled by area, then a little more until the rounding up of each side fits too.
    double ratio = std::sqrt(double(maxImagePixels) / (size.width() * size.height()));
    while (ratio > 0 && pixels(ratio) > maxImagePixels)
        ratio *= 0.995;
    return ratio;
}

const std::array<Tone, 4>& tones() {
    static constexpr std::array<Tone, 4> table{{
        {QLatin1StringView("white"), {0xFFFFFF, false}},
        {QLatin1StringView("cream"), {0xFBF6E9, false}},
        {QLatin1StringView("sepia"), {0xEFE0C0, false}},
        {QLatin1StringView("dark"), {0x1C1B19, true}},
    }};
    return table;
}

std::optional<Paper> paper(const std::optional<QString>& tone) {
    if (!tone) return std::nullopt;
    // Names match exactly, case included; an unknown name without "#" ends like no tone at all.
    for (const Tone& t : tones())
        if (*tone == t.name) return t.paper;
    if (!tone->startsWith(QLatin1Char('#'))) return std::nullopt;
    const std::optional<quint32> rgb = InkCodec::hexLow24(QStringView(*tone).mid(1));
    if (!rgb) return std::nullopt;
    return Paper{*rgb, InkCodec::luminance(*tone) < 0.18};
}

Tint ruling(bool dark) {
    return dark ? Tint{0xFFFFFF, 0.1} : Tint{0x281E0A, 0.12};
}

double rulingWidth(double k) {
    return std::max(0.5, 0.8 * k);
}

double dotRadius(double k) {
    return std::max(0.8, 1.1 * k);
}

quint32 textColor(bool dark) {
    return dark ? 0xF2EFE8 : 0x1A1712;
}

double textSize(double k) {
    return 14 * k;
}

QRectF textRect(const InkText& box, double k) {
    // A box 10 high at k = 2 counts as 24 and becomes 24 * 1.5 * 2 = 72 high.
    return {box.x * k, box.y * k, box.w * k, std::max(box.h, 24.0) * 1.5 * k};
}

quint32 strokeColor(const InkStroke& stroke, bool dark) {
    return InkCodec::plainColor(InkCodec::resolve(stroke.color, dark)).value_or(0);
}

double dotDiameter(float pressure, double width, double k) {
    return (pressure + 0.5) * width * k;
}

double penWidth(float pressure0, float pressure1, double width, double k) {
    // A mean pressure of 0.5 makes the factor 1, as it does in dotDiameter, so dots and lines
    // match there.
    return std::max(0.6, ((double(pressure0) + pressure1) / 2 * 1.1 + 0.45) * width * k);
}

QRectF bounds(const InkStroke& stroke) {
    const qsizetype n = stroke.count();
    if (n == 0) return {};
    const float* p = stroke.pts.constData();
    float left = p[0], right = p[0], top = p[1], bottom = p[1];
    for (qsizetype i = 1; i < n; ++i) {
        // Points lie flat in the array, six floats each, with x and y first.
        const float x = p[6 * i], y = p[6 * i + 1];
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

bool farOutside(const InkStroke& stroke, double pageWidth, double pageHeight) {
    if (stroke.count() == 0) return false;
    const QRectF b = bounds(stroke);
    // Comparing edges also works for a single point, whose box has no size and which
    // QRectF::intersects would reject. On a page 600 wide, x from -600 to 1200 still counts as
    // near.
    return b.right() < -pageWidth || b.left() > 2 * pageWidth || b.bottom() < -pageHeight ||
           b.top() > 2 * pageHeight;
}

} // namespace InkPageLayout
