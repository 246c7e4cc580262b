#include "InkPageView.h"

#include <QPainter>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>

namespace {

QColor rgb(quint32 value, double opacity = 1) {
    QColor color(QRgb(0xFF000000u | value));
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QPainterPath roundedPage(QSizeF size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), size), InkPageView::radius, InkPageView::radius);
    return path;
}

QPointF pointAt(const InkStroke& stroke, qsizetype i, double k) {
    const float* p = stroke.pts.constData() + 6 * i;
    return {p[0] * k, p[1] * k};
}

float pressureAt(const InkStroke& stroke, qsizetype i) {
    return stroke.pts[6 * i + 2];
}

// Page points never come near the range where the plain formula overflows, and hypot is slow.
double lengthOf(QPointF v) {
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

QPointF unit(QPointF v) {
    const double length = lengthOf(v);
    return length > 0 ? v / length : QPointF(1, 0);
}

// A point of a stroke's centre line and half the width there.
struct Sample {
    QPointF at;
    double half;
};

// The centre line the way a pen draws it: from the first point, quadratic pieces from midpoint to midpoint
// with each point as control, then straight on to the last point. Each piece keeps its own width; where two
// meet, the outline takes the mean so it stays closed.
QList<Sample> centreLine(const InkStroke& stroke, double k) {
    const qsizetype n = stroke.count();
    const double width = stroke.width;
    QList<double> halves(n - 1);
    for (qsizetype i = 0; i + 1 < n; ++i)
        halves[i] = InkPageLayout::penWidth(pressureAt(stroke, i), pressureAt(stroke, i + 1), width, k) / 2;

    QList<Sample> line;
    line.reserve(n * 2 + 2);
    const auto add = [&line](QPointF at, double half) {
        // Points on top of each other give no direction.
        if (!line.isEmpty() &&
            std::abs(line.last().at.x() - at.x()) + std::abs(line.last().at.y() - at.y()) < 0.05) {
            line.last().half = std::max(line.last().half, half);
            return;
        }
        line.append({at, half});
    };
    add(pointAt(stroke, 0, k), halves[0]);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF control = pointAt(stroke, i, k);
        const QPointF start = i == 0 ? control : (pointAt(stroke, i - 1, k) + control) / 2;
        const QPointF end = (control + pointAt(stroke, i + 1, k)) / 2;
        const double length = lengthOf(control - start) + lengthOf(end - control);
        const int pieces = std::clamp(int(std::ceil(length / 4)), 1, 16);
        for (int j = 1; j <= pieces; ++j) {
            const double t = double(j) / pieces, u = 1 - t;
            const QPointF at = u * u * start + 2 * u * t * control + t * t * end;
            const bool joint = j == pieces && i + 2 < n;
            add(at, joint ? (halves[i] + halves[i + 1]) / 2 : halves[i]);
        }
    }
    add(pointAt(stroke, n - 1, k), halves[n - 2]);
    return line;
}

// Half a circle of `half` around `at`, from `from` turning through `through`, as a pen tip draws it.
void cap(QPainterPath& path, QPointF at, QPointF from, QPointF through, double half) {
    const int steps = std::clamp(int(half * 1.2) + 2, 3, 16);
    for (int s = 1; s < steps; ++s) {
        const double angle = M_PI * s / steps;
        path.lineTo(at + (from * std::cos(angle) + through * std::sin(angle)) * half);
    }
}

// One run of the centre line without sharp turns, as a closed ribbon with round ends. Every run winds the
// same way, so overlapping runs fill as one under the winding rule.
void ribbon(QPainterPath& path, const QList<Sample>& line, qsizetype first, qsizetype last) {
    const auto tangent = [&](qsizetype i) {
        const QPointF before = line[std::max(first, i - 1)].at, after = line[std::min(last, i + 1)].at;
        return unit(after - before);
    };
    const auto normal = [](QPointF d) { return QPointF(-d.y(), d.x()); };
    path.moveTo(line[first].at + normal(tangent(first)) * line[first].half);
    for (qsizetype i = first + 1; i <= last; ++i)
        path.lineTo(line[i].at + normal(tangent(i)) * line[i].half);
    const QPointF endDirection = tangent(last);
    cap(path, line[last].at, normal(endDirection), endDirection, line[last].half);
    for (qsizetype i = last; i >= first; --i)
        path.lineTo(line[i].at - normal(tangent(i)) * line[i].half);
    const QPointF startDirection = tangent(first);
    cap(path, line[first].at, -normal(startDirection), -startDirection, line[first].half);
    path.closeSubpath();
}

void drawRuling(QPainter& painter, const InkManifest::Page& page, bool dark, double k) {
    // Only as far down as the page is drawn: a page clamped to the shape of paper shows no more.
    const InkManifest::Pattern pattern =
        InkManifest::pattern(page.bg, page.w, InkPageLayout::drawnHeight(page.w, page.h));
    if (pattern.lines.isEmpty() && pattern.dots.isEmpty()) return;
    const InkPageLayout::Tint tint = InkPageLayout::ruling(dark);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!pattern.lines.isEmpty()) {
        QPainterPath lines;
        for (qsizetype i = 0; i + 3 < pattern.lines.size(); i += 4) {
            lines.moveTo(pattern.lines[i] * k, pattern.lines[i + 1] * k);
            lines.lineTo(pattern.lines[i + 2] * k, pattern.lines[i + 3] * k);
        }
        painter.strokePath(lines, QPen(rgb(tint.rgb, tint.opacity), InkPageLayout::rulingWidth(k)));
    }
    if (!pattern.dots.isEmpty()) {
        const double r = InkPageLayout::dotRadius(k);
        QPainterPath dots;
        for (qsizetype i = 0; i + 1 < pattern.dots.size(); i += 2)
            dots.addEllipse(QPointF(pattern.dots[i] * k, pattern.dots[i + 1] * k), r, r);
        painter.fillPath(dots, rgb(tint.rgb, tint.opacity * 1.6));
    }
    painter.restore();
}

} // namespace

InkPageLayout::Paper InkPageView::paper(const InkManifest::Page& page, const Tokens& tokens) {
    if (const std::optional<InkPageLayout::Paper> toned = InkPageLayout::paper(page.tone)) return *toned;
    return {tokens.theme.palette().raised, tokens.theme.isDark()};
}

bool InkPageView::hasPdfPage() const {
    return pdf && page.pdf && page.pdf->index >= 0 && page.pdf->index < pdf->pageCount();
}

void InkPageView::drawPaper(QPainter& painter, QSizeF size, const InkManifest::Page& page,
                            InkPageLayout::Paper paper, bool ruling) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPage(size), rgb(paper.rgb));
    painter.restore();
    if (ruling) drawRuling(painter, page, paper.dark, InkPageLayout::scale(size.width(), page.w));
}

void InkPageView::draw(QPainter& painter, QSizeF size, InkPageLayout::Paper paper,
                       const QFont& textFont) const {
    const double k = InkPageLayout::scale(size.width(), page.w);
    const bool pdfPage = hasPdfPage();
    drawPaper(painter, size, page, paper, !pdfPage);
    if (pdfPage) {
        // Stretched to fill the page exactly, whatever the PDF page's own proportions.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
        const QSize pixels = InkPageLayout::imagePixels(size, InkPageLayout::imageRatio(size, ratio));
        const QImage background = pdf->render(page.pdf->index, pixels);
        painter.drawImage(QRectF(QPointF(), size), background);
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = textFont;
    font.setPixelSize(std::max(1, int(std::lround(InkPageLayout::textSize(k)))));
    for (const InkItem& item : items) {
        if (const InkStroke* stroke = item.stroke()) {
            if (!InkPageLayout::farOutside(*stroke, page.w, page.h)) draw(*stroke, painter, k, paper.dark);
        } else if (const InkText* text = item.text()) {
            painter.setFont(font);
            painter.setPen(rgb(InkPageLayout::textColor(paper.dark)));
            painter.drawText(InkPageLayout::textRect(*text, k),
                             Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text->plain);
        }
    }
    painter.restore();
}

QImage InkPageView::render(QSizeF size, qreal pixelRatio, InkPageLayout::Paper paper,
                           const QFont& textFont) const {
    // A page that would need more pixels than one image may have is drawn at a lower ratio.
    const double ratio = InkPageLayout::imageRatio(size, pixelRatio);
    QImage image(InkPageLayout::imagePixels(size, ratio), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, size, paper, textFont);
    // Whatever reached past the rounded corners is cut away.
    QPainterPath corners;
    corners.addRect(QRectF(QPointF(), size));
    corners = corners.subtracted(roundedPage(size));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.fillPath(corners, Qt::black);
    return image;
}

void InkPageView::draw(const InkStroke& stroke, QPainter& painter, double k, bool dark) {
    const qsizetype n = stroke.count();
    if (n == 0) return;
    const QColor color = rgb(InkPageLayout::strokeColor(stroke, dark));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::clamp(stroke.opacity, 0.0, 1.0));
    if (stroke.multiply && !dark) painter.setCompositionMode(QPainter::CompositionMode_Multiply);

    if (n == 1) {
        const double d = InkPageLayout::dotDiameter(pressureAt(stroke, 0), stroke.width, k);
        QPainterPath dot;
        dot.addEllipse(pointAt(stroke, 0, k), d / 2, d / 2);
        painter.fillPath(dot, color);
    } else if (stroke.tool == InkStroke::Tool::highlighter) {
        QPolygonF line;
        line.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            line << pointAt(stroke, i, k);
        QPen pen(color, stroke.width * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(line);
    } else {
        painter.fillPath(penOutline(stroke, k), color);
    }
    painter.restore();
}

QPainterPath InkPageView::penOutline(const InkStroke& stroke, double k) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (stroke.count() < 2) return path;
    const QList<Sample> line = centreLine(stroke, k);
    path.reserve(int(line.size()) * 2 + 16);
    if (line.size() == 1) { // every point on one spot
        path.addEllipse(line[0].at, line[0].half, line[0].half);
        return path;
    }
    // A turn sharper than about 50 degrees ends one ribbon and starts the next, so the outline never folds
    // over itself; the round ends fill the corner.
    // A bend tighter than the pen is wide does the same.
    qsizetype first = 0;
    for (qsizetype i = 1; i + 1 < line.size(); ++i) {
        const QPointF a = line[i].at - line[i - 1].at, b = line[i + 1].at - line[i].at;
        const QPointF in = unit(a), out = unit(b);
        const double cosine = std::clamp(in.x() * out.x() + in.y() * out.y(), -1.0, 1.0);
        const double shorter = std::min(lengthOf(a), lengthOf(b));
        const double tanHalf = std::abs(in.x() * out.y() - in.y() * out.x()) / (1 + cosine + 1e-9);
        const double bend = shorter / (2 * tanHalf + 1e-9); // the radius the turn takes
        if (cosine < 0.64 || bend < line[i].half) {
            ribbon(path, line, first, i);
            first = i;
        }
    }
    ribbon(path, line, first, line.size() - 1);
    return path;
}
