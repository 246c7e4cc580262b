/*
 * Paints a column of notebook pages and keeps their finished drawings coming. A new page list or
 * width refills the page tops, and painting, keys and requests take their page rectangles from
 * these. Each paint looks up a drawing by its key, falls back to plain paper when there is none,
 * and ends by asking for the drawings it wants. The ready signal then triggers another paint that
 * can find them, and a model change repaints with freshly computed keys. Shadows come from two
 * small images, stretched in nine parts.
 */
#include "InkPageColumn.h"

#include "AppState.h"
#include "Fonts.h"
#include "NotebookModel.h"
#include "Themed.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The shadow under a page, black at `opacity`, blurred over about 10 points and 4 lower: drawn once small
// and stretched along the page's sides, so a frame costs no blur.
class PageShadow {
public:
    static constexpr int blur = 14;                         // how far it reaches out
    static constexpr int corner = int(InkPageView::radius); // the page's own corner
    // Both corners with their blur plus one middle pixel. The odd size leaves exactly one row and
    // one column to stretch along the sides.
    static constexpr int side = 2 * (blur + corner) + 1;    // the small image's size
    static constexpr double drop = 4;

    static const QImage& image(bool dark) {
        // Both images are made on the first call, whichever theme asks, and kept for the rest of
        // the run.
        static const QImage light = make(0.08), darkImage = make(0.45);
        return dark ? darkImage : light;
    }

    static void paint(QPainter& painter, const QRectF& page, bool dark) {
        const QImage& source = image(dark);
        const QRectF outer = page.translated(0, drop).adjusted(-blur, -blur, blur, blur);
        const double edge = blur + corner;
        const double xs[] = {outer.left(), outer.left() + edge, outer.right() - edge, outer.right()};
        const double ys[] = {outer.top(), outer.top() + edge, outer.bottom() - edge, outer.bottom()};
        // Source columns, used for rows too: a corner of `edge` pixels, the single middle pixel,
        // then the other corner. The last starts at edge + 1 and is again `edge` pixels wide,
        // since side is 2 * edge + 1.
        const int sx[] = {0, int(edge), int(edge) + 1, side};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                if (row == 1 && column == 1) continue; // under the page
                const QRectF target(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1]));
                // QRect counts its bottom-right point as inside, hence the - 1; without it each
                // part would take in a pixel of the next.
                const QRect from(QPoint(sx[column], sx[row]), QPoint(sx[column + 1] - 1, sx[row + 1] - 1));
                // On a page no wider or taller than two corners the middle strip has no extent
                // left, so it is skipped.
                if (target.width() > 0 && target.height() > 0) painter.drawImage(target, source, from);
            }
    }

private:
    static QImage make(double opacity) {
        // A rounded square, then three box blurs of its alpha: close to a Gaussian.
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawRoundedRect(QRectF(blur, blur, side - 2 * blur, side - 2 * blur), corner, corner);
        }
        QList<double> alpha(side * side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                alpha[y * side + x] = qAlpha(image.pixel(x, y)) / 255.0;
        // Each pass averages 7 pixels along one axis, so three passes carry the alpha at most 9
        // pixels outwards. That stays within the margin of 14, and the image's outer rim remains
        // transparent.
        const int r = 3;
        for (int pass = 0; pass < 3; ++pass)
            for (bool horizontal : {true, false}) {
                // A separate buffer, because neighbours still need the unblurred values of this
                // pass.
                QList<double> out(side * side);
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) {
                        double sum = 0;
                        for (int d = -r; d <= r; ++d) {
                            const int xx = horizontal ? x + d : x, yy = horizontal ? y : y + d;
                            if (xx >= 0 && xx < side && yy >= 0 && yy < side) sum += alpha[yy * side + xx];
                        }
                        out[y * side + x] = sum / (2 * r + 1);
                    }
                alpha = out;
            }
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                image.setPixel(
                    x, y,
                    qPremultiply(qRgba(0, 0, 0, int(std::lround(alpha[y * side + x] * opacity * 255)))));
        return image;
    }
};

} // namespace

InkPageColumn::InkPageColumn(AppState& app, NotebookModel& model, QWidget* parent)
    : QWidget(parent), app(app), model(model) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask heightForWidth, as the pages' heights follow from their width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&model, &NotebookModel::changed, this, qOverload<>(&QWidget::update));
    connect(&images_, &InkPageImages::ready, this, qOverload<>(&QWidget::update));
}

void InkPageColumn::setPages(const QList<InkManifest::Page>& pages) {
    if (pages == pages_) return;
    pages_ = pages;
    // The tops must match the new list before anything calls pageRect.
    relayout();
    updateGeometry();
    update();
}

double InkPageColumn::pageWidth(double columnWidth) {
    return InkPageLayout::viewWidth(columnWidth + 2 * InkPageLayout::sidePadding);
}

double InkPageColumn::labelHeight() const {
    return std::ceil(QFontMetricsF(Fonts::text(12)).height());
}

void InkPageColumn::relayout() {
    tops.clear();
    const double w = pageWidth(width());
    double y = 0;
    for (const InkManifest::Page& page : pages_) {
        tops << std::round(y); // whole points, so a finished drawing lands on whole pixels
        // The running sum stays unrounded, so rounding a top never shifts the pages after it.
        // heightForWidth adds the same terms, and the two must change together.
        y += InkPageLayout::viewHeight(w, page.w, page.h) + labelSpacing + labelHeight() + pageSpacing;
    }
}

int InkPageColumn::heightForWidth(int width) const {
    if (pages_.isEmpty()) return 0;
    const double w = pageWidth(width);
    double y = 0;
    for (const InkManifest::Page& page : pages_)
        y += InkPageLayout::viewHeight(w, page.w, page.h) + labelSpacing + labelHeight() + pageSpacing;
    // The last page has no spacing after it, but gets 14 points of room below its label instead.
    return int(std::ceil(y - pageSpacing + PageShadow::blur));
}

QSize InkPageColumn::sizeHint() const {
    return {int(InkPageLayout::maxViewWidth), heightForWidth(int(InkPageLayout::maxViewWidth))};
}

void InkPageColumn::resizeEvent(QResizeEvent* event) {
    relayout();
    QWidget::resizeEvent(event);
}

QRectF InkPageColumn::pageRect(qsizetype index) const {
    const double w = pageWidth(width());
    const InkManifest::Page& page = pages_[index];
    // The left edge is floored for the same reason the tops are rounded: the drawing starts on a
    // whole point. The index must be valid for pages_.
    return {std::floor((width() - w) / 2), tops.value(index), w,
            InkPageLayout::viewHeight(w, page.w, page.h)};
}

InkPageView InkPageColumn::view(qsizetype index) const {
    InkPageView view;
    view.page = pages_[index];
    view.items = model.ink().value(view.page.id);
    if (view.page.pdf)
        if (const auto pdf = model.pdfs().constFind(view.page.pdf->fileId); pdf != model.pdfs().constEnd())
            view.pdf = pdf->document;
    return view;
}

// Whatever alters the finished drawing has to be part of the key, or a stale image would be found
// after a change. The ink counts through its revision, the theme through the paper.
InkPageImages::Key InkPageColumn::key(qsizetype index) const {
    const InkManifest::Page& page = pages_[index];
    const QSizeF size = pageRect(index).size();
    const double ratio = InkPageLayout::imageRatio(size, devicePixelRatioF());
    InkPageImages::Key key{page.id,
                           page.bg,
                           page.w,
                           page.h,
                           model.inkRevision(page.id),
                           0,
                           0,
                           InkPageLayout::imagePixels(size, ratio),
                           ratio,
                           InkPageView::paper(page, Themed::tokens(this))};
    if (page.pdf)
        if (const auto pdf = model.pdfs().constFind(page.pdf->fileId); pdf != model.pdfs().constEnd()) {
            key.pdfSerial = pdf->serial;
            key.pdfIndex = page.pdf->index;
        }
    return key;
}

void InkPageColumn::paintEvent(QPaintEvent* event) {
    if (pages_.isEmpty()) return;
    const Tokens tokens = Themed::tokens(this);
    QPainter painter(this);
    const QRectF exposed = event->rect();
    const QFont labelFont = Fonts::text(12);
    const double label = labelHeight();
    // The first page that reaches into the exposed part, by its top.
    qsizetype first = std::upper_bound(tops.begin(), tops.end(), exposed.top() - 1) - tops.begin() - 1;
    // With tops 0, 500 and 1000 and an exposed top of 700, the search gives page 1. An exposed top
    // of 0 gives -1, hence the clamp. The page before can be left out: its shadow and label area
    // ends about 4 points above the next top, as pageSpacing is 22 and blur plus drop is 18.
    for (qsizetype i = std::max<qsizetype>(first, 0); i < pages_.size(); ++i) {
        const QRectF page = pageRect(i);
        // Tops ascend, so no later page can reach the exposed part either.
        if (page.top() - PageShadow::blur > exposed.bottom()) break;
        const QRectF whole = page.adjusted(-PageShadow::blur, -PageShadow::blur, PageShadow::blur,
                                           PageShadow::blur + PageShadow::drop + labelSpacing + label);
        if (!whole.intersects(exposed)) continue;

        PageShadow::paint(painter, page, tokens.theme.isDark());
        if (const QImage* drawn = images_.find(key(i))) {
            // A page drawn at a lower ratio than the screen's is stretched over its place.
            const bool scaled = drawn->devicePixelRatio() != devicePixelRatioF();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, scaled);
            // Uses the image's own size, not the page's, so a drawing at the screen's ratio is not
            // resampled when its pixel count was rounded.
            painter.drawImage(QRectF(page.topLeft(), drawn->deviceIndependentSize()), *drawn);
        } else {
            // The paper at once; the drawing follows when a worker has made it.
            painter.save();
            painter.translate(page.topLeft());
            const InkManifest::Page& p = pages_[i];
            InkPageView::drawPaper(painter, page.size(), p, InkPageView::paper(p, tokens),
                                   !view(i).hasPdfPage());
            painter.restore();
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(tokens.line(), 0.5));
        painter.setBrush(Qt::NoBrush);
        // The pen is 0.5 wide and centred on its path, so an inset of 0.25 keeps the line just
        // inside the page's edge.
        painter.drawRoundedRect(page.adjusted(0.25, 0.25, -0.25, -0.25), InkPageView::radius - 0.25,
                                InkPageView::radius - 0.25);
        painter.restore();

        painter.setFont(labelFont);
        painter.setPen(tokens.ink3());
        const QString text = Strings::text(QStringLiteral("Page %d"), app.lang(), {int(i + 1)});
        painter.drawText(QRectF(0, page.bottom() + labelSpacing, width(), label),
                         Qt::AlignHCenter | Qt::AlignTop, text);
    }
    // Runs on every paint, so scrolling, resizing and model changes all renew the requests without
    // handlers of their own.
    requestDrawings();
}

void InkPageColumn::requestDrawings() {
    // Goes by what is visible of the whole widget, not by the exposed part, which may be a small
    // strip during scrolling.
    const QRect inSight = visibleRegion().boundingRect();
    if (inSight.isEmpty() || pages_.isEmpty()) {
        images_.want({});
        return;
    }
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < pages_.size(); ++i)
        if (pageRect(i).intersects(inSight)) {
            if (first < 0) first = i;
            last = i;
        }
    // Reached when only the space between pages, such as a label, is in sight.
    if (first < 0) {
        images_.want({});
        return;
    }
    // With ten pages and pages 3 and 4 in sight, the range is 1 to 6; at either end of the list it
    // is cut short.
    const qsizetype from = std::max<qsizetype>(0, first - pagesAhead);
    const qsizetype to = std::min<qsizetype>(pages_.size() - 1, last + pagesAhead);
    QSet<InkPageImages::Key> wanted;
    for (qsizetype i = from; i <= to; ++i)
        wanted.insert(key(i));
    // The wanted set covers sight and neighbours together, and is handed over before the single
    // requests.
    images_.want(wanted);
    const QFont textFont = Fonts::text(14);
    for (qsizetype i = first; i <= last; ++i)
        images_.request(key(i), view(i), pageRect(i).size(), textFont, true);
    for (qsizetype i = from; i <= to; ++i)
        if (i < first || i > last) images_.request(key(i), view(i), pageRect(i).size(), textFont, false);
}
