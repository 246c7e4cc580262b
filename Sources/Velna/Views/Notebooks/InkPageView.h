#pragma once
// The drawing of one handwriting notebook page: its paper (tone and ruling) or its PDF page, then its pen,
// pencil and highlighter strokes and its text boxes, all scaled from page points to the view's width.
//
// Everything here reads only its own values, so it may run on any thread; pages are drawn into QImages on
// worker threads (InkPageImages) and the window paints the finished images.

#include "Ink.h"
#include "InkManifest.h"
#include "InkPageLayout.h"
#include "Theme.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QSizeF>

#include <memory>

class QPainter;
class QPdfDocument;

class InkPageView {
public:
    InkManifest::Page page;
    QList<InkItem> items; // already live and ordered
    std::shared_ptr<QPdfDocument> pdf;

    // The corner radius of a page.
    static constexpr double radius = 6;

    // The paper a page is drawn on: its tone when it names one, else the theme's raised colour and darkness.
    static InkPageLayout::Paper paper(const InkManifest::Page& page, const Tokens& tokens);

    // The whole page at `size` (view points): the paper in the rounded shape, the PDF page or the ruling, the
    // items. Nothing is drawn outside the rounded shape. `textFont` is the text boxes' face at any size.
    void draw(QPainter& painter, QSizeF size, InkPageLayout::Paper paper, const QFont& textFont) const;
    // The same into a new image of `size` at `pixelRatio`, transparent outside the rounded shape. A page
    // too large for one image is drawn at a lower ratio (InkPageLayout::imageRatio).
    QImage render(QSizeF size, qreal pixelRatio, InkPageLayout::Paper paper, const QFont& textFont) const;

    // Only the paper and its ruling, as a page shows before its drawing is ready.
    static void drawPaper(QPainter& painter, QSizeF size, const InkManifest::Page& page,
                          InkPageLayout::Paper paper, bool ruling = true);

    // One stroke at scale k (view points per page point) on a page of that darkness. The painter is left as
    // it was.
    static void draw(const InkStroke& stroke, QPainter& painter, double k, bool dark);
    // A pen or pencil stroke of two or more points as one filled outline: its pieces between the points, each
    // as wide as the pressure at its ends asks, with round ends and joins. Filled with the winding rule.
    static QPainterPath penOutline(const InkStroke& stroke, double k);

    // Whether the page's PDF has the page its manifest names.
    bool hasPdfPage() const;
};
